#pragma once
// What a batch normalization decides before it changes a file: the target
// amplitudes of the peak mode, each file's levels on the 89 dB scale, whether the
// target would make the file clip (and the question then put to the user), and
// the MP3 global-gain steps.
#include "base/user_message.h"

#include <QString>

namespace plenvo::batch {

// The amplitude the gain engine is to bring a channel's peak to, for a target in
// dB on a bit scale of 8, 16, 24 or 32 bits: one step past the first amplitude
// whose level reaches the target, as the level walk from the scale's 100 % point
// finds it (the 32-bit walk in steps of 100, then back by 1). Found without
// walking. 0 for another scale.
double TargetAmplitude(int bitScale, int targetDb);

// A channel's level on the 89 dB scale from its measured gain.
inline float RequiredLevel(float gain) { return 89.0f - gain; }

struct ClippingInput {
    bool averageMode = false;
    bool showDb = true;
    bool mp3 = false;        // percent of an MP3 is always on the 89 dB scale
    int channels = 2;
    int fileBits = 16;
    float maximumLeft = 0;   // highest level each channel reaches without clipping
    float maximumRight = 0;
    int targetLeft = 0;      // the two targets in the display unit
    int targetRight = 0;
};

struct ClippingVerdict {
    bool prompt = false;
    float maximum = 0;  // the file's maximum in the display unit
    int target = 0;     // the larger of the two targets
    bool percent = false;
};

// The check made with clipping protection (and without "each file to its
// maximum"): the file's maximum, in the display unit and truncated, below the
// larger target asks the user.
ClippingVerdict CheckClipping(const ClippingInput& input);

// The question (Yes: the run is cancelled).
UserMessage ClippingPrompt(const QString& path, const ClippingVerdict& verdict);

// The text the nothing-to-normalize message shows; withBitDepth adds the sentence
// on the bit scale (WAV and APE runs; no message at all for another scale).
QString NothingToNormalizeText(bool withBitDepth, int bitScale, bool showDb = true);
// A ticked file of `bits` that a run on `bitScale` passes over, named. Both
// texts point to the Batch Test tab only where it offers the bit scale (dB).
QString RowOffBitScaleText(const QString& path, int bits, int bitScale, bool showDb);

struct Mp3StepInput {
    bool showDb = true;
    bool normalizeToMax = false;
    bool keepChannelRatio = false;
    int channels = 2;
    float gainLeft = 0;     // radio gains, dB
    float gainRight = 0;
    float noClipLeft = 0;   // the no-clipping values, dB
    float noClipRight = 0;
    int targetLeft = 0;     // targets in the display unit
    int targetRight = 0;
};

struct Mp3Steps {
    int left = 0;
    int right = 0;
};

// The whole 1.5 dB global-gain steps of each channel; a mono file moves its one
// channel and reports the same step for both.
Mp3Steps Mp3GainSteps(const Mp3StepInput& input);

// The highest level an MP3 channel can take without clipping (dB), and the
// smaller of the two for stereo.
float Mp3MaximumLevel(const Mp3StepInput& input);

// Whole progress steps per file from a fractional share per file: the share's
// fractions are carried so that a run's files together send the share's total.
class ShareSpreader {
public:
    explicit ShareSpreader(double share = 0) : m_share(share), m_accumulator(share) {}
    int Next();

private:
    double m_share = 0;
    double m_accumulator = 0;
    double m_carry = 0;
};

} // namespace plenvo::batch
