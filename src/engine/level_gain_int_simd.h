#pragma once
// Block kernels of the integer rescaling (16, 24 and 32 bits) in pass 2 of the
// level-and-gain pass. Each held sample carries its half-wave's anchor x_a; the
// kernels work out y_a = round(x_a / P * T) and y = round(x / x_a * y_a) lane by
// lane, so the loop that finds the half-waves only stores anchors and the
// divisions run side by side instead of one per half-wave. The sample's formula
// is the exact one; only y_a comes from x_a * (T / P), which rounds to the same
// integer except within a hair of a half: such lanes are handed back and the
// caller takes the exact expression.
#include "engine/level_gain_s16_simd.h"

namespace plenvo::engine::intsimd {

// One channel's scale. y_a comes from x_a * (T / P), which differs from
// x_a / P * T by a few units in the last place: within halfLimit of a half the
// lane is handed back. The margin holds for |x_a| up to twice the divisor (an
// anchor is a sample of the data whose extremes gave P, so at most P + 1).
struct AnchoredScale {
    double overPlus = 0;   // T / P+ (positive anchors)
    double overMinus = 0;  // T / P- (negative anchors)
    double lo = 0, hi = 0; // the width's range
    double halfLimit = 0;
    // Targets too large for the kernels' rounding: every lane the scalar way.
    bool scalarOnly = false;
};

AnchoredScale MakeAnchoredScale(double target, double plus, double minus, double lo, double hi);

// The anchored rule on one lane, as the kernels do it; false when it is handed
// back. An anchor of 0 (zeros, samples passed through) keeps x.
bool RescaleAnchored(int32_t x, int32_t anchor, const AnchoredScale& s, int32_t& y);
// RescaleAnchored over lanes [0, n), for targets beyond the kernels' rounding;
// the kernels' contract.
template <class Lane>
qint64 RescaleScalar(const Lane* x, const Lane* anchor, qint64 n, const AnchoredScale& s, int32_t* y,
                     uint32_t* ties);

// Float samples without their half-waves: y = x / x_a * (x_a / P * T) is x *
// (T / P) but for the last few bits of a double, which only matter where they
// decide the rounding to a float: at a float's midpoint, or in the subnormal
// and overflowing ranges. Such lanes are handed back for the exact expression;
// 0, -0, NaN and infinities are kept as they are.
bool ScaleFloat(float x, double overPlus, double overMinus, float& y);
// Units of a double's last place around a float midpoint that are handed back
// (the two expressions differ by a few).
inline constexpr int64_t kFloatMidpointMargin = 64;

// The half-waves of one channel's lanes, found in two sweeps without a branch
// per half-wave. Magnitudes are kept as x ^ (x >> 15 or 31): negative samples
// complemented, so one signed maximum serves both signs, and zeros stay 0.
struct RunStarts {
    qint64 first = -1; // the first lane of [from, to) that begins a half-wave; -1: none
    qint64 last = -1;  // the last one
};
// Forward: f[i] for lanes [from, to) takes the largest magnitude of i's half-wave
// up to i. Lane `from` continues the half-wave of sign `sign` (-1, 0, 1) before
// it when its own sign is the same; `carry` is that half-wave's largest
// magnitude so far.
template <class Lane>
RunStarts PrefixRuns(const Lane* x, qint64 from, qint64 to, int sign, Lane carry, Lane* f);
// Backward: lanes [from, to), whole half-waves (lane to-1 ends one, whatever
// follows), turn f into their half-wave's anchor: the largest magnitude, as the
// sample it came from.
template <class Lane>
void SettleRuns(const Lane* x, qint64 from, qint64 to, Lane* f);

#if defined(PLENVO_S16_BLOCK_KERNELS)
struct Kernels {
    // y[i] for lanes [0, n) of one channel; handed-back lanes (y[i] unset) go to
    // ties as indexes. Returns the count of ties. x, anchor and y may be read and
    // written up to 8 lanes past n.
    qint64 (*rescale16)(const int16_t* x, const int16_t* anchor, qint64 n, const AnchoredScale& s, int32_t* y,
                        uint32_t* ties);
    qint64 (*rescale32)(const int32_t* x, const int32_t* anchor, qint64 n, const AnchoredScale& s, int32_t* y,
                        uint32_t* ties);
    // 24 and 32-bit frames (channels 1 or 2) into one array per channel, and
    // back; out takes up to 16 bytes past the frames.
    void (*split24)(const uchar* src, qint64 frames, int channels, int32_t* left, int32_t* right);
    void (*pack24)(const int32_t* left, const int32_t* right, int channels, qint64 frames, uchar* out);
    void (*split32)(const uchar* src, qint64 frames, int channels, int32_t* left, int32_t* right);
    // ScaleFloat over samples [0, n) of interleaved frames (channels 1 or 2,
    // T / P of sample k at index k % channels); handed-back samples go to ties
    // (their y unset). Reads and writes up to 4 samples past n.
    qint64 (*scaleF32)(const float* x, qint64 n, int channels, const double* overPlus, const double* overMinus,
                       float* y, uint32_t* ties);
    // PrefixRuns and SettleRuns. The forward sweep reads x and writes f up to 32
    // lanes past `to`; the backward one reads both as far and writes nothing
    // outside [from, to).
    RunStarts (*prefix16)(const int16_t* x, qint64 from, qint64 to, int sign, int16_t carry, int16_t* f);
    RunStarts (*prefix32)(const int32_t* x, qint64 from, qint64 to, int sign, int32_t carry, int32_t* f);
    void (*settle16)(const int16_t* x, qint64 from, qint64 to, int16_t* f);
    void (*settle32)(const int32_t* x, qint64 from, qint64 to, int32_t* f);
    const char* name;
};

const Kernels& Sse2Kernels();
// Null when the compiler cannot build the AVX2 kernels.
const Kernels* Avx2Kernels();
// The AVX2 kernels with the sweeps and the 24/32-bit rescaling in AVX-512; null
// when the compiler cannot build them.
const Kernels* Avx512Kernels();
// The widest kernels the processor has.
const Kernels& BestKernels();
#endif

} // namespace plenvo::engine::intsimd
