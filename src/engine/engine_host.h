#pragma once
// What the WAV engine needs from whoever runs it (the main dialog, a batch step,
// a test): the message pump with its stop/pause/exit protocol, progress output and
// the restore of the working copy. The engine takes every other input explicitly.
//
// Check points. Every long loop of the engine calls Checkpoint() once per unit of
// work; a unit is a block of kFramesPerCheck frames (well below a millisecond of
// work, so a stop or pause acts as soon as the dialog's throttled pump would see
// it):
//   - level-and-gain pass (NormalizePcmData): pass 1 before every block and after
//     every window; pass 2 before every block and after every window but the
//     last. A stop or exit in pass 1 abandons (file untouched); in a single-file
//     pass 2 it abandons and restores the working copy (RestoreWorkingCopy); a
//     batch pass 2 reports it (BatchStopSeen) and rescales the file to the end.
//     The 32-bit amplitude search calls Pump() every 256 steps; a stop it reports
//     is acted on at the first check point of pass 2.
//   - peak scanner (ScanPcmPeaks): before every block and after every window; a
//     stop abandons (the caller runs EndOperation).
//   - 16-bit copy (ConvertWavTo16Bit): before every block; a stop abandons and
//     removes the partial copy (the caller runs FlushBatchProgress in a job).
//
// Contract of Checkpoint() (the dialog's PumpMessagesAndCheckCancel followed by
// the loop protocol's exit test and pause point):
//   1. pump pending events;
//   2. when the pump reports a stop (and consumes it) or an exit is pending,
//      return false at once: no pause wait follows a check that saw a stop;
//   3. otherwise, when a pause was requested, run the pause wait (clear the
//      request, mark "waiting", wait for events until Pause/Continue/Cancel sets
//      the request again, clear both flags) and return true.
// A stop pressed during the pause is seen by the next Checkpoint().
// When Checkpoint() returns false the engine abandons: it releases its views,
// mappings and its own half-written files, restores the working copy from its
// backup where the operation must (RestoreWorkingCopy), and returns its failure
// result. The end-of-operation reset (RestoreIdleUi, EndOperation,
// FlushBatchProgress) and any message stay with the caller, which learns from the
// result what happened.
//
// Pump() is the pump without the pause point, used where a loop must go on
// whatever the pump says (the amplitude search of the 32-bit pass). Its false
// (stop consumed or exit pending) is remembered by the engine and acted on at the
// next check point.
namespace plenvo::engine {

// Which main-window counter a progress step also raises.
enum class StepCounter {
    None,
    ProgressStepCount, // m_nProgressStepCount (level-and-gain pass)
    ConvertStepsSent,  // m_nConvertStepsSent (16-bit copy during a normalization)
};

class EngineHost {
public:
    virtual ~EngineHost() = default;

    // See above. Required.
    virtual bool Checkpoint() = 0;
    // Pump only; false = a stop was consumed or an exit is pending.
    virtual bool Pump() { return true; }

    // Main-window progress (status-bar bar, taskbar, title): the bar's position,
    // truncated to an integer, and one step of it (StepIt, taskbar value, percent
    // in the title, repaint; then the chosen counter + 1).
    virtual int ProgressPosition() { return 0; }
    virtual void ProgressStep(StepCounter counter) { (void)counter; }

    // Batch progress window. PendingSteps is m_nPendingSteps as it is now.
    // BatchStep: WM_BATCH_SAVE_PERCENT, then, while m_nPendingSteps < 99,
    // WM_BATCH_STEP (wParam 1) and m_nPendingSteps + 1.
    // BatchStepAfterStop: only when m_nPendingSteps >= 2, WM_BATCH_UPDATE_PERCENT
    // and m_nPendingSteps - 1.
    // BatchStopSeen: a stop or exit seen during a batch pass 2. The first one
    // (m_bBatchCancelSeen still 0) sends WM_BATCH_STATE_ERROR, sets
    // m_bBatchCancelSeen, halves m_nPendingSteps and sets the stop flag of
    // m_nFileType 3..6; a m_nPendingSteps of 0 becomes 1. Later ones change nothing.
    virtual int PendingSteps() { return 0; }
    virtual void BatchStep() {}
    virtual void BatchStepAfterStop() {}
    virtual void BatchStopSeen() {}

    // RestoreWorkingCopy of the dialog: close the working copy and copy the ".old"
    // backup over it (showing string 529 itself when that fails). Called by a
    // single-file pass 2 that stops or fails after its views and mapping are gone.
    virtual bool RestoreWorkingCopy() { return false; }
};

// Frames between two check points.
inline constexpr long long kFramesPerCheck = 4096;

} // namespace plenvo::engine
