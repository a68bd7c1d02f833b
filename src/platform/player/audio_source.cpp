/*
 * Picks a decoder for a file and supplies two of them: one that reads plain WAV data straight from
 * disk and one that wraps libmpg123. OpenAudioSource asks the caller's WAV reader first and then
 * goes by the first four bytes. Each opener builds its source, calls its open once and gives out
 * the object only when that succeeded, so the other methods can count on valid rates and channel
 * counts. Both sources deliver interleaved floats and count positions in frames, one sample for
 * each channel.
 */
#include "platform/player/audio_source.h"

#include "platform/mp3lib/mpg123_source.h"
#include "platform/system/file_io.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace plenvo::player {

namespace {

std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
        | std::uint32_t(p[3]) << 24;
}

std::uint16_t le16(const unsigned char* p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

class WavSource final : public AudioSource {
public:
    ~WavSource() override { CloseFile(m_fd); }

    bool open(const QString& path, const WavLayout& layout)
    {
        // Everything Convert has no loop for is turned away here. The checks on rate, channels and
        // bits also keep the later divisions by m_rate and m_frameBytes from meeting a zero.
        if (layout.channels < 1 || layout.channels > 2 || layout.rate <= 0
            || (layout.bitsPerSample != 8 && layout.bitsPerSample != 16 && layout.bitsPerSample != 24
                && layout.bitsPerSample != 32)
            || (layout.isFloat && layout.bitsPerSample != 32) || layout.dataOffset < 0 || layout.dataBytes < 0)
            return false;
        m_fd = OpenRead(path);
        if (m_fd == kInvalidFile)
            return false;
        m_channels = layout.channels;
        m_rate = layout.rate;
        m_bits = layout.bitsPerSample;
        m_float = layout.isFloat;
        m_dataOffset = layout.dataOffset;
        m_frameBytes = m_channels * (m_bits / 8);
        // A file shorter than its layout said (a copy still growing, a cut
        // file) plays what is there.
        const qint64 held = std::max<qint64>(0, GetFileSize64(m_fd) - m_dataOffset);
        // The division rounds down, so an incomplete last frame is left out. With 16-bit stereo,
        // 1003 bytes give 250 frames of 4 bytes.
        m_frames = std::min(layout.dataBytes, held) / m_frameBytes;
        return true;
    }

    int rate() const override { return m_rate; }
    int channels() const override { return m_channels; }
    std::uint32_t lengthMs() const override
    {
        // Multiplied before dividing, in 64 bits, to keep the milliseconds; lengths beyond 32 bits
        // stay at the largest value.
        return std::uint32_t(std::min<qint64>(m_frames * 1000 / m_rate, UINT32_MAX));
    }

    long read(float* out, long frames) override
    {
        // Limits the request to the frames left, so bytes behind the sound data, such as further
        // chunks, are not played as sound.
        const qint64 n = std::min<qint64>(frames, m_frames - m_frame);
        if (n <= 0)
            return 0;
        m_bytes.resize(size_t(n * m_frameBytes));
        const qint64 got = ReadAt(m_fd, m_bytes.data(), n * m_frameBytes,
                                  m_dataOffset + m_frame * m_frameBytes);
        // A short read may end inside a frame. Only whole frames are converted and counted, and
        // the next read starts again at the first one not delivered; a failed read counts as zero
        // frames.
        const qint64 whole = got > 0 ? got / m_frameBytes : 0;
        Convert(m_bytes.data(), out, long(whole) * m_channels);
        m_frame += whole;
        return long(whole);
    }

    bool seekFrame(std::int64_t frame) override
    {
        // A target outside the sound is moved to the nearest end. Seeking to m_frames is allowed
        // and makes the next read return 0.
        m_frame = std::clamp<std::int64_t>(frame, 0, m_frames);
        return true;
    }

private:
    // One loop per layout: the choice is made once per read, not per sample.
    void Convert(const unsigned char* p, float* out, long samples) const
    {
        switch (m_bits) {
        case 8:
            // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -1.0, 128 becomes 0.0
            // and 255 about 0.992.
            for (long i = 0; i < samples; ++i)
                out[i] = (float(p[i]) - 128.0f) * (1.0f / 128.0f);
            break;
        case 16:
            for (long i = 0; i < samples; ++i, p += 2)
                out[i] = float(std::int16_t(le16(p))) * (1.0f / 32768.0f);
            break;
        case 24:
            for (long i = 0; i < samples; ++i, p += 3) {
                // The three bytes go to the top of a 32-bit word and the signed shift brings them
                // down again, which copies the sign bit into the upper byte. The bytes 00 00 80
                // become 0x80000000, then -8388608, then -1.0.
                const std::int32_t v = std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16
                                                    | std::uint32_t(p[2]) << 24) >> 8;
                out[i] = float(v) * (1.0f / 8388608.0f);
            }
            break;
        default:
            if (m_float) {
                for (long i = 0; i < samples; ++i, p += 4) {
                    // The sample already is a float; its bits are copied with memcpy because
                    // reading them through a cast pointer would break the aliasing rules.
                    const std::uint32_t bits = le32(p);
                    std::memcpy(&out[i], &bits, 4);
                }
            } else {
                for (long i = 0; i < samples; ++i, p += 4)
                    out[i] = float(double(std::int32_t(le32(p))) / 2147483648.0);
            }
            break;
        }
    }

    FileHandle m_fd = kInvalidFile;
    int m_channels = 0;
    int m_rate = 0;
    int m_bits = 0;
    bool m_float = false;
    qint64 m_dataOffset = 0;
    qint64 m_frameBytes = 1;
    qint64 m_frames = 0;
    qint64 m_frame = 0;
    // Raw bytes of the current read, kept as a member so that its memory is reused from one read
    // to the next.
    std::vector<unsigned char> m_bytes;
};

class Mp3Source final : public AudioSource {
public:
    bool open(const QString& path)
    {
        // libmpg123 is asked for 32-bit floats, which is what lets read pass the caller's buffer
        // straight to it.
        if (!m_mpg.open(path, MPG123_ENC_FLOAT_32))
            return false;
        const std::int64_t samples = m_mpg.lengthSamples();
        // A length that is not positive is taken as unknown and reported as 0.
        m_lengthMs = samples > 0 ? std::uint32_t(samples * 1000 / m_mpg.rate()) : 0;
        return true;
    }
    int rate() const override { return int(m_mpg.rate()); }
    int channels() const override { return m_mpg.channels(); }
    std::uint32_t lengthMs() const override { return m_lengthMs; }
    long read(float* out, long frames) override
    {
        const long bytes = m_mpg.read(out, size_t(frames) * size_t(channels()) * sizeof(float));
        // The decoder counts bytes and the interface counts frames: 4096 bytes of stereo floats
        // are 4096 / 8 = 512 frames. An error and the end both come out as 0.
        return bytes > 0 ? bytes / long(channels() * sizeof(float)) : 0;
    }
    bool seekFrame(std::int64_t frame) override { return m_mpg.seekSample(frame); }

private:
    mp3lib_detail::Mpg123Source m_mpg;
    std::uint32_t m_lengthMs = 0;
};

} // namespace

std::unique_ptr<AudioSource> OpenWavSource(const QString& path, const WavLayout& layout)
{
    // More than two channels are folded into two by the coded reader, which
    // also decodes the codecs a WAV may carry.
    if (layout.kind == WavLayout::Kind::Coded)
        return OpenCodedSource(path, "wav");
    auto s = std::make_unique<WavSource>();
    if (s->open(path, layout))
        return s;
    return nullptr;
}

std::unique_ptr<AudioSource> OpenMp3Source(const QString& path)
{
    auto s = std::make_unique<Mp3Source>();
    if (!s->open(path))
        return nullptr;
    return s;
}

std::unique_ptr<AudioSource> OpenAudioSource(const QString& path, WavLayoutReader wav)
{
    // Once the reader has returned a layout, the outcome of OpenWavSource is final; a null from it
    // does not lead on to the other decoders.
    if (wav)
        if (const std::optional<WavLayout> layout = wav(path))
            return OpenWavSource(path, *layout);
    FileHandle fd = OpenRead(path);
    char magic[4] = {};
    // A file that cannot be opened or has fewer than four bytes leaves read false, skips the
    // comparisons and ends at the MP3 reader, which then decides.
    const bool read = fd != kInvalidFile && ReadExact(fd, magic, 4, 0);
    CloseFile(fd);
    if (read && (std::memcmp(magic, "RIFF", 4) == 0 || std::memcmp(magic, "RF64", 4) == 0))
        return nullptr; // a WAV the reader did not take
    if (read && std::memcmp(magic, "fLaC", 4) == 0)
        return OpenCodedSource(path, "flac");
    if (read && std::memcmp(magic, "OggS", 4) == 0)
        return OpenVorbisSource(path);
    return OpenMp3Source(path);
}

} // namespace plenvo::player
