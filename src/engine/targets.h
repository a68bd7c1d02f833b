#pragma once
// Target amplitudes of the level-and-gain pass: the amplitude each channel's peak
// is to reach, from the level settings and the peaks that pass 1 found.
#include "base/job_host.h"
#include "engine/pcm_format.h"

namespace plenvo::engine {

// The level settings the dialog (or a batch step) holds for the pass.
struct LevelSettings {
    bool showDb = false;            // m_bShowDb: levels and steps in dB, else percent
    bool batchNormalizing = false;  // m_bBatchNormalizing
    int testLevelMode = 0;          // m_nTestLevelMode: 0 peak, 1 average level
    bool batchAverageLevel = false; // m_bBatchAverageLevel
    bool normalizeToMax = false;    // m_bNormalizeToMax
    bool keepChannelRatio = false;  // m_bKeepChannelRatio
    int targetLevelL = 0;           // m_nTargetLevelL / R (dB or percent)
    int targetLevelR = 0;
    double targetAmpL = 0.0;        // m_dTargetAmpL / R (batch, integer scale)
    double targetAmpR = 0.0;
    float averageLevelL = 0.0f;     // m_fAverageLevelL / R (dB)
    float averageLevelR = 0.0f;
    int levelStepL = 0;             // m_nLevelStepL / R, -15..+15
    int levelStepR = 0;
};

// Per-channel peaks of pass 1 in the sample's own units (integer scale of the
// width, 8-bit as distances from 128, float units for float data).
struct ChannelPeaks {
    double positive = 0;  // max (8-bit: max - 128)
    double negative = 0;  // A = |min| (8-bit: 128 - min; 32-bit integer saturated)
    double peak = 0;      // P, the channel's peak sample p
    double plus = 0;      // P+, divides positive half-waves
    double minus = 0;     // P-, divides negative half-waves
    double levelAmplitude = 0; // the amplitude whose level is the channel's lambda
};

ChannelPeaks PeaksFromIntExtremes(SampleKind kind, int32_t minValue, int32_t maxValue);
ChannelPeaks PeaksFromFloatExtremes(float minValue, float maxValue);

// Amplitude searches. Search: step 1 in both directions. SearchCoarse (32-bit):
// steps of 100 then back in steps of 1, pumping after every step; a stop or exit
// the pump reports is remembered in *stopSeen.
double Search(double a, double d, double t);
double SearchCoarse(double a, double d, double t, JobHost* host, bool* stopSeen);

struct Targets {
    double left = 0;
    double right = 0;
    bool stopSeen = false; // a stop or exit was reported while a search pumped
};

// channels 1 or 2; for mono only the left target is meaningful. host is pumped by
// the 32-bit searches (may be null).
Targets ComputeTargets(SampleKind kind, int channels, const LevelSettings& settings,
                       const ChannelPeaks& left, const ChannelPeaks& right,
                       JobHost* host = nullptr);

} // namespace plenvo::engine
