#pragma once
// AAC into a canonical PCM WAV through libfaad2: raw ADTS/ADIF files (possibly
// behind an ID3v2 tag) and the AAC track of an MP4 file. One decode loop serves
// the open file's workers, the converter's and the batch's decoders and the
// restore of Undo/Redo; they differ in the options below.
#include "base/job_host.h"
#include "base/user_message.h"
#include "codecs/common/flac_ogg_codec.h"
#include "codecs/mp4/m4_progress.h"
#include "platform/mp4/mp4_file.h"

#include <QString>

namespace plenvo::codecs {

struct AacDecodeOptions : M4DecodeControls {
    bool mp4 = false;          // m_bIsMp4: the MP4 branch, else the raw loop
    // The batch decoder shows no message for a raw source it cannot open.
    bool sourceMessages = true;
    // The MP4 branch skips the encoder delay and padding that the track's edit
    // list names, so that a decode and re-encode does not lengthen the sound.
    bool applyEditList = true;
};

struct AacDecodeResult {
    CodecOutcome outcome = CodecOutcome::Failed;
    UserMessage message;
    // message is one of the AAC decoder boxes the user may silence for the run
    // (the "do not show again" family).
    bool decoderBox = false;
    // Frames that could not be decoded were left out (the raw loop resynced, or
    // a damaged MP4 sample was passed over).
    bool framesLost = false;
    int formatTag = 1;
    int channels = 0;
    quint32 sampleRate = 0;
    int bitsPerSample = 0;
    quint64 dataBytes = 0;
};

// The first track whose decoder configuration libfaad2 accepts; -1 when none.
// channels (when given) gets the channels the track's configuration declares.
int FindFirstAacTrack(const mp4::Mp4Movie& movie, int* channels = nullptr);

// The decode loop: source into the open WAV handle out (written from offset 0).
AacDecodeResult DecodeAacStream(const QString& sourcePath, FileHandle out, const QString& outPath,
                                JobHost* host, const AacDecodeOptions& options);

// The open file's workers: raw (AacFileDecodeThreadProc) and MP4
// (AacMp4DecodeThreadProc). The working WAV is created anew. The raw worker's
// result carries the decoded channels; durationMs is the duration to store when
// the open knew none (0 otherwise). Exit codes: 0 done, 1 failed; any lost
// frame is reported through framesLost with the decoder box.
struct AacOpenDecodeResult : AacDecodeResult {
    int exitCode = 1;
    int durationMs = 0;
};
AacOpenDecodeResult AacFileDecodeThreadProc(const QString& sourcePath, const QString& workingPath,
                                            int knownDurationMs);
AacOpenDecodeResult AacMp4DecodeThreadProc(const QString& sourcePath, const QString& workingPath);

// The converter's decoder: creates outWav; 0 done, 1 failed, 2 stopped. A lost
// frame fails the conversion. No partial output is left at outWav.
struct AacConvertResult : AacDecodeResult {
    int code = 1;
};
AacConvertResult DecodeAacMp4ToWavForConverter(const QString& sourcePath, bool isMp4,
                                               const QString& outWav, JobHost* host,
                                               bool wavFormatChosen, bool halveProgress);
// The batch decoder: writes the open handle out (0 done, the handle left open
// behind the header; 1 failed, 2 stopped: the handle closed).
AacConvertResult DecodeAacMp4ToWav(FileHandle& out, const QString& outPath,
                                   const QString& sourcePath, bool isMp4, JobHost* host,
                                   double stepsPerFile, double stepCarry);

// Undo/Redo: decodes the kept version at aacPath into workingWav, which is
// replaced only by a complete decode (a failure leaves it as it was). A stop is
// swallowed. 1 the working WAV was rewritten, 0 failed.
struct AacRestoreResult : AacDecodeResult {
    int code = 0;
};
AacRestoreResult RestoreAacWorkingWav(const QString& aacPath, const QString& workingWav,
                                      bool isMp4, JobHost* host);

} // namespace plenvo::codecs
