#pragma once
// The 16-bit PCM copy of a 24- or 32-bit WAV (ConvertWavTo16Bit), which encoders
// and conversions that need 16-bit samples read in place of the file.
#include "base/job_host.h"
#include "base/user_message.h"
#include "engine/pcm_format.h"
#include "platform/system/file_io.h"

#include <QString>

namespace plenvo::engine {

struct Wav16CopyInput {
    FileHandle source = kInvalidFile; // the WAV open in g_hWorkingFile
    QString sourcePath;               // its name in messages (g_pszWorkingPath)
    PcmFormat format;                 // m_nChannels, m_nBitsPerSample (24 or 32), m_wFormatTag
    quint32 sampleRate = 0;           // m_nDecodedSampleRate
    // m_str16BitCopyPath as wanted ("<folder>/32_24.wav"). It is created
    // exclusively; when the name is taken a free variant is used (see result).
    QString wantedPath;
    // Status: a normalization runs (m_bNormalizeBusy), the steps also raise
    // m_nConvertStepsSent; Batch: from m_dStepsPerFile and m_dStepCarry.
    ProgressTarget progress = ProgressTarget::None;
    int convertStepsSent = 0;         // m_nConvertStepsSent
    double stepsPerFile = 0;          // m_dStepsPerFile
    double* stepCarry = nullptr;      // m_dStepCarry (updated)
    qint64 granularity = 0;
};

enum class CopyOutcome { Done, Stopped, ViewFailed, Failed };

struct Wav16CopyResult {
    // ConvertWavTo16Bit's result: 0 the copy is complete and closed, 1 stopped or
    // a data window could not be mapped, 2 any other failure. After 1 the caller
    // runs FlushBatchProgress when a job runs.
    int code = 2;
    CopyOutcome outcome = CopyOutcome::Failed;
    // Names the source, or the wanted path for a failure of the copy itself.
    UserMessage message;
    QString outputPath;          // the copy's path (empty when none was created)
    qint64 sourceDataOffset = 0; // m_nSourceDataOffset
    qint64 sourceDataSize = 0;   // m_nSourceDataSize
    quint64 samplesWritten = 0;
};

// Checks before every block (default policy); a stopped or failed call removes
// its partial copy.
Wav16CopyResult ConvertWavTo16Bit(const Wav16CopyInput& input, JobHost* host);

// The 16-bit value of one sample (exposed for tests).
int16_t SampleTo16(double y);
int16_t S24To16(int32_t x);
int16_t S32To16(int32_t x);
int16_t F32To16(float x);

} // namespace plenvo::engine
