// FLAC (and WAV of more than two channels) for the player, read through libavformat/libavcodec and handed on as
// float frames of at most two channels (more are folded into two).
#include "platform/player/audio_source.h"
#include "platform/system/file_names.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace plenvo::player {

namespace {

// Decodes a file through FFmpeg, one frame at a time. Data flows from packets through the decoder
// into convertFrame, which turns each frame into interleaved floats in m_pending; read copies from
// there and calls decodeMore when it runs dry. A seek empties this path and sets m_skipTo, so that
// convertFrame drops the sound in front of the target. open must succeed before any other method
// is used, and the object is not meant for use from several threads at once, as all calls share
// the same decoder state.
class CodedSource final : public AudioSource {
public:
    ~CodedSource() override
    {
        // Each of these calls accepts a pointer that is still null, so an open that gave up
        // halfway needs no clean-up of its own.
        swr_free(&m_swr);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
    }

    bool open(const QString& path, const char* formatName)
    {
        // Naming the format keeps FFmpeg from guessing one by content. The lookup gives null when
        // the library was built without that demuxer.
        const AVInputFormat* wanted = av_find_input_format(formatName);
        if (!wanted
            || avformat_open_input(&m_format, NativeFileName(path).constData(), wanted, nullptr) < 0
            || avformat_find_stream_info(m_format, nullptr) < 0)
            return false;
        const AVCodec* codec = nullptr;
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (m_stream < 0 || !codec)
            return false;
        const AVStream* st = m_format->streams[m_stream];
        m_codec = avcodec_alloc_context3(codec);
        if (!m_codec || avcodec_parameters_to_context(m_codec, st->codecpar) < 0
            || avcodec_open2(m_codec, codec, nullptr) < 0)
            return false;
        const int inChannels = m_codec->ch_layout.nb_channels;
        if (inChannels < 1 || m_codec->sample_rate <= 0)
            return false;
        m_rate = m_codec->sample_rate;
        // Mono stays mono, stereo stays stereo, and anything wider becomes stereo.
        m_channels = std::min(inChannels, 2);
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, m_channels);
        // Input and output share one rate, so the converter only changes the sample format and the
        // channel layout. Frame counts stay the same, which the skipping after a seek relies on.
        if (swr_alloc_set_opts2(&m_swr, &outLayout, AV_SAMPLE_FMT_FLT, m_rate, &m_codec->ch_layout,
                                m_codec->sample_fmt, m_rate, 0, nullptr)
                < 0
            || swr_init(m_swr) < 0)
            return false;
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        if (!m_packet || !m_frame)
            return false;
        // The stream's own duration counts in its time base: 441000 units of 1/44100 s are 10000
        // ms. Failing that, the container's duration is used, which counts in units of
        // 1/AV_TIME_BASE s. With neither, the length stays 0.
        if (st->duration > 0)
            m_lengthMs = std::uint32_t(std::min<double>(
                double(st->duration) * av_q2d(st->time_base) * 1000.0, UINT32_MAX));
        else if (m_format->duration > 0)
            m_lengthMs = std::uint32_t(std::min<double>(
                double(m_format->duration) * 1000.0 / AV_TIME_BASE, UINT32_MAX));
        return true;
    }

    int rate() const override { return m_rate; }
    int channels() const override { return m_channels; }
    std::uint32_t lengthMs() const override { return m_lengthMs; }

    long read(float* out, long frames) override
    {
        // Loops until the request is filled, since decoded frames rarely match its size. Fewer
        // frames come back only when decodeMore has nothing more to give, and what was copied
        // until then is still returned.
        long done = 0;
        while (done < frames) {
            // m_pendingAt counts floats, not frames. It moves by whole frames, so the division by
            // m_channels leaves no remainder.
            if (m_pendingAt < m_pending.size()) {
                const long n = std::min<long>(frames - done,
                                              long((m_pending.size() - m_pendingAt) / m_channels));
                std::memcpy(out + done * m_channels, m_pending.data() + m_pendingAt,
                            size_t(n) * m_channels * sizeof(float));
                m_pendingAt += size_t(n) * m_channels;
                done += n;
                continue;
            }
            if (!decodeMore())
                break;
        }
        return done;
    }

    bool seekFrame(std::int64_t frame) override
    {
        const AVStream* st = m_format->streams[m_stream];
        // Turns the frame number into the stream's time base. The backward flag asks for a point
        // at or before the target, as sound missed in front could not be made up by skipping.
        const std::int64_t ts = av_rescale_q(frame, AVRational{1, m_rate}, st->time_base);
        if (av_seek_frame(m_format, m_stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        // The decoder may still hold frames from the old position, or be in its draining state
        // after the end. Flushing clears both, and resetting m_ended lets packets be read again,
        // so seeking back works after the file has played out.
        avcodec_flush_buffers(m_codec);
        m_pending.clear();
        m_pendingAt = 0;
        m_ended = false;
        // Decoding starts at the packet before the target: drop the frames in front.
        m_skipTo = frame;
        return true;
    }

private:
    // Fills m_pending with the next decoded frame; false at the end or on an error.
    bool decodeMore()
    {
        m_pending.clear();
        m_pendingAt = 0;
        while (true) {
            // The decoder is asked for output before it gets more input, because one packet can
            // yield several frames.
            const int got = avcodec_receive_frame(m_codec, m_frame);
            if (got == 0) {
                convertFrame();
                if (!m_pending.empty())
                    return true;
                // The frame gave nothing to play, for instance because it lies wholly before a
                // seek target, so the next one is fetched.
                continue;
            }
            // EAGAIN means the decoder wants another packet. Any other code is its end or an
            // error, and after the draining packet there is no more input to offer.
            if (got != AVERROR(EAGAIN) || m_ended)
                return false;
            const int rc = av_read_frame(m_format, m_packet);
            if (rc < 0) {
                m_ended = true;
                // A null packet starts draining: the decoder then hands out the frames it has held
                // back. A read error is treated like the end of the file.
                avcodec_send_packet(m_codec, nullptr);
                continue;
            }
            // Packets of other streams, such as a cover picture, are dropped. The result of
            // sending is not looked at, so a packet the decoder rejects is passed over and reading
            // goes on with the next.
            if (m_packet->stream_index == m_stream)
                avcodec_send_packet(m_codec, m_packet);
            av_packet_unref(m_packet);
        }
    }

    void convertFrame()
    {
        const int samples = m_frame->nb_samples;
        // Position of the frame's first sample, counted in frames at m_rate; -1 when the frame has
        // no time stamp. It has to be read before the frame is released below.
        std::int64_t first = -1;
        if (m_frame->pts != AV_NOPTS_VALUE)
            first = av_rescale_q(m_frame->pts, m_format->streams[m_stream]->time_base,
                                 AVRational{1, m_rate});
        // Leaves room for 64 frames more than came in, and the same margin is given to swr_convert
        // as the output limit.
        std::vector<float> buf(size_t(samples) * m_channels + 64 * m_channels);
        auto* dst = reinterpret_cast<uint8_t*>(buf.data());
        const int made = swr_convert(m_swr, &dst, samples + 64,
                                     const_cast<const uint8_t**>(m_frame->extended_data), samples);
        av_frame_unref(m_frame);
        if (made <= 0)
            return;
        long skip = 0;
        if (m_skipTo >= 0 && first >= 0) {
            // After a seek to 10000, a frame of 4096 starting at 8192 loses its first 1808 and
            // keeps 2288. One starting at 4096 ends before the target and is dropped whole, so
            // m_skipTo stays set for the next frame. A frame starting past the target loses
            // nothing.
            skip = long(std::clamp<std::int64_t>(m_skipTo - first, 0, made));
            if (skip < made)
                m_skipTo = -1;
        } else {
            // Without a time stamp there is nothing to measure against, so the frame is played
            // whole and the skip is given up.
            m_skipTo = -1;
        }
        m_pending.assign(buf.begin() + skip * m_channels, buf.begin() + long(made) * m_channels);
    }

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    SwrContext* m_swr = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_stream = -1;
    int m_rate = 0;
    int m_channels = 0;
    std::uint32_t m_lengthMs = 0;
    bool m_ended = false;
    // Frame number a seek is still heading for; -1 when nothing is to be dropped.
    std::int64_t m_skipTo = -1;
    std::vector<float> m_pending;
    size_t m_pendingAt = 0;
};

} // namespace

// On failure the half-opened source is destroyed here, and its destructor releases whatever open
// had acquired.
std::unique_ptr<AudioSource> OpenCodedSource(const QString& path, const char* formatName)
{
    auto s = std::make_unique<CodedSource>();
    if (!s->open(path, formatName))
        return nullptr;
    return s;
}

} // namespace plenvo::player
