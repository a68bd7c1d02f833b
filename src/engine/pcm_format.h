#pragma once
// PCM layouts the engine measures and rescales, and how their samples are read
// and written (little-endian, interleaved, left channel first).
#include <QtGlobal>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace plenvo::engine {

inline constexpr int kWaveFormatPcm = 1;
inline constexpr int kWaveFormatIeeeFloat = 3;
inline constexpr int kWaveFormatMpegLayer3 = 85;
inline constexpr int kWaveFormatExtensible = 0xFFFE;

struct PcmFormat {
    int channels = 0;
    int bitsPerSample = 0;
    // 1 integer, 3 float; the opener has already turned an extensible header
    // with a PCM or float sub-format into 1 or 3.
    int formatTag = 0;
};

enum class SampleKind { None, U8, S16, S24, S32, F32 };

// The variant of the pass and of the peak scanner: one or two channels of 8, 16
// or 24 bits (any tag) or of 32 bits with tag 1 (integer) or 3 (float).
SampleKind SampleKindFor(const PcmFormat& format);
int BytesPerSample(SampleKind kind);
int WidthBits(SampleKind kind);

// Rounding of the pass: a value without fraction stays, otherwise the nearest
// integer, halves away from zero. Branch-free for |v| < 2^62 (the common case).
inline long long RoundHalfAwayToInt(double v)
{
    const long long t = static_cast<long long>(v);
    const double f = v - double(t);
    return t + (f >= 0.5) - (f <= -0.5);
}

inline double RoundHalfAway(double v)
{
    if (!(std::fabs(v) < 4.0e18))
        return std::isnan(v) ? 0.0 : v;
    const double t = double(static_cast<long long>(v));
    const double f = v - t;
    if (f >= 0.5)
        return t + 1.0;
    if (f <= -0.5)
        return t - 1.0;
    return t;
}

inline constexpr float kFloatMax = 3.40282347e+38f;

// The sign of a float sample; 0.0, -0.0, NaN and infinities count as 0 (no level).
inline int FloatSign(float v)
{
    return (v > 0.0f && v <= kFloatMax) - (v < 0.0f && v >= -kFloatMax);
}

namespace samples {

inline int32_t ReadS16(const uchar* p)
{
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void WriteS16(uchar* p, int32_t v)
{
    const int16_t s = int16_t(v);
    std::memcpy(p, &s, 2);
}
inline int32_t ReadS24(const uchar* p)
{
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(int8_t(p[2])) << 16));
}
inline void WriteS24(uchar* p, int32_t v)
{
    const uint32_t u = uint32_t(v);
    p[0] = uchar(u);
    p[1] = uchar(u >> 8);
    p[2] = uchar(u >> 16);
}
inline int32_t ReadS32(const uchar* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void WriteS32(uchar* p, int32_t v)
{
    std::memcpy(p, &v, 4);
}
inline float ReadF32(const uchar* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void WriteF32(uchar* p, float v)
{
    std::memcpy(p, &v, 4);
}

} // namespace samples

} // namespace plenvo::engine
