#pragma once
// Block kernels of the 16-bit rescaling (pass 2 of the level-and-gain pass). The
// samples of a block are held per channel; each sample carries the factor of its
// half-wave (y_a / x_a), so the rescaling runs straight over the block instead of
// half-wave by half-wave. A sample whose product lies within a hair of a half is
// not stored: the kernel lists it, and the caller rounds the exact expression.
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define PLENVO_S16_BLOCK_KERNELS 1
#endif

namespace plenvo::engine::s16simd {

// Products closer than this to a half go to the exact expression: x * (y_a / x_a)
// and x / x_a * y_a differ by far less within the 16-bit range.
inline constexpr double kTieTolerance = 0x1p-46 * (32767.0 + 2.0);
inline constexpr double kHalfLimit = 0.5 - kTieTolerance;
// Adding and taking off 1.5 * 2^52 rounds a double below 2^51 to the nearest
// integer (a half either way, but halves are refused anyway).
inline constexpr double kRoundMagic = 0x1.8p52;

// One sample as the kernels do it: x times its half-wave's factor, limited to the
// 16-bit range, rounded to the nearest integer. False (nothing stored) when the
// product lies within kTieTolerance of a half.
inline bool RescaleSample(int16_t x, double ratio, int16_t& y)
{
    const double v = std::min(std::max(double(x) * ratio, -32768.0), 32767.0);
    const double t = (v + kRoundMagic) - kRoundMagic;
    if (std::fabs(v - t) >= kHalfLimit)
        return false;
    y = int16_t(t);
    return true;
}

struct Kernels {
    // Splits frames (channels 1 or 2, little-endian, any alignment) into one
    // array per channel.
    void (*split)(const uchar* src, qint64 frames, int channels, int16_t* left, int16_t* right);
    // y = x * ratio limited to -32768..32767 and rounded, for frames [0, frames),
    // stored interleaved at out. Samples near a half are left for the caller:
    // their indexes (frame * channels + channel) go to ties; returns their count.
    qint64 (*rescale)(const int16_t* const x[2], const double* const ratio[2], int channels,
                      qint64 frames, uchar* out, uint32_t* ties);
    const char* name;
};

#if defined(PLENVO_S16_BLOCK_KERNELS)
const Kernels& Sse2Kernels();
// Null when the compiler cannot build the AVX2 kernels.
const Kernels* Avx2Kernels();
// The AVX2 kernels when the processor has AVX2, else the SSE2 ones.
const Kernels& BestKernels();
#endif

} // namespace plenvo::engine::s16simd
