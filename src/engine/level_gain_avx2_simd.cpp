// The AVX2 forms of the block kernels: four doubles per operation instead of
// two. Only these functions are built for AVX2; BestKernels picks them when the
// processor has it.
#include "engine/level_gain_int_simd.h"
#include "engine/level_gain_s16_simd.h"
#include "engine/pcm_format.h"

#if defined(PLENVO_S16_BLOCK_KERNELS) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#include <cmath>
#include <cstring>

#define PLENVO_AVX2 __attribute__((target("avx2")))

namespace plenvo::engine::s16simd {

namespace {

PLENVO_AVX2 void SplitAvx2(const uchar* src, qint64 frames, int channels, int16_t* left,
                           int16_t* right)
{
    if (channels == 1) {
        std::memcpy(left, src, size_t(frames) * 2);
        return;
    }
    qint64 i = 0;
    for (; i + 16 <= frames; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4 + 32));
        // The packs work per 128-bit lane: frames 0-3, 8-11 | 4-7, 12-15 until
        // the permute.
        const __m256i l = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16),
                                             _mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16));
        const __m256i r = _mm256_packs_epi32(_mm256_srai_epi32(a, 16), _mm256_srai_epi32(b, 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(left + i), _mm256_permute4x64_epi64(l, 0xD8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(right + i), _mm256_permute4x64_epi64(r, 0xD8));
    }
    for (; i < frames; ++i) {
        std::memcpy(left + i, src + i * 4, 2);
        std::memcpy(right + i, src + i * 4 + 2, 2);
    }
}

} // namespace

const Kernels* Avx2Kernels()
{
    static const Kernels k{SplitAvx2, "avx2"};
    return &k;
}

} // namespace plenvo::engine::s16simd

namespace plenvo::engine::intsimd {

namespace {

PLENVO_AVX2 inline __m128i Load4(const int16_t* p)
{
    return _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

PLENVO_AVX2 inline __m128i Load4(const int32_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

#define PLENVO_KERNEL_TARGET PLENVO_AVX2
#include "engine/level_gain_kernels_simd.inl"
#undef PLENVO_KERNEL_TARGET

// The double operations of the anchored rescaling, four lanes at a time.
struct Avx2Doubles {
    using D = __m256d;
    using Mask = __m256d;
    static constexpr int kLanes = 4;
    template <class Lane>
    PLENVO_AVX2 static D Widen(const Lane* p) { return _mm256_cvtepi32_pd(Load4(p)); }
    PLENVO_AVX2 static D Set(double v) { return _mm256_set1_pd(v); }
    PLENVO_AVX2 static D Add(D a, D b) { return _mm256_add_pd(a, b); }
    PLENVO_AVX2 static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
    PLENVO_AVX2 static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
    PLENVO_AVX2 static D Div(D a, D b) { return _mm256_div_pd(a, b); }
    PLENVO_AVX2 static D Min(D a, D b) { return _mm256_min_pd(a, b); }
    PLENVO_AVX2 static D Max(D a, D b) { return _mm256_max_pd(a, b); }
    PLENVO_AVX2 static D Abs(D a)
    {
        return _mm256_and_pd(a, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll)));
    }
    PLENVO_AVX2 static Mask Gt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    PLENVO_AVX2 static Mask Eq(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    PLENVO_AVX2 static Mask Ge(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    PLENVO_AVX2 static Mask Or(Mask a, Mask b) { return _mm256_or_pd(a, b); }
    PLENVO_AVX2 static Mask AndNot(Mask a, Mask b) { return _mm256_andnot_pd(a, b); }
    PLENVO_AVX2 static D Select(Mask m, D a, D b) { return _mm256_blendv_pd(b, a, m); }
    PLENVO_AVX2 static unsigned Bits(Mask m) { return unsigned(_mm256_movemask_pd(m)); }
    PLENVO_AVX2 static void StoreInts(int32_t* y, D v)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y), _mm256_cvttpd_epi32(v));
    }
};

// 16-bit lanes eight at a time: y_a as in RescaleWith, then x * (y_a / x_a) in
// single precision. Both roundings together stay within |v| * 2^-23 of the
// double expression, so a lane rounds the same unless it lies within that of a
// half: such lanes are handed back. Needs y_a exact as a float.
PLENVO_AVX2 qint64 Rescale16Avx2(const int16_t* x, const int16_t* anchor, qint64 n, const AnchoredScale& s,
                                 int32_t* y, uint32_t* ties)
{
    if (s.scalarOnly || !(std::fabs(s.overPlus) < 0x1p6) || !(std::fabs(s.overMinus) < 0x1p6) ||
        !(s.lo >= -32768.0) || !(s.hi <= 32767.0))
        return RescaleWith<Avx2Doubles>(x, anchor, n, s, y, ties);
    const __m256d plus = _mm256_set1_pd(s.overPlus), minus = _mm256_set1_pd(s.overMinus);
    const __m256d zero = _mm256_setzero_pd(), limit = _mm256_set1_pd(s.halfLimit);
    const __m256d magic = _mm256_set1_pd(s16simd::kRoundMagic);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m256 lo = _mm256_set1_ps(float(s.lo)), hi = _mm256_set1_ps(float(s.hi));
    const __m256 absMaskF = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    // Twice the bound, plus a little for the sum below.
    const __m256 relative = _mm256_set1_ps(0x1p-21f), floor = _mm256_set1_ps(0x1p-20f);
    const __m256 half = _mm256_set1_ps(0.5f);
    qint64 count = 0;
    for (qint64 i = 0; i < n; i += 8) {
        const __m256i xi = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)));
        const __m256i ai = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(anchor + i)));
        const __m256d a0 = _mm256_cvtepi32_pd(_mm256_castsi256_si128(ai));
        const __m256d a1 = _mm256_cvtepi32_pd(_mm256_extracti128_si256(ai, 1));
        const __m256d approx0 = _mm256_mul_pd(a0, _mm256_blendv_pd(minus, plus, _mm256_cmp_pd(a0, zero, _CMP_GT_OQ)));
        const __m256d approx1 = _mm256_mul_pd(a1, _mm256_blendv_pd(minus, plus, _mm256_cmp_pd(a1, zero, _CMP_GT_OQ)));
        const __m256d ya0 = _mm256_sub_pd(_mm256_add_pd(approx0, magic), magic);
        const __m256d ya1 = _mm256_sub_pd(_mm256_add_pd(approx1, magic), magic);
        const int refuseAnchor =
            _mm256_movemask_pd(_mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(approx0, ya0), absMask), limit, _CMP_GE_OQ)) |
            (_mm256_movemask_pd(_mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(approx1, ya1), absMask), limit, _CMP_GE_OQ))
             << 4);
        const __m256 ya = _mm256_set_m128(_mm256_cvtpd_ps(ya1), _mm256_cvtpd_ps(ya0));
        const __m256i keep = _mm256_cmpeq_epi32(ai, _mm256_setzero_si256());
        const __m256 q = _mm256_div_ps(ya, _mm256_cvtepi32_ps(ai));
        const __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(xi), q), lo), hi);
        const __m256 t = _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256 d = _mm256_and_ps(_mm256_sub_ps(v, t), absMaskF);
        const __m256 eps = _mm256_add_ps(_mm256_mul_ps(_mm256_and_ps(v, absMaskF), relative), floor);
        const __m256 nearHalf = _mm256_cmp_ps(_mm256_add_ps(d, eps), half, _CMP_GE_OQ);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + i),
                            _mm256_blendv_epi8(_mm256_cvttps_epi32(t), xi, keep));
        const int refuse =
            (_mm256_movemask_ps(nearHalf) | refuseAnchor) & ~_mm256_movemask_ps(_mm256_castsi256_ps(keep));
        for (int m = refuse; m; m &= m - 1) {
            const qint64 k = i + __builtin_ctz(unsigned(m));
            if (k < n)
                ties[count++] = uint32_t(k);
        }
    }
    return count;
}

// Eight 24-bit samples from src (reads 28 bytes) as 32-bit values.
PLENVO_AVX2 inline __m256i Widen24(const uchar* src)
{
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12));
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    const __m256i order = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1,
                                           3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    return _mm256_srai_epi32(_mm256_shuffle_epi8(v, order), 8);
}

PLENVO_AVX2 void Split24Avx2(const uchar* src, qint64 frames, int channels, int32_t* left, int32_t* right)
{
    qint64 i = 0;
    if (channels == 2) {
        const __m256i deal = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        // One frame beyond the four keeps the 28-byte read inside the frames.
        for (; i + 5 <= frames; i += 4) {
            const __m256i v = _mm256_permutevar8x32_epi32(Widen24(src + i * 6), deal);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(left + i), _mm256_castsi256_si128(v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(right + i), _mm256_extracti128_si256(v, 1));
        }
        for (; i < frames; ++i) {
            left[i] = samples::ReadS24(src + i * 6);
            right[i] = samples::ReadS24(src + i * 6 + 3);
        }
    } else {
        for (; i + 10 <= frames; i += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(left + i), Widen24(src + i * 3));
        for (; i < frames; ++i)
            left[i] = samples::ReadS24(src + i * 3);
    }
}

// Eight 32-bit values as 24-bit samples at out (writes 28 bytes).
PLENVO_AVX2 inline void Narrow24(__m256i v, uchar* out)
{
    const __m256i order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                                           8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i p = _mm256_shuffle_epi8(v, order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(p, 1));
}

PLENVO_AVX2 void Pack24Avx2(const int32_t* left, const int32_t* right, int channels, qint64 frames, uchar* out)
{
    qint64 i = 0;
    if (channels == 2) {
        for (; i + 4 <= frames; i += 4) {
            const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
            const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi32(l, r)),
                                                      _mm_unpackhi_epi32(l, r), 1);
            Narrow24(v, out + i * 6);
        }
        for (; i < frames; ++i) {
            samples::WriteS24(out + i * 6, left[i]);
            samples::WriteS24(out + i * 6 + 3, right[i]);
        }
    } else {
        for (; i + 8 <= frames; i += 8)
            Narrow24(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(left + i)), out + i * 3);
        for (; i < frames; ++i)
            samples::WriteS24(out + i * 3, left[i]);
    }
}

PLENVO_AVX2 void Split32Avx2(const uchar* src, qint64 frames, int channels, int32_t* left, int32_t* right)
{
    if (channels == 1) {
        if (frames > 0)
            std::memcpy(left, src, size_t(frames) * 4);
        return;
    }
    const __m256i deal = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    qint64 i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m256i v = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 8)), deal);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(left + i), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(right + i), _mm256_extracti128_si256(v, 1));
    }
    for (; i < frames; ++i) {
        std::memcpy(left + i, src + i * 8, 4);
        std::memcpy(right + i, src + i * 8 + 4, 4);
    }
}

PLENVO_AVX2 qint64 ScaleF32Avx2(const float* x, qint64 n, int channels, const double* overPlus,
                                const double* overMinus, float* y, uint32_t* ties)
{
    const __m256d kPlus = channels == 2 ? _mm256_setr_pd(overPlus[0], overPlus[1], overPlus[0], overPlus[1])
                                        : _mm256_set1_pd(overPlus[0]);
    const __m256d kMinus = channels == 2 ? _mm256_setr_pd(overMinus[0], overMinus[1], overMinus[0], overMinus[1])
                                         : _mm256_set1_pd(overMinus[0]);
    const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(double(kFloatMax));
    const __m256d tiny = _mm256_set1_pd(0x1p-126), huge = _mm256_set1_pd(0x1p127);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m256i lowDwords = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m128i below = _mm_set1_epi32(0x1FFFFFFF), shift = _mm_set1_epi32(0x10000000 - int(kFloatMidpointMargin) + 1);
    const __m128i width = _mm_set1_epi32(2 * int(kFloatMidpointMargin) - 1);
    qint64 count = 0;
    // Stereo pairs stay in step: 4 samples a step from an even index.
    for (qint64 i = 0; i < n; i += 4) {
        const __m128 xs = _mm_loadu_ps(x + i);
        const __m256d xd = _mm256_cvtps_pd(xs);
        const __m256d m = _mm256_and_pd(xd, absMask);
        const __m256d valid = _mm256_and_pd(_mm256_cmp_pd(m, zero, _CMP_GT_OQ), _mm256_cmp_pd(m, top, _CMP_LE_OQ));
        const __m256d v = _mm256_mul_pd(xd, _mm256_blendv_pd(kMinus, kPlus, _mm256_cmp_pd(xd, zero, _CMP_GT_OQ)));
        const __m256d vm = _mm256_and_pd(v, absMask);
        const __m256d edge = _mm256_or_pd(_mm256_cmp_pd(vm, tiny, _CMP_LT_OQ), _mm256_cmp_pd(vm, huge, _CMP_GE_OQ));
        // Low 29 bits within the margin of 0x10000000: 0 <= low - shift < width.
        const __m128i low = _mm_and_si128(
            _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(v), lowDwords)), below);
        const __m128i d = _mm_sub_epi32(low, shift);
        const __m128i nearInt = _mm_andnot_si128(_mm_cmplt_epi32(d, _mm_setzero_si128()), _mm_cmplt_epi32(d, width));
        const __m128 validPs = _mm_castsi128_ps(
            _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(valid), lowDwords)));
        const __m128 edgePs = _mm_castsi128_ps(
            _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(edge), lowDwords)));
        const __m128 refuse = _mm_and_ps(validPs, _mm_or_ps(edgePs, _mm_castsi128_ps(nearInt)));
        _mm_storeu_ps(y + i, _mm_blendv_ps(xs, _mm256_cvtpd_ps(v), validPs));
        for (int bits = _mm_movemask_ps(refuse); bits; bits &= bits - 1) {
            const qint64 k = i + __builtin_ctz(unsigned(bits));
            if (k < n)
                ties[count++] = uint32_t(k);
        }
    }
    return count;
}

// cur moved up (towards higher lanes) by Bytes, the top of prev filling in.
template <int Bytes>
PLENVO_AVX2 inline __m256i ShiftUp(__m256i cur, __m256i prev)
{
    const __m256i t = _mm256_permute2x128_si256(prev, cur, 0x21);
    if constexpr (Bytes == 16)
        return t;
    else
        return _mm256_alignr_epi8(cur, t, 16 - Bytes);
}

// cur moved down by Bytes, the bottom of next filling in.
template <int Bytes>
PLENVO_AVX2 inline __m256i ShiftDown(__m256i cur, __m256i next)
{
    const __m256i t = _mm256_permute2x128_si256(cur, next, 0x21);
    if constexpr (Bytes == 16)
        return t;
    else
        return _mm256_alignr_epi8(t, cur, Bytes);
}

// The first `bytes` bytes (0..32) set.
PLENVO_AVX2 inline __m256i FirstBytes(int bytes)
{
    alignas(32) static constexpr int8_t kOnOff[64] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                      -1, -1, -1, -1, -1, -1};
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kOnOff + 32 - bytes));
}

// The operations of the half-wave sweeps on 16 or 8 lanes.
template <class L>
struct Avx2Sweep {
    using Lane = L;
    using V = __m256i;
    static constexpr int kLanes = 32 / int(sizeof(L));
    static constexpr int kBitsPerLane = int(sizeof(L)); // a bit a byte
    static constexpr bool k16 = sizeof(L) == 2;
    PLENVO_AVX2 static V Load(const L* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    PLENVO_AVX2 static void Store(L* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    PLENVO_AVX2 static void StoreFirst(L* p, V v, int n) { Store(p, _mm256_blendv_epi8(Load(p), v, FirstLanes(n))); }
    PLENVO_AVX2 static V Zero() { return _mm256_setzero_si256(); }
    PLENVO_AVX2 static V Ones() { return _mm256_set1_epi32(-1); }
    PLENVO_AVX2 static V Set(L v) { return k16 ? _mm256_set1_epi16(int16_t(v)) : _mm256_set1_epi32(int32_t(v)); }
    PLENVO_AVX2 static V FirstLanes(int n) { return FirstBytes(n * kBitsPerLane); }
    PLENVO_AVX2 static V And(V a, V b) { return _mm256_and_si256(a, b); }
    PLENVO_AVX2 static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
    PLENVO_AVX2 static V Max(V a, V b) { return k16 ? _mm256_max_epi16(a, b) : _mm256_max_epi32(a, b); }
    PLENVO_AVX2 static V SignFill(V v) { return k16 ? _mm256_srai_epi16(v, 15) : _mm256_srai_epi32(v, 31); }
    PLENVO_AVX2 static V Key(V v)
    {
        // (0 > v) - (v > 0) in masks of -1.
        return k16 ? _mm256_sub_epi16(_mm256_cmpgt_epi16(Zero(), v), _mm256_cmpgt_epi16(v, Zero()))
                   : _mm256_sub_epi32(_mm256_cmpgt_epi32(Zero(), v), _mm256_cmpgt_epi32(v, Zero()));
    }
    PLENVO_AVX2 static V Same(V a, V b) { return k16 ? _mm256_cmpeq_epi16(a, b) : _mm256_cmpeq_epi32(a, b); }
    PLENVO_AVX2 static V Same(V a, V b, uint64_t& breaks)
    {
        const V same = Same(a, b);
        breaks = ~uint32_t(_mm256_movemask_epi8(same));
        return same;
    }
    template <int D>
    PLENVO_AVX2 static V Up(V v, V fill)
    {
        return ShiftUp<D * kBitsPerLane>(v, fill);
    }
    template <int D>
    PLENVO_AVX2 static V Down(V v, V fill)
    {
        return ShiftDown<D * kBitsPerLane>(v, fill);
    }
    PLENVO_AVX2 static V First(V v)
    {
        return k16 ? _mm256_broadcastw_epi16(_mm256_castsi256_si128(v))
                   : _mm256_broadcastd_epi32(_mm256_castsi256_si128(v));
    }
    PLENVO_AVX2 static V Last(V v)
    {
        const V t = _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(7));
        return k16 ? _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(t, 0xFF), 0xFF) : t;
    }
};

} // namespace

const Kernels* Avx2Kernels()
{
    static const Kernels k{Rescale16Avx2, RescaleWith<Avx2Doubles, int32_t>, Split24Avx2, Pack24Avx2, Split32Avx2,
                           ScaleF32Avx2, PrefixRunsWith<Avx2Sweep<int16_t>>, PrefixRunsWith<Avx2Sweep<int32_t>>,
                           SettleRunsWith<Avx2Sweep<int16_t>>, SettleRunsWith<Avx2Sweep<int32_t>>, "avx2"};
    return &k;
}

} // namespace plenvo::engine::intsimd

#elif defined(PLENVO_S16_BLOCK_KERNELS)

namespace plenvo::engine::s16simd {
const Kernels* Avx2Kernels()
{
    return nullptr;
}
} // namespace plenvo::engine::s16simd

namespace plenvo::engine::intsimd {
const Kernels* Avx2Kernels()
{
    return nullptr;
}
} // namespace plenvo::engine::intsimd

#endif
