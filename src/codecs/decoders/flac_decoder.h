#pragma once
// FLAC to canonical PCM WAV (44-byte header, interleaved little-endian samples)
// through libFLAC's stream decoder with MD5 checking. Serves the converter, the
// batch steps and the single-file open (which learns the stream information
// before the first sample is written and may decode on a worker thread).
#include "codecs/common/flac_ogg_codec.h"
#include "codecs/common/pcm_pipe.h"
#include "codecs/decoders/flac_ogg_decode_support.h"

#include <QString>

#include <functional>
#include <optional>

namespace plenvo::codecs {

// libFLAC's error statuses: 0 lost sync, 1 bad frame header, 2 frame CRC
// mismatch, 3 unparseable stream, 4 bad metadata (libFLAC 1.4). "No error" is a
// value of its own, outside libFLAC's range.
inline constexpr int kFlacNoError = -1;
// Faults found after the decode, kept in the same variable as libFLAC's statuses.
inline constexpr int kFlacMd5Mismatch = 100; // the audio differs from the MD5 signature
inline constexpr int kFlacTruncated = 101;   // fewer samples than STREAMINFO announced
inline constexpr int kFlacFramesDisagree = 102; // a frame's rate, channels or bits differ from STREAMINFO

struct FlacStreamInfo {
    quint64 totalSamples = 0; // per channel; 0 = not given
    quint32 sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
};

// The layouts written: one or two channels of 8, 16 or 24 bits.
bool IsFlacLayoutSupported(int channels, int bitsPerSample);

// The samples per channel of the FLAC stream at path: `declared`, its
// STREAMINFO's count, where that is known; where it is 0 ("unknown", as a writer
// that could not seek back to it leaves it, one writing to a pipe) the count of
// the samples of its frames, read through to the end. The one place that
// decides a FLAC's length: every reader of one asks here. nullopt when the
// count was stopped at a check point; 0 when no frame could be read.
std::optional<quint64> FlacSampleCount(const QString& path, quint64 declared,
                                       JobHost* host = nullptr, CheckPolicy check = {});

// The string id of the cause text of an error status (0 to 4, kFlacMd5Mismatch,
// kFlacTruncated, kFlacFramesDisagree); 0 when there is none.
int FlacErrorCauseId(int errorStatus);

struct FlacDecodeRequest {
    QString sourcePath;
    // An empty file open for writing; the WAV is written from offset 0.
    FileHandle output = kInvalidFile;
    // The name given in write errors.
    QString outputPath;
    CodecProgress progress;
    // Called once the stream information is known and the layout accepted, before
    // anything is written (the single-file open fills its panel from it).
    std::function<void(const FlacStreamInfo&)> onStreamInfo;
    // Instead of a WAV file: the samples go into this pipe (no header), which is
    // closed when the decode ends, well or not.
    PcmPipe* pipe = nullptr;
};

struct FlacDecodeResult {
    CodecOutcome outcome = CodecOutcome::Failed;
    bool streamInfoSeen = false;
    FlacStreamInfo info;
    // The last status libFLAC reported, else kFlacMd5Mismatch or kFlacTruncated
    // when the decode found that; kFlacNoError when none.
    int errorStatus = kFlacNoError;
    quint64 dataBytes = 0; // PCM bytes written after the header
    UserMessage message;
};

// Decodes sourcePath into request.output. A stream that leaves its length
// unknown has it counted first (FlacSampleCount): the stream information handed
// on and returned holds the true count. Refuses streams without a frame and
// layouts other than 1-2 channels of 8/16/24 bits before writing anything. The
// header's sizes are finished from the bytes really written. Stream errors, a
// failed MD5 check and a short stream are failures.
FlacDecodeResult DecodeFlacStream(const FlacDecodeRequest& request, JobHost* host);
// DecodeIntoNewFile(&DecodeFlacStream, ...) decodes into a new file at a path.

} // namespace plenvo::codecs
