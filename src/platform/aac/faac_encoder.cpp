#include "platform/aac/faac_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <deque>

namespace plenvo::aac {

namespace {

constexpr unsigned kFrame = 1024;
// libavcodec's own bounds of the rate per channel (faacEncUsableBitRate): the
// bits its psychoacoustic model plans for a channel's frame at most (each of a
// pair 2,560; a lone channel about 4,600 on noise, but above 3,800 it writes
// more than asked on dense sound), and the least rate it keeps to, by one
// channel or a pair: the larger of `least` and `base` bit/s plus `frameBits`
// bits a frame. Measured on noise under tones, unlike in the two channels, at
// each rate from 8 to 96 kHz.
constexpr unsigned long kPlannedMonoFrameBits = 3800;
constexpr unsigned long kPlannedPairFrameBits = 2560;
struct Floor {
    unsigned long least;
    unsigned long base;
    unsigned long frameBits;
};
constexpr Floor kMonoFloor{10000, 4000, 350};
constexpr Floor kPairFloor{kFaacMinBitRate, 3500, 250};
constexpr unsigned kAdtsHeader = 7;
const unsigned kRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                           24000, 22050, 16000, 12000, 11025, 8000};

int RateIndex(unsigned long rate)
{
    for (int i = 0; i < 12; ++i)
        if (kRates[i] == rate)
            return i;
    return -1;
}

} // namespace

unsigned long faacEncUsableSampleRate(unsigned long sourceRate)
{
    if (sourceRate == 0 || sourceRate >= kRates[0])
        return sourceRate == 0 ? 0 : kRates[0];
    // The table runs from the highest rate down.
    unsigned long usable = kRates[0];
    for (const unsigned rate : kRates)
        if (rate >= sourceRate)
            usable = rate;
    return usable;
}

unsigned long faacEncUsableBitRate(unsigned long requested, unsigned long sourceRate, unsigned channels)
{
    const unsigned long rate = faacEncUsableSampleRate(sourceRate);
    if (!rate)
        return std::max(requested, kFaacMinBitRate);
    const Floor& floor = channels == 1 ? kMonoFloor : kPairFloor;
    const unsigned long lowest = std::max(floor.least, floor.base + floor.frameBits * rate / kFrame);
    const unsigned long highest = (channels == 1 ? kPlannedMonoFrameBits : kPlannedPairFrameBits) * rate / kFrame;
    return std::min(std::max(requested, lowest), highest);
}

unsigned long faacEncStreamBitRate(unsigned long requested, unsigned long sourceRate, unsigned channels)
{
    return faacEncUsableBitRate(requested, sourceRate, channels) * channels;
}

struct FaacEncoder {
    unsigned long sampleRate = 0;
    unsigned channels = 0;
    faacEncConfiguration config;
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::deque<QByteArray> ready;
    bool flushed = false;
    bool leadSent = false;      // the silent lead frame went in before the first samples
    bool leadDropped = false;   // and its access unit was thrown away
    ~FaacEncoder()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
    // libavcodec codes its first frame poorly: a transient there comes out several
    // dB too loud. One frame of silence goes first, and its access unit (silence
    // over silence: the decoder's own start state) is dropped, so the stream keeps
    // the usual layout and delay.
    bool sendLead()
    {
        leadSent = true;
        if (av_frame_make_writable(frame) < 0)
            return false;
        frame->nb_samples = ctx->frame_size;
        for (unsigned ch = 0; ch < channels; ++ch)
            std::memset(frame->data[ch], 0, sizeof(float) * size_t(ctx->frame_size));
        return avcodec_send_frame(ctx, frame) >= 0 && receiveAll();
    }
    bool receiveAll()
    {
        for (;;) {
            const int r = avcodec_receive_packet(ctx, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;
            if (!leadDropped) {
                leadDropped = true;
                av_packet_unref(packet);
                continue;
            }
            ready.emplace_back(reinterpret_cast<const char*>(packet->data), packet->size);
            av_packet_unref(packet);
        }
    }
};

faacEncHandle faacEncOpen(unsigned long sampleRate, unsigned numChannels,
                          unsigned long* inputSamples, unsigned long* maxOutputBytes)
{
    if (RateIndex(sampleRate) < 0 || numChannels < 1 || numChannels > 2)
        return nullptr;
    auto* h = new FaacEncoder;
    h->sampleRate = sampleRate;
    h->channels = numChannels;
    h->config.bitRate = 64000;
    h->config.bandWidth = unsigned(sampleRate / 2);
    *inputSamples = kFrame * numChannels;
    // libavcodec can pass the format's 768 bytes per channel (the first loud frame
    // after silence at a high rate): whatever an ADTS header can describe is taken.
    *maxOutputBytes = (1u << 13) - 1;
    return h;
}

faacEncConfiguration* faacEncGetCurrentConfiguration(faacEncHandle h) { return &h->config; }

int faacEncSetConfiguration(faacEncHandle h, const faacEncConfiguration* c)
{
    if (!h || h->ctx || c->inputFormat != kFaacInputFloat || c->mpegVersion > kMpeg2
        || c->outputFormat > 1 || c->bitRate < kFaacMinBitRate || c->bitRate > faacEncMaxBitRate(h->sampleRate)
        || (c->aacObjectType != kAacMain && c->aacObjectType != kAacLow
            && c->aacObjectType != kAacLtp))
        return 0;
    h->config = *c;
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec)
        return 0;
    h->ctx = avcodec_alloc_context3(codec);
    h->frame = av_frame_alloc();
    h->packet = av_packet_alloc();
    if (!h->ctx || !h->frame || !h->packet)
        return 0;
    AVCodecContext* ctx = h->ctx;
    ctx->sample_rate = int(h->sampleRate);
    av_channel_layout_default(&ctx->ch_layout, int(h->channels));
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->bit_rate = int64_t(c->bitRate) * h->channels;
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ctx->profile = c->aacObjectType == kAacMain  ? FF_PROFILE_AAC_MAIN
        : c->aacObjectType == kAacLtp            ? FF_PROFILE_AAC_LTP
                                                 : FF_PROFILE_AAC_LOW;
    if (c->bandWidth && c->bandWidth < h->sampleRate / 2)
        ctx->cutoff = int(c->bandWidth);
    // Mid/side stays libavcodec's choice per band: its aac_ms=0 (what allowMidside
    // 0 would be) gives a loud click in the first frames of a stereo stream.
    av_opt_set_int(ctx->priv_data, "aac_tns", c->useTns ? 1 : 0, 0);
    // libavcodec makes LTP only when experimental coding is allowed.
    if (c->aacObjectType == kAacLtp)
        ctx->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (avcodec_open2(ctx, codec, nullptr) < 0)
        return 0;
    h->frame->format = ctx->sample_fmt;
    h->frame->nb_samples = ctx->frame_size;
    av_channel_layout_copy(&h->frame->ch_layout, &ctx->ch_layout);
    h->frame->sample_rate = ctx->sample_rate;
    if (av_frame_get_buffer(h->frame, 0) < 0)
        return 0;
    return 1;
}

int faacEncGetDecoderSpecificInfo(faacEncHandle h, QByteArray* info)
{
    if (!h || !h->ctx || h->ctx->extradata_size <= 0)
        return -1;
    *info = QByteArray(reinterpret_cast<const char*>(h->ctx->extradata), h->ctx->extradata_size);
    return 0;
}

int faacEncGetVersion(QString* id, QString* copyright)
{
    if (id)
        *id = QStringLiteral("libavcodec %1 aac").arg(QString::fromLatin1(av_version_info()));
    if (copyright)
        *copyright = QString::fromLatin1(avcodec_license());
    return kFaacConfigVersion;
}

int faacEncGetDelay(faacEncHandle h) { return h && h->ctx ? h->ctx->initial_padding : 0; }

int faacEncEncode(faacEncHandle h, const float* input, unsigned samplesInput, unsigned char* output,
                  unsigned bufferSize)
{
    if (!h || !h->ctx)
        return -1;
    if (samplesInput) {
        if (h->flushed || samplesInput % h->channels || samplesInput / h->channels > kFrame)
            return -1;
        const unsigned frames = samplesInput / h->channels;
        if (!h->leadSent && !h->sendLead())
            return -1;
        if (av_frame_make_writable(h->frame) < 0)
            return -1;
        h->frame->nb_samples = int(frames);
        for (unsigned ch = 0; ch < h->channels; ++ch) {
            auto* d = reinterpret_cast<float*>(h->frame->data[ch]);
            for (unsigned i = 0; i < frames; ++i)
                d[i] = input[i * h->channels + ch] / 32768.0f;
        }
        if (avcodec_send_frame(h->ctx, h->frame) < 0 || !h->receiveAll())
            return -1;
    } else if (!h->flushed) {
        h->flushed = true;
        h->leadDropped = h->leadDropped || !h->leadSent; // no lead, nothing to drop
        if (avcodec_send_frame(h->ctx, nullptr) < 0 || !h->receiveAll())
            return -1;
    }
    if (h->ready.empty())
        return 0;
    const QByteArray unit = h->ready.front();
    h->ready.pop_front();
    const bool adts = h->config.outputFormat == 1;
    const unsigned length = unsigned(unit.size()) + (adts ? kAdtsHeader : 0);
    if (length > bufferSize || length >= (1u << 13))
        return -1;
    if (adts) {
        const unsigned profile = h->config.aacObjectType - 1;
        const unsigned rate = unsigned(RateIndex(h->sampleRate));
        output[0] = 0xFF;
        output[1] = uchar(0xF0 | (h->config.mpegVersion == kMpeg2 ? 0x08 : 0) | 0x01);
        output[2] = uchar((profile << 6) | (rate << 2) | ((h->channels >> 2) & 1));
        output[3] = uchar(((h->channels & 3) << 6) | (length >> 11));
        output[4] = uchar(length >> 3);
        output[5] = uchar(((length & 7) << 5) | 0x1F);
        output[6] = 0xFC;
    }
    std::memcpy(output + (adts ? kAdtsHeader : 0), unit.constData(), size_t(unit.size()));
    return int(length);
}

int faacEncClose(faacEncHandle h)
{
    delete h;
    return 0;
}

} // namespace plenvo::aac
