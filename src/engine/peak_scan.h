#pragma once
// The peak scanner (ScanPcmPeaks): walks every frame of a PCM data chunk through
// read-only views, keeps each channel's most negative and most positive sample
// and derives the channel's peak level in percent or dB.
#include "base/job_host.h"
#include "base/user_message.h"
#include "engine/pcm_format.h"
#include "platform/system/file_io.h"

namespace plenvo::engine {

struct PeakScanInput {
    FileHandle file = kInvalidFile; // g_hTestPcmFile, g_hTempPcmFile or g_hWorkingFile
    QString path;                   // named by the messages
    qint64 dataOffset = 0;          // m_nDataOffset
    qint64 dataSize = 0;            // m_nDataSize (bounded by the file here)
    PcmFormat format;               // m_nChannels, m_nBitsPerSample, m_wFormatTag (resolved)
    bool showDb = false;            // m_bShowDb
    // Batch test (m_bBatchTesting): progress to the batch window from the file's
    // budget m_dBatchFileSteps and the carried m_dBatchStepFraction (updated).
    bool batchTest = false;
    double batchFileSteps = 0;
    double* batchStepFraction = nullptr;
    qint64 granularity = 0; // 0 = AllocationGranularity()
};

enum class ScanOutcome { Done, Unsupported, NoSoundData, MappingFailed, ViewFailed, Stopped, Exception };

struct PeakScanResult {
    // ScanPcmPeaks' result: 0 done, 1 cancelled or failed, 2 an exception.
    int code = 1;
    ScanOutcome outcome = ScanOutcome::Done;
    // Shown before the end-of-operation reset.
    UserMessage message;
    // The caller runs EndOperation (results 1 other than exceptions).
    bool endOperation = false;

    // Extremes (m_nPeakMinL/R ..., m_byPeakMinL/R ..., m_fPeakMinL/R ...): index 0
    // left or mono, 1 right. For float data peakMin/peakMax hold the converted
    // float extremes.
    int32_t peakMin[2] = {0, 0};
    int32_t peakMax[2] = {0, 0};
    uint8_t byteMin[2] = {128, 128};
    uint8_t byteMax[2] = {128, 128};
    float floatMin[2] = {0, 0};
    float floatMax[2] = {0, 0};

    // Derived levels (m_fLevelL/R, m_fPeakNoClipL/R); the right channel only for
    // stereo, the no-clip peak only in dB mode.
    bool levelsDerived = false;
    int channels = 0;
    float level[2] = {0, 0};
    bool peakNoClipSet = false;
    float peakNoClip[2] = {0, 0};
};

// Checks before every block and after every window; a stop abandons (the caller
// runs EndOperation). Progress to the status bar, or the batch window in a batch
// test.
PeakScanResult ScanPcmPeaks(const PeakScanInput& input, JobHost* host);

// Level derivation of a channel's extremes (used by the scanner; exposed for the
// level test of other formats). bits 8: min/max are bytes.
struct ChannelLevel {
    float level = 0;
    float peakNoClip = 0;
};
ChannelLevel DeriveChannelLevel(int bits, int32_t minValue, int32_t maxValue, bool showDb);

} // namespace plenvo::engine
