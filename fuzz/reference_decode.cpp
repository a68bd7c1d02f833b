/*
 * Decodes a file's best audio stream with the FFmpeg libraries and gives back the samples only if
 * the whole run went through. ReferenceDecode opens the file with the demuxer the caller names,
 * sends the packets to the decoder one by one and drains its frames after each. Append turns a
 * frame into sample bytes at the end of the result, and Contexts owns the library objects on every
 * way out.
 */
#include "reference_decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>

namespace plenvo::fuzz {

namespace {

// The free functions accept a pointer that is still null, so the destructor works at whatever step
// the decode gives up.
struct Contexts {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    ~Contexts()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

// Appends the frame's samples; false for a layout WAV does not store this way.
bool Append(const AVFrame* f, int bits, QByteArray& out)
{
    const auto fmt = AVSampleFormat(f->format);
    const int channels = f->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(fmt);
    const AVSampleFormat packed = av_get_packed_sample_fmt(fmt);
    if (packed != AV_SAMPLE_FMT_S16 && packed != AV_SAMPLE_FMT_S32)
        return false;
    const int width = packed == AV_SAMPLE_FMT_S16 ? 16 : 32;
    // For 24 bits in a 32-bit sample the shift is 8: 0x12345600 becomes 0x123456, stored as 56 34
    // 12.
    const int shift = width - bits; // libavcodec puts the sample in the top bits
    for (int i = 0; i < f->nb_samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            // In stereo, sample 3 of channel 1 is index 3 of plane 1 when planar, or index 7 of
            // plane 0 when packed.
            const int index = planar ? i : i * channels + c;
            const uint8_t* plane = f->extended_data[planar ? c : 0];
            const int32_t v = width == 16 ? reinterpret_cast<const int16_t*>(plane)[index]
                                          : reinterpret_cast<const int32_t*>(plane)[index];
            const int32_t s = v >> shift;
            if (bits == 8) {
                out.append(char(uint8_t(s + 128)));
            } else {
                for (int b = 0; b < bits / 8; ++b)
                    out.append(char(uint8_t(uint32_t(s) >> (8 * b))));
            }
        }
    }
    return true;
}

} // namespace

std::optional<ReferencePcm> ReferenceDecode(const QString& path, const char* demuxer)
{
    Contexts x;
    if (!x.packet || !x.frame)
        return std::nullopt;
    const AVInputFormat* input = av_find_input_format(demuxer);
    // The explicit protocol keeps a colon in the path from being read as one.
    const QByteArray url = "file:" + path.toUtf8();
    if (!input || avformat_open_input(&x.format, url.constData(), input, nullptr) < 0
        || avformat_find_stream_info(x.format, nullptr) < 0)
        return std::nullopt;
    const int stream = av_find_best_stream(x.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0)
        return std::nullopt;
    const AVCodecParameters* par = x.format->streams[stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder || !(x.codec = avcodec_alloc_context3(decoder))
        || avcodec_parameters_to_context(x.codec, par) < 0)
        return std::nullopt;
    x.codec->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK;
    if (avcodec_open2(x.codec, decoder, nullptr) < 0)
        return std::nullopt;
    ReferencePcm r;
    r.channels = x.codec->ch_layout.nb_channels;
    r.bits = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : par->bits_per_coded_sample;
    if (r.bits != 8 && r.bits != 16 && r.bits != 24)
        return std::nullopt;
    // A packet can give several frames or none. EAGAIN means the decoder wants more input and EOF
    // that it is flushed, so both end the drain well. Stopping earlier could make the next send
    // fail with EAGAIN, which the loop below takes as an error.
    auto drain = [&]() -> bool {
        for (;;) {
            const int got = avcodec_receive_frame(x.codec, x.frame);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            const bool ok = Append(x.frame, r.bits, r.pcm);
            av_frame_unref(x.frame);
            if (!ok)
                return false;
        }
    };
    for (;;) {
        const int read = av_read_frame(x.format, x.packet);
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            return std::nullopt;
        if (x.packet->stream_index != stream) {
            av_packet_unref(x.packet);
            continue;
        }
        const int sent = avcodec_send_packet(x.codec, x.packet);
        av_packet_unref(x.packet);
        if (sent < 0 || !drain())
            return std::nullopt;
    }
    // The null packet starts the flush, which brings out frames the decoder still holds back.
    if (avcodec_send_packet(x.codec, nullptr) < 0 || !drain())
        return std::nullopt;
    return r;
}

} // namespace plenvo::fuzz
