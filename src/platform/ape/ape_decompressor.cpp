/*
 * Decodes an APE file into a queue of interleaved little-endian PCM and releases it one checked
 * packet at a time. open() must come first: it reads the header and, unless the file has no frames
 * or a refused layout, sets up libavformat and the decoder. getData() then copies from the queue
 * and calls fill() when it is used up; fill() drives readPacket(), appendFrame() and endPacket().
 * New PCM goes to the end of queue_ but becomes available only when endPacket() moves verifiedEnd_
 * past it. Errors raised through fail() stay in error_, and later reads return them.
 */
#include "platform/ape/ape_decompressor.h"

#include "platform/ape/ape_library.h"
#include "platform/system/file_io.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
}

#include <QFile>

#include <algorithm>
#include <cstring>
#include <new>

namespace plenvo::ape {

namespace {

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

Decompressor::Decompressor() = default;

Decompressor::~Decompressor()
{
    // Each of these calls accepts a pointer that is still null, so destruction works whatever step
    // openCodec() stopped at.
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

int Decompressor::fail(int error)
{
    // The first error wins, so a later failure cannot hide the original cause.
    if (!error_)
        error_ = error;
    return error_;
}

int Decompressor::open(const QString& path)
{
    // Only a regular file: a FIFO at the path must not block the open. The
    // codec reads the same open file (see openCodec).
    QFile file;
    if (!plenvo::OpenReadQFile(file, path))
        return APE_ERROR_IO_READ;
    if (!readFileInfo(file, info_))
        return APE_ERROR_INVALID_INPUT_FILE;
    blockAlign_ = info_.blockAlign();
    // Tested before the layout, so an empty file opens whatever its channels or depth. With ended_
    // set, getData() succeeds with zero blocks and does not touch the codec, which stays null.
    if (info_.totalFrames == 0) {
        ended_ = true;  // a file without samples
        return APE_ERROR_SUCCESS;
    }
    if (!info_.isDecodableLayout()) {
        // Open for its info; decoding is refused.
        error_ = info_.channels == 1 || info_.channels == 2 ? APE_ERROR_UNSUPPORTED_BIT_DEPTH
                                                           : APE_ERROR_UNSUPPORTED_CHANNEL_COUNT;
        return APE_ERROR_SUCCESS;
    }
    // The local file closes when open() returns. By then avformat_open_input() has opened the path
    // for itself, so the demuxer goes on reading through a descriptor of its own.
    return openCodec(file.handle());
}

int Decompressor::openCodec(int fd)
{
    const AVInputFormat* input = av_find_input_format("ape");
    if (!input)
        return APE_ERROR_UNSUPPORTED_FORMAT;
    // The file checked and opened above, reached through its descriptor so that
    // nothing else can take its name in between; the "file:" prefix keeps
    // libavformat from reading a protocol into the name.
    const QByteArray url = "file:/proc/self/fd/" + QByteArray::number(fd);
    if (avformat_open_input(&format_, url.constData(), input, nullptr) < 0)
        return APE_ERROR_INVALID_INPUT_FILE;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            stream_ = int(i);
            break;
        }
    }
    if (stream_ < 0)
        return APE_ERROR_INVALID_INPUT_FILE;
    const AVCodecParameters* par = format_->streams[stream_]->codecpar;
    // libavformat parses the header independently of readFileInfo(). Both must agree, because
    // block size and expected total come from info_ while the samples come from the codec.
    if (par->codec_id != AV_CODEC_ID_APE || par->ch_layout.nb_channels != info_.channels
        || par->sample_rate != int(info_.sampleRate) || par->bits_per_coded_sample != info_.bitsPerSample)
        return APE_ERROR_INVALID_INPUT_FILE;

    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_APE);
    if (!decoder)
        return APE_ERROR_UNSUPPORTED_FORMAT;
    codec_ = avcodec_alloc_context3(decoder);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!codec_ || !packet_ || !frame_)
        return APE_ERROR_INSUFFICIENT_MEMORY;
    if (avcodec_parameters_to_context(codec_, par) < 0 || avcodec_open2(codec_, decoder, nullptr) < 0)
        return APE_ERROR_INVALID_INPUT_FILE;
    // The frame CRC covers the PCM as WAV stores it (since version 3.98).
    checkCrc_ = info_.version >= 3980;
    return APE_ERROR_SUCCESS;
}

int64_t Decompressor::info(int id) const
{
    const uint64_t blocks = info_.totalBlocks();
    switch (id) {
    case APE_INFO_COMPRESSION_LEVEL: return info_.level;
    case APE_INFO_SAMPLE_RATE: return info_.sampleRate;
    case APE_INFO_BITS_PER_SAMPLE: return info_.bitsPerSample;
    case APE_INFO_CHANNELS: return info_.channels;
    case APE_INFO_BLOCK_ALIGN: return blockAlign_;
    case APE_INFO_WAV_DATA_BYTES: return int64_t(blocks * blockAlign_);
    // Multiplies before dividing and drops the fraction: 44101 blocks at 44100 Hz give 1000 ms.
    // The rate is zero until a header has been read, hence the test.
    case APE_INFO_LENGTH_MS: return info_.sampleRate ? int64_t(blocks * 1000 / info_.sampleRate) : 0;
    default: return -1;
    }
}

// A successful call delivers fewer blocks than asked for only at the end of the stream. When
// fill() fails midway the count stays 0 although some blocks may already be in the buffer, so
// callers must go by the return code.
int Decompressor::getData(char* buffer, int64_t blocks, int64_t* retrieved)
{
    if (retrieved)
        *retrieved = 0;
    if (!retrieved || blocks < 0 || (blocks > 0 && !buffer))
        return APE_ERROR_BAD_PARAMETER;
    if (error_)
        return error_;

    int64_t delivered = 0;
    while (delivered < blocks) {
        const size_t available = (verifiedEnd_ - queueRead_) / blockAlign_;
        if (available == 0) {
            if (ended_)
                break;
            if (int rc = fill())
                return rc;
            continue;
        }
        const size_t take = size_t(std::min<int64_t>(int64_t(available), blocks - delivered));
        const size_t bytes = take * blockAlign_;
        std::memcpy(buffer + size_t(delivered) * blockAlign_, queue_.data() + queueRead_, bytes);
        queueRead_ += bytes;
        delivered += int64_t(take);
        // A used-up queue starts again from the front. fill() runs only on an empty queue and
        // stops after one verified packet, so the queue never holds more than one packet's PCM.
        if (queueRead_ == queue_.size()) {
            queue_.clear();
            queueRead_ = verifiedEnd_ = 0;
        }
    }
    *retrieved = delivered;
    return APE_ERROR_SUCCESS;
}

int Decompressor::fill()
{
    while (verifiedEnd_ == queueRead_ && !ended_) {
        const int ret = avcodec_receive_frame(codec_, frame_);
        if (ret == 0) {
            if (int rc = appendFrame())
                return rc;
        } else if (ret == AVERROR(EAGAIN)) {
            // EAGAIN means the decoder has given out what it can from the packet sent. An open
            // packet is therefore finished and can be checked; otherwise the next one is read.
            if (int rc = packetOpen_ ? endPacket() : readPacket())
                return rc;
        } else if (ret == AVERROR_EOF) {
            if (packetOpen_) {
                if (int rc = endPacket())
                    return rc;
            }
            ended_ = true;
            // Catches a stream that stops early at a frame boundary, where each packet on its own
            // was complete.
            if (decodedBlocks_ != info_.totalBlocks())
                return fail(APE_ERROR_TRUNCATED_STREAM);
        } else {
            return fail(APE_ERROR_DECOMPRESSING_FRAME);
        }
    }
    return APE_ERROR_SUCCESS;
}

int Decompressor::readPacket()
{
    // After the null packet the decoder has to deliver frames or report the end, so a further
    // request for input is an error.
    if (draining_)
        return fail(APE_ERROR_DECOMPRESSING_FRAME);
    while (true) {
        const int ret = av_read_frame(format_, packet_);
        if (ret == AVERROR_EOF) {
            draining_ = true;
            // The null packet starts draining: the decoder gives out what it still holds and then
            // reports AVERROR_EOF, on which fill() finishes.
            avcodec_send_packet(codec_, nullptr);
            return APE_ERROR_SUCCESS;
        }
        if (ret < 0)
            return fail(decodedBlocks_ < info_.totalBlocks() ? APE_ERROR_TRUNCATED_STREAM : APE_ERROR_IO_READ);
        if (packet_->stream_index == stream_)
            break;
        av_packet_unref(packet_);
    }
    // beginPacket() reads block count and checksum out of packet_, so it must run before the
    // unref. Both results are kept until after it, so that the failing paths release the packet
    // too.
    const int rc = beginPacket();
    const int sent = rc ? 0 : avcodec_send_packet(codec_, packet_);
    av_packet_unref(packet_);
    if (rc)
        return rc;
    if (sent < 0)
        return fail(APE_ERROR_DECOMPRESSING_FRAME);
    return APE_ERROR_SUCCESS;
}

int Decompressor::beginPacket()
{
    // The demuxer prefixes each frame with its block count and the byte offset
    // of the frame inside its first 32-bit word.
    const uint8_t* data = packet_->data;
    const int size = packet_->size;
    if (size < 8)
        return fail(APE_ERROR_DECOMPRESSING_FRAME);
    packetBlocks_ = le32(data);
    const uint32_t skip = le32(data + 4);
    // Earlier packets are fully counted in decodedBlocks_ by now, so a packet that would exceed
    // the header's total is refused before it is decoded.
    if (packetBlocks_ == 0 || skip > 3 || decodedBlocks_ + packetBlocks_ > info_.totalBlocks())
        return fail(APE_ERROR_DECOMPRESSING_FRAME);
    if (checkCrc_) {
        // The frame is a big-endian byte stream kept in little-endian words.
        if (size < int(8 + skip + 4 + 3))
            return fail(APE_ERROR_TRUNCATED_STREAM);
        // Collects four stream bytes, highest first, while undoing the word order. With skip 2, k
        // runs from 2 to 5 and picks data[9], data[8], data[15] and data[14]. A mirrored byte can
        // lie up to three places further on, which is why the size test adds 3.
        uint32_t crc = 0;
        for (uint32_t k = skip; k < skip + 4; ++k)
            crc = (crc << 8) | data[8 + (k & ~3u) + (3 - (k & 3u))];
        expectedCrc_ = crc & 0x7FFFFFFFu;  // the top bit flags extra frame flags
        crcState_ = UINT32_MAX;
    }
    packetDecoded_ = 0;
    packetOpen_ = true;
    return APE_ERROR_SUCCESS;
}

int Decompressor::endPacket()
{
    packetOpen_ = false;
    if (packetDecoded_ != packetBlocks_)
        return fail(APE_ERROR_DECOMPRESSING_FRAME);
    // The complement loses its lowest bit, leaving the 31 bits that FrameEncoder::encode() stores:
    // 0x80000003 becomes 0x40000001.
    if (checkCrc_ && (~crcState_ >> 1) != expectedCrc_)
        return fail(APE_ERROR_INVALID_CHECKSUM);
    verifiedEnd_ = queue_.size();
    return APE_ERROR_SUCCESS;
}

int Decompressor::appendFrame()
{
    const int samples = frame_->nb_samples;
    const int channels = frame_->ch_layout.nb_channels;
    const auto format = AVSampleFormat(frame_->format);
    // Checked before the queue grows, so a packet cannot add more blocks than it announced.
    if (!packetOpen_ || channels != info_.channels || samples < 0
        || packetDecoded_ + uint64_t(samples) > packetBlocks_) {
        av_frame_unref(frame_);
        return fail(APE_ERROR_DECOMPRESSING_FRAME);
    }
    const bool planar = av_sample_fmt_is_planar(format);
    int bytes = 0;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: bytes = 1; break;
    case AV_SAMPLE_FMT_S16: bytes = 2; break;
    case AV_SAMPLE_FMT_S32: bytes = 3; break;  // 24-bit samples in the top bytes
    default: break;
    }
    // A sample format not listed above leaves bytes at 0 and fails here too, since checkFileInfo()
    // rejects a depth of 0. Equality also ensures that the loop below writes exactly blockAlign_
    // bytes per block, the amount the queue grows by.
    if (bytes * 8 != info_.bitsPerSample) {
        av_frame_unref(frame_);
        return fail(APE_ERROR_UNSUPPORTED_FORMAT);
    }

    const size_t start = queue_.size();
    try {
        queue_.resize(start + size_t(samples) * blockAlign_);
    } catch (const std::bad_alloc&) {
        av_frame_unref(frame_);
        return fail(APE_ERROR_INSUFFICIENT_MEMORY);
    }
    uint8_t* out = queue_.data() + start;
    for (int i = 0; i < samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Planar frames have one plane per channel, indexed by block. Packed ones have a
            // single plane, where block 3 of channel 1 in stereo is element 7.
            const int index = planar ? i : i * channels + c;
            const uint8_t* src = frame_->extended_data[planar ? c : 0];
            switch (bytes) {
            case 1: *out++ = src[index]; break;
            case 2: {
                const int16_t v = reinterpret_cast<const int16_t*>(src)[index];
                *out++ = uint8_t(v);
                *out++ = uint8_t(uint16_t(v) >> 8);
                break;
            }
            default: {
                // The lowest byte is padding and is dropped: 0x12345600 goes out as 56 34 12.
                const uint32_t v = uint32_t(reinterpret_cast<const int32_t*>(src)[index]);
                *out++ = uint8_t(v >> 8);
                *out++ = uint8_t(v >> 16);
                *out++ = uint8_t(v >> 24);
                break;
            }
            }
        }
    }
    // Continues from crcState_ over the bytes just appended, so the result does not depend on how
    // many frames the decoder splits a packet into.
    if (checkCrc_)
        crcState_ = av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), crcState_, queue_.data() + start,
                           size_t(samples) * blockAlign_);
    packetDecoded_ += uint32_t(samples);
    decodedBlocks_ += uint64_t(samples);
    av_frame_unref(frame_);
    return APE_ERROR_SUCCESS;
}

} // namespace plenvo::ape
