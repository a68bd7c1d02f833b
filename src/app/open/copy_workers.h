#pragma once
// The copy of the working copy to its ".old" safety copy, made on a worker thread
// before a normalization changes the working copy; and the UI thread's wait for
// a running copy or decode worker.
#include "platform/events/worker.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class CPlenvov10Dlg;
struct WorkingFileSet;

class BackupCopyWorker {
public:
    QString workingPath; // g_pszWorkingPath when started
    QString backupPath;  // g_pszOldBackupPath when started
    QString userPath;    // m_strOpenPath: the file a failure names
    CPlenvov10Dlg* dialog = nullptr;
    WorkingFileSet* files = nullptr;
    // Set by the UI thread to make the copy give up between blocks.
    std::atomic<int> cancel{0};
    // -1 running or never ran; 0 copied; otherwise the error code of the copy.
    std::atomic<int64_t> exitCode{-1};
    plenvo::WorkerThread thread; // last: joined before the paths go away
    ~BackupCopyWorker() { thread.Join(); }
};

// The worker's body (on the worker thread). A failed copy removes the partial
// backup, raises g_bCopyFailed and g_bResetResultPanel, and queues to the dialog
// the release of g_pszOldBackupPath with its message; it never waits for the UI.
uint32_t CopyWorkingToBackupThreadProc(BackupCopyWorker* worker);

// What a copy worker does when its copy failed (on the worker thread, never
// waiting for the UI): raises the set's g_bCopyFailed and g_bResetResultPanel,
// then queues to the dialog `releaseBuffer` (the destination's path buffer goes
// on the UI thread, which reads it freely) and the message string 390 + `named`
// + ". " + the system's text for `code`.
void ReportFailedCopy(CPlenvov10Dlg* dialog, WorkingFileSet* files, const QString& named,
                      uint32_t code, std::function<void(CPlenvov10Dlg&)> releaseBuffer);

// How a wait for the running worker (g_bWorkerBusy) ended.
enum class WorkerWaitEnd { Done, Stopped, TimedOut, CopyFailed };

// What carries over between the waits of one command: the poll interval, the
// time waited (at most 800 s in all) and the status-bar steps (30 at most).
struct WorkerWaitClock {
    int delayMs = 500;
    qint64 waitedMs = 0;
    int progressSteps = 0;
};

// Waits for the worker, pumping; a stop or exit ends the wait (Stopped). With
// pausePoint the wait also honours a pause request. Each round blocks for events,
// so a worker's end wakes it at once; shrinkDelay shortens the interval by 3 ms a
// round down to 50 ms. The caller reacts to the end.
WorkerWaitEnd WaitForWorkerEnd(CPlenvov10Dlg& d, WorkerWaitClock& clock, bool shrinkDelay, bool pausePoint);
