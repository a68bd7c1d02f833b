// Ogg Vorbis for the player through vorbisfile, which gives the stream's exact
// length (the encoder's priming and end trimmed by the granule positions).
#include "platform/player/audio_source.h"
#include "platform/system/file_names.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>

namespace plenvo::player {

namespace {

// Hands out interleaved float frames in one or two channels, however many the file holds. open
// must succeed before read or seekFrame is used, since it opens m_file and settles the channel
// mapping that read relies on.
class VorbisSource final : public AudioSource {
public:
    ~VorbisSource() override
    {
        if (m_open)
            ov_clear(&m_file);
    }

    bool open(const QString& path)
    {
        if (ov_fopen(NativeFileName(path).constData(), &m_file) != 0)
            return false;
        // Set before the checks below, so that the destructor also clears a stream they refuse.
        m_open = true;
        const vorbis_info* info = ov_info(&m_file, -1);
        if (!info || info->channels < 1 || info->rate <= 0)
            return false;
        m_inChannels = info->channels;
        m_channels = std::min(m_inChannels, 2);
        // Vorbis orders three channels and 5.0 up as left, centre, right, ...
        m_right = m_inChannels == 3 || m_inChannels >= 5 ? 2 : 1;
        m_rate = int(info->rate);
        const ogg_int64_t total = ov_pcm_total(&m_file, -1);
        // An unseekable stream gives a negative total, which becomes length 0. The product is
        // formed in 64 bits and capped before narrowing: 441000 frames at 44100 Hz give 10000 ms.
        m_lengthMs = total > 0 ? std::uint32_t(std::min<ogg_int64_t>(total * 1000 / m_rate, UINT32_MAX)) : 0;
        return true;
    }

    int rate() const override { return m_rate; }
    int channels() const override { return m_channels; }
    std::uint32_t lengthMs() const override { return m_lengthMs; }

    long read(float* out, long frames) override
    {
        long done = 0;
        while (done < frames) {
            float** pcm = nullptr;
            int section = 0;
            const long got = ov_read_float(&m_file, &pcm, int(std::min<long>(frames - done, 4096)), &section);
            // A hole is a gap in the data after which decoding can go on; other negative codes end
            // the read just as the end of the stream does.
            if (got == OV_HOLE)
                continue;
            if (got <= 0)
                break;
            for (long i = 0; i < got; ++i) {
                // vorbisfile returns one array per channel, so the samples are interleaved here,
                // behind the frames of earlier rounds.
                float* f = out + (done + i) * m_channels;
                f[0] = pcm[0][i];
                if (m_channels == 2)
                    f[1] = pcm[m_right][i];
            }
            done += got;
        }
        return done;
    }

    bool seekFrame(std::int64_t frame) override { return ov_pcm_seek(&m_file, frame) == 0; }

private:
    OggVorbis_File m_file{};
    bool m_open = false;
    int m_inChannels = 0;
    int m_channels = 0;
    int m_right = 1;
    int m_rate = 0;
    std::uint32_t m_lengthMs = 0;
};

} // namespace

std::unique_ptr<AudioSource> OpenVorbisSource(const QString& path)
{
    auto s = std::make_unique<VorbisSource>();
    if (!s->open(path))
        return nullptr;
    return s;
}

} // namespace plenvo::player
