// The AVX2 forms of the 16-bit block kernels: four doubles per operation instead
// of two. Only these functions are built for AVX2; BestKernels picks them when
// the processor has it.
#include "engine/level_gain_s16_simd.h"

#if defined(PLENVO_S16_BLOCK_KERNELS) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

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

struct Avx2Consts {
    __m256d lo, hi, magic, limit, absMask;
};

// Four samples of one channel as 32-bit integers; mask bits 0..3 flag near-halves.
PLENVO_AVX2 inline __m128i Four(const Avx2Consts& k, const int16_t* x, const double* ratio, int& mask)
{
    const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x));
    const __m256d xd = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(s));
    const __m256d v = _mm256_min_pd(_mm256_max_pd(_mm256_mul_pd(xd, _mm256_loadu_pd(ratio)), k.lo), k.hi);
    const __m256d t = _mm256_sub_pd(_mm256_add_pd(v, k.magic), k.magic);
    const __m256d d = _mm256_and_pd(_mm256_sub_pd(v, t), k.absMask);
    mask = _mm256_movemask_pd(_mm256_cmp_pd(d, k.limit, _CMP_GE_OQ));
    return _mm256_cvttpd_epi32(t);
}

template <int Channels>
PLENVO_AVX2 qint64 RescaleAvx2Impl(const int16_t* const x[2], const double* const ratio[2],
                                   qint64 frames, uchar* out, uint32_t* ties)
{
    Avx2Consts k;
    k.lo = _mm256_set1_pd(-32768.0);
    k.hi = _mm256_set1_pd(32767.0);
    k.magic = _mm256_set1_pd(kRoundMagic);
    k.limit = _mm256_set1_pd(kHalfLimit);
    k.absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    qint64 n = 0;
    qint64 i = 0;
    for (; i + 8 <= frames; i += 8) {
        int a0, b0, a1 = 0, b1 = 0;
        const __m128i l = _mm_packs_epi32(Four(k, x[0] + i, ratio[0] + i, a0),
                                          Four(k, x[0] + i + 4, ratio[0] + i + 4, b0));
        if constexpr (Channels == 2) {
            const __m128i r = _mm_packs_epi32(Four(k, x[1] + i, ratio[1] + i, a1),
                                              Four(k, x[1] + i + 4, ratio[1] + i + 4, b1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_unpacklo_epi16(l, r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4 + 16), _mm_unpackhi_epi16(l, r));
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 2), l);
        }
        const int m0 = a0 | (b0 << 4), m1 = a1 | (b1 << 4);
        if (m0 | m1) {
            for (int j = 0; j < 8; ++j) {
                if (m0 >> j & 1)
                    ties[n++] = uint32_t((i + j) * Channels);
                if (m1 >> j & 1)
                    ties[n++] = uint32_t((i + j) * Channels + 1);
            }
        }
    }
    for (; i < frames; ++i) {
        for (int c = 0; c < Channels; ++c) {
            int16_t y = 0;
            if (!RescaleSample(x[c][i], ratio[c][i], y))
                ties[n++] = uint32_t(i * Channels + c);
            std::memcpy(out + (i * Channels + c) * 2, &y, 2);
        }
    }
    return n;
}

PLENVO_AVX2 qint64 RescaleAvx2(const int16_t* const x[2], const double* const ratio[2], int channels,
                               qint64 frames, uchar* out, uint32_t* ties)
{
    return channels == 2 ? RescaleAvx2Impl<2>(x, ratio, frames, out, ties)
                         : RescaleAvx2Impl<1>(x, ratio, frames, out, ties);
}

} // namespace

const Kernels* Avx2Kernels()
{
    static const Kernels k{SplitAvx2, RescaleAvx2, "avx2"};
    return &k;
}

} // namespace plenvo::engine::s16simd

#elif defined(PLENVO_S16_BLOCK_KERNELS)

namespace plenvo::engine::s16simd {
const Kernels* Avx2Kernels()
{
    return nullptr;
}
} // namespace plenvo::engine::s16simd

#endif
