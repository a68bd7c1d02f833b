#pragma once
// The 16-bit splitting of pass 2 of the level-and-gain pass: the samples of a
// block are held per channel (the rescaling itself is in level_gain_int_simd.h).
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define PLENVO_S16_BLOCK_KERNELS 1
#endif

namespace plenvo::engine::s16simd {

// Adding and taking off 1.5 * 2^52 rounds a double below 2^51 to the nearest
// integer (a half either way, but halves are refused anyway).
inline constexpr double kRoundMagic = 0x1.8p52;

struct Kernels {
    // Splits frames (channels 1 or 2, little-endian, any alignment) into one
    // array per channel.
    void (*split)(const uchar* src, qint64 frames, int channels, int16_t* left, int16_t* right);
    const char* name;
};

#if defined(PLENVO_S16_BLOCK_KERNELS)
// The processor runs AVX2 (the kernels of both families pick their form by it).
bool ProcessorHasAvx2();
// AVX-512 with its byte and word operations.
bool ProcessorHasAvx512();

const Kernels& Sse2Kernels();
// Null when the compiler cannot build the AVX2 kernels.
const Kernels* Avx2Kernels();
// The AVX2 kernels when the processor has AVX2, else the SSE2 ones.
const Kernels& BestKernels();
#endif

} // namespace plenvo::engine::s16simd
