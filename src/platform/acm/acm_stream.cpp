// Conversion streams: source bytes -> libavcodec decoder -> libswresample ->
// PCM bytes or a libavcodec encoder. Every source format, PCM included, goes
// through a decoder so that all conversions take one path.

#include "platform/acm/acm_internal.h"
#include "platform/acm/ima_adpcm.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_set>

namespace plenvo::acm {

using detail::Resolved;

namespace {

// PCM-like sources are fed to their decoder this many sample frames at a time.
constexpr int kPcmUnitFrames = 4096;
// Samples an MPEG audio frame decodes to at most.
constexpr int kMp3FrameSamples = 1152;
// Rate changes beyond this factor go through the SoX resampler.
constexpr int64_t kSteepRatio = 128;
// Input samples the resampler may hold back between calls (its filter).
constexpr int kSwrHeldSamples = 64;

} // namespace

// One open conversion. convert cuts the caller's bytes into units and passes each through
// decodePacket, resample and putSamples; from there samples go straight into pending as PCM bytes,
// or through fifo and encodeFifo, which append finished blocks to pending. convert then copies
// pending into the caller's buffer. src, dst and dstIsPcm must be set before init, which builds
// the codecs from them; swr is made later, when the first decoded frame shows its real layout.
struct AcmStream {
    WAVEFORMATEX srcFormat;
    WAVEFORMATEX dstFormat;
    Resolved src;
    Resolved dst;
    bool dstIsPcm = false;     // PCM/float bytes written directly, no encoder
    bool pack24 = false;       // 24-bit PCM made from 32-bit samples
    // Sample layout the resampler produces: that of the PCM output, or the one the encoder
    // accepts. fifo is allocated with the same format, so the two must stay equal.
    AVSampleFormat outSampleFormat = AV_SAMPLE_FMT_NONE;

    AVCodecContext* decoder = nullptr;
    // Set for MP3 sources only, and also used as the test for them: unit size, size bounds and
    // flushing all branch on it.
    AVCodecParserContext* parser = nullptr;
    SwrContext* swr = nullptr;
    // The input layout swr was built for. ensureSwr compares each frame with these three values to
    // decide whether swr can be kept.
    AVSampleFormat swrInFormat = AV_SAMPLE_FMT_NONE;
    int swrInRate = 0;
    int swrInChannels = 0;
    AVCodecContext* encoder = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // IMA ADPCM runs through our reference-exact codec, not libavcodec's.
    bool imaIn = false;
    bool imaOut = false;
    // Encoder state per channel, handed to every EncodeBlock call in turn. Only release clears it,
    // so it carries over from one block, and one convert call, to the next.
    ima::ChannelState imaStates[2];
    std::vector<int16_t> imaSamples;

    std::vector<uint8_t> pending;   // output not yet handed to the caller
    bool used = false;              // fed since the last reset
    bool ended = false;             // flushed by an END call
    // Set by any error result of convert and by running out of memory. Later calls are then
    // refused until a START call, or a call after an END, rebuilds the stream.
    bool failed = false;            // a codec call failed for good
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    uint64_t framesOut = 0;         // sample frames made, before any block fill
    // Source frames decoded, and where the source's sound ends (the rest of its
    // last block is fill).
    uint64_t framesIn = 0;
    uint64_t sourceFrameLimit = std::numeric_limits<uint64_t>::max();
    // Headers by address. They belong to the caller and must outlive their entry here, because
    // acmStreamClose writes to those still listed.
    std::vector<ACMSTREAMHEADER*> prepared;

    ~AcmStream() { release(); }

    // Can run on a half-built stream, since each pointer is null until made and null again
    // afterwards. It leaves the formats, the prepared list and sourceFrameLimit alone, so these
    // survive a reset; the flags and counters are cleared by reset itself.
    void release()
    {
        avcodec_free_context(&decoder);
        av_parser_close(parser);
        parser = nullptr;
        swr_free(&swr);
        avcodec_free_context(&encoder);
        if (fifo)
            av_audio_fifo_free(fifo);
        fifo = nullptr;
        av_packet_free(&packet);
        av_frame_free(&frame);
        pending.clear();
        imaStates[0] = imaStates[1] = ima::ChannelState{};
        swrInFormat = AV_SAMPLE_FMT_NONE;
        swrInRate = swrInChannels = 0;
    }

    bool init();
    // Starts over by rebuilding everything instead of flushing the codecs: a decoder or encoder
    // that has been sent its end marker takes no more data as it stands.
    bool reset()
    {
        release();
        used = ended = failed = false;
        bytesIn = bytesOut = framesOut = framesIn = 0;
        return init();
    }

    // Samples per channel the destination takes at a time. 0 means there is no fixed size: PCM
    // output, or an encoder that accepts any count.
    int frameSize() const { return imaOut ? dst.samplesPerBlock : encoder ? encoder->frame_size : 0; }
    int encodedBlockBytes() const { return imaOut ? dst.blockAlign : encoder ? encoder->block_align : 0; }
    int64_t unitSamples(int64_t bytes) const;
    // Samples per channel `bytes` of codec blocks decode to at most: a short
    // block holds its share of a whole one (headers count as data here), so a
    // huge declared block never sizes a buffer beyond what the bytes can give.
    int64_t blockSamples(int64_t bytes) const
    {
        // With 256-byte blocks of 505 samples, 300 bytes are one whole block and 44 bytes over:
        // 505 + (505 * 44 / 256 + 2) = 505 + 88 = 593. The 2 covers the rounding down, and the min
        // keeps a partial block from counting for more than a whole one.
        const int64_t whole = bytes / src.blockAlign;
        const int64_t part = bytes % src.blockAlign;
        const int64_t partSamples =
            part ? std::min<int64_t>(src.samplesPerBlock, int64_t(src.samplesPerBlock) * part / src.blockAlign + 2) : 0;
        return whole * src.samplesPerBlock + partSamples;
    }
    int64_t outSamplesBound(int64_t inSamples) const;
    int64_t outBytesBound(int64_t outSamples) const;
    // Upper bound of the output bytes one more unit can cause. With END, an MP3 source may have
    // one more frame waiting in the parser, which flush will decode, so room for that is added.
    int64_t needFor(int64_t inSamples, bool end) const
    {
        const int64_t held = parser && end ? kMp3FrameSamples : 0;
        return outBytesBound(outSamplesBound(inSamples + held));
    }

    bool decodePacket(const uint8_t* data, int size);
    bool decodeImaBlock(const uint8_t* data, int size);
    bool encodeImaBlock(int take);
    bool receiveFrames();
    bool resample(const AVFrame* in);
    bool ensureSwr(const AVFrame* in);
    bool putSamples(uint8_t** data, int samples);
    // Hands out the samples the resampler still holds.
    bool drainResampler();
    // Resamples `inSamples` (none: drain) into at most maxOut samples and puts them out.
    bool convertAndPut(const uint8_t** in, int inSamples, int maxOut);
    bool encodeFifo(bool final);
    bool receivePackets();
    bool flush();
    MMRESULT convert(ACMSTREAMHEADER* h, uint32_t flags);
};

namespace {

// Guards g_streams only; the fields of the streams themselves are not locked.
std::mutex g_streamsMutex;
std::unordered_set<AcmStream*> g_streams;

// Looks the handle up by address without reading through it, so a null, closed or made-up handle
// is turned down before any of its fields are touched.
bool isLive(AcmStream* s)
{
    std::lock_guard lock(g_streamsMutex);
    return s && g_streams.count(s) != 0;
}

// A header is known by its address, not its contents: a copy of a prepared header counts as
// unprepared.
bool isPrepared(const AcmStream* s, const ACMSTREAMHEADER* h)
{
    return std::find(s->prepared.begin(), s->prepared.end(), h) != s->prepared.end();
}

// Gives interleaved formats only, which is why putSamples can take all channels from data[0].
// 24-bit output has no sample format of its own, so it is resampled as 32-bit and pack24 tells
// putSamples to drop a byte.
AVSampleFormat pcmSampleFormat(const Resolved& r, bool* pack24)
{
    *pack24 = false;
    if (r.tag == WAVE_FORMAT_IEEE_FLOAT)
        return r.bits == 64 ? AV_SAMPLE_FMT_DBL : AV_SAMPLE_FMT_FLT;
    switch (r.bits) {
    case 8: return AV_SAMPLE_FMT_U8;
    case 16: return AV_SAMPLE_FMT_S16;
    case 24: *pack24 = true; return AV_SAMPLE_FMT_S32;
    default: return AV_SAMPLE_FMT_S32;
    }
}

} // namespace

// Expects all codec pointers to be null, as in a new stream or after release. On failure it
// returns at once and leaves what it has made so far to release.
bool AcmStream::init()
{
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!packet || !frame)
        return false;

    const AVCodec* dec = avcodec_find_decoder(src.codec);
    if (!dec || !(decoder = avcodec_alloc_context3(dec)))
        return false;
    decoder->sample_rate = src.rate;
    av_channel_layout_default(&decoder->ch_layout, src.channels);
    decoder->block_align = src.blockAlign;
    decoder->bits_per_coded_sample = srcFormat.wBitsPerSample;
    // The extra bytes must be in place before avcodec_open2, which reads them. They come from
    // av_mallocz because avcodec_free_context frees them, and the zeroed padding is there because
    // libavcodec may read past the end of the data.
    if (!srcFormat.extra.empty() && !detail::isPcmLike(src.tag)) {
        const size_t n = srcFormat.extra.size();
        decoder->extradata = static_cast<uint8_t*>(av_mallocz(n + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!decoder->extradata)
            return false;
        memcpy(decoder->extradata, srcFormat.extra.data(), n);
        decoder->extradata_size = int(n);
    }
    if (avcodec_open2(decoder, dec, nullptr) < 0)
        return false;
    // The caller may cut MP3 data anywhere, so a parser is needed to put whole frames together.
    // The other codecs have a fixed block align that convert can cut by.
    if (src.codec == AV_CODEC_ID_MP3 && !(parser = av_parser_init(AV_CODEC_ID_MP3)))
        return false;

    // The libavcodec decoder opened above stays in place for IMA input too. It gets no blocks,
    // only the end marker from flush, and its sample rate is the fallback in ensureSwr.
    imaIn = src.tag == WAVE_FORMAT_IMA_ADPCM && src.bits == 4;
    imaOut = dst.tag == WAVE_FORMAT_IMA_ADPCM;
    if (dstIsPcm) {
        outSampleFormat = pcmSampleFormat(dst, &pack24);
    } else if (imaOut) {
        outSampleFormat = AV_SAMPLE_FMT_S16;
        // The size is only a starting value; av_audio_fifo_write enlarges the queue when more
        // samples arrive at once.
        fifo = av_audio_fifo_alloc(outSampleFormat, dst.channels, dst.samplesPerBlock);
        if (!fifo)
            return false;
    } else {
        const AVCodec* enc = avcodec_find_encoder(dst.codec);
        if (!enc || !enc->sample_fmts || !(encoder = avcodec_alloc_context3(enc)))
            return false;
        encoder->sample_rate = dst.rate;
        av_channel_layout_default(&encoder->ch_layout, dst.channels);
        // Takes the first format the encoder lists; the resampler converts to it, so no source
        // needs to match. It may be planar, which is why the samples are passed on as an array of
        // planes.
        encoder->sample_fmt = enc->sample_fmts[0];
        // GSM is an 8 kHz codec, but its blocks carry no rate: other rates are
        // written the way the standard codec wrote them.
        encoder->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
        AVDictionary* options = nullptr;
        // The block size has to be an option at open time, because the encoder works out its
        // frame_size from it while opening.
        if (dst.codec == AV_CODEC_ID_ADPCM_MS || dst.codec == AV_CODEC_ID_ADPCM_IMA_WAV)
            av_dict_set_int(&options, "block_size", dst.blockAlign, 0);
        const int opened = avcodec_open2(encoder, enc, &options);
        av_dict_free(&options);
        if (opened < 0)
            return false;
        // The record goes into the file as it is: the codec must write exactly that.
        if (dst.samplesPerBlock &&
            (encoder->frame_size != dst.samplesPerBlock || encoder->block_align != dst.blockAlign))
            return false;
        outSampleFormat = encoder->sample_fmt;
        // frame_size is 0 for encoders that take any number of samples, and a queue cannot be
        // allocated with no room, hence the 1.
        fifo = av_audio_fifo_alloc(outSampleFormat, dst.channels, std::max(1, encoder->frame_size));
        if (!fifo)
            return false;
    }
    return true;
}

// Upper bound of the samples per channel that one unit of source bytes decodes to. For MP3 the
// byte count does not matter: one parser call gives out at most one frame.
int64_t AcmStream::unitSamples(int64_t bytes) const
{
    if (parser)
        return kMp3FrameSamples;
    if (src.samplesPerBlock)
        return blockSamples(bytes);
    return bytes / src.blockAlign;
}

int64_t AcmStream::outSamplesBound(int64_t inSamples) const
{
    if (swr) {
        // swr_get_out_samples also counts what the resampler still holds from earlier input. The
        // input count is capped so that it fits the int parameter.
        const int n = swr_get_out_samples(swr, int(std::min<int64_t>(inSamples, INT32_MAX / 4)));
        if (n >= 0)
            return int64_t(n) + 1;
    }
    // Before the first frame: the rate ratio plus the resampler's filter.
    const int64_t ratio = (dst.rate + src.rate - 1) / src.rate;
    // From 8000 to 44100 Hz the ratio rounds up to 6, so 1000 samples are bounded by 5512 + 64 +
    // 192 = 5768. acmStreamSize adds the same margins; if one changes, the other has to follow, or
    // convert may refuse a unit in a buffer of the advertised size.
    return inSamples * dst.rate / src.rate + 64 + 32 * ratio;
}

// Counts the samples already queued as well, and rounds up to whole blocks because a final call
// fills up the last one. With blocks of 505 samples and 256 bytes, 100 queued and 1000 new samples
// give (1100 + 504) / 505 = 3 blocks, or 768 bytes.
int64_t AcmStream::outBytesBound(int64_t outSamples) const
{
    if (dstIsPcm)
        return outSamples * dst.blockAlign;
    const int64_t queued = fifo ? av_audio_fifo_size(fifo) : 0;
    const int f = frameSize();
    if (f > 0)
        return (queued + outSamples + f - 1) / f * encodedBlockBytes();
    return (queued + outSamples) * dst.blockAlign;
}

// Returns false only for errors that end the stream, such as lack of memory or a failing resampler
// or encoder. Bad source data still gives true.
bool AcmStream::decodePacket(const uint8_t* data, int size)
{
    if (imaIn)
        return decodeImaBlock(data, size);
    // The data is copied because the decoder may read beyond the end of a packet; av_new_packet
    // adds the padding for that, which the caller's buffer does not promise.
    if (av_new_packet(packet, size) < 0)
        return false;
    memcpy(packet->data, data, size_t(size));
    const int sent = avcodec_send_packet(decoder, packet);
    av_packet_unref(packet);
    // A damaged packet is skipped, as players do; the stream goes on.
    if (sent < 0 && sent != AVERROR(EAGAIN))
        return true;
    return receiveFrames();
}

bool AcmStream::decodeImaBlock(const uint8_t* data, int size)
{
    // A size below the block align occurs for the last block of an END call. Such a block gives
    // only the samples its bytes hold, and 0 when there are too few.
    const int samples = ima::BlockSamples(std::min(size, src.blockAlign), src.channels, src.samplesPerBlock);
    if (samples == 0)
        return true;  // a torn last block carries no sound
    av_frame_unref(frame);
    frame->nb_samples = samples;
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = src.rate;
    av_channel_layout_default(&frame->ch_layout, src.channels);
    if (av_frame_get_buffer(frame, 0) < 0)
        return false;
    // S16 is an interleaved format, so data[0] is the one plane and takes the samples of all
    // channels.
    ima::DecodeBlock(data, std::min(size, src.blockAlign), src.channels, src.samplesPerBlock,
                     reinterpret_cast<int16_t*>(frame->data[0]));
    const bool ok = resample(frame);
    av_frame_unref(frame);
    return ok;
}

// Takes one block's worth of samples, or fewer at the end, from the queue and appends exactly
// blockAlign bytes to pending. assign zeroes the whole block first, so what the read does not
// cover stays silent.
bool AcmStream::encodeImaBlock(int take)
{
    imaSamples.assign(size_t(dst.samplesPerBlock) * size_t(dst.channels), 0);
    void* planes[1] = {imaSamples.data()};
    // A short last block is filled up with silence.
    if (av_audio_fifo_read(fifo, planes, take) < 0)
        return false;
    const size_t at = pending.size();
    pending.resize(at + size_t(dst.blockAlign));
    ima::EncodeBlock(imaSamples.data(), dst.channels, dst.samplesPerBlock, dst.blockAlign, imaStates,
                     pending.data() + at);
    return true;
}

// One packet may give several frames or none, so this reads until the decoder wants more input
// (EAGAIN) or has been emptied after the end marker (EOF). Both are normal ends.
bool AcmStream::receiveFrames()
{
    for (;;) {
        const int r = avcodec_receive_frame(decoder, frame);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            continue;  // damaged data in this packet: skip it
        const bool ok = resample(frame);
        av_frame_unref(frame);
        if (!ok)
            return false;
    }
}

bool AcmStream::ensureSwr(const AVFrame* in)
{
    // Some frames carry no rate of their own; the decoder's is used for them.
    const int rate = in->sample_rate > 0 ? in->sample_rate : decoder->sample_rate;
    const int channels = in->ch_layout.nb_channels;
    const auto format = AVSampleFormat(in->format);
    if (swr && format == swrInFormat && rate == swrInRate && channels == swrInChannels)
        return true;
    // A layout that cannot be converted ends the conversion: the false passes up through resample
    // and decodePacket, and convert reports it as ACMERR_NOTPOSSIBLE.
    if (channels < 1 || channels > detail::kMaxChannels || rate <= 0)
        return false;
    if (swr) {
        // The stream changed its layout midway: hand out what the old one holds.
        if (!drainResampler())
            return false;
        swr_free(&swr);
    }
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, channels);
    av_channel_layout_default(&outLayout, dst.channels);
    const int made = swr_alloc_set_opts2(&swr, &outLayout, outSampleFormat, dst.rate, &inLayout, format,
                                         rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (made < 0 || !swr)
        return false;
    // libswresample's own resampler gives nothing at all for steep rate changes
    // (8 Hz to 22050 Hz, say); the SoX resampler handles them.
    if (int64_t(dst.rate) > kSteepRatio * rate || int64_t(rate) > kSteepRatio * dst.rate)
        av_opt_set_int(swr, "resampler", SWR_ENGINE_SOXR, 0);
    // Mono <-> stereo keeps the level: duplicate, or average the two sides.
    if (channels == 1 && dst.channels == 2) {
        // Two output rows with one input each, so a mono sample of 1000 gives 1000 on both sides.
        // The matrix has to be set before swr_init, which builds the mixing from it.
        const double m[2] = {1.0, 1.0};
        swr_set_matrix(swr, m, 1);
    } else if (channels == 2 && dst.channels == 1) {
        // One output row with two inputs: left 1000 and right 3000 give 2000. The halves add up to
        // 1, so the mix cannot clip.
        const double m[2] = {0.5, 0.5};
        swr_set_matrix(swr, m, 2);
    }
    if (swr_init(swr) < 0) {
        swr_free(&swr);
        return false;
    }
    // Noted only once swr works, so that these values describe a usable resampler whenever swr is
    // set.
    swrInFormat = format;
    swrInRate = rate;
    swrInChannels = channels;
    return true;
}

bool AcmStream::resample(const AVFrame* in)
{
    // Frames past the source's end are the fill of its last block.
    const uint64_t left = sourceFrameLimit > framesIn ? sourceFrameLimit - framesIn : 0;
    // With a limit of 1000 and blocks of 505 samples, the first frame passes whole, the second is
    // cut to 495 and later ones give 0. framesIn still advances by the full frame, so it keeps its
    // place in the source.
    const int samples = int(std::min<uint64_t>(uint64_t(std::max(in->nb_samples, 0)), left));
    framesIn += uint64_t(std::max(in->nb_samples, 0));
    if (samples == 0)
        return true;
    if (!ensureSwr(in))
        return false;
    const int maxOut = swr_get_out_samples(swr, samples);
    if (maxOut < 0)
        return false;
    // No output can come yet, but the samples still have to go in, where the resampler holds them
    // for a later call.
    if (maxOut == 0)
        return swr_convert(swr, nullptr, 0, const_cast<const uint8_t**>(in->extended_data), samples) >= 0;
    // By the time this returns, encodeFifo may have reused the member frame that `in` points to,
    // so nothing reads `in` afterwards.
    return convertAndPut(const_cast<const uint8_t**>(in->extended_data), samples, maxOut);
}

// Asks with no new input how much is still held, then converts with a null input, which makes the
// resampler give up its last samples.
bool AcmStream::drainResampler()
{
    const int n = swr_get_out_samples(swr, 0);
    return n <= 0 || convertAndPut(nullptr, 0, n);
}

bool AcmStream::convertAndPut(const uint8_t** in, int inSamples, int maxOut)
{
    uint8_t** buf = nullptr;
    if (av_samples_alloc_array_and_samples(&buf, nullptr, dst.channels, maxOut, outSampleFormat, 0) < 0)
        return false;
    const int got = swr_convert(swr, buf, maxOut, in, inSamples);
    const bool ok = got >= 0 && putSamples(buf, got);
    // buf[0] is the start of one allocation that holds the samples of all planes; buf is the
    // separate array of plane pointers. Both have to be freed, in this order.
    av_freep(&buf[0]);
    av_freep(&buf);
    return ok;
}

bool AcmStream::putSamples(uint8_t** data, int samples)
{
    if (samples <= 0)
        return true;
    framesOut += uint64_t(samples);
    // Encoders want full blocks, so samples queue up first. encodeFifo(false) takes out the whole
    // blocks and leaves the rest for the next call.
    if (!dstIsPcm) {
        if (av_audio_fifo_write(fifo, reinterpret_cast<void**>(data), samples) < samples)
            return false;
        return encodeFifo(false);
    }
    const size_t values = size_t(samples) * size_t(dst.channels);
    // Keeps the upper three of the four little-endian bytes: 0x12345678 lies in memory as 78 56 34
    // 12 and is written as 56 34 12.
    if (pack24) {
        const size_t at = pending.size();
        pending.resize(at + values * 3);
        uint8_t* out = pending.data() + at;
        const uint8_t* in = data[0];
        for (size_t i = 0; i < values; ++i, in += 4, out += 3) {
            out[0] = in[1];
            out[1] = in[2];
            out[2] = in[3];
        }
    } else {
        const size_t bytes = values * size_t(av_get_bytes_per_sample(outSampleFormat));
        pending.insert(pending.end(), data[0], data[0] + bytes);
    }
    return true;
}

// Encodes queued samples block by block. Without final it stops at the first incomplete block;
// with final it also encodes the remainder and then empties the encoder.
bool AcmStream::encodeFifo(bool final)
{
    const int f = frameSize();
    for (;;) {
        const int queued = av_audio_fifo_size(fifo);
        // An encoder without a fixed frame size gets whatever is queued, at most 4096 samples at a
        // time. take is then never more than queued, so nothing is padded for it.
        int take = f > 0 ? f : std::min(queued, kPcmUnitFrames);
        if (queued == 0 || (queued < take && !final))
            break;
        if (imaOut) {
            if (!encodeImaBlock(std::min(queued, take)))
                return false;
            continue;
        }
        av_frame_unref(frame);
        frame->nb_samples = take;
        frame->format = outSampleFormat;
        frame->sample_rate = dst.rate;
        if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0 ||
            av_frame_get_buffer(frame, 0) < 0)
            return false;
        // Reads fewer than take samples only for the last block, as the test above lets a short
        // queue through only when final is set.
        const int got = av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->extended_data), take);
        if (got < 0)
            return false;
        if (got < take)  // the last block is filled up with silence
            av_samples_set_silence(frame->extended_data, got, take - got, dst.channels, outSampleFormat);
        const int sent = avcodec_send_frame(encoder, frame);
        av_frame_unref(frame);
        if (sent < 0 || !receivePackets())
            return false;
    }
    // A null frame tells the encoder that the input has ended, so that it gives out what it still
    // holds. It accepts no frames after that, which is why convert rebuilds the stream on the next
    // call.
    if (final && encoder) {
        if (avcodec_send_frame(encoder, nullptr) < 0)
            return false;
        return receivePackets();
    }
    return true;
}

bool AcmStream::receivePackets()
{
    for (;;) {
        const int r = avcodec_receive_packet(encoder, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return false;
        pending.insert(pending.end(), packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
}

// Empties each stage in the order the data passes through: parser, decoder, resampler, then queue
// and encoder. Each step can push samples into the next, so another order would leave sound
// behind.
bool AcmStream::flush()
{
    if (parser) {
        uint8_t* out = nullptr;
        int outSize = 0;
        // The parser gives out a frame once it has seen where the next begins, so the last one is
        // still inside. An empty input marks the end and releases it.
        av_parser_parse2(parser, decoder, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (outSize > 0 && !decodePacket(out, outSize))
            return false;
    }
    if (avcodec_send_packet(decoder, nullptr) >= 0 && !receiveFrames())
        return false;
    if (swr && !drainResampler())
        return false;
    return dstIsPcm || encodeFifo(true);
}

// Takes as much source as has sure room for its output and reports both used lengths. Input left
// over is not an error: the caller offers it again with a new buffer. A successful call may use
// nothing at all if the buffer is too small for one unit.
MMRESULT AcmStream::convert(ACMSTREAMHEADER* h, uint32_t flags)
{
    const bool end = flags & ACM_STREAMCONVERTF_END;
    // START on a stream that has not been fed yet needs no rebuild. After an END the codecs are
    // used up, so the next call starts afresh even without START.
    if (((flags & ACM_STREAMCONVERTF_START) && used) || ended) {
        if (!reset()) {
            failed = true;
            return ACMERR_NOTPOSSIBLE;
        }
    }
    if (failed)
        return ACMERR_NOTPOSSIBLE;
    used = true;

    const uint8_t* in = h->pbSrc;
    const int64_t inLength = h->cbSrcLength;
    const int64_t capacity = h->cbDstLength;
    int64_t pos = 0;
    int64_t outPos = 0;
    // Moves as much of pending as fits into the caller's buffer. True means pending is empty;
    // false means the buffer is full and the rest waits for the next call.
    auto drain = [&] {
        const int64_t n = std::min<int64_t>(int64_t(pending.size()), capacity - outPos);
        if (n > 0) {
            memcpy(h->pbDst + outPos, pending.data(), size_t(n));
            pending.erase(pending.begin(), pending.begin() + n);
            outPos += n;
        }
        return pending.empty();
    };
    // Every exit from here on goes through this, so the used lengths, the totals and the DONE flag
    // are right for failures too.
    auto finish = [&](MMRESULT result) {
        h->cbSrcLengthUsed = uint32_t(pos);
        h->cbDstLengthUsed = uint32_t(outPos);
        h->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
        bytesIn += uint64_t(pos);
        bytesOut += uint64_t(outPos);
        if (result != MMSYSERR_NOERROR)
            failed = true;
        return result;
    };

    // Older output goes first to keep the order. If it fills the buffer, no source is taken and
    // cbSrcLengthUsed is 0.
    if (!drain())
        return finish(MMSYSERR_NOERROR);  // still handing out earlier output

    while (pos < inLength) {
        const int64_t left = inLength - pos;
        int64_t unit = 0;
        // Picks the next piece to feed. The parser takes everything, as it does its own cutting.
        // Codec blocks go one by one, and a short one only at the end. PCM goes in whole sample
        // frames, at most 4096: with a block align of 4, 10 bytes left give a unit of 8, and the
        // last 2 give 0.
        if (parser)
            unit = left;
        else if (src.samplesPerBlock)
            unit = left >= src.blockAlign ? src.blockAlign : (end ? left : 0);
        else
            unit = std::min<int64_t>(left / src.blockAlign, kPcmUnitFrames) * src.blockAlign;
        if (unit == 0) {
            if (end)
                pos = inLength;  // a broken last sample frame carries no sound
            break;
        }
        // Tested before feeding, because a decoder cannot give back a unit once it has taken it.
        if (outPos + needFor(unitSamples(unit), end) > capacity)
            break;  // its output would not fit: offer it again
        if (parser) {
            uint8_t* out = nullptr;
            int outSize = 0;
            const int eaten = av_parser_parse2(parser, decoder, &out, &outSize, in + pos,
                                               int(std::min<int64_t>(unit, INT32_MAX)), AV_NOPTS_VALUE,
                                               AV_NOPTS_VALUE, 0);
            if (eaten < 0)
                return finish(ACMERR_NOTPOSSIBLE);
            pos += eaten;
            if (outSize > 0 && !decodePacket(out, outSize))
                return finish(ACMERR_NOTPOSSIBLE);
            // The parser neither took nor gave anything, so going round again would change nothing
            // and the loop would not end.
            if (eaten == 0 && outSize == 0)
                break;
        } else {
            if (!decodePacket(in + pos, int(unit)))
                return finish(ACMERR_NOTPOSSIBLE);
            pos += unit;
        }
        if (!drain())
            return finish(MMSYSERR_NOERROR);
    }

    // Flushes only once all input has been taken. If the loop stopped for lack of room, the stream
    // stays open, and the caller has to pass END again with the rest.
    if (end && pos == inLength) {
        if (!flush())
            return finish(ACMERR_NOTPOSSIBLE);
        ended = true;
        if (!drain())
            return finish(ACMERR_NOTPOSSIBLE);  // cannot happen with a buffer sized by acmStreamSize
        // Compressed data that decodes to nothing is damaged, not silent; whole
        // PCM frames that give nothing were lost on the way.
        const uint64_t taken = bytesIn + uint64_t(pos);
        // Judges the whole stream, not just this call. finish has not yet added pos and outPos to
        // the totals, so they are added here.
        if (taken > 0 && bytesOut + uint64_t(outPos) == 0
            && (!detail::isPcmLike(src.tag) || taken >= uint64_t(src.blockAlign)))
            return finish(ACMERR_NOTPOSSIBLE);
    }
    return finish(MMSYSERR_NOERROR);
}

// --- the calls ---------------------------------------------------------------

MMRESULT acmStreamOpen(HACMSTREAM* phas, const WAVEFORMATEX& src, const WAVEFORMATEX& dst, uint32_t fdwOpen)
{
    // Cleared before any check, so a failed open or a query never leaves an old handle behind.
    if (phas)
        *phas = nullptr;
    if (fdwOpen & ~(ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_NONREALTIME))
        return MMSYSERR_INVALFLAG;
    const bool query = fdwOpen & ACM_STREAMOPENF_QUERY;
    if (!query && !phas)
        return MMSYSERR_INVALPARAM;
    const auto s = detail::resolveSource(src);
    const auto d = detail::resolveDestination(dst);
    if (!s || !d)
        return ACMERR_NOTPOSSIBLE;
    try {
        auto stream = std::make_unique<AcmStream>();
        stream->srcFormat = src;
        stream->dstFormat = dst;
        stream->src = *s;
        stream->dst = *d;
        stream->dstIsPcm = d->tag == WAVE_FORMAT_PCM || d->tag == WAVE_FORMAT_IEEE_FLOAT;
        if (!stream->init())
            return ACMERR_NOTPOSSIBLE;
        // A query builds the complete stream as well, so its answer includes whether the codecs
        // really open with these formats. The stream is then dropped.
        if (query)
            return MMSYSERR_NOERROR;
        std::lock_guard lock(g_streamsMutex);
        // Inserted while the unique_ptr still owns the stream: if the set runs out of memory, the
        // stream is freed and no handle is given out.
        g_streams.insert(stream.get());
        *phas = stream.release();
        return MMSYSERR_NOERROR;
    } catch (const std::bad_alloc&) {
        return MMSYSERR_NOMEM;
    }
}

// Gives the sample frames made since the last reset, at the destination rate and without the
// silence that fills the last encoded block.
MMRESULT acmStreamFrames(HACMSTREAM has, uint64_t& frames)
{
    if (!isLive(has))
        return MMSYSERR_INVALHANDLE;
    frames = has->framesOut;
    return MMSYSERR_NOERROR;
}

// Tells the stream how many sample frames the source really has, so that resample can leave out
// the fill of the last block. MP3 and PCM-like sources ignore it. The limit stays in force across
// resets.
MMRESULT acmStreamSetSourceLength(HACMSTREAM has, uint64_t dataBytes, uint64_t frames)
{
    if (!isLive(has))
        return MMSYSERR_INVALHANDLE;
    AcmStream& s = *has;
    s.sourceFrameLimit = std::numeric_limits<uint64_t>::max();
    const uint64_t perBlock = uint64_t(std::max(s.src.samplesPerBlock, 0));
    if (s.parser || perBlock == 0 || s.src.blockAlign <= 0)
        return MMSYSERR_NOERROR;
    // The last block: the last whole one, together with a piece shorter than a
    // block after it (some writers count a pad byte into the data).
    const uint64_t whole = dataBytes / uint64_t(s.src.blockAlign);
    const uint64_t blocks = whole + (dataBytes % uint64_t(s.src.blockAlign) ? 1 : 0);
    const uint64_t before = whole > 0 ? whole - 1 : 0;
    // The count is believed only if it ends inside the last block. With 256-byte blocks of 505
    // samples, 1025 bytes are 4 whole blocks and a piece, so 1516 to 2525 frames are accepted. Any
    // other count sets no limit, and everything decoded is kept.
    if (frames > before * perBlock && frames <= blocks * perBlock)
        s.sourceFrameLimit = frames;
    return MMSYSERR_NOERROR;
}

// Works from the formats alone, not from what the stream holds at the moment, so the answer is the
// same before and during a conversion.
MMRESULT acmStreamSize(HACMSTREAM has, uint32_t cbInput, uint32_t& outputBytes, uint32_t fdwSize)
{
    if (!isLive(has))
        return MMSYSERR_INVALHANDLE;
    if (fdwSize != ACM_STREAMSIZEF_SOURCE && fdwSize != ACM_STREAMSIZEF_DESTINATION)
        return MMSYSERR_INVALFLAG;
    const AcmStream& s = *has;
    const Resolved& src = s.src;
    const Resolved& dst = s.dst;
    // Samples per channel cbInput source bytes can hold at most.
    auto samplesIn = [&](int64_t bytes) -> int64_t {
        if (s.parser) {
            // The shortest frame: 32 kbit/s for MPEG-1 rates, 8 kbit/s below them.
            const int64_t frameBytes = src.rate >= 32000 ? 144 * 32000 / src.rate : 72 * 8000 / src.rate;
            const int64_t frameSamples = src.rate >= 32000 ? 1152 : 576;
            return (bytes / std::max<int64_t>(frameBytes, 1) + 2) * frameSamples;
        }
        if (src.samplesPerBlock)
            return s.blockSamples(bytes);
        return bytes / src.blockAlign;
    };
    const int64_t ratio = (dst.rate + src.rate - 1) / src.rate;
    auto outBytes = [&](int64_t inSamples) -> int64_t {
        const int64_t outSamples = inSamples * dst.rate / src.rate + 1 + 64 + 32 * ratio;
        if (s.dstIsPcm)
            return outSamples * dst.blockAlign;
        const int f = s.frameSize();
        if (f > 0)  // plus the samples an earlier call left queued, plus the padded last block
            return (outSamples + 2 * f) / f * s.encodedBlockBytes();
        // This encoder has no fixed block, so blockAlign is the size of one sample frame; the
        // extra 4096 frames leave room for samples still queued.
        return (outSamples + kPcmUnitFrames) * dst.blockAlign;
    };
    int64_t result = 0;
    if (fdwSize == ACM_STREAMSIZEF_SOURCE) {
        // Room for the whole input, and always for one unit with the final flush
        // and what the resampler holds back. A unit is never more than the input
        // itself: a steep rate change must not size the buffer by a unit the data
        // cannot fill.
        const int64_t unitSamples =
            s.parser ? 3 * kMp3FrameSamples
            : src.samplesPerBlock ? samplesIn(std::clamp<int64_t>(cbInput, 1, src.blockAlign))
                                  : std::min<int64_t>(kPcmUnitFrames, std::max<int64_t>(1, cbInput / src.blockAlign));
        // The second bound matters for small inputs: convert takes a unit only if the output bound
        // for it fits, so a buffer sized by the input alone could stop it from ever moving on.
        result = std::max(outBytes(samplesIn(cbInput)), outBytes(unitSamples + kSwrHeldSamples));
    } else {
        // The largest whole-unit source whose output is sure to fit.
        int64_t lo = 0, hi = int64_t(cbInput) * 64 + 1;
        // Binary search, which works because outBytes never falls as the input grows. mid is
        // rounded up so that lo = mid always moves forward, even when hi is lo + 1. lo stays 0 if
        // not even one byte is sure to fit.
        while (lo < hi) {
            const int64_t mid = (lo + hi + 1) / 2;
            if (outBytes(samplesIn(mid)) <= int64_t(cbInput))
                lo = mid;
            else
                hi = mid - 1;
        }
        // Rounded down to whole source units, since convert would leave a partial one unused. MP3
        // data may be cut anywhere and needs no rounding.
        result = s.parser ? lo : lo / src.blockAlign * src.blockAlign;
        if (result == 0)
            return ACMERR_NOTPOSSIBLE;
    }
    outputBytes = uint32_t(std::min<int64_t>(result, std::numeric_limits<uint32_t>::max()));
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwPrepare)
{
    if (!isLive(has))
        return MMSYSERR_INVALHANDLE;
    if (fdwPrepare != 0)
        return MMSYSERR_INVALFLAG;
    if (!pash || (!pash->pbSrc && pash->cbSrcLength) || (!pash->pbDst && pash->cbDstLength))
        return MMSYSERR_INVALPARAM;
    // Preparing a header twice on the same stream does nothing and succeeds; one marked as
    // prepared but not in this stream's list is refused as busy.
    if (pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)
        return isPrepared(has, pash) ? MMSYSERR_NOERROR : ACMERR_BUSY;
    try {
        // Listed before the header is changed, so running out of memory leaves the header as it
        // was.
        has->prepared.push_back(pash);
    } catch (const std::bad_alloc&) {
        return MMSYSERR_NOMEM;
    }
    pash->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
    // The lengths at this moment are the upper limit for later convert calls, which may use less
    // of the buffers but not more.
    pash->cbPreparedSrcLength = pash->cbSrcLength;
    pash->cbPreparedDstLength = pash->cbDstLength;
    pash->cbSrcLengthUsed = pash->cbDstLengthUsed = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwConvert)
{
    if (!isLive(has))
        return MMSYSERR_INVALHANDLE;
    if (fdwConvert & ~(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END))
        return MMSYSERR_INVALFLAG;
    if (!pash)
        return MMSYSERR_INVALPARAM;
    // The list decides, not the status flag in the header, which the caller could have changed.
    if (!isPrepared(has, pash))
        return ACMERR_UNPREPARED;
    if (pash->cbSrcLength > pash->cbPreparedSrcLength || pash->cbDstLength > pash->cbPreparedDstLength ||
        (!pash->pbSrc && pash->cbSrcLength) || (!pash->pbDst && pash->cbDstLength))
        return MMSYSERR_INVALPARAM;
    // Cleared up front, so a call that ends before convert reaches finish reports nothing used and
    // is not marked as done.
    pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
    pash->cbSrcLengthUsed = pash->cbDstLengthUsed = 0;
    try {
        return has->convert(pash, fdwConvert);
    } catch (const std::bad_alloc&) {
        // The codecs may have stopped halfway through a unit, so the stream cannot simply go on; a
        // START call rebuilds it.
        has->failed = true;
        return MMSYSERR_NOMEM;
    }
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwUnprepare)
{
    if (!isLive(has))
        return MMSYSERR_INVALHANDLE;
    if (fdwUnprepare != 0)
        return MMSYSERR_INVALFLAG;
    if (!pash)
        return MMSYSERR_INVALPARAM;
    auto it = std::find(has->prepared.begin(), has->prepared.end(), pash);
    if (it == has->prepared.end())
        return ACMERR_UNPREPARED;
    has->prepared.erase(it);
    pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM has, uint32_t fdwClose)
{
    if (fdwClose != 0)
        return MMSYSERR_INVALFLAG;
    {
        // Taking the handle out of the set under the lock settles who closes the stream: a second
        // close of the same handle finds nothing and is refused.
        std::lock_guard lock(g_streamsMutex);
        if (!has || g_streams.erase(has) == 0)
            return MMSYSERR_INVALHANDLE;
    }
    // Headers still prepared are released with the stream, so their owner can prepare them for
    // another one. They must still exist at this point.
    for (ACMSTREAMHEADER* h : has->prepared)
        h->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    delete has;
    return MMSYSERR_NOERROR;
}

} // namespace plenvo::acm
