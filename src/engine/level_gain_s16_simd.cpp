/*
 * Splits interleaved 16-bit PCM into one array per channel and picks the kernel table to use at
 * run time. The SSE2 split is reachable only through its table, which BestKernels falls back to
 * when there is no AVX2 table or the processor lacks AVX2.
 */
#include "engine/level_gain_s16_simd.h"

#if defined(PLENVO_S16_BLOCK_KERNELS)

#include <emmintrin.h>

#include <cstring>

namespace plenvo::engine::s16simd {

namespace {

void SplitSse2(const uchar* src, qint64 frames, int channels, int16_t* left, int16_t* right)
{
    // Mono needs no separation, and right is never written.
    if (channels == 1) {
        std::memcpy(left, src, size_t(frames) * 2);
        return;
    }
    qint64 i = 0;
    for (; i + 8 <= frames; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4 + 16));
        // The shift pair sign-extends the low half: 0x0003FFFE becomes 0xFFFE0000, then -2. Each
        // value already fits 16 bits, so the saturating pack changes nothing.
        const __m128i l = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                                          _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
        const __m128i r = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(left + i), l);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(right + i), r);
    }
    // Takes the last zero to seven frames: of 19, the vector loop does 16 and this does 3.
    for (; i < frames; ++i) {
        std::memcpy(left + i, src + i * 4, 2);
        std::memcpy(right + i, src + i * 4 + 2, 2);
    }
}

} // namespace

const Kernels& Sse2Kernels()
{
    static const Kernels k{SplitSse2, "sse2"};
    return k;
}

bool ProcessorHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool ProcessorHasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
           && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
}

const Kernels& BestKernels()
{
    // Chosen once, on the first call; the null test must precede the dereference.
    static const Kernels* best = Avx2Kernels() && ProcessorHasAvx2() ? Avx2Kernels() : &Sse2Kernels();
    return *best;
}

} // namespace plenvo::engine::s16simd

#endif
