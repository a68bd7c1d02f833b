#pragma once
// The WAV "fmt " record (the Windows WAVEFORMATEX), shared by the ACM stand-in,
// the Monkey's Audio library and the procedures that call them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace plenvo {

struct WAVEFORMATEX {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;     // bytes of one sample of every channel
    uint16_t wBitsPerSample = 0;
    std::vector<uint8_t> extra;   // the cbSize bytes after the record

    uint16_t cbSize() const { return uint16_t(extra.size()); }

    // Reads a "fmt " chunk body of `size` bytes. A 16-byte body (no cbSize) has no
    // extra bytes; a cbSize running past the body fails except for PCM and float,
    // which have no extras to lose.
    static std::optional<WAVEFORMATEX> fromBytes(const uint8_t* data, size_t size);
    // The 18 + cbSize bytes as a "fmt " chunk body stores them (little-endian).
    std::vector<uint8_t> toBytes() const;

    bool operator==(const WAVEFORMATEX&) const = default;
};

// A plain PCM record (tag 1) with block align and bytes per second filled in.
WAVEFORMATEX pcmFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample);

} // namespace plenvo
