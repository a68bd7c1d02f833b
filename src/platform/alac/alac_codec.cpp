/*
 * Translates ALAC format descriptions and the 24-byte configuration, and encodes and decodes
 * single packets. An encoder gets its frame size and speed first, is then initialized, and after
 * that takes one packet of PCM per call; 32-bit sound is packed here bit by bit, while 16- and
 * 24-bit sound passes through libavcodec's planar frames. The decoder is built from a
 * configuration, which it wraps for libavcodec and later uses to check each decoded frame. Both
 * sides keep their libavcodec objects in one owning struct, and PCM is interleaved and
 * little-endian throughout.
 */
#include "platform/alac/alac_codec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <cmath>
#include <cstring>

namespace plenvo::alac {

namespace {

void PutBe32(uchar* p, uint32_t v)
{
    p[0] = uchar(v >> 24); p[1] = uchar(v >> 16); p[2] = uchar(v >> 8); p[3] = uchar(v);
}
uint32_t GetBe32(const uchar* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Reads one little-endian sample with its sign. A 24-bit sample is placed in the top three bytes
// and shifted back down, so the shift copies the sign: FF FF FF becomes 0xFFFFFF00 and then -1.
int32_t ReadSample(const uchar* p, uint32_t bits)
{
    switch (bits) {
    case 16: return int16_t(uint16_t(p[0] | (p[1] << 8)));
    case 24: return int32_t(uint32_t(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8;
    default: return int32_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24));
    }
}

// Stores the low bytes of v, lowest first; the sign needs no care because the dropped upper bytes
// only repeat it when v fits.
void WriteSample(uchar* p, int32_t v, uint32_t bytes)
{
    const uint32_t u = uint32_t(v);
    p[0] = uchar(u);
    p[1] = uchar(u >> 8);
    if (bytes > 2)
        p[2] = uchar(u >> 16);
    if (bytes > 3)
        p[3] = uchar(u >> 24);
}

// MSB-first bit writer for the verbatim frames.
class BitWriter {
public:
    explicit BitWriter(uchar* out) : m_out(out) {}
    // Takes the low bits of value, highest first, and emits a byte whenever eight have gathered.
    // The output needs room for every byte, as no limit is checked here.
    void put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            m_acc = uint8_t((m_acc << 1) | ((value >> i) & 1));
            if (++m_used == 8) {
                m_out[m_bytes++] = m_acc;
                m_acc = 0;
                m_used = 0;
            }
        }
    }
    // Whole bytes of a 32-bit sample when aligned: the common case, kept fast.
    void put32(uint32_t value)
    {
        if (m_used == 0) {
            PutBe32(m_out + m_bytes, value);
            m_bytes += 4;
        } else {
            put(value, 32);
        }
    }
    // Fills the last byte with zero bits and returns the packet's size. Without this the bits
    // still waiting in m_acc would be lost.
    uint32_t finish()
    {
        if (m_used)
            put(0, 8 - m_used);
        return m_bytes;
    }

private:
    uchar* m_out;
    uint32_t m_bytes = 0;
    uint8_t m_acc = 0;
    int m_used = 0;
};

constexpr uint32_t kElementSce = 0; // single channel
constexpr uint32_t kElementCpe = 1; // channel pair
constexpr uint32_t kElementEnd = 7;

} // namespace

// The input is a copy, so out may point at the caller's same description. The depth or flags are
// judged before anything is stored, so -1 leaves out untouched.
int32_t DescribeAlacFormat(AlacFormatDescription in, AlacFormatDescription* out)
{
    if (in.mFormatID == kFormatLpcm) {
        uint32_t flags = 0;
        switch (in.mBitsPerChannel) {
        case 16: flags = kAlac16Bit; break;
        case 20: flags = kAlac20Bit; break;
        case 24: flags = kAlac24Bit; break;
        case 32: flags = kAlac32Bit; break;
        default: return -1;
        }
        out->mFormatID = kFormatAlac;
        out->mSampleRate = in.mSampleRate;
        out->mFormatFlags = flags;
        out->mFramesPerPacket = kFramesPerPacket;
        out->mChannelsPerFrame = in.mChannelsPerFrame;
        // Zero because compressed packets vary in size and have no fixed bytes per frame or bits
        // per channel.
        out->mBytesPerPacket = 0;
        out->mBytesPerFrame = 0;
        out->mBitsPerChannel = 0;
        out->mReserved = 0;
        return 0;
    }
    uint32_t bits = 0;
    switch (in.mFormatFlags) {
    case kAlac16Bit: bits = 16; break;
    case kAlac20Bit: bits = 20; break;
    case kAlac24Bit: bits = 24; break;
    case kAlac32Bit: bits = 32; break;
    default: return -1;
    }
    out->mFormatID = kFormatLpcm;
    out->mSampleRate = in.mSampleRate;
    out->mBitsPerChannel = bits;
    out->mFramesPerPacket = 1;
    out->mChannelsPerFrame = in.mChannelsPerFrame;
    // 20-bit samples count as 2.5 bytes, with half a byte added before truncation: one channel
    // gives 3 bytes, two give 5.
    out->mBytesPerFrame = bits == 20 ? uint32_t(in.mChannelsPerFrame * 2.5 + 0.5)
                                     : in.mChannelsPerFrame * bits / 8;
    out->mBytesPerPacket = out->mBytesPerFrame;
    out->mFormatFlags = 0;
    out->mReserved = 0;
    return 0;
}

// Writes each field at a fixed offset, the multi-byte ones big-endian whatever the host's byte
// order. parse() reads the same offsets, so the two must change together.
QByteArray AlacConfig::toBytes() const
{
    QByteArray b(24, '\0');
    auto* p = reinterpret_cast<uchar*>(b.data());
    PutBe32(p, frameLength);
    p[4] = compatibleVersion;
    p[5] = bitDepth;
    p[6] = pb;
    p[7] = mb;
    p[8] = kb;
    p[9] = numChannels;
    p[10] = uchar(maxRun >> 8);
    p[11] = uchar(maxRun);
    PutBe32(p + 12, maxFrameBytes);
    PutBe32(p + 16, avgBitRate);
    PutBe32(p + 20, sampleRate);
    return b;
}

// Checks only the length and ignores bytes after the 24th. The values are taken as they come;
// valid() judges them.
bool AlacConfig::parse(const QByteArray& bytes, AlacConfig* c)
{
    if (bytes.size() < 24)
        return false;
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    c->frameLength = GetBe32(p);
    c->compatibleVersion = p[4];
    c->bitDepth = p[5];
    c->pb = p[6];
    c->mb = p[7];
    c->kb = p[8];
    c->numChannels = p[9];
    c->maxRun = uint16_t(p[10] << 8 | p[11]);
    c->maxFrameBytes = GetBe32(p + 12);
    c->avgBitRate = GetBe32(p + 16);
    c->sampleRate = GetBe32(p + 20);
    return true;
}

bool AlacConfig::valid() const
{
    return (bitDepth == 16 || bitDepth == 20 || bitDepth == 24 || bitDepth == 32) && numChannels >= 1
        && numChannels <= 8 && frameLength >= 1 && frameLength <= 65536 && compatibleVersion == 0
        && sampleRate != 0;
}

// --- encoder -------------------------------------------------------------------

struct AlacAvCodec {
    // All three are owned here and stay null until allocate().
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~AlacAvCodec()
    {
        // The libav free functions accept null pointers, so this also cleans up after an
        // allocate() that got only part of its objects.
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
    // The context, a frame and a packet; false when memory runs out.
    bool allocate(const AVCodec* codec)
    {
        ctx = avcodec_alloc_context3(codec);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        return ctx && frame && packet;
    }
};

// Defined here, not in the header, because unique_ptr needs the complete AlacAvCodec to delete it.
ALACEncoder::ALACEncoder() = default;
ALACEncoder::~ALACEncoder() = default;

// Uses the frame size and fast mode as they stand, so both must be set before this call. The depth
// comes from the format flags, and 20-bit is refused.
int32_t ALACEncoder::InitializeEncoder(const AlacFormatDescription& output)
{
    m_channels = output.mChannelsPerFrame;
    m_sampleRate = uint32_t(output.mSampleRate);
    switch (output.mFormatFlags) {
    case kAlac16Bit: m_bits = 16; break;
    case kAlac24Bit: m_bits = 24; break;
    case kAlac32Bit: m_bits = 32; break;
    default: return -1;
    }
    if (m_channels < 1 || m_channels > 2 || m_frameSize < 1 || m_frameSize > 65536)
        return -1;
    if (m_bits == 32)
        return 0; // verbatim frames are ours
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_ALAC);
    if (!codec)
        return -1;
    m_av = std::make_unique<AlacAvCodec>();
    if (!m_av->allocate(codec))
        return -1;
    AVCodecContext* c = m_av->ctx;
    c->sample_rate = int(m_sampleRate);
    av_channel_layout_default(&c->ch_layout, int(m_channels));
    // 24-bit sound travels in 32-bit samples; bits_per_raw_sample tells the encoder how many of
    // those bits count.
    c->sample_fmt = m_bits == 16 ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S32P;
    c->bits_per_raw_sample = int(m_bits);
    c->frame_size = int(m_frameSize);
    c->compression_level = m_fast ? 1 : 2;
    if (avcodec_open2(c, codec, nullptr) < 0)
        return -1;
    m_av->frame->format = c->sample_fmt;
    // The planes are allocated for a full frame; Encode sets the real count for a short one.
    m_av->frame->nb_samples = int(m_frameSize);
    av_channel_layout_copy(&m_av->frame->ch_layout, &c->ch_layout);
    m_av->frame->sample_rate = c->sample_rate;
    if (av_frame_get_buffer(m_av->frame, 0) < 0)
        return -1;
    return 0;
}

// For 4096 frames of 16-bit stereo this is 4096 * 2 * 2 + 64 = 16448 bytes.
uint32_t ALACEncoder::MaxPacketBytes() const
{
    // A verbatim frame: header, size, the samples, the end tag.
    return m_frameSize * m_channels * ((m_bits + 7) / 8) + 64;
}

// Encodes up to one frame of PCM into one packet. The byte count and the totals change only on
// success, so a failed call leaves them as they were.
int32_t ALACEncoder::Encode(const AlacFormatDescription& input, const AlacFormatDescription&,
                            const uchar* pcm, uchar* packet, int32_t* ioNumBytes)
{
    const uint32_t bytesPerSample = input.mBitsPerChannel / 8;
    const uint32_t frameBytes = bytesPerSample * m_channels;
    // The input must be whole frames, at least one and at most m_frameSize. With 4096 frames of
    // 16-bit stereo, 16384 bytes are the most, and 16382 are refused because 4 does not divide
    // them.
    if (!frameBytes || *ioNumBytes <= 0 || uint32_t(*ioNumBytes) % frameBytes
        || uint32_t(*ioNumBytes) / frameBytes > m_frameSize || input.mBitsPerChannel != m_bits)
        return -1;
    const uint32_t frames = uint32_t(*ioNumBytes) / frameBytes;

    uint32_t size = 0;
    if (m_bits == 32) {
        BitWriter w(packet);
        w.put(m_channels == 2 ? kElementCpe : kElementSce, 3);
        w.put(0, 4);  // element instance tag
        w.put(0, 12); // unused
        // A full packet leaves its length to the configuration; a shorter one has to carry its own
        // frame count.
        const bool partial = frames != m_frameSize;
        w.put(partial ? 1 : 0, 1);
        // A shift of two bytes for pairs keeps decoders' sample-size check within
        // 32 bits; verbatim frames ignore it.
        w.put(m_channels == 2 ? 2 : 0, 2);
        w.put(1, 1); // not compressed
        if (partial)
            w.put(frames, 32);
        // The header is 23 bits, or 55 with a frame count, so samples start one bit before a byte
        // boundary and each one spreads over five bytes.
        const uchar* p = pcm;
        for (uint32_t i = 0; i < frames * m_channels; ++i, p += 4)
            w.put32(uint32_t(ReadSample(p, 32)));
        w.put(kElementEnd, 3);
        size = w.finish();
    } else {
        AVFrame* f = m_av->frame;
        // The encoder may still hold a reference to the last frame's buffer, so it must be made
        // ours before being overwritten.
        if (av_frame_make_writable(f) < 0)
            return -1;
        f->nb_samples = int(frames);
        for (uint32_t ch = 0; ch < m_channels; ++ch) {
            // Each channel is gathered into its own plane by starting at its first sample and
            // stepping over whole interleaved frames.
            const uchar* p = pcm + ch * bytesPerSample;
            if (m_bits == 16) {
                auto* d = reinterpret_cast<int16_t*>(f->data[ch]);
                for (uint32_t i = 0; i < frames; ++i, p += frameBytes)
                    d[i] = int16_t(ReadSample(p, 16));
            } else {
                auto* d = reinterpret_cast<int32_t*>(f->data[ch]);
                // libavcodec expects the sample at the top of the 32 bits: 0x123456 goes in as
                // 0x12345600.
                for (uint32_t i = 0; i < frames; ++i, p += frameBytes)
                    d[i] = int32_t(uint32_t(ReadSample(p, 24)) << 8);
            }
        }
        if (avcodec_send_frame(m_av->ctx, f) < 0)
            return -1;
        // One frame in must give one packet out; having none ready counts as an error.
        if (avcodec_receive_packet(m_av->ctx, m_av->packet) < 0)
            return -1;
        size = uint32_t(m_av->packet->size);
        // The caller's buffer is only promised to hold MaxPacketBytes(), so a larger packet is
        // refused before the copy.
        if (size > MaxPacketBytes()) {
            av_packet_unref(m_av->packet);
            return -1;
        }
        std::memcpy(packet, m_av->packet->data, size);
        av_packet_unref(m_av->packet);
    }
    *ioNumBytes = int32_t(size);
    m_totalBytes += size;
    m_maxFrameBytes = std::max(m_maxFrameBytes, size);
    return 0;
}

// The largest packet size covers only what was encoded so far, so call this after the last packet.
// The average bit rate stays 0, and the fields not set here keep their defaults.
AlacConfig ALACEncoder::Config() const
{
    AlacConfig c;
    c.frameLength = m_frameSize;
    c.bitDepth = uint8_t(m_bits);
    c.numChannels = uint8_t(m_channels);
    c.sampleRate = m_sampleRate;
    c.maxFrameBytes = m_maxFrameBytes;
    return c;
}

// --- decoder -------------------------------------------------------------------


ALACDecoder::ALACDecoder() = default;
ALACDecoder::~ALACDecoder() = default;

// Reads the first 24 bytes as the configuration and opens libavcodec with them. Bytes beyond those
// are ignored.
int32_t ALACDecoder::Init(const void* cookie, uint32_t size)
{
    AlacConfig c;
    if (!cookie || size < 24
        || !AlacConfig::parse(QByteArray(static_cast<const char*>(cookie), 24), &c))
        return -1;
    if (!c.valid())
        return -1;
    // Kept before the decoder opens, so config() shows these values even if a later step fails.
    m_config = c;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ALAC);
    if (!codec)
        return -1;
    m_av = std::make_unique<AlacAvCodec>();
    if (!m_av->allocate(codec))
        return -1;
    // libavcodec takes the configuration inside its 12-byte box header.
    const int extra = 36;
    // Must come from libav's allocator, because avcodec_free_context frees it. The zeroed padding
    // lets libavcodec read a little past the end.
    m_av->ctx->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!m_av->ctx->extradata)
        return -1;
    // The box is a big-endian size of 36, the tag, four bytes left zero by the allocation, then
    // the 24 configuration bytes: 4 + 4 + 4 + 24 = 36.
    PutBe32(m_av->ctx->extradata, 36);
    std::memcpy(m_av->ctx->extradata + 4, "alac", 4);
    std::memcpy(m_av->ctx->extradata + 12, cookie, 24);
    m_av->ctx->extradata_size = extra;
    av_channel_layout_default(&m_av->ctx->ch_layout, c.numChannels);
    m_av->ctx->sample_rate = int(c.sampleRate);
    if (avcodec_open2(m_av->ctx, codec, nullptr) < 0) {
        // With m_av empty, Decode refuses every packet.
        m_av.reset();
        return -1;
    }
    return 0;
}

// Decodes one packet and interleaves its planes into out. The frame count stays 0 on every
// failure, though bytes of out are written only after all checks on the frame have passed.
int32_t ALACDecoder::Decode(const uchar* packet, uint32_t size, uchar* out, uint32_t* frames)
{
    *frames = 0;
    if (!m_av || !size)
        return -1;
    // The copy gives the data the zeroed padding that libavcodec's bit readers need behind a
    // packet.
    if (av_new_packet(m_av->packet, int(size)) < 0)
        return -1;
    std::memcpy(m_av->packet->data, packet, size);
    const int sent = avcodec_send_packet(m_av->ctx, m_av->packet);
    // The decoder keeps its own reference if it needs one, so ours can go whether or not sending
    // worked.
    av_packet_unref(m_av->packet);
    if (sent < 0)
        return -1;
    if (avcodec_receive_frame(m_av->ctx, m_av->frame) < 0)
        return -1;
    AVFrame* f = m_av->frame;
    const uint32_t n = uint32_t(f->nb_samples);
    const uint32_t channels = uint32_t(f->ch_layout.nb_channels);
    // out was sized from the configuration, so a frame with more samples or another channel count
    // must not reach the loops below.
    if (n > m_config.frameLength || channels != m_config.numChannels) {
        av_frame_unref(f);
        return -1;
    }
    const uint32_t bits = m_config.bitDepth;
    // 20-bit samples are stored in 3 bytes, like 24-bit ones.
    const uint32_t bytes = bits == 16 ? 2 : bits == 32 ? 4 : 3;
    if (f->format == AV_SAMPLE_FMT_S16P) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const auto* s = reinterpret_cast<const int16_t*>(f->data[ch]);
            uchar* d = out + ch * 2;
            for (uint32_t i = 0; i < n; ++i, d += 2 * channels)
                WriteSample(d, s[i], 2);
        }
    } else if (f->format == AV_SAMPLE_FMT_S32P) {
        // Brings samples down from the top of the 32 bits: by 8 for 24-bit, 12 for 20-bit and 0
        // for 32-bit sound.
        const int shift = 32 - int(bits);
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const auto* s = reinterpret_cast<const int32_t*>(f->data[ch]);
            uchar* d = out + ch * bytes;
            for (uint32_t i = 0; i < n; ++i, d += bytes * channels)
                WriteSample(d, s[i] >> shift, bytes);
        }
    } else {
        av_frame_unref(f);
        return -1;
    }
    av_frame_unref(f);
    *frames = n;
    return 0;
}

} // namespace plenvo::alac
