#include "engine/level_gain_s16_simd.h"

#if defined(PLENVO_S16_BLOCK_KERNELS)

#include <emmintrin.h>

#include <cstring>

namespace plenvo::engine::s16simd {

namespace {

void SplitSse2(const uchar* src, qint64 frames, int channels, int16_t* left, int16_t* right)
{
    if (channels == 1) {
        std::memcpy(left, src, size_t(frames) * 2);
        return;
    }
    qint64 i = 0;
    for (; i + 8 <= frames; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4 + 16));
        const __m128i l = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                                          _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
        const __m128i r = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(left + i), l);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(right + i), r);
    }
    for (; i < frames; ++i) {
        std::memcpy(left + i, src + i * 4, 2);
        std::memcpy(right + i, src + i * 4 + 2, 2);
    }
}

struct Sse2Rounder {
    __m128d lo = _mm_set1_pd(-32768.0);
    __m128d hi = _mm_set1_pd(32767.0);
    __m128d magic = _mm_set1_pd(kRoundMagic);
    __m128d limit = _mm_set1_pd(kHalfLimit);
    __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));

    // Two samples; bit k of the mask is set for a near-half in lane k.
    __m128i two(__m128d x, __m128d ratio, int& mask) const
    {
        const __m128d v = _mm_min_pd(_mm_max_pd(_mm_mul_pd(x, ratio), lo), hi);
        const __m128d t = _mm_sub_pd(_mm_add_pd(v, magic), magic);
        const __m128d d = _mm_and_pd(_mm_sub_pd(v, t), absMask);
        mask = _mm_movemask_pd(_mm_cmpge_pd(d, limit));
        return _mm_cvttpd_epi32(t);
    }

    // Four samples of one channel as 16-bit values (low 8 bytes); mask bits 0..3.
    __m128i four(const int16_t* x, const double* ratio, int& mask) const
    {
        const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x));
        const __m128i w = _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
        int ma, mb;
        const __m128i a = two(_mm_cvtepi32_pd(w), _mm_loadu_pd(ratio), ma);
        const __m128i b = two(_mm_cvtepi32_pd(_mm_shuffle_epi32(w, 0xEE)), _mm_loadu_pd(ratio + 2), mb);
        mask = ma | (mb << 2);
        const __m128i y = _mm_unpacklo_epi64(a, b);
        return _mm_packs_epi32(y, y);
    }
};

template <int Channels>
qint64 RescaleSse2Impl(const int16_t* const x[2], const double* const ratio[2], qint64 frames,
                       uchar* out, uint32_t* ties)
{
    const Sse2Rounder r;
    qint64 n = 0;
    qint64 i = 0;
    for (; i + 4 <= frames; i += 4) {
        int m0 = 0, m1 = 0;
        const __m128i y0 = r.four(x[0] + i, ratio[0] + i, m0);
        if constexpr (Channels == 2) {
            const __m128i y1 = r.four(x[1] + i, ratio[1] + i, m1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_unpacklo_epi16(y0, y1));
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i * 2), y0);
        }
        if (m0 | m1) {
            for (int k = 0; k < 4; ++k) {
                if (m0 >> k & 1)
                    ties[n++] = uint32_t((i + k) * Channels);
                if (m1 >> k & 1)
                    ties[n++] = uint32_t((i + k) * Channels + 1);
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

qint64 RescaleSse2(const int16_t* const x[2], const double* const ratio[2], int channels,
                   qint64 frames, uchar* out, uint32_t* ties)
{
    return channels == 2 ? RescaleSse2Impl<2>(x, ratio, frames, out, ties)
                         : RescaleSse2Impl<1>(x, ratio, frames, out, ties);
}

} // namespace

const Kernels& Sse2Kernels()
{
    static const Kernels k{SplitSse2, RescaleSse2, "sse2"};
    return k;
}

const Kernels& BestKernels()
{
    static const Kernels* best = [] {
        const Kernels* avx2 = Avx2Kernels();
        __builtin_cpu_init();
        return avx2 && __builtin_cpu_supports("avx2") ? avx2 : &Sse2Kernels();
    }();
    return *best;
}

} // namespace plenvo::engine::s16simd

#endif
