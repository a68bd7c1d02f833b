#pragma once
// What the single-file open of an MP3 file shows and keeps: coding method, bit
// rate, channel mode, sample rate, duration and size, read through the
// MPEG-audio classes. An averaged-VBR file (no VBR header, frames of different
// bit rates) and a file with a VBR header are walked frame by frame, headers
// only, read through a moving buffer: a VBR header serves only when the frames
// and bytes it counts are the stream's, else the counted frames give the length,
// and whether their rates differ the coding method. The walk calls the host's
// pump between frames so the window stays alive. A free-format stream (bit-rate
// index 0 in every header, the frames' size told only by their distance) is
// walked by its own headers, as decoders read it.
#include "base/job_host.h"

#include <QString>
#include <QtGlobal>

namespace plenvo::codecs {

struct Mp3StreamSummary {
    enum class Status {
        Ok,
        // No two frames in a row anywhere (random bytes), no first frame with
        // a VBR header, or no second frame without.
        NoUsableFrame,
        Damaged,       // the MPEG-audio reader gave up (not MPEG audio, corrupt, cut short)
        Stopped,       // the host reported a stop during the frame walk (stoppable only)
    };
    Status status = Status::Damaged;
    bool vbr = false;       // the coding-method line reads "VBR" (not for an "Info" header)
    // Whole kbit/s times 1000, except for an averaged VBR file (its average)
    // and a free-format stream (its rate, which no table line names): kbit/s.
    int bitRate = 0;
    int channelMode = 0;    // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int versionCode = 0;    // raw header codes of the frame read (see Mp3SamplesPerFrame)
    int layerCode = 0;
    quint32 sampleRate = 0;
    int durationMs = 0;
    quint32 sizeWithTags = 0; // audio bytes plus every tag found
    bool freeFormat = false;  // frames of bit-rate index 0, of one size found by their distance
};

// Samples per frame by the header's raw version code (3 MPEG-1, 2 MPEG-2,
// 0 MPEG-2.5, 1 reserved) and layer code (0 Layer I .. 2 Layer III).
int Mp3SamplesPerFrame(int versionCode, int layerCode);

// stoppable: a stop reported by the host's pump during the frame walk ends it
// with Status::Stopped (the batch list leaves such a file out).
Mp3StreamSummary SummarizeMp3Stream(const QString& path, JobHost* host, bool stoppable = false);

} // namespace plenvo::codecs
