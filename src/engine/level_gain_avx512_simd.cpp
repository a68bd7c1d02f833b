// The AVX-512 forms of the half-wave sweeps and the integer rescaling: twice the
// lanes of AVX2 per operation. The other kernels are the AVX2 ones. Only these functions are built for AVX-512;
// BestKernels picks them when the processor has it.
#include "engine/level_gain_int_simd.h"
#include "engine/level_gain_s16_simd.h"

#if defined(PLENVO_S16_BLOCK_KERNELS) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

// GCC 12 takes the placeholder operands inside its AVX-512 intrinsics for
// uninitialized values once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The attribute lets a single function use these instruction sets while the rest of the
// translation unit keeps its baseline. An AVX-512 intrinsic called from a function without it does
// not compile, so the wrappers below carry it.
#define PLENVO_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq")))

namespace plenvo::engine::intsimd {

namespace {

// The operations of the half-wave sweeps on 32 or 16 lanes: as the AVX2 ones,
// with whole-vector lane shifts (valignd) for most steps.
template <class L>
struct Avx512Sweep {
    using Lane = L;
    using V = __m512i;
    // 32 lanes of int16_t or 16 of int32_t.
    static constexpr int kLanes = 64 / int(sizeof(L));
    static constexpr int kBitsPerLane = 1;
    static constexpr bool k16 = sizeof(L) == 2;
    PLENVO_AVX512 static V Load(const L* p) { return _mm512_loadu_si512(p); }
    PLENVO_AVX512 static void Store(L* p, V v) { _mm512_storeu_si512(p, v); }
    PLENVO_AVX512 static void StoreFirst(L* p, V v, int n)
    {
        // n = 3 gives the mask 0b111. A full vector has to take the other branch: with 32 lanes,
        // 1u << 32 would be undefined. The masked store leaves memory from lane n on untouched.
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
        // Turns a lane into its sign: 5 gives 0 | 1 = 1, -5 gives -1 | 0 = -1, and 0 stays 0. The
        // minimum negates to itself, which makes the shifted part 1, but the OR with -1 still
        // yields -1.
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
        // Widening before the complement also sets the bits above the last lane: when all 32-bit
        // lanes match, breaks is 0xFFFFFFFFFFFF0000. A reader of breaks has to keep to the low
        // kLanes bits; a zero test on the whole value never succeeds.
        breaks = ~uint64_t(same);
        return k16 ? _mm512_movm_epi16(__mmask32(same)) : _mm512_movm_epi32(__mmask16(same));
    }
    // 16-bit lanes: whole 16-byte lanes move with valignd, the rest within them
    // with palignr.
    template <int D>
    PLENVO_AVX512 static V Up(V v, V fill)
    {
        // Moves v up by D lanes and brings the top D lanes of fill in at the bottom. With D = 1 on
        // 32-bit lanes, lane 0 becomes fill[15] and lane i becomes v[i - 1]. For 16-bit lanes D is
        // 1 to 8 or 16: the last branch pairs each 16-byte block with the one below it, so its
        // byte shift cannot span more than one block.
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
        // The mirror of Up: lane i takes v[i + D], and the lowest D lanes of fill enter at the
        // top. With D = 1 on 32-bit lanes, lane 15 becomes fill[0].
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
        // A broadcast takes its source from lane 0, so the top lane is fetched by a permute whose
        // indexes all name it: 31 for 16-bit lanes, 15 for 32-bit ones.
        return k16 ? _mm512_permutexvar_epi16(_mm512_set1_epi16(31), v)
                   : _mm512_permutexvar_epi32(_mm512_set1_epi32(15), v);
    }
};

// The kernel templates are included inside the unnamed namespace, so this file has its own copies
// built for AVX-512. With external linkage the linker could merge them with the copies from
// another file, and AVX-512 code could then run on a processor without it.
#define PLENVO_KERNEL_TARGET PLENVO_AVX512
#include "engine/level_gain_kernels_simd.inl"
#undef PLENVO_KERNEL_TARGET

// The double operations of the anchored rescaling, eight lanes at a time.
struct Avx512Doubles {
    using D = __m512d;
    using Mask = __mmask8;
    static constexpr int kLanes = 8;
    // Takes int32_t alone, which is why Avx512Kernels replaces rescale32 and leaves rescale16 as
    // it was. The conversion is exact, since a double holds any 32-bit integer.
    PLENVO_AVX512 static D Widen(const int32_t* p)
    {
        return _mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    PLENVO_AVX512 static D Set(double v) { return _mm512_set1_pd(v); }
    PLENVO_AVX512 static D Add(D a, D b) { return _mm512_add_pd(a, b); }
    PLENVO_AVX512 static D Sub(D a, D b) { return _mm512_sub_pd(a, b); }
    PLENVO_AVX512 static D Mul(D a, D b) { return _mm512_mul_pd(a, b); }
    PLENVO_AVX512 static D Div(D a, D b) { return _mm512_div_pd(a, b); }
    PLENVO_AVX512 static D Min(D a, D b) { return _mm512_min_pd(a, b); }
    PLENVO_AVX512 static D Max(D a, D b) { return _mm512_max_pd(a, b); }
    PLENVO_AVX512 static D Abs(D a) { return _mm512_abs_pd(a); }
    // The comparisons are ordered: a lane holding a NaN compares false in Gt, Eq and Ge.
    PLENVO_AVX512 static Mask Gt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    PLENVO_AVX512 static Mask Eq(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    PLENVO_AVX512 static Mask Ge(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    PLENVO_AVX512 static Mask Or(Mask a, Mask b) { return Mask(a | b); }
    // The complement applies to the first operand, as in the SSE2 andnot. The cast drops the high
    // bits that integer promotion adds.
    PLENVO_AVX512 static Mask AndNot(Mask a, Mask b) { return Mask(~a & b); }
    // The blend takes its last operand where the mask bit is set, so a and b are passed in reverse
    // to give a for set bits.
    PLENVO_AVX512 static D Select(Mask m, D a, D b) { return _mm512_mask_blend_pd(m, b, a); }
    PLENVO_AVX512 static unsigned Bits(Mask m) { return m; }
    PLENVO_AVX512 static void StoreInts(int32_t* y, D v)
    {
        // The conversion cuts toward zero, so 2.9 becomes 2: rounding has to be done before the
        // call.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y), _mm512_cvttpd_epi32(v));
    }
};

} // namespace

const Kernels* Avx512Kernels()
{
    static const Kernels k = [] {
        // Starts from a copy of the AVX2 table, so a kernel not reassigned below stays the AVX2
        // one. The table is built once, and the pointer to it stays valid for the rest of the run.
        Kernels k = *Avx2Kernels();
        k.rescale32 = RescaleWith<Avx512Doubles, int32_t>;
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
// For other compilers the null makes BestKernels go on to the AVX2 table, then to the SSE2 one.
const Kernels* Avx512Kernels()
{
    return nullptr;
}
} // namespace plenvo::engine::intsimd

#endif
