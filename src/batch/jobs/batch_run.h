#pragma once
// One batch job over the ticked rows of the batch list, in the frame every batch
// step shares: the guard against a second start, the list pass, the file count,
// per file the file shown, the row's work, the row report, the pump point (stop
// and pause) and the remaining-time estimate; at the end the closing fill of the
// bar, or the stop sequence. The per-file work is a BatchRowJob; everything goes
// to the progress window through the JobHost.
#include "base/job_host.h"
#include "base/user_message.h"
#include "batch/batch_list_model.h"
#include "batch/batch_probe.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

namespace plenvo {

// The main window's record of the running job, read by the progress window.
struct BatchRunState {
    int filesDone = 0;         // m_nFilesDone
    double etaSeconds = 0.0;   // m_dEtaSeconds
    bool timingFile = false;   // m_bTimingFile
    bool timingDeferred = false;
    qint64 timingStartMs = 0;  // when the timed file's clock last started
    qint64 timingAccumulatedMs = 0;

    // A file is being timed.
    bool IsTiming() const { return timingFile && !timingDeferred; }
    // Pause pressed (AddElapsedTime): the timed file's clock stops.
    void AddElapsedTime(qint64 nowMs);
    // Continue pressed (StartElapsedTime): the timed file's clock runs again.
    void StartElapsedTime(qint64 nowMs);
    // Working time of the timed file until now, in seconds.
    double ElapsedSeconds(qint64 nowMs) const;
};

// One file of a job, handed to the row's work.
struct BatchRowRun {
    int row = -1;          // list row
    QString path;          // full path
    double sizeMb = 0;     // listed size in MB
    int index = 0;         // 0 for the first file processed
    int fileCount = 0;     // files of the job
};

enum class BatchRowOutcome {
    Done,     // processed: counted, reported, timed
    Skipped,  // passed over, the file as it was; no report (the work may untick it)
    // Given up, the file as it was: the frame names the file to the user once
    // (TakeGiveUpMessage, or its own sentence when the work named it nowhere),
    // unticks the row and marks its Errors column.
    GivenUp,
    // Given up where the job passes the file over without a word: no message,
    // the row unticked and its Errors column marked.
    PassedOver,
    Stop,     // the job ends with its stop sequence (a stop, a fatal error already shown)
};

// The work of one kind of job. The frame calls, in this order: AcceptRow for every
// ticked row, NothingToDo when none is left, Begin, RunRow per file, End.
class BatchRowJob {
public:
    virtual ~BatchRowJob() = default;
    // List pass: whether a ticked row takes part; a filter may untick it.
    virtual bool AcceptRow(BatchListModel& list, int row) { (void)list; (void)row; return true; }
    // The message when no row takes part (none: nothing is shown).
    virtual UserMessage NothingToDo() const { return {}; }
    // Why a ticked row that does not take part (AcceptRow, StillTakesPart, or a
    // RunRow that gave Skipped) is passed over, naming its file; none: quietly.
    virtual UserMessage PassedOverMessage(const BatchListModel& list, int row) const
    {
        (void)list;
        (void)row;
        return {};
    }
    // After the count, before the first file: plan the shares, open what the job
    // reads. False: the job ends with its stop sequence.
    virtual bool Begin(int fileCount, JobHost* host) { (void)fileCount; (void)host; return true; }
    // One file. The work steps the bar (Step(host, ProgressTarget::Batch)) and may
    // check for stop and pause itself.
    virtual BatchRowOutcome RunRow(const BatchRowRun& run, JobHost* host) = 0;
    // What a processed file (RunRow gave Done) leaves in its list row; none: the
    // row is left as it is.
    virtual std::optional<BatchRowReport> RowReport(int row) const { (void)row; return std::nullopt; }
    // Rows given as Done whose result was lost afterwards (an output whose flush
    // or rename failed in the background): the frame counts them out and gives
    // them back what they showed. Asked after each file and, with wait, once
    // more before End, when everything still being finished must be settled.
    virtual std::vector<int> TakeLostRows(bool wait) { (void)wait; return {}; }
    // Why the file just run (GivenUp) was given up; none, or a message that does
    // not name the file or does not fit the job, gets the frame's own sentence.
    virtual UserMessage TakeGiveUpMessage() { return {}; }
    // After the last file or a stop: close and remove what the job made.
    virtual void End(bool stopped) { (void)stopped; }
    // The file just run (Done) was not worked on, its results were at hand: it
    // times no remaining-time sample, and the next file is timed instead.
    virtual bool LastRowUntimed() const { return false; }
    // A row whose file changed since it was listed was probed again and shows
    // the file as it is now: whether it still takes part (false: the frame
    // unticks it and passes it over).
    virtual bool StillTakesPart(const BatchListModel& list, int row) const
    {
        (void)list;
        (void)row;
        return true;
    }
    // The file of a row is gone since it was listed: the frame names it and
    // gives the row up; the job may do more with the row.
    virtual void FileGone(int row) { (void)row; }
};

// How a job of an operation frames its files.
struct BatchJobFrame {
    int operation = 0;                 // BatchOperation
    // WM_BATCH_STEP (1) just before the file count (the normalizations).
    bool stepBeforeCount = false;
    // WM_BATCH_SAVE_PERCENT before the closing fill (MP3 normalization, converting).
    bool savePercentBeforeFill = false;
    // "notify.wav" at the end and before the cancelled text of a stop.
    bool sound = true;

    static BatchJobFrame For(int operation);
};

// What a job reads and writes besides its host, all explicit.
struct BatchJobInputs {
    BatchListModel* list = nullptr;
    int* busyFlag = nullptr;           // m_bNormalizing, m_bTesting or m_bConverting
    BatchRunState* state = nullptr;
    std::function<qint64()> clockMs;   // wall clock in ms (the estimate's clock)
    // The file about to be processed (what WM_BATCH_SHOW_FILE shows).
    std::function<void(const BatchRowRun&)> showFile;
    // A processed row, to the batch window (WM_APP+16).
    std::function<void(int row)> rowDone;
    // What a file probed again during the run is read and estimated with: the
    // output chosen now and its settings, as listing it now would.
    ProbeSettings probe;
};

enum class BatchJobEnd {
    Refused,     // a job of the operation runs already: a stop was requested instead
    NothingToDo, // no row took part: the progress window was closed
    Finished,    // every file went through
    Stopped,     // the stop sequence ran
};

// The frame's sentence for a file a job gave up ("Sorry, but the file ... cannot
// be tested: it cannot be read, or it is not a valid FLAC file.").
UserMessage GiveUpSentence(int operation, int batchType, const QString& path);
// An encoder's failure on a file already read, as a job gives it: its own words
// where they name the file or the place that failed, else the file named with
// "the encoder failed" and those words. None stays none.
UserMessage NamingEncoderFailure(int operation, const QString& path, const UserMessage& message);
// The frame's sentence for a listed file that no longer exists ("Sorry, but the
// file ... cannot be converted: it no longer exists."), or whose name now holds
// a folder ("...: it is now a folder.").
UserMessage GoneFileSentence(int operation, const QString& path, bool folderInPlace);
// Whether a message names the file (its full path or its name before the
// extension, as an output beside it or elsewhere is named).
bool MessageNamesFile(const UserMessage& message, const QString& path);
// Whether a message fits a job of the operation: a test never speaks of
// normalization, no batch job offers the single-file open's "choose a file".
bool MessageFitsBatchJob(const UserMessage& message, int operation);

BatchJobEnd RunBatchJob(const BatchJobFrame& frame, BatchRowJob& job,
                        const BatchJobInputs& in, JobHost* host);

// --- the arithmetic of a run ---------------------------------------------------

// Whole bar steps of one file for a share s (percent per file), with its
// accumulator a (starts at s) and carry c (starts at 0).
int SpreadSteps(double share, double& accumulator, double& carry);

// The MB of a listed size text ("1.5 MB", "512 kB", "524288 bytes", "2 GB");
// 0 for any other unit.
double ListedSizeMb(const QString& text);

// The remaining seconds after a timed file; none when its size or time is 0.
std::optional<double> EstimateRemainingSeconds(double timedMb, double elapsedSeconds,
                                               double remainingMb);

// Which files are timed: the first, then after ten untimed files the next.
class BatchEtaSchedule {
public:
    explicit BatchEtaSchedule(double totalMb) : m_totalMb(totalMb) {}
    // A file begins: starts its clock when it is the timed file.
    void FileBegins(BatchRunState& state, qint64 nowMs);
    // A file is done (after its pump point). True when a new estimate stands in
    // state.etaSeconds (WM_BATCH_START_ETA is due). An untimed file (its results
    // were at hand) gives no estimate; the sample waits for the next file.
    bool FileDone(BatchRunState& state, double fileMb, qint64 nowMs, bool untimed = false);

private:
    double m_totalMb;
    double m_timedMbDone = 0;
    int m_untimed = 0;
};

} // namespace plenvo
