#pragma once
// The level-and-gain pass (NormalizePcmData): pass 1 finds each channel's most
// negative and most positive sample, the targets follow from the level settings,
// pass 2 rescales the samples in place, half-wave by half-wave, so that each
// channel's peak lands on its target. The file is mapped whole or in PcmMapWindow
// windows (the samples themselves are read and written with positional I/O); a
// half-wave that crosses a window's end is rescaled whole, so the result does not
// depend on the windows.
#include "base/job_host.h"
#include "base/user_message.h"
#include "engine/pcm_format.h"
#include "engine/targets.h"
#include "platform/system/file_io.h"

namespace plenvo::engine {

class PcmBufferPool;

// Batch progress members the pass reads and updates (the batch step sets the
// shares and parities and zeroes the carries before the first file).
struct BatchPassProgress {
    double pass1StepShare = 0;    // m_dPass1StepShare
    double pass2StepShare = 0;    // m_dPass2StepShare
    bool pass1ShareOdd = false;   // m_bPass1ShareOdd
    bool pass2ShareOdd = false;   // m_bPass2ShareOdd
    double pass1StepFraction = 0; // m_dPass1StepFraction
    double pass2StepFraction = 0; // m_dPass2StepFraction
    int pass1StepCarry = 0;       // m_nPass1StepCarry
    int pass2StepCarry = 0;       // m_nPass2StepCarry
    bool pass1StepsOdd = false;   // m_bPass1StepsOdd
    bool pass2StepsOdd = false;   // m_bPass2StepsOdd
};

struct NormalizeInput {
    // The working copy (single file) or the batch step's PCM file, open read-write.
    FileHandle file = kInvalidFile;
    // The file the samples are read from when the results go to another one:
    // same length and layout as file, whose data bytes are then only written
    // (file's other bytes are the caller's). kInvalidFile: file in place.
    FileHandle source = kInvalidFile;
    // The run's buffers, kept from file to file (null: the pass makes its own).
    PcmBufferPool* buffers = nullptr;
    QString path;          // named by the messages (m_strOpenPath / the batch file)
    qint64 dataOffset = 0; // m_nDataOffset
    qint64 dataSize = 0;   // m_nDataSize
    PcmFormat format;      // m_nChannels, m_nBitsPerSample, m_wFormatTag (resolved)
    // Targets; levels.batchNormalizing also selects batch progress and the batch
    // stop rule.
    LevelSettings levels;
    int fileType = 0;      // m_nFileType (chooses the RestoreIdleUi argument)
    BatchPassProgress* batchProgress = nullptr; // batch runs only
    qint64 granularity = 0; // 0 = AllocationGranularity()
};

enum class PassOutcome {
    Done,            // every sample rescaled
    NothingToDo,     // no data (size 0), or targets that change no sample: nothing changed
    Unsupported,     // no variant for the layout: nothing changed
    BadInput,        // data beyond the end of the file: nothing changed
    MappingFailed,   // the mapping object could not be made
    ViewFailed,      // a view could not be mapped
    Stopped,         // stop or exit at a check point
    Exception,       // an exception ended the passes
};

struct NormalizeResult {
    // NormalizePcmData's result: 1 done (also a batch pass 2 that saw a stop and
    // finished the file), 0 failed or stopped, 2 an exception ended the passes.
    int code = 0;
    PassOutcome outcome = PassOutcome::Done;
    int pass = 0;              // 1 or 2: where it ended (0 before pass 1)
    UserMessage message;
    // The caller runs RestoreIdleUi with restoreIdleArgument after showing the
    // message (stops, mapping and view failures, refusals). Not after Done or an
    // exception.
    bool endOperation = false;
    int restoreIdleArgument = 0;
    // m_bMappedReadOnly = !lastMappingReadWrite.
    bool lastMappingReadWrite = false;
    // Single file: pass 2 stopped or failed, RestoreWorkingCopy was called.
    bool restoreAttempted = false;
    bool restored = false;
    // Batch pass 2: a stop or exit was seen; the file was still completed.
    bool batchStopSeen = false;
    // The targets leave every sample as it is (each channel's target within half
    // a step of its peaks, or the channel silent): a pass in place does not run
    // its second pass at all.
    bool unchanged = false;
    // The file's length before the pass: the length TruncateToData keeps.
    qint64 fileSizeBefore = 0;
    // Pass 1 results and the targets (for tests and logs).
    int32_t minValue[2] = {0, 0};
    int32_t maxValue[2] = {0, 0};
    float minFloat[2] = {0, 0};
    float maxFloat[2] = {0, 0};
    double target[2] = {0, 0};
};

// Check points (Check with the default policy: pause honoured, stop acted on):
// pass 1 before every block and after every window; pass 2 before every block and
// after every window but the last. A stop or exit in pass 1 abandons (file
// untouched); in a single-file pass 2 it abandons and restores the working copy
// (RestoreWorkingCopy); a batch pass 2 reports it (BatchStopSeen) and rescales the
// file to the end. The 32-bit amplitude search pumps without the pause point; a
// stop it sees is acted on at the first check point of pass 2. Progress goes to
// the status bar, or to the batch window when levels.batchNormalizing.
NormalizeResult NormalizePcmData(const NormalizeInput& input, JobHost* host);

} // namespace plenvo::engine
