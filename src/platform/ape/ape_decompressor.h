// Reads a Monkey's Audio file through libavformat/libavcodec and hands out
// interleaved PCM as WAV stores it. Every frame is checked against its CRC and
// block count, and the stream against the header's total, so a damaged file
// ends in an error rather than in shorter audio.
#pragma once

#include "platform/ape/ape_format.h"

#include <QString>

#include <cstdint>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace plenvo::ape {

class Decompressor {
public:
    Decompressor();
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // APE_ERROR_* (0 = opened).
    int open(const QString& path);
    int64_t info(int id) const;
    int getData(char* buffer, int64_t blocks, int64_t* retrieved);

    const FileInfo& fileInfo() const { return info_; }

private:
    int openCodec(int fd);
    int fill();                 // decodes until PCM is queued or the stream ends
    int readPacket();
    int beginPacket();
    int endPacket();
    int appendFrame();
    int fail(int error);

    FileInfo info_;
    uint32_t blockAlign_ = 0;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;

    std::vector<uint8_t> queue_;     // PCM; [queueRead_, verifiedEnd_) is checked and may go out
    size_t queueRead_ = 0;
    size_t verifiedEnd_ = 0;
    uint64_t decodedBlocks_ = 0;
    bool draining_ = false;
    bool ended_ = false;
    int error_ = 0;

    // current packet (= one APE frame)
    bool packetOpen_ = false;
    bool checkCrc_ = false;
    uint32_t packetBlocks_ = 0;
    uint32_t packetDecoded_ = 0;
    uint32_t expectedCrc_ = 0;
    uint32_t crcState_ = 0;
};

} // namespace plenvo::ape
