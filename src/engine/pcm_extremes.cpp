#include "engine/pcm_extremes.h"

#include "engine/level_gain_int_simd.h"

#include <algorithm>

#if defined(PLENVO_S16_BLOCK_KERNELS)
#include <emmintrin.h>
#include <immintrin.h>
#endif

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

#if defined(PLENVO_S16_BLOCK_KERNELS)
// 24-bit samples widened by the block kernels a slice at a time, then the
// plain loop (which vectorizes on 32-bit values).
template <int Channels>
void scan24(const uchar* p, qint64 frames, PcmExtremes& acc)
{
    constexpr qint64 kSlice = 1024;
    const intsimd::Kernels& k = intsimd::BestKernels();
    int32_t lanes[Channels][kSlice];
    for (qint64 at = 0; at < frames; at += kSlice) {
        const qint64 n = std::min(kSlice, frames - at);
        k.split24(p + at * 3 * Channels, n, Channels, lanes[0], lanes[Channels - 1]);
        for (int c = 0; c < Channels; ++c) {
            // 24-bit values are exact as floats, whose minimum and maximum are
            // single instructions (the 32-bit integer ones are not in SSE2).
            __m128 mn = _mm_set1_ps(float(acc.minValue[c])), mx = _mm_set1_ps(float(acc.maxValue[c]));
            qint64 i = 0;
            for (; i + 4 <= n; i += 4) {
                const __m128 v = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes[c] + i)));
                mn = _mm_min_ps(mn, v);
                mx = _mm_max_ps(mx, v);
            }
            alignas(16) float lo[4], hi[4];
            _mm_store_ps(lo, mn);
            _mm_store_ps(hi, mx);
            int32_t a = int32_t(std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3])));
            int32_t b = int32_t(std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3])));
            for (; i < n; ++i) {
                a = std::min(a, lanes[c][i]);
                b = std::max(b, lanes[c][i]);
            }
            acc.minValue[c] = a;
            acc.maxValue[c] = b;
        }
    }
}
#endif

inline int32_t readU8(const uchar* p)
{
    return *p;
}

#if defined(PLENVO_S16_BLOCK_KERNELS)
// 8 and 16-bit samples a vector at a time straight from the frames: lane j
// of a vector holds channel j % Channels (vectors start on whole frames); the
// lanes start from the same value as the extremes and are joined at the end.
template <int Bits>
struct IntLanes {
    static constexpr int kLanes = 128 / Bits;
    static __m128i Start() { return Bits == 8 ? _mm_set1_epi8(char(0x80)) : _mm_setzero_si128(); }
    static __m128i Min(__m128i a, __m128i b) { return Bits == 8 ? _mm_min_epu8(a, b) : _mm_min_epi16(a, b); }
    static __m128i Max(__m128i a, __m128i b) { return Bits == 8 ? _mm_max_epu8(a, b) : _mm_max_epi16(a, b); }
    static int32_t Lane(const __m128i& v, int j)
    {
        alignas(16) uchar bytes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes), v);
        return Bits == 8 ? int32_t(bytes[j]) : samples::ReadS16(bytes + 2 * j);
    }
};

template <int Bits, int Channels, int32_t (*Read)(const uchar*)>
void scanIntSse2(const uchar* p, qint64 frames, PcmExtremes& acc)
{
    using L = IntLanes<Bits>;
    constexpr int bytes = Bits / 8;
    const qint64 samples = frames * Channels;
    __m128i mn = L::Start(), mx = L::Start();
    qint64 k = 0;
    for (; k + L::kLanes <= samples; k += L::kLanes) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k * bytes));
        mn = L::Min(mn, v);
        mx = L::Max(mx, v);
    }
    for (int j = 0; j < L::kLanes; ++j) {
        const int c = j % Channels;
        acc.minValue[c] = std::min(acc.minValue[c], L::Lane(mn, j));
        acc.maxValue[c] = std::max(acc.maxValue[c], L::Lane(mx, j));
    }
    for (; k < samples; ++k) {
        const int c = int(k % Channels);
        const int32_t v = Read(p + k * bytes);
        acc.minValue[c] = std::min(acc.minValue[c], v);
        acc.maxValue[c] = std::max(acc.maxValue[c], v);
    }
}

// Four samples a step (stereo: L R L R); each lane keeps the rule of the plain
// loop, and the lanes of a channel are joined at the end (zeros never enter, so
// the join cannot meet a -0.0).
template <int Channels>
void scanFloatSse2(const uchar* p, qint64 frames, PcmExtremes& acc)
{
    const qint64 samples = frames * Channels;
    const __m128 top = _mm_set1_ps(kFloatMax), bottom = _mm_set1_ps(-kFloatMax);
    __m128 mn = _mm_setzero_ps(), mx = _mm_setzero_ps();
    qint64 k = 0;
    for (; k + 4 <= samples; k += 4) {
        const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(p + k * 4));
        const __m128 lower = _mm_and_ps(_mm_cmplt_ps(v, mn), _mm_cmpge_ps(v, bottom));
        const __m128 higher = _mm_and_ps(_mm_cmpgt_ps(v, mx), _mm_cmple_ps(v, top));
        mn = _mm_or_ps(_mm_and_ps(lower, v), _mm_andnot_ps(lower, mn));
        mx = _mm_or_ps(_mm_and_ps(higher, v), _mm_andnot_ps(higher, mx));
    }
    alignas(16) float lo[4], hi[4];
    _mm_store_ps(lo, mn);
    _mm_store_ps(hi, mx);
    for (int lane = 0; lane < 4; ++lane) {
        const int c = lane % Channels;
        acc.minFloat[c] = std::min(acc.minFloat[c], lo[lane]);
        acc.maxFloat[c] = std::max(acc.maxFloat[c], hi[lane]);
    }
    for (; k < samples; ++k) {
        const int c = int(k % Channels);
        const float a = samples::ReadF32(p + k * 4);
        acc.minFloat[c] = a < acc.minFloat[c] && a >= -kFloatMax ? a : acc.minFloat[c];
        acc.maxFloat[c] = a > acc.maxFloat[c] && a <= kFloatMax ? a : acc.maxFloat[c];
    }
}
#endif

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

// 8 and 16-bit frames by vectors where the kernels exist (the plain loop does
// as well on 32-bit ones).
#if defined(PLENVO_S16_BLOCK_KERNELS) && (defined(__GNUC__) || defined(__clang__))
#define PLENVO_SCAN32_AVX2 1
// 32-bit samples eight at a time (SSE2 has no 32-bit integer min or max); lane
// j holds channel j % Channels.
template <int Channels>
__attribute__((target("avx2"))) void scan32Avx2(const uchar* p, qint64 frames, PcmExtremes& acc)
{
    const qint64 n = frames * Channels;
    const int32_t mn1 = acc.minValue[Channels - 1], mx1 = acc.maxValue[Channels - 1];
    __m256i mn = _mm256_setr_epi32(acc.minValue[0], mn1, acc.minValue[0], mn1, acc.minValue[0], mn1,
                                   acc.minValue[0], mn1);
    __m256i mx = _mm256_setr_epi32(acc.maxValue[0], mx1, acc.maxValue[0], mx1, acc.maxValue[0], mx1,
                                   acc.maxValue[0], mx1);
    qint64 i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * i));
        mn = _mm256_min_epi32(mn, v);
        mx = _mm256_max_epi32(mx, v);
    }
    alignas(32) int32_t lo[8], hi[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lo), mn);
    _mm256_store_si256(reinterpret_cast<__m256i*>(hi), mx);
    for (int j = 0; j < 8; ++j) {
        acc.minValue[j % Channels] = std::min(acc.minValue[j % Channels], lo[j]);
        acc.maxValue[j % Channels] = std::max(acc.maxValue[j % Channels], hi[j]);
    }
    for (; i < n; ++i) {
        const int32_t v = samples::ReadS32(p + 4 * i);
        acc.minValue[i % Channels] = std::min(acc.minValue[i % Channels], v);
        acc.maxValue[i % Channels] = std::max(acc.maxValue[i % Channels], v);
    }
}
#endif

template <int Bytes, int Channels, int32_t (*Read)(const uchar*)>
void scanBest(const uchar* p, qint64 frames, PcmExtremes& acc)
{
#if defined(PLENVO_S16_BLOCK_KERNELS)
    if constexpr (Bytes <= 2) {
        scanIntSse2<Bytes * 8, Channels, Read>(p, frames, acc);
        return;
    }
#endif
#if defined(PLENVO_SCAN32_AVX2)
    if constexpr (Bytes == 4) {
        static const bool avx2 = s16simd::ProcessorHasAvx2();
        if (avx2) {
            scan32Avx2<Channels>(p, frames, acc);
            return;
        }
    }
#endif
    scanInt<Bytes, Channels, Read>(p, frames, acc);
}

} // namespace

void ScanFrames(SampleKind kind, int channels, const uchar* p, qint64 frames, PcmExtremes& acc)
{
    const bool stereo = channels == 2;
    switch (kind) {
    case SampleKind::U8:
        stereo ? scanBest<1, 2, readU8>(p, frames, acc) : scanBest<1, 1, readU8>(p, frames, acc);
        break;
    case SampleKind::S16:
        stereo ? scanBest<2, 2, samples::ReadS16>(p, frames, acc)
               : scanBest<2, 1, samples::ReadS16>(p, frames, acc);
        break;
    case SampleKind::S32:
        stereo ? scanBest<4, 2, samples::ReadS32>(p, frames, acc)
               : scanBest<4, 1, samples::ReadS32>(p, frames, acc);
        break;
    case SampleKind::S24:
#if defined(PLENVO_S16_BLOCK_KERNELS)
        stereo ? scan24<2>(p, frames, acc) : scan24<1>(p, frames, acc);
#else
        stereo ? scanInt<3, 2, samples::ReadS24>(p, frames, acc)
               : scanInt<3, 1, samples::ReadS24>(p, frames, acc);
#endif
        break;
    case SampleKind::F32:
#if defined(PLENVO_S16_BLOCK_KERNELS)
        stereo ? scanFloatSse2<2>(p, frames, acc) : scanFloatSse2<1>(p, frames, acc);
#else
        stereo ? scanFloat<2>(p, frames, acc) : scanFloat<1>(p, frames, acc);
#endif
        break;
    default:
        break;
    }
}

} // namespace plenvo::engine
