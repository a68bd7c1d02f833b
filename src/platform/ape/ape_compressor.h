// Writes a Monkey's Audio file: gathers PCM into frames, encodes them and
// completes descriptor, header, seek table and MD5 at the end. The file is
// written to a temporary beside the target and moved in place only when it is
// complete.
#pragma once

#include "platform/ape/ape_library.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace plenvo {
class FileReplacement;
}

namespace plenvo::ape {

class FrameEncoder;

class Compressor {
public:
    Compressor();
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // Results are APE_ERROR_* codes (0 = success). After a failure the
    // compressor stays failed and the output is discarded.
    int start(const QString& path, const WAVEFORMATEX& format, int64_t maxAudioBytes, int level,
              const void* headerData, int64_t headerBytes);
    // Bytes the file holds in front of and behind the stream (its tags); before start.
    void setAround(QByteArray front, QByteArray back);
    int addData(const uint8_t* data, int64_t bytes);
    int finish(const uint8_t* terminatingData, int64_t terminatingBytes);

private:
    int encodeFrame(uint32_t blocks);
    int write(const uint8_t* data, size_t bytes);
    int fail(int error);

    enum class State { Idle, Started, Finished, Failed };
    State state_ = State::Idle;
    int error_ = 0;
    std::unique_ptr<FileReplacement> file_;
    QByteArray front_;
    QByteArray back_;
    std::unique_ptr<FrameEncoder> encoder_;
    uint16_t channels_ = 0;
    uint16_t bits_ = 0;
    uint32_t sampleRate_ = 0;
    uint16_t level_ = 0;
    uint16_t formatFlags_ = 0;
    uint32_t blockAlign_ = 0;
    uint32_t blocksPerFrame_ = 0;
    uint32_t headerDataBytes_ = 0;
    std::vector<uint8_t> pending_;   // PCM of the frame being gathered
    std::vector<uint8_t> frameOut_;
    std::vector<uint8_t> storedHeader_; // written by finish() after the seek table
    std::vector<uint32_t> seekTable_;
    uint32_t frames_ = 0;
    uint32_t lastFrameBlocks_ = 0;
    uint64_t position_ = 0;          // bytes written so far
    uint64_t firstFrameOffset_ = 0;
    struct Md5;
    std::unique_ptr<Md5> md5_;
};

} // namespace plenvo::ape
