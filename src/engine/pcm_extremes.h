#pragma once
// Per-channel extremes of PCM frames: the most negative and the most positive
// sample (8-bit: the smallest byte below 128 and the largest above 128). An
// extreme only ever moves away from zero (from 128), so silence leaves the start
// values. A float NaN or infinity is no level (a broken sample, not a peak): it
// changes nothing here, and the pass leaves it as it is.
#include "engine/pcm_format.h"

namespace plenvo::engine {

struct PcmExtremes {
    int32_t minValue[2] = {0, 0};
    int32_t maxValue[2] = {0, 0};
    float minFloat[2] = {0.0f, 0.0f};
    float maxFloat[2] = {0.0f, 0.0f};

    void reset(SampleKind kind);
};

// Adds frames whole frames starting at p.
void ScanFrames(SampleKind kind, int channels, const uchar* p, qint64 frames, PcmExtremes& acc);

} // namespace plenvo::engine
