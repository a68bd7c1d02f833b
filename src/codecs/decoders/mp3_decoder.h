#pragma once
// MP3 to 16-bit PCM WAV through the MP3 library's decoder (DecodeMp3ToWav): the
// library creates the WAV with its header, the loop appends the interleaved
// samples chunk by chunk, then the sizes, the byte rate and the format record
// are completed. The final conversion to the WAV output format and the end of
// the converter's progress stay with the dialog.
#include "base/job_host.h"
#include "base/user_message.h"
#include "platform/mp3lib/mp3lib.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace plenvo::codecs {

struct Mp3DecodeRequest {
    QString sourcePath;  // m_strFileName
    QString wavPath;     // m_strOutWav
    bool isMp3 = true;   // m_bMp3File; clear: only the completion, on sourcePath
    bool batch = false;  // m_bJobRunning
    // Batch progress share (m_dStepsPerFile) and carry (m_dStepCarry, updated).
    double stepsPerFile = 0.0;
    double stepCarry = 0.0;
    // Converter: a WAV output format is chosen (its conversion reports the rest).
    bool wavFormatChosen = false;
};

enum class Mp3DecodeOutcome {
    Done,    // the WAV is complete
    Stopped, // Stop or Exit: the WAV was removed
    Failed,  // a failure: the message says which; the WAV was removed where it says
};

struct Mp3DecodeResult {
    Mp3DecodeOutcome outcome = Mp3DecodeOutcome::Failed;
    unsigned short driveType = 0; // m_nSourceDriveType
    // The finished WAV's fmt body (m_pWaveFormat) and its fields.
    QByteArray fmtBody;
    quint32 sampleRate = 0;       // m_nDecodedSampleRate
    int channels = 0;             // m_nDecodedChannels
    int bitsPerSample = 0;        // m_nBitsPerSample
    quint64 samplesPerChannel = 0;
    quint64 dataBytes = 0;
    double stepCarry = 0.0;       // m_dStepCarry afterwards
    bool owedStep = false;        // one step to send after the completion
    UserMessage message;
};

// Progress plan of one decode (T steps over F = frame count - 2 chunks).
struct Mp3ProgressPlan {
    bool enabled = false;
    int stepsPerChunk = 0;   // q < 1: steps after every chunk
    quint64 chunksPerStep = 0; // q >= 1 (or k = 0): one step every this many chunks
    bool owed = false;
};
Mp3ProgressPlan PlanMp3Progress(std::uint32_t frameCount, bool batch, int channels,
                                bool wavFormatChosen, double stepsPerFile, double& stepCarry);

// The host is checked before every chunk (default policy) and gets the library's
// own check points (LibraryCheckPoint); steps go to the converting dialog, or
// uncounted to the batch window (ProgressTarget::BatchUncounted) when batch.
Mp3DecodeResult DecodeMp3FileToWav(const Mp3DecodeRequest& request, JobHost* host);

} // namespace plenvo::codecs
