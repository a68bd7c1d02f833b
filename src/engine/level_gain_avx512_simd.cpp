// The AVX-512 forms of the half-wave sweeps and the integer rescaling: twice the
// lanes of AVX2 per operation. The other kernels are the AVX2 ones. Only these functions are built for AVX-512;
// BestKernels picks them when the processor has it.
#include "engine/level_gain_int_simd.h"
#include "engine/level_gain_s16_simd.h"

#if defined(PLENVO_S16_BLOCK_KERNELS) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#define PLENVO_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq")))

namespace plenvo::engine::intsimd {

namespace {

// The operations of the half-wave sweeps on 32 or 16 lanes: as the AVX2 ones,
// with whole-vector lane shifts (valignd) for most steps.
template <class L>
struct Avx512Sweep {
    using Lane = L;
    using V = __m512i;
    static constexpr int kLanes = 64 / int(sizeof(L));
    static constexpr int kBitsPerLane = 1;
    static constexpr bool k16 = sizeof(L) == 2;
    PLENVO_AVX512 static V Load(const L* p) { return _mm512_loadu_si512(p); }
    PLENVO_AVX512 static void Store(L* p, V v) { _mm512_storeu_si512(p, v); }
    PLENVO_AVX512 static void StoreFirst(L* p, V v, int n)
    {
        const uint32_t lanes = n >= kLanes ? ~0u : (1u << n) - 1;
        if constexpr (k16)
            _mm512_mask_storeu_epi16(p, __mmask32(lanes), v);
        else
            _mm512_mask_storeu_epi32(p, __mmask16(lanes), v);
    }
    PLENVO_AVX512 static V Zero() { return _mm512_setzero_si512(); }
    PLENVO_AVX512 static V Ones() { return _mm512_set1_epi32(-1); }
    PLENVO_AVX512 static V Set(L v) { return k16 ? _mm512_set1_epi16(int16_t(v)) : _mm512_set1_epi32(int32_t(v)); }
    PLENVO_AVX512 static V FirstLanes(int n)
    {
        const uint32_t lanes = n >= kLanes ? ~0u : (1u << n) - 1;
        return k16 ? _mm512_movm_epi16(__mmask32(lanes)) : _mm512_movm_epi32(__mmask16(lanes));
    }
    PLENVO_AVX512 static V And(V a, V b) { return _mm512_and_si512(a, b); }
    PLENVO_AVX512 static V Xor(V a, V b) { return _mm512_xor_si512(a, b); }
    PLENVO_AVX512 static V Max(V a, V b) { return k16 ? _mm512_max_epi16(a, b) : _mm512_max_epi32(a, b); }
    PLENVO_AVX512 static V SignFill(V v) { return k16 ? _mm512_srai_epi16(v, 15) : _mm512_srai_epi32(v, 31); }
    PLENVO_AVX512 static V Key(V v)
    {
        const V negated = k16 ? _mm512_sub_epi16(Zero(), v) : _mm512_sub_epi32(Zero(), v);
        return _mm512_or_si512(SignFill(v), k16 ? _mm512_srli_epi16(negated, 15) : _mm512_srli_epi32(negated, 31));
    }
    PLENVO_AVX512 static V Same(V a, V b)
    {
        return k16 ? _mm512_movm_epi16(_mm512_cmpeq_epi16_mask(a, b)) : _mm512_movm_epi32(_mm512_cmpeq_epi32_mask(a, b));
    }
    // Same, with the bits of the lanes that differ.
    PLENVO_AVX512 static V Same(V a, V b, uint64_t& breaks)
    {
        const uint32_t same = k16 ? uint32_t(_mm512_cmpeq_epi16_mask(a, b)) : uint32_t(_mm512_cmpeq_epi32_mask(a, b));
        breaks = ~uint64_t(same);
        return k16 ? _mm512_movm_epi16(__mmask32(same)) : _mm512_movm_epi32(__mmask16(same));
    }
    // 16-bit lanes: whole 16-byte lanes move with valignd, the rest within them
    // with palignr.
    template <int D>
    PLENVO_AVX512 static V Up(V v, V fill)
    {
        if constexpr (!k16)
            return _mm512_alignr_epi32(v, fill, 16 - D);
        else if constexpr (D == 16)
            return _mm512_alignr_epi32(v, fill, 8);
        else if constexpr (D == 8)
            return _mm512_alignr_epi32(v, fill, 12);
        else
            return _mm512_alignr_epi8(v, _mm512_alignr_epi32(v, fill, 12), 16 - 2 * D);
    }
    template <int D>
    PLENVO_AVX512 static V Down(V v, V fill)
    {
        if constexpr (!k16)
            return _mm512_alignr_epi32(fill, v, D);
        else if constexpr (D == 16)
            return _mm512_alignr_epi32(fill, v, 8);
        else if constexpr (D == 8)
            return _mm512_alignr_epi32(fill, v, 4);
        else
            return _mm512_alignr_epi8(_mm512_alignr_epi32(fill, v, 4), v, 2 * D);
    }
    PLENVO_AVX512 static V First(V v)
    {
        return k16 ? _mm512_broadcastw_epi16(_mm512_castsi512_si128(v))
                   : _mm512_broadcastd_epi32(_mm512_castsi512_si128(v));
    }
    PLENVO_AVX512 static V Last(V v)
    {
        return k16 ? _mm512_permutexvar_epi16(_mm512_set1_epi16(31), v)
                   : _mm512_permutexvar_epi32(_mm512_set1_epi32(15), v);
    }
};

#define PLENVO_SWEEP_TARGET PLENVO_AVX512
#include "engine/level_gain_sweeps_simd.h"
#undef PLENVO_SWEEP_TARGET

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
        k.prefix16 = PrefixRunsWith<Avx512Sweep<int16_t>>;
        k.prefix32 = PrefixRunsWith<Avx512Sweep<int32_t>>;
        k.settle16 = SettleRunsWith<Avx512Sweep<int16_t>>;
        k.settle32 = SettleRunsWith<Avx512Sweep<int32_t>>;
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
