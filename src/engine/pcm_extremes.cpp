#include "engine/pcm_extremes.h"

#include <algorithm>

namespace plenvo::engine {

void PcmExtremes::reset(SampleKind kind)
{
    const int32_t start = kind == SampleKind::U8 ? 128 : 0;
    for (int c = 0; c < 2; ++c) {
        minValue[c] = maxValue[c] = start;
        minFloat[c] = maxFloat[c] = 0.0f;
    }
}

namespace {

// Starting from 0 (128), plain min/max give the same extremes as "below zero and
// below the minimum", and let the compiler vectorize the loop.
template <int Bytes, int Channels, int32_t (*Read)(const uchar*)>
void scanInt(const uchar* p, qint64 frames, PcmExtremes& acc)
{
    constexpr int frame = Bytes * Channels;
    int32_t mn0 = acc.minValue[0], mx0 = acc.maxValue[0];
    int32_t mn1 = acc.minValue[1], mx1 = acc.maxValue[1];
    for (qint64 i = 0; i < frames; ++i) {
        const uchar* f = p + i * frame;
        const int32_t a = Read(f);
        mn0 = std::min(mn0, a);
        mx0 = std::max(mx0, a);
        if constexpr (Channels == 2) {
            const int32_t b = Read(f + Bytes);
            mn1 = std::min(mn1, b);
            mx1 = std::max(mx1, b);
        }
    }
    acc.minValue[0] = mn0;
    acc.maxValue[0] = mx0;
    acc.minValue[1] = mn1;
    acc.maxValue[1] = mx1;
}

inline int32_t readU8(const uchar* p)
{
    return *p;
}

template <int Channels>
void scanFloat(const uchar* p, qint64 frames, PcmExtremes& acc)
{
    constexpr int frame = 4 * Channels;
    float mn0 = acc.minFloat[0], mx0 = acc.maxFloat[0];
    float mn1 = acc.minFloat[1], mx1 = acc.maxFloat[1];
    for (qint64 i = 0; i < frames; ++i) {
        const uchar* f = p + i * frame;
        const float a = samples::ReadF32(f);
        // Comparisons keep m for a NaN x; the bounds keep it for an infinite one.
        mn0 = a < mn0 && a >= -kFloatMax ? a : mn0;
        mx0 = a > mx0 && a <= kFloatMax ? a : mx0;
        if constexpr (Channels == 2) {
            const float b = samples::ReadF32(f + 4);
            mn1 = b < mn1 && b >= -kFloatMax ? b : mn1;
            mx1 = b > mx1 && b <= kFloatMax ? b : mx1;
        }
    }
    acc.minFloat[0] = mn0;
    acc.maxFloat[0] = mx0;
    acc.minFloat[1] = mn1;
    acc.maxFloat[1] = mx1;
}

} // namespace

void ScanFrames(SampleKind kind, int channels, const uchar* p, qint64 frames, PcmExtremes& acc)
{
    const bool stereo = channels == 2;
    switch (kind) {
    case SampleKind::U8:
        stereo ? scanInt<1, 2, readU8>(p, frames, acc) : scanInt<1, 1, readU8>(p, frames, acc);
        break;
    case SampleKind::S16:
        stereo ? scanInt<2, 2, samples::ReadS16>(p, frames, acc)
               : scanInt<2, 1, samples::ReadS16>(p, frames, acc);
        break;
    case SampleKind::S24:
        stereo ? scanInt<3, 2, samples::ReadS24>(p, frames, acc)
               : scanInt<3, 1, samples::ReadS24>(p, frames, acc);
        break;
    case SampleKind::S32:
        stereo ? scanInt<4, 2, samples::ReadS32>(p, frames, acc)
               : scanInt<4, 1, samples::ReadS32>(p, frames, acc);
        break;
    case SampleKind::F32:
        stereo ? scanFloat<2>(p, frames, acc) : scanFloat<1>(p, frames, acc);
        break;
    default:
        break;
    }
}

} // namespace plenvo::engine
