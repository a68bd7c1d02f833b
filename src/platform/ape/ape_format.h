// Monkey's Audio file layout: descriptor, header, seek table, optional stored
// WAV header, frames, optional WAV tail. All fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class QIODevice;

namespace plenvo::ape {

constexpr uint16_t kFileVersion = 3990;       // the version we write
constexpr uint32_t kDescriptorBytes = 52;
constexpr uint32_t kHeaderBytes = 24;
constexpr uint16_t kFlag8Bit = 1;              // old headers only
constexpr uint16_t kFlagPeakLevel = 4;         // old headers only
constexpr uint16_t kFlag24Bit = 8;             // old headers only
constexpr uint16_t kFlagSeekElements = 16;     // old headers only
constexpr uint16_t kFlagCreateWavHeader = 32;  // WAV header not stored, made on decoding

// Blocks per frame used for a compression level (the filters restart at
// every frame, so the higher levels use longer frames).
uint32_t blocksPerFrameForLevel(int level);

bool isValidLevel(int level);

struct FileInfo {
    uint64_t junkBytes = 0;  // e.g. an ID3v2 tag in front of the descriptor
    uint16_t version = 0;
    uint16_t level = 0;
    uint16_t formatFlags = 0;
    uint32_t descriptorBytes = 0;
    uint32_t headerBytes = 0;
    uint32_t seekTableBytes = 0;
    uint32_t headerDataBytes = 0;
    uint64_t frameDataBytes = 0;
    uint32_t terminatingBytes = 0;
    uint8_t md5[16] = {};
    uint32_t blocksPerFrame = 0;
    uint32_t finalFrameBlocks = 0;
    uint32_t totalFrames = 0;
    uint16_t bitsPerSample = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;

    uint64_t totalBlocks() const
    {
        if (totalFrames == 0)
            return 0;
        return uint64_t(totalFrames - 1) * blocksPerFrame + finalFrameBlocks;
    }
    uint32_t blockAlign() const { return uint32_t(channels) * ((bitsPerSample + 7) / 8); }
    // The layouts the codec handles.
    bool isDecodableLayout() const
    {
        return (channels == 1 || channels == 2)
            && (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24);
    }
};

// Reads and checks the descriptor and header at the device's start (an ID3v2
// tag in front is skipped). Returns false for anything that is not a sound
// APE header, or whose tables lie past the file's end.
bool readFileInfo(QIODevice& device, FileInfo& info);

// What the descriptor and header say of the file: no APE header (or one whose
// sizes no writer gives), a file that ends before the tables or frames they
// count, a header of no frames, or a header that fits the file.
enum class HeaderCheck { Ok, NotApe, CutShort, NoFrames };
HeaderCheck checkFileInfo(QIODevice& device, FileInfo& info);

// The 52-byte descriptor and 24-byte header as written (version 3990 layout).
std::vector<uint8_t> serializeDescriptor(const FileInfo& info);
std::vector<uint8_t> serializeHeader(const FileInfo& info);

} // namespace plenvo::ape
