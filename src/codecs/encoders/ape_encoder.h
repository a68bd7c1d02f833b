#pragma once
// Encoding a PCM WAV file into a Monkey's Audio (APE) file, for the converter, the
// batch steps and the save of an open APE document. Nothing here shows anything:
// results carry a UserMessage.
#include "base/job_host.h"
#include "platform/ape/ape_library.h"

#include <QByteArray>
#include <QString>

namespace plenvo::codecs {

// The PCM input record for the library: tag 1, block align (bits / 8) x channels,
// bytes per second block align x rate, no extra bytes. Returns 0.
int InitApeWaveFormat(WAVEFORMATEX* format, quint32 sampleRate, int bitsPerSample, int channels);

inline constexpr qint64 kApeEncodeWindowBytes = 104857600; // 100 MiB views

struct ApeEncodeInput {
    QString inputPath;  // the PCM WAV to encode
    QString outputPath; // the APE file; replaced only when the encode completes
    // The file that "cannot be opened" and size messages name (the save names the
    // document rather than its working copy). Empty: inputPath.
    QString reportedPath;
    int compressionLevel = 3000; // 1000..5000

    // The converter and batch encoder refuses an input shorter than its RIFF size
    // field; the save accepts it.
    bool refuseShortFile = true;

    ProgressTarget progress = ProgressTarget::None; // None, Converter or Batch
    int convertStepsSent = 0;     // m_nConvertStepsSent
    double stepsPerFile = 0;      // m_dStepsPerFile (batch)
    double* stepCarry = nullptr;  // m_dStepCarry (batch, updated)
    // Batch normalization: a stop never abandons the encode; the first one gives
    // the stop notice and the rest of the file goes to the pending steps.
    bool batchNormalization = false;

    // Written around the stream: the file's tags (an ID3v2 tag in front; an
    // APEv2 tag and an ID3v1 record behind).
    QByteArray id3Front;
    QByteArray id3Back;

    // Tests: smaller windows and granularity.
    qint64 windowBytes = kApeEncodeWindowBytes;
    qint64 granularity = 0; // 0 = the platform's
};

enum class ApeEncodeOutcome {
    Done,
    DoneAfterStopNotice, // batch normalization: completed, but a stop was noticed
    Failed,              // message set (or none for a WAV without a fmt chunk)
    Stopped,             // abandoned at the user's stop or exit; no output written
};

struct ApeEncodeResult {
    ApeEncodeOutcome outcome = ApeEncodeOutcome::Failed;
    UserMessage message;
    // The input's format as its fmt chunk gives it (set once the chunk was read).
    int formatTag = 0;
    int channels = 0;
    int bitsPerSample = 0;
    quint32 sampleRate = 0;
    QByteArray fmtBody;
    quint64 bytesFed = 0; // PCM bytes passed to the library
    int windows = 0;

    bool ok() const
    {
        return outcome == ApeEncodeOutcome::Done || outcome == ApeEncodeOutcome::DoneAfterStopNotice;
    }
    // A library failure (570, 569, 527, or a write it could not make): shown in every mode.
    bool isLibraryFailure() const;
};

// Encodes input.inputPath (8, 16 or 24 bits, 1 or 2 channels of PCM) into
// input.outputPath. The output appears only when the whole encode succeeded; an
// existing file at that path stays untouched otherwise.
ApeEncodeResult EncodeWavFileToApe(const ApeEncodeInput& input, JobHost* host);

} // namespace plenvo::codecs
