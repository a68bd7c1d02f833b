/*
 * Finds the half-waves of a channel, gives each sample its half-wave's peak as an anchor, and
 * rescales samples so that the peaks land on a target. PrefixRuns has to go first, because
 * SettleRuns reads the finished maximum from the last lane of each half-wave and overwrites the
 * array with signed anchors, which the rescaling then takes. Lanes whose rounding is too close to
 * call are reported by index with their output unset, so the caller has to fill them in. The
 * scalar functions state the rules lane by lane, and the SSE2 table combines some of them with
 * vector templates. BestKernels picks one table for the whole run.
 */
#include "engine/level_gain_int_simd.h"

#include "engine/pcm_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(PLENVO_S16_BLOCK_KERNELS)
#include <emmintrin.h>
#endif

namespace plenvo::engine::intsimd {

AnchoredScale MakeAnchoredScale(double target, double plus, double minus, double lo, double hi)
{
    AnchoredScale s;
    s.overPlus = target / plus;
    s.overMinus = target / minus;
    s.lo = lo;
    s.hi = hi;
    const double bound = 2.0 * std::fabs(target) + 2.0;
    // The bound follows from anchors of up to twice the divisor. Written as a negated comparison,
    // the test also catches a NaN target.
    s.scalarOnly = !(bound < 0x1p49);
    // A target of 32767 gives a bound of 65536 and a margin of 2^-30 below one half. The margin
    // grows with the target because the error of a double product grows with its size.
    s.halfLimit = 0.5 - bound * 0x1p-46;
    return s;
}

template <class Lane>
qint64 RescaleScalar(const Lane* x, const Lane* anchor, qint64 n, const AnchoredScale& s, int32_t* y,
                     uint32_t* ties)
{
    // Any lane may be handed back, so ties needs room for n indexes. They count from the start of
    // x and are stored in 32 bits.
    qint64 count = 0;
    for (qint64 i = 0; i < n; ++i)
        if (!RescaleAnchored(x[i], anchor[i], s, y[i]))
            ties[count++] = uint32_t(i);
    return count;
}

template qint64 RescaleScalar(const int16_t*, const int16_t*, qint64, const AnchoredScale&, int32_t*, uint32_t*);
template qint64 RescaleScalar(const int32_t*, const int32_t*, qint64, const AnchoredScale&, int32_t*, uint32_t*);

namespace {
template <class Lane>
constexpr int kSignShift = int(sizeof(Lane)) * 8 - 1;

template <class Lane>
int LaneSign(Lane v)
{
    return (v > 0) - (v < 0);
}
} // namespace

// For x = 3, 5, -2, -7 with sign and carry 0, f becomes 3, 5, 1, 6, first is 0 and last is 2.
// SettleRuns then turns f into 5, 5, -7, -7.
template <class Lane>
RunStarts PrefixRuns(const Lane* x, qint64 from, qint64 to, int sign, Lane carry, Lane* f)
{
    RunStarts r;
    Lane m = carry;
    for (qint64 i = from; i < to; ++i) {
        const int s = LaneSign(x[i]);
        // The complement cannot overflow as a negation would: -32768 becomes 32767. Among negative
        // samples it keeps the order of size.
        const Lane v = Lane(x[i] ^ (x[i] >> kSignShift<Lane>));
        if (s != sign) {
            if (r.first < 0)
                r.first = i;
            r.last = i;
            // A change of sign drops the running maximum, including the carry brought in from
            // before the range.
            m = v;
            sign = s;
        } else {
            m = std::max(m, v);
        }
        f[i] = m;
    }
    return r;
}

template <class Lane>
void SettleRuns(const Lane* x, qint64 from, qint64 to, Lane* f)
{
    Lane m = 0;
    // Going backward meets the last lane of a half-wave first, so f can be rewritten in place. The
    // first test also keeps x[i + 1] from being read at the end of the range.
    for (qint64 i = to - 1; i >= from; --i) {
        // f only grows along a half-wave: its last lane holds the maximum.
        if (i == to - 1 || LaneSign(x[i]) != LaneSign(x[i + 1]))
            m = f[i];
        // The same XOR undoes the complement: 6 under a negative sample becomes -7. Zeros give the
        // anchor 0, which RescaleAnchored passes through.
        f[i] = Lane(m ^ (x[i] >> kSignShift<Lane>));
    }
}

template RunStarts PrefixRuns(const int16_t*, qint64, qint64, int, int16_t, int16_t*);
template RunStarts PrefixRuns(const int32_t*, qint64, qint64, int, int32_t, int32_t*);
template void SettleRuns(const int16_t*, qint64, qint64, int16_t*);
template void SettleRuns(const int32_t*, qint64, qint64, int32_t*);

bool RescaleAnchored(int32_t x, int32_t anchor, const AnchoredScale& s, int32_t& y)
{
    if (anchor == 0) {
        y = x;
        return true;
    }
    const double a = double(anchor);
    const double approx = a * (anchor > 0 ? s.overPlus : s.overMinus);
    // The negated test also rejects NaN and infinity, which a zero divisor can produce.
    if (!(std::fabs(approx) < 0x1p50))
        return false;
    // Adding and subtracting the constant rounds to an integer through the limited precision of a
    // double. Simplifying the pair away would leave approx unrounded.
    const double ya = (approx + s16simd::kRoundMagic) - s16simd::kRoundMagic;
    // 100.3 passes with ya = 100, while 100.5 lies half a unit away and is handed back. Once
    // |approx| + 2 reaches 2^45 the limit is no longer positive and all lanes go back.
    if (std::fabs(approx - ya) >= 0.5 - (std::fabs(approx) + 2.0) * 0x1p-46)
        return false;
    // With anchor 100 and ya 150, x = 50 gives 75, and x = 100 gives exactly 150. The clamp comes
    // before the conversion to an integer.
    const double v = std::min(std::max(double(x) / a * ya, s.lo), s.hi);
    y = int32_t(RoundHalfAwayToInt(v));
    return true;
}

bool ScaleFloat(float x, double overPlus, double overMinus, float& y)
{
    const double xd = double(x);
    const double m = std::fabs(xd);
    if (!(m > 0 && m <= double(kFloatMax))) {
        y = x;
        return true;
    }
    const double v = xd * (xd > 0 ? overPlus : overMinus);
    const double vm = std::fabs(v);
    // The midpoint test below assumes a normal float with 29 bits dropped; a subnormal result
    // drops more.
    if (!(vm >= 0x1p-126 && vm < 0x1p127))
        return false;
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    // The 29 bits below a float's precision: a midpoint is 1 followed by zeros.
    const int64_t d = int64_t(bits & 0x1FFFFFFF) - 0x10000000;
    // Low bits of 0x10000010 give d = 16, and the lane is handed back; 0x10000040 gives 64 and is
    // accepted.
    if (d > -kFloatMidpointMargin && d < kFloatMidpointMargin)
        return false;
    y = float(v);
    return true;
}

#if defined(PLENVO_S16_BLOCK_KERNELS)

namespace {

inline __m128i Load2(const int16_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    const __m128i s = _mm_cvtsi32_si128(v);
    // SSE2 has no sign-extending load, so each word is doubled into a 32-bit lane and shifted
    // down: -2 becomes 0xFFFEFFFE, then 0xFFFFFFFE. Exactly four bytes are read.
    return _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
}

inline __m128i Load2(const int32_t* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// The double operations of the anchored rescaling, two lanes at a time.
struct Sse2Doubles {
    using D = __m128d;
    using Mask = __m128d;
    static constexpr int kLanes = 2;
    template <class Lane>
    static D Widen(const Lane* p) { return _mm_cvtepi32_pd(Load2(p)); }
    static D Set(double v) { return _mm_set1_pd(v); }
    static D Add(D a, D b) { return _mm_add_pd(a, b); }
    static D Sub(D a, D b) { return _mm_sub_pd(a, b); }
    static D Mul(D a, D b) { return _mm_mul_pd(a, b); }
    static D Div(D a, D b) { return _mm_div_pd(a, b); }
    static D Min(D a, D b) { return _mm_min_pd(a, b); }
    static D Max(D a, D b) { return _mm_max_pd(a, b); }
    static D Abs(D a) { return _mm_and_pd(a, _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll))); }
    static Mask Gt(D a, D b) { return _mm_cmpgt_pd(a, b); }
    static Mask Eq(D a, D b) { return _mm_cmpeq_pd(a, b); }
    static Mask Ge(D a, D b) { return _mm_cmpge_pd(a, b); }
    static Mask Or(Mask a, Mask b) { return _mm_or_pd(a, b); }
    static Mask AndNot(Mask a, Mask b) { return _mm_andnot_pd(a, b); }
    // Relies on mask lanes being all ones or all zeros, as the comparisons return them.
    static D Select(Mask m, D a, D b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
    static unsigned Bits(Mask m) { return unsigned(_mm_movemask_pd(m)); }
    static void StoreInts(int32_t* y, D v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(y), _mm_cvttpd_epi32(v)); }
};

#define PLENVO_KERNEL_TARGET
#include "engine/level_gain_kernels_simd.inl"
#undef PLENVO_KERNEL_TARGET

// A 24-bit sample read as four bytes (one past it), sign from the top one.
inline int32_t Read24Wide(const uchar* p)
{
    uint32_t u;
    std::memcpy(&u, p, 4);
    // The left shift pushes out the foreign fourth byte, and the signed shift back extends bit 23:
    // bytes FE FF FF 12 give -2.
    return int32_t(u << 8) >> 8;
}

void Split24Sse2(const uchar* src, qint64 frames, int channels, int32_t* left, int32_t* right)
{
    const qint64 samples = frames * channels;
    int32_t* dst[2] = {left, right};
    for (qint64 k = 0; k < samples; ++k) {
        const uchar* p = src + k * 3;
        // The last sample is read by its three bytes, so nothing past src is touched. With one
        // channel the index stays 0 and right is not used. The local samples does not hide the
        // namespace, since lookup before :: skips variables.
        dst[k % channels][k / channels] = k + 1 < samples ? Read24Wide(p) : samples::ReadS24(p);
    }
}

void Pack24Sse2(const int32_t* left, const int32_t* right, int channels, qint64 frames, uchar* out)
{
    const int32_t* from[2] = {left, right};
    // The samples have to be written in ascending order: each store spills one byte into the next
    // sample, which then overwrites it. The last store spills one byte past the frames.
    for (qint64 i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // The fourth byte is the next sample's first (or slack).
            const uint32_t u = uint32_t(from[c][i]);
            std::memcpy(out + (i * channels + c) * 3, &u, 4);
        }
    }
}

void Split32Sse2(const uchar* src, qint64 frames, int channels, int32_t* left, int32_t* right)
{
    if (channels == 1) {
        if (frames > 0)
            std::memcpy(left, src, size_t(frames) * 4);
        return;
    }
    qint64 i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 8));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 8 + 16));
        // 0xD8 swaps the middle lanes, so l0 r0 l1 r1 becomes l0 l1 r0 r1; the unpacks then join
        // the halves of both vectors.
        const __m128i a2 = _mm_shuffle_epi32(a, 0xD8), b2 = _mm_shuffle_epi32(b, 0xD8); // l l r r
        _mm_storeu_si128(reinterpret_cast<__m128i*>(left + i), _mm_unpacklo_epi64(a2, b2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(right + i), _mm_unpackhi_epi64(a2, b2));
    }
    // Up to three frames remain, copied singly so that no access goes past the end.
    for (; i < frames; ++i) {
        std::memcpy(left + i, src + i * 8, 4);
        std::memcpy(right + i, src + i * 8 + 4, 4);
    }
}

qint64 ScaleF32Scalar(const float* x, qint64 n, int channels, const double* overPlus, const double* overMinus,
                      float* y, uint32_t* ties)
{
    qint64 count = 0;
    for (qint64 i = 0; i < n; ++i) {
        // i counts interleaved samples, not frames, and so do the indexes in ties.
        const int c = int(i % channels);
        if (!ScaleFloat(x[i], overPlus[c], overMinus[c], y[i]))
            ties[count++] = uint32_t(i);
    }
    return count;
}

} // namespace

const Kernels& Sse2Kernels()
{
    // The initializers are positional and have to follow the field order of Kernels. The sweeps
    // and the float scaling are the scalar functions here.
    static const Kernels k{RescaleWith<Sse2Doubles, int16_t>, RescaleWith<Sse2Doubles, int32_t>, Split24Sse2, Pack24Sse2, Split32Sse2,
                           ScaleF32Scalar, PrefixRuns<int16_t>, PrefixRuns<int32_t>, SettleRuns<int16_t>,
                           SettleRuns<int32_t>, "sse2"};
    return k;
}

const Kernels& BestKernels()
{
    // A table shows that the compiler could build the kernels, the processor test that they can
    // run; both are needed. The choice is made on the first call and kept.
    static const Kernels* best = Avx512Kernels() && s16simd::ProcessorHasAvx512() ? Avx512Kernels()
                                 : Avx2Kernels() && s16simd::ProcessorHasAvx2()     ? Avx2Kernels()
                                                                                    : &Sse2Kernels();
    return *best;
}

#endif

} // namespace plenvo::engine::intsimd
