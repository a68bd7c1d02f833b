#pragma once
// Fixed values of the engine that depend only on the sample width: full scale and
// the 100 % reference (ReferenceLevelTable), the amplitude offsets of the level
// steps -15..+15 (LevelOffsetTable) and the size of one mapped PCM window
// (PcmMapWindow). The values are the published ones, not recomputed.
#include <QtGlobal>

namespace plenvo::engine {

struct ReferenceLevel {
    int bits;
    double fullScale;          // 127, 32767, 8388607, 2147483647
    double fullScaleDb;        // 20*log10(fullScale)
    double ref100Amplitude;    // amplitude of the 100 % level
    double ref100Db;           // the 100 % level in dB
    double dbPerPercent;       // 0.41, 0.89, 1.37, 1.85
};

// nullptr for a width other than 8, 16, 24, 32.
const ReferenceLevel* ReferenceLevelFor(int bits);

// The level of 8388608, used by one rule of the 24-bit stereo pass.
inline constexpr double kLevelOf8388608 = 138.47379800543135;
// Scale between float samples and the 32-bit integer scale.
inline constexpr double kFloatToIntScale = 2147483648.0;
inline constexpr double kIntToFloatScale = 2147483647.0;

// Table A (one percent per step, integers) and table B (one dB per step, doubles).
// A step p in -15..-1 gives the negated entry of |p|; 0, anything outside
// -15..+15 and an unknown width give 0.
int LevelOffsetA(int bits, int step);
double LevelOffsetB(int bits, int step);

inline constexpr qint64 kPcmMapWindowFactor = 1600;
// The opener reads the header from a view of 10 granularities.
inline constexpr qint64 kHeaderViewFactor = 10;

// PcmMapWindow: one mapped window of PCM data (104,857,600 bytes with the usual
// granularity of 65,536). granularity 0 = the platform's AllocationGranularity().
qint64 PcmMapWindow(qint64 granularity = 0);
qint64 EffectiveGranularity(qint64 granularity);

// Caption string ids of the level panel by width, channels and format tag
// (0 when there is none).
int FullScaleCaptionId(int bits);  // 289 "100% = 41 dB", 288 "100% = 89 dB", 290 "100% = 137 dB", 287 "100% = 185 dB"
int BitsLabelId(int bits);         // 39, 374, 375, 37 ("  Bits on Readout   8" ...)
int ChannelsLabelId(int channels); // 378 "  Channels             1", 36 "  Channels             2"
int FormatLabelId(int formatTag);  // 380 "  Audio Format      PCM", 7 "  Audio Format      PCM IEEE Float"

} // namespace plenvo::engine
