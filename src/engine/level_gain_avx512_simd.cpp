// The AVX-512 forms of the half-wave sweeps and the integer rescaling: twice the
// lanes of AVX2 per operation, and mask registers for the sign changes. The
// other kernels are the AVX2 ones. Only these functions are built for AVX-512;
// BestKernels picks them when the processor has it.
#include "engine/level_gain_int_simd.h"
#include "engine/level_gain_s16_simd.h"

#if defined(PLENVO_S16_BLOCK_KERNELS) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#define PLENVO_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq")))

namespace plenvo::engine::intsimd {

namespace {

// As the AVX2 sweeps: the continuation flags are lanes of -1 / 0, so a step
// is two lane shifts, an and and a maximum.
template <class Lane>
struct Ops512;

template <>
struct Ops512<int32_t> {
    static constexpr int kLanes = 16;
    PLENVO_AVX512 static __m512i Max(__m512i a, __m512i b) { return _mm512_max_epi32(a, b); }
    // -1, 0, 1 as the sample's sign.
    PLENVO_AVX512 static __m512i Key(__m512i v)
    {
        return _mm512_or_si512(_mm512_srai_epi32(v, 31),
                               _mm512_srli_epi32(_mm512_sub_epi32(_mm512_setzero_si512(), v), 31));
    }
    PLENVO_AVX512 static __mmask64 Same(__m512i a, __m512i b) { return _mm512_cmpeq_epi32_mask(a, b); }
    PLENVO_AVX512 static __m512i Lanes(__mmask64 k) { return _mm512_movm_epi32(__mmask16(k)); }
    PLENVO_AVX512 static __m512i SignFill(__m512i v) { return _mm512_srai_epi32(v, 31); }
    PLENVO_AVX512 static __m512i Set(int32_t v) { return _mm512_set1_epi32(v); }
    PLENVO_AVX512 static __m512i First(__m512i v) { return _mm512_broadcastd_epi32(_mm512_castsi512_si128(v)); }
    PLENVO_AVX512 static __m512i Last(__m512i v) { return _mm512_permutexvar_epi32(_mm512_set1_epi32(15), v); }
    // v moved up (down) by D lanes, the top (bottom) of fill coming in.
    template <int D>
    PLENVO_AVX512 static __m512i Up(__m512i v, __m512i fill)
    {
        return _mm512_alignr_epi32(v, fill, 16 - D);
    }
    template <int D>
    PLENVO_AVX512 static __m512i Down(__m512i v, __m512i fill)
    {
        return _mm512_alignr_epi32(fill, v, D);
    }
    PLENVO_AVX512 static void Store(int32_t* p, __m512i v, uint64_t k)
    {
        _mm512_mask_storeu_epi32(p, __mmask16(k), v);
    }
};

template <>
struct Ops512<int16_t> {
    static constexpr int kLanes = 32;
    PLENVO_AVX512 static __m512i Max(__m512i a, __m512i b) { return _mm512_max_epi16(a, b); }
    PLENVO_AVX512 static __m512i Key(__m512i v)
    {
        return _mm512_or_si512(_mm512_srai_epi16(v, 15),
                               _mm512_srli_epi16(_mm512_sub_epi16(_mm512_setzero_si512(), v), 15));
    }
    PLENVO_AVX512 static __mmask64 Same(__m512i a, __m512i b) { return _mm512_cmpeq_epi16_mask(a, b); }
    PLENVO_AVX512 static __m512i Lanes(__mmask64 k) { return _mm512_movm_epi16(__mmask32(k)); }
    PLENVO_AVX512 static __m512i SignFill(__m512i v) { return _mm512_srai_epi16(v, 15); }
    PLENVO_AVX512 static __m512i Set(int16_t v) { return _mm512_set1_epi16(v); }
    PLENVO_AVX512 static __m512i First(__m512i v) { return _mm512_broadcastw_epi16(_mm512_castsi512_si128(v)); }
    PLENVO_AVX512 static __m512i Last(__m512i v) { return _mm512_permutexvar_epi16(_mm512_set1_epi16(31), v); }
    // Whole 16-byte lanes move with valignd, the rest within them with palignr.
    template <int D>
    PLENVO_AVX512 static __m512i Up(__m512i v, __m512i fill)
    {
        if constexpr (D == 16)
            return _mm512_alignr_epi32(v, fill, 8);
        else if constexpr (D == 8)
            return _mm512_alignr_epi32(v, fill, 12);
        else
            return _mm512_alignr_epi8(v, _mm512_alignr_epi32(v, fill, 12), 16 - 2 * D);
    }
    template <int D>
    PLENVO_AVX512 static __m512i Down(__m512i v, __m512i fill)
    {
        if constexpr (D == 16)
            return _mm512_alignr_epi32(fill, v, 8);
        else if constexpr (D == 8)
            return _mm512_alignr_epi32(fill, v, 4);
        else
            return _mm512_alignr_epi8(_mm512_alignr_epi32(fill, v, 4), v, 2 * D);
    }
    PLENVO_AVX512 static void Store(int16_t* p, __m512i v, uint64_t k)
    {
        _mm512_mask_storeu_epi16(p, __mmask32(k), v);
    }
};

// The first n lanes as a mask.
template <class Lane>
constexpr uint64_t FirstLanes(qint64 n)
{
    return n >= Ops512<Lane>::kLanes ? (uint64_t(1) << Ops512<Lane>::kLanes) - 1 : (uint64_t(1) << n) - 1;
}

// One step of the segmented maximum: m[i] takes m[i -/+ D] where c[i] says
// lane i's half-wave reaches that far; lanes outside the vector add nothing.
template <class Lane, int D, bool Forward>
PLENVO_AVX512 inline void Step512(__m512i& m, __m512i& c)
{
    using O = Ops512<Lane>;
    const __m512i zero = _mm512_setzero_si512(), ones = _mm512_set1_epi32(-1);
    const __m512i ms = Forward ? O::template Up<D>(m, zero) : O::template Down<D>(m, zero);
    const __m512i cs = Forward ? O::template Up<D>(c, ones) : O::template Down<D>(c, ones);
    m = O::Max(m, _mm512_and_si512(ms, c));
    c = _mm512_and_si512(c, cs);
}

template <class Lane, bool Forward>
PLENVO_AVX512 inline void SegmentedMax512(__m512i& m, __m512i& c)
{
    Step512<Lane, 1, Forward>(m, c);
    Step512<Lane, 2, Forward>(m, c);
    Step512<Lane, 4, Forward>(m, c);
    Step512<Lane, 8, Forward>(m, c);
    if constexpr (Ops512<Lane>::kLanes == 32)
        Step512<Lane, 16, Forward>(m, c);
}

template <class Lane>
PLENVO_AVX512 RunStarts PrefixRunsAvx512(const Lane* x, qint64 from, qint64 to, int sign, Lane carry, Lane* f)
{
    using O = Ops512<Lane>;
    constexpr int N = O::kLanes;
    RunStarts r;
    __m512i prevKey = O::Set(Lane(sign));
    __m512i before = O::Set(carry);
    for (qint64 base = from; base < to; base += N) {
        const __m512i v = _mm512_loadu_si512(x + base);
        const __m512i key = O::Key(v);
        // c[i]: lane i goes on with lane i - 1's half-wave.
        const __mmask64 same = O::Same(key, O::template Up<1>(key, prevKey));
        __m512i c = O::Lanes(same);
        const uint64_t starts = ~uint64_t(same) & FirstLanes<Lane>(to - base);
        __m512i m = _mm512_xor_si512(v, O::SignFill(v));
        SegmentedMax512<Lane, true>(m, c);
        // c[i] now: lanes 0..i all go on from the vector before.
        m = O::Max(m, _mm512_and_si512(before, c));
        _mm512_storeu_si512(f + base, m);
        before = O::Last(m);
        prevKey = key;
        if (starts) {
            if (r.first < 0)
                r.first = base + __builtin_ctzll(starts);
            r.last = base + 63 - __builtin_clzll(starts);
        }
    }
    return r;
}

template <class Lane>
PLENVO_AVX512 void SettleRunsAvx512(const Lane* x, qint64 from, qint64 to, Lane* f)
{
    using O = Ops512<Lane>;
    constexpr int N = O::kLanes;
    if (to <= from)
        return;
    // From the rightmost vector down; its lanes from `to` on are left alone and
    // its lane to-1 ends a half-wave.
    qint64 base = from + (to - from - 1) / N * N;
    const qint64 tail = to - base;
    uint64_t valid = FirstLanes<Lane>(tail);
    __m512i inner = O::Lanes(FirstLanes<Lane>(tail - 1));
    __m512i nextKey = _mm512_setzero_si512();
    __m512i after = _mm512_setzero_si512();
    for (;;) {
        const __m512i v = _mm512_loadu_si512(x + base);
        const __m512i key = O::Key(v);
        // c[i]: lane i + 1 goes on with lane i's half-wave.
        __m512i c = _mm512_and_si512(O::Lanes(O::Same(key, O::template Down<1>(key, nextKey))), inner);
        __m512i m = _mm512_loadu_si512(f + base);
        SegmentedMax512<Lane, false>(m, c);
        m = O::Max(m, _mm512_and_si512(after, c));
        after = O::First(m);
        nextKey = key;
        O::Store(f + base, _mm512_xor_si512(m, O::SignFill(v)), valid);
        if (base == from)
            break;
        base -= N;
        valid = FirstLanes<Lane>(N);
        inner = _mm512_set1_epi32(-1);
    }
}

PLENVO_AVX512 inline __m256i Load8(const int32_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// RescaleAvx2 eight lanes at a time.
template <class Lane>
PLENVO_AVX512 qint64 RescaleAvx512(const Lane* x, const Lane* anchor, qint64 n, const AnchoredScale& s, int32_t* y,
                                   uint32_t* ties)
{
    if (s.scalarOnly)
        return RescaleScalar(x, anchor, n, s, y, ties);
    const __m512d plus = _mm512_set1_pd(s.overPlus), minus = _mm512_set1_pd(s.overMinus);
    const __m512d lo = _mm512_set1_pd(s.lo), hi = _mm512_set1_pd(s.hi);
    const __m512d zero = _mm512_setzero_pd(), half = _mm512_set1_pd(0.5), limit = _mm512_set1_pd(s.halfLimit);
    const __m512d magic = _mm512_set1_pd(s16simd::kRoundMagic);
    qint64 count = 0;
    for (qint64 i = 0; i < n; i += 8) {
        const __m512d xv = _mm512_cvtepi32_pd(Load8(x + i));
        const __m512d av = _mm512_cvtepi32_pd(Load8(anchor + i));
        const __m512d approx = _mm512_mul_pd(av, _mm512_mask_blend_pd(_mm512_cmp_pd_mask(av, zero, _CMP_GT_OQ),
                                                                      minus, plus));
        const __m512d ya = _mm512_sub_pd(_mm512_add_pd(approx, magic), magic);
        const __mmask8 keep = _mm512_cmp_pd_mask(av, zero, _CMP_EQ_OQ);
        const __m512d v = _mm512_min_pd(_mm512_max_pd(_mm512_mul_pd(_mm512_div_pd(xv, av), ya), lo), hi);
        const __m512d t = _mm512_sub_pd(_mm512_add_pd(v, magic), magic);
        const __mmask8 refuse = __mmask8(
            ~keep
            & (_mm512_cmp_pd_mask(_mm512_abs_pd(_mm512_sub_pd(approx, ya)), limit, _CMP_GE_OQ)
               | _mm512_cmp_pd_mask(_mm512_abs_pd(_mm512_sub_pd(v, t)), half, _CMP_GE_OQ)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + i), _mm512_cvttpd_epi32(_mm512_mask_blend_pd(keep, t, xv)));
        for (unsigned m = refuse; m; m &= m - 1) {
            const qint64 k = i + __builtin_ctz(m);
            if (k < n)
                ties[count++] = uint32_t(k);
        }
    }
    return count;
}

} // namespace

const Kernels* Avx512Kernels()
{
    static const Kernels k = [] {
        Kernels k = *Avx2Kernels();
        k.rescale32 = RescaleAvx512<int32_t>;
        k.prefix16 = PrefixRunsAvx512<int16_t>;
        k.prefix32 = PrefixRunsAvx512<int32_t>;
        k.settle16 = SettleRunsAvx512<int16_t>;
        k.settle32 = SettleRunsAvx512<int32_t>;
        k.name = "avx512";
        return k;
    }();
    return Avx2Kernels() ? &k : nullptr;
}

} // namespace plenvo::engine::intsimd

#elif defined(PLENVO_S16_BLOCK_KERNELS)

namespace plenvo::engine::intsimd {
const Kernels* Avx512Kernels()
{
    return nullptr;
}
} // namespace plenvo::engine::intsimd

#endif
