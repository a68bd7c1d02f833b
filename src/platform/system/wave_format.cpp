#include "platform/system/wave_format.h"

namespace plenvo {

namespace {
constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatIeeeFloat = 3;

uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

void put32(std::vector<uint8_t>& v, uint32_t x)
{
    put16(v, uint16_t(x));
    put16(v, uint16_t(x >> 16));
}
} // namespace

std::optional<WAVEFORMATEX> WAVEFORMATEX::fromBytes(const uint8_t* data, size_t size)
{
    if (!data || size < 16)
        return std::nullopt;
    WAVEFORMATEX w;
    w.wFormatTag = le16(data);
    w.nChannels = le16(data + 2);
    w.nSamplesPerSec = le32(data + 4);
    w.nAvgBytesPerSec = le32(data + 8);
    w.nBlockAlign = le16(data + 12);
    w.wBitsPerSample = le16(data + 14);
    if (size >= 18) {
        const size_t cb = le16(data + 16);
        if (18 + cb <= size)
            w.extra.assign(data + 18, data + 18 + cb);
        else if (w.wFormatTag != kWaveFormatPcm && w.wFormatTag != kWaveFormatIeeeFloat)
            return std::nullopt;
    }
    return w;
}

std::vector<uint8_t> WAVEFORMATEX::toBytes() const
{
    std::vector<uint8_t> v;
    v.reserve(18 + extra.size());
    put16(v, wFormatTag);
    put16(v, nChannels);
    put32(v, nSamplesPerSec);
    put32(v, nAvgBytesPerSec);
    put16(v, nBlockAlign);
    put16(v, wBitsPerSample);
    put16(v, cbSize());
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
}

WAVEFORMATEX pcmFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample)
{
    WAVEFORMATEX w;
    w.wFormatTag = kWaveFormatPcm;
    w.nChannels = channels;
    w.nSamplesPerSec = samplesPerSec;
    w.wBitsPerSample = bitsPerSample;
    w.nBlockAlign = uint16_t(channels * ((bitsPerSample + 7) / 8));
    w.nAvgBytesPerSec = uint32_t(uint64_t(w.nBlockAlign) * samplesPerSec);
    return w;
}

} // namespace plenvo
