#pragma once
// MP3 normalization without decoding: every Layer III frame carries an 8-bit
// global_gain per granule and channel, one unit of which scales the decoded signal
// by 2^(1/4) (about 1.5 dB). The walk adds each channel's level step to every
// global_gain of that channel, clamped to 0..255 (a gain of 0 stays 0), and writes
// a new CRC where a frame carries one. Frame sizes, the bit reservoir, tags and the
// Xing/Info frame stay as they are. A joint-stereo frame coded mid/side or with
// intensity stereo gets the lower of the two steps on both channels.
//
// Bounds: a leading ID3v2 tag and the tags at the end (ID3v1, APE, Lyrics3) are
// never touched; every whole frame between them is changed, the last one too; a
// frame cut short by the end of the audio is left alone and nothing past the end
// is read.
#include "base/job_host.h"
#include "base/user_message.h"
#include "platform/system/file_io.h"

#include <QString>
#include <QtGlobal>

namespace plenvo::codecs {

struct FrameGainInput {
    int levelStepL = 0; // m_nLevelStepL: channel 0 (left or mono), global_gain units
    int levelStepR = 0; // m_nLevelStepR: channel 1
    // Progress steps this file contributes (100 for a single file, the file's share
    // in a batch; 0 = none) and where they go (Status or Batch).
    int steps = 0;
    ProgressTarget progress = ProgressTarget::None;
};

enum class FrameGainOutcome {
    Done,        // every frame of the walk changed
    NothingToDo, // both steps 0: nothing read or written
    NoFrame,     // no acceptable Layer III header: nothing written
    Stopped,     // a stop or exit at a check point: frames before it are changed
    MappingFailed,
    ViewFailed,
};

struct FrameGainResult {
    FrameGainOutcome outcome = FrameGainOutcome::Done;
    qint64 framesChanged = 0;
    int stepsReported = 0;
    UserMessage message; // MappingFailed, ViewFailed
};

// The walk over a writable image of a whole file. One check point (Check with the
// default policy: pause honoured, stop acted on) before every frame.
FrameGainResult ApplyMp3FrameGain(uchar* data, qint64 size, const FrameGainInput& input,
                                  JobHost* host);

// The same over a file open read-write, mapped whole; path is what a mapping
// message names.
FrameGainResult ApplyMp3FrameGainToFile(FileHandle file, const QString& path,
                                        const FrameGainInput& input, JobHost* host);

} // namespace plenvo::codecs
