#pragma once
// What the FLAC and Ogg Vorbis decoders and encoders share: how they listen to and
// step their job host, progress pacing, and the output file that only appears
// under its name once it is complete. Their messages are UserMessages.
#include "base/job_host.h"
#include "base/user_message.h"
#include "platform/system/file_io.h"
#include "platform/system/file_replacement.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>

namespace plenvo::codecs {

// How a decode or encode ended.
enum class CodecOutcome {
    Done,    // the output is complete (and in place when a path was given)
    Failed,  // see the message; no partial output is left under the target's name
    Stopped, // the user's stop or exit; no partial output is left
};

using plenvo::FileTextMessage;

// Marks a result failed with the message to show and returns it.
template <class Result>
Result Failed(Result& result, const UserMessage& message)
{
    result.outcome = CodecOutcome::Failed;
    result.message = message;
    return result;
}

// How a decoder or an encoder runs under its host: the check policy of its loop
// and the progress target (None, Converter or Batch) with its pacing inputs.
struct CodecProgress {
    CheckPolicy check;
    ProgressTarget target = ProgressTarget::None;
    // Decoders in the converter: a WAV output format for the ACM is chosen, or an
    // encoder follows the decode (each takes a smaller share of the bar).
    bool wavFormatChosen = false;
    bool encoderFollows = false;
    // Encoders in the converter: the percent the bar already shows.
    int convertStepsSent = 0;
    // Batch: the file's share of steps (m_dStepsPerFile) and the carried fraction
    // (m_dStepCarry; encoders write the new carry back through it).
    double stepsPerFile = 0;
    double* stepCarry = nullptr;
};

// One progress step to the target: a converter step has the dialog store its
// percent and leaves its count alone; a batch step is counted.
inline void CodecStep(JobHost* host, ProgressTarget target)
{
    constexpr StepPolicy kConverterStep{.savePosition = true, .counted = false};
    Step(host, target, target == ProgressTarget::Converter ? kConverterStep : StepPolicy{});
}

// Encoders' step sizes (units = samples or frames over the whole data). The
// carry of batch progress is updated. Never 0 when steps are due: a tiny input
// sends at most one step per unit.
class EncodeProgressPacer {
public:
    EncodeProgressPacer(const CodecProgress& progress, quint64 units);
    bool enabled() const { return m_step > 0; }
    // Counts units; returns how many steps are due.
    int add(quint64 units);
    quint64 step() const { return m_step; }

    // After a stop in an Ogg batch normalization: spread the pending steps over
    // what is left.
    void respread(quint64 unitsLeft, int pendingSteps);

private:
    quint64 m_step = 0;
    quint64 m_counter = 0;
};

// A codec's output: written under "<target>.part" beside the target and renamed
// over it only when complete (the one replace-by-rename of the platform).
using PendingOutput = FileReplacement;

} // namespace plenvo::codecs
