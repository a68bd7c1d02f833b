#pragma once
// Apple Lossless: the codec's format descriptions, its 24-byte configuration
// (the "magic cookie"), an encoder and a decoder with the operations the program
// uses. 16- and 24-bit sound goes through libavcodec; 32-bit sound is written as
// verbatim (uncompressed) ALAC frames by us. Lossless either way.
#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <memory>

namespace plenvo::alac {

inline constexpr uint32_t kFormatLpcm = 0x6C70636D; // 'lpcm'
inline constexpr uint32_t kFormatAlac = 0x616C6163; // 'alac'
inline constexpr uint32_t kFramesPerPacket = 4096;
inline constexpr uint32_t kLpcmFlagsSignedPacked = 12;

// The codec's format description.
struct AlacFormatDescription {
    double mSampleRate = 0;
    uint32_t mFormatID = 0;
    uint32_t mFormatFlags = 0;
    uint32_t mBytesPerPacket = 0;
    uint32_t mFramesPerPacket = 0;
    uint32_t mBytesPerFrame = 0;
    uint32_t mChannelsPerFrame = 0;
    uint32_t mBitsPerChannel = 0;
    uint32_t mReserved = 0;
};

// Format flags of an ALAC description: the source bit depth.
enum AlacSampleFormat : uint32_t {
    kAlac16Bit = 1,
    kAlac20Bit = 2,
    kAlac24Bit = 3,
    kAlac32Bit = 4,
};

// 'lpcm' in: the ALAC description (flags by bit depth, 4096 frames per packet).
// Anything else in: the PCM description for its flags. -1 when the depth or the
// flags are none of the four; the output is then incomplete.
int32_t DescribeAlacFormat(AlacFormatDescription in, AlacFormatDescription* out);

// The 24-byte configuration, big-endian in files.
struct AlacConfig {
    uint32_t frameLength = kFramesPerPacket;
    uint8_t compatibleVersion = 0;
    uint8_t bitDepth = 16;
    uint8_t pb = 40;
    uint8_t mb = 10;
    uint8_t kb = 14;
    uint8_t numChannels = 2;
    uint16_t maxRun = 255;
    uint32_t maxFrameBytes = 0;
    uint32_t avgBitRate = 0;
    uint32_t sampleRate = 44100;

    QByteArray toBytes() const;
    // False when fewer than 24 bytes are given.
    static bool parse(const QByteArray& bytes, AlacConfig* config);
    // A configuration whose sound can be decoded: a depth of 16, 20, 24 or 32
    // bits, 1 to 8 channels, 1 to 65536 frames per packet, version 0 and a rate.
    // Any other is damaged, and none of its counts is the file's.
    bool valid() const;
};

// libavcodec's state behind an encoder or a decoder.
struct AlacAvCodec;

class ALACEncoder {
public:
    ALACEncoder();
    ~ALACEncoder();
    ALACEncoder(const ALACEncoder&) = delete;
    ALACEncoder& operator=(const ALACEncoder&) = delete;

    void SetFastMode(bool fast) { m_fast = fast; }
    void SetFrameSize(uint32_t frames) { m_frameSize = frames; }
    // Opens the encoder for the ALAC description; 0 or a negative error.
    int32_t InitializeEncoder(const AlacFormatDescription& output);
    // Encodes one packet of interleaved little-endian PCM (16, 24 packed or
    // 32-bit). *ioNumBytes: the PCM bytes on entry, the packet's size on return.
    // Returns 0, or a negative error. output holds at least MaxPacketBytes().
    int32_t Encode(const AlacFormatDescription& input, const AlacFormatDescription& output,
                   const uchar* pcm, uchar* packet, int32_t* ioNumBytes);

    uint32_t MaxPacketBytes() const;
    uint64_t TotalBytes() const { return m_totalBytes; }
    uint32_t MaxFrameBytes() const { return m_maxFrameBytes; }
    // The configuration that describes the packets written so far (maximum
    // frame bytes and average bit rate are the caller's to fill).
    AlacConfig Config() const;

private:
    std::unique_ptr<AlacAvCodec> m_av;
    bool m_fast = false;
    uint32_t m_frameSize = kFramesPerPacket;
    uint32_t m_channels = 0;
    uint32_t m_bits = 0;
    uint32_t m_sampleRate = 0;
    uint64_t m_totalBytes = 0;
    uint32_t m_maxFrameBytes = 0;
};

class ALACDecoder {
public:
    ALACDecoder();
    ~ALACDecoder();
    ALACDecoder(const ALACDecoder&) = delete;
    ALACDecoder& operator=(const ALACDecoder&) = delete;

    // From the 24-byte configuration; 0, or negative when the decoder refuses it
    // (depth not 16/20/24/32, channels not 1..8, frame length not 1..65536).
    int32_t Init(const void* cookie, uint32_t size);
    const AlacConfig& config() const { return m_config; }
    // Decodes one packet into interleaved little-endian samples (2, 3 or 4 bytes)
    // in out, which holds frameLength frames. *frames gets the frames decoded.
    // 0, or negative when the packet is damaged.
    int32_t Decode(const uchar* packet, uint32_t size, uchar* out, uint32_t* frames);

private:
    std::unique_ptr<AlacAvCodec> m_av;
    AlacConfig m_config;
};

} // namespace plenvo::alac
