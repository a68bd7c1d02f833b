#pragma once
// The one seam between a long operation of the core (a pass, a decode, an encode,
// a tag rewrite, a batch step) and whoever runs it: the main dialog, a batch
// window, a test. The core takes every other input explicitly, shows nothing
// itself and learns about stop, pause and exit only through this interface.
//
// Check points. A loop calls Check(host, policy) once per unit of work (well
// under a millisecond of work, so a stop or pause acts as soon as the throttled
// pump would see it). The policy says what the operation does with what the
// pump reports; these are the only differences between operations:
//   - pause: honoured (the loop waits while paused) or not;
//   - stop: acted on (Check returns false and the loop abandons) or swallowed
//     (the pump ran, the loop goes on; the operation finishes its file).
// A stop seen by Pump() is consumed; an operation that must act on it later
// remembers it itself.
//
// Progress. An operation steps exactly one target, chosen by its caller
// (ProgressTarget): the main window's status bar, the converting dialog or the
// batch progress window. Step(host, target) sends one step to it.
//
// Messages. Core code returns a UserMessage with its result; where a message must
// be shown in the middle of an operation (a question, a warning the operation
// goes on after), it calls ShowMessage, which answers with the button pressed.
#include "base/user_message.h"

namespace plenvo {

// Which main-window counter a status-bar step also raises.
enum class StepCounter {
    None,
    ProgressStepCount, // m_nProgressStepCount (level-and-gain pass)
    ConvertStepsSent,  // m_nConvertStepsSent (16-bit copy during a normalization)
};

enum class ProgressTarget {
    None,
    Status,    // the main window's status-bar bar, taskbar and title
    Converter, // the converting dialog
    Batch,     // the batch progress window
    // The batch progress window, one WM_BATCH_STEP alone: no saved percent, not
    // counted in m_nPendingSteps (the MP3 decoder's steps).
    BatchUncounted,
};

struct CheckPolicy {
    bool honourPause = true;
    bool swallowStop = false;
};

// How a converter or batch step is sent, chosen per operation like CheckPolicy.
struct StepPolicy {
    // Converter: the dialog stores its percent first (ConverterSavePosition).
    bool savePosition = false;
    // Converter and batch: the step raises the dialog's count (m_nConvertPercent,
    // m_nPendingSteps). The FLAC, Ogg Vorbis and APE loops leave the converter's
    // count alone, the APE loops the batch count too.
    bool counted = true;
};

class JobHost {
public:
    virtual ~JobHost() = default;

    // --- stop, pause, exit ---------------------------------------------------
    // Pumps pending events (PumpMessagesAndCheckCancel). False when the pump
    // reported a stop (and consumed it) or an exit is pending.
    virtual bool Pump() { return true; }
    // When a pause was requested: clear the request, mark "waiting", wait for
    // events until Pause/Continue/Cancel sets it again, clear both flags.
    virtual void PausePoint() {}

    // --- status-bar progress (single-file operations) ------------------------
    // The bar's position, truncated to an integer.
    virtual int ProgressPosition() { return 0; }
    // StepIt, taskbar value, percent in the title, repaint; then the counter + 1.
    virtual void ProgressStep(StepCounter counter = StepCounter::None) { (void)counter; }

    // --- converting dialog ---------------------------------------------------
    // m_nConvertPercent as it is now.
    virtual int ConvertPercent() { return 0; }
    // WM_CONV_SAVE_POS (the dialog stores its percent).
    virtual void ConverterSavePosition() {}
    // While m_nConvertPercent is below 99: WM_CONV_STEP and m_nConvertPercent + 1.
    // Operations whose step first has the dialog store its percent call
    // ConverterSavePosition() before it.
    virtual void ConverterStep() {}
    // While m_nConvertPercent is below 99: WM_CONV_STEP, m_nConvertPercent as it
    // is (StepPolicy::counted false).
    virtual void ConverterStepLeavingCount() {}

    // --- batch progress window -----------------------------------------------
    // m_nPendingSteps as it is now.
    virtual int PendingSteps() { return 0; }
    // WM_BATCH_SAVE_PERCENT, then, while m_nPendingSteps < 99, WM_BATCH_STEP
    // (wParam 1) and m_nPendingSteps + 1.
    virtual void BatchStep() {}
    // WM_BATCH_SAVE_PERCENT, then, while m_nPendingSteps < 99, WM_BATCH_STEP
    // (wParam 1), m_nPendingSteps as it is (StepPolicy::counted false).
    virtual void BatchStepLeavingCount() {}
    // After the stop notice of a batch normalization: WM_BATCH_SAVE_PERCENT, then
    // WM_BATCH_UPDATE_PERCENT while m_nPendingSteps < 99.
    virtual void BatchStepAfterNotice() {}
    // Only when m_nPendingSteps >= 2: WM_BATCH_UPDATE_PERCENT and
    // m_nPendingSteps - 1 (the count-down after a stop in a batch pass 2).
    virtual void BatchStepAfterStop() {}
    // A stop or exit seen during a batch pass 2 of the WAV engine: the first one
    // sends WM_BATCH_STATE_ERROR, sets m_bBatchCancelSeen, halves m_nPendingSteps
    // and sets the stop flag of the file type; a m_nPendingSteps of 0 becomes 1.
    virtual void BatchStopSeen() {}
    // The stop notice of a batch normalization of a decoded format:
    // WM_BATCH_SAVE_PERCENT, WM_BATCH_CANCEL, WM_BATCH_STATE_ERROR; a
    // m_nPendingSteps of 0 becomes 1.
    virtual void BatchStopNotice() {}
    // WM_BATCH_STEP (wParam 1) alone; see ProgressTarget::BatchUncounted.
    virtual void BatchStepUncounted() {}
    // m_bApeCancelPending: read and cleared.
    virtual bool TakeApeCancelPending() { return false; }

    // --- libraries with their own pause and stop switches (the MP3 library) ---
    // A check point of such a library (its WM_APP+6 notification), on the thread
    // that called the library: pump, and answer through the library's switches: a
    // stop or exit ends its run (it returns "stopped"), a pause request toggles its
    // pause (while paused it calls again about every 20 ms). The dialog:
    // OnMp3DllNotify.
    virtual void LibraryCheckPoint() {}

    // --- the open document ---------------------------------------------------
    // RestoreWorkingCopy of the dialog: close the working copy and copy the
    // ".old" backup over it (showing string 529 itself when that fails).
    virtual bool RestoreWorkingCopy() { return false; }

    // --- waiting ---------------------------------------------------------------------
    // Handles events for up to ms milliseconds, returning early when there are
    // none left to wait for (a poll of another thread's flag between checks).
    // Never a plain sleep of the UI thread: windows stay live meanwhile.
    virtual void WaitForEvents(int ms) { (void)ms; }

    // --- messages --------------------------------------------------------------
    // Shows a message on the UI thread and returns the button pressed (IDOK when
    // nothing was shown).
    virtual int ShowMessage(const UserMessage& message) { (void)message; return kIdOk; }
};

// One check point under a policy: pump, then (unless a stop was seen and is
// acted on) the pause point. False: abandon.
inline bool Check(JobHost* host, CheckPolicy policy = {})
{
    if (!host)
        return true;
    const bool goOn = host->Pump();
    if (!goOn && !policy.swallowStop)
        return false;
    if (policy.honourPause)
        host->PausePoint();
    return true;
}

// One progress step to the chosen target.
inline void Step(JobHost* host, ProgressTarget target,
                 StepCounter counter = StepCounter::None)
{
    if (!host)
        return;
    switch (target) {
    case ProgressTarget::None: break;
    case ProgressTarget::Status: host->ProgressStep(counter); break;
    case ProgressTarget::Converter: host->ConverterStep(); break;
    case ProgressTarget::Batch: host->BatchStep(); break;
    case ProgressTarget::BatchUncounted: host->BatchStepUncounted(); break;
    }
}

// One converter or batch step sent under a policy (Status and None as above).
inline void Step(JobHost* host, ProgressTarget target, StepPolicy policy)
{
    if (!host)
        return;
    switch (target) {
    case ProgressTarget::None: break;
    case ProgressTarget::Status: host->ProgressStep(); break;
    case ProgressTarget::Converter:
        if (policy.savePosition)
            host->ConverterSavePosition();
        if (policy.counted)
            host->ConverterStep();
        else
            host->ConverterStepLeavingCount();
        break;
    case ProgressTarget::Batch:
        if (policy.counted)
            host->BatchStep();
        else
            host->BatchStepLeavingCount();
        break;
    case ProgressTarget::BatchUncounted: host->BatchStepUncounted(); break;
    }
}

} // namespace plenvo
