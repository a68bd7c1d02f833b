// The ".old" safety copy worker and the UI thread's wait for a running worker.
#include "app/open/copy_workers.h"

#include "app/engine/wav_open_dialog.h"
#include "app/jobs/dialog_job_host.h"
#include "app/main_dialog.h"
#include "app/open/document_copies.h"
#include "app/services/file_errors.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/win_error.h"
#include "platform/events/pump.h"
#include "platform/system/cancellable_copy.h"
#include "platform/system/leftover_record.h"
#include "platform/system/file_ops.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/message_box.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <algorithm>

using namespace plenvo;

namespace {

// Compared with the summed time spent waiting for events, 800,000 ms; time spent pumping messages
// or paused is not counted.
constexpr qint64 kWaitCapMs = 800LL * 1000;
// Counted in the caller's clock, so waits that share a clock advance the bar by 30 steps together,
// not 30 each.
constexpr int kMaxWaitSteps = 30;

} // namespace

// Polls g_bWorkerBusy on the UI thread while messages keep being handled. The clock belongs to the
// caller: OnNormalize passes one to the open's wait and the safety copy's, so both draw on the
// same cap. An end other than Done does not stop the worker; the caller must cancel and join it
// before touching its files.
WorkerWaitEnd WaitForWorkerEnd(CPlenvov10Dlg& d, WorkerWaitClock& clock, bool shrinkDelay, bool pausePoint)
{
    DialogJobHost host(d);
    while (d.g_bWorkerBusy.load() != 0) {
        if (!d.PumpAndContinue())
            return WorkerWaitEnd::Stopped;
        if (pausePoint) {
            d.WaitWhilePauseRequested();
            // A stop or exit chosen during the pause.
            if (d.m_bExitRequested || d.m_bStopRequested) {
                // The stop is consumed here, so it cannot end the next operation too; an exit
                // request stays set.
                d.m_bStopRequested = 0;
                return WorkerWaitEnd::Stopped;
            }
        }
        if (clock.progressSteps < kMaxWaitSteps) {
            host.ProgressStep(StepCounter::None);
            ++clock.progressSteps;
        }
        QElapsedTimer waited;
        waited.start();
        // Pumping or a pause may have outlasted the worker; asking again avoids sleeping a whole
        // delay for nothing.
        if (d.g_bWorkerBusy.load() != 0)
            MessagePump::WaitForEvents(clock.delayMs);
        clock.waitedMs += waited.elapsed();
        if (clock.waitedMs > kWaitCapMs)
            return WorkerWaitEnd::TimedOut;
        // Polling gets quicker by 3 ms a round down to 50 ms: 100 becomes 97, and 52 becomes 50
        // rather than 49.
        if (shrinkDelay)
            clock.delayMs = std::max(50, clock.delayMs - 3);
        if (d.g_bCopyFailed.load() != 0)
            return WorkerWaitEnd::CopyFailed;
    }
    // A worker that failed just before the first poll has ended too.
    return d.g_bCopyFailed.load() != 0 ? WorkerWaitEnd::CopyFailed : WorkerWaitEnd::Done;
}

// Runs on the worker's thread, so only the atomic flags are set directly and the rest is queued to
// the window's thread. The flags come first, so the wait sees the failure even if the message is
// still queued. Without a dialog just the flags are set.
void ReportFailedCopy(CPlenvov10Dlg* dialog, WorkingFileSet* files, const QString& named,
                      uint32_t code, std::function<void(CPlenvov10Dlg&)> releaseBuffer)
{
    files->g_bResetResultPanel.store(1);
    files->g_bCopyFailed.store(1);
    if (!dialog)
        return;
    QMetaObject::invokeMethod(
        dialog,
        [dialog, named, code, release = std::move(releaseBuffer)] {
            // The path is given up before the message box opens, so nothing handled while the box
            // is up still finds it.
            release(*dialog);
            AfxMessageBox(CannotContinueWithFileText(named, code), MB_ICONERROR);
        },
        Qt::QueuedConnection);
}

uint32_t CopyWorkingToBackupThreadProc(BackupCopyWorker* worker)
{
    // A read-only working copy is still copied: reading it needs no write bit.
    const uint32_t code =
        CopyFileCancellable(worker->workingPath, worker->backupPath, &worker->cancel);
    if (code != 0)
        RemoveFile(worker->backupPath);
    // A cancel was asked for by the waiting side, which handles that end itself, so it raises
    // neither the failure flag nor a message.
    if (code != 0 && code != ERROR_COPY_CANCELLED) {
        const QString backup = worker->backupPath;
        // The working copy and its safety copy are ours: the user knows the file.
        ReportFailedCopy(worker->dialog, worker->files,
                         worker->userPath.isEmpty() ? worker->workingPath : worker->userPath, code,
                         [backup](CPlenvov10Dlg& d) {
                             // The call runs later, when another run may have stored its own
                             // backup path; that one must stay.
                             if (d.g_pszOldBackupPath == backup)
                                 d.g_pszOldBackupPath = QString();
                         });
    }
    worker->exitCode.store(code);
    return code;
}

int CPlenvov10Dlg::StartCopyWorkingToBackup()
{
    // One busy flag serves the open's worker and this one, so the copy can start only after the
    // earlier wait has ended with Done.
    if (g_pszWorkingPath.isNull() || g_bWorkerBusy.load() != 0) {
        ReportFileError(LoadString(sid::kWorkerCopyFailed), QString(), QString(),
                        ERROR_INVALID_HANDLE, 0);
        return 0;
    }
    // The ".old" name beside the working copy, never a foreign file of that name.
    m_pBackupCopyWorker.reset();
    MakeOldBackupName();
    const QString backup = CreateUniqueSibling(m_strOldName);
    if (backup.isEmpty()) {
        ReportCannotContinueWithFile(m_strOpenPath, GetLastError());
        return 0;
    }
    // The unique name actually created replaces the wished one, because FinishNormalize deletes
    // the file m_strOldName names.
    m_strOldName = backup;
    g_pszOldBackupPath = backup;

    auto worker = std::make_shared<BackupCopyWorker>();
    worker->workingPath = g_pszWorkingPath;
    worker->backupPath = backup;
    worker->userPath = m_strOpenPath;
    worker->dialog = this;
    worker->files = &m_files;
    // A raw pointer is enough for the thread: the worker's destructor joins it before the object
    // goes away.
    BackupCopyWorker* raw = worker.get();
    if (!worker->thread.Start([raw] { CopyWorkingToBackupThreadProc(raw); }, g_bWorkerBusy)) {
        RemoveFile(backup);
        g_pszOldBackupPath = QString();
        ReportFileError(LoadString(sid::kWorkerCopyFailed), QString(), QString(),
                        ERROR_INVALID_HANDLE, 0);
        return 0;
    }
    m_pBackupCopyWorker = std::move(worker);
    return 1;
}

// Waits with a clock of its own and without pause points; returns 1 if the worker ended without a
// failure, otherwise 0 with the operation already ended.
int CPlenvov10Dlg::WaitForWorker(bool shrinkDelay, const QString& copySource,
                                 const QString& copyTarget)
{
    const auto endOperation = [this] {
        ResetResultPanel();
        RestoreIdleUi(0);
        UpdateEditButtons();
        TruncateWorkingFile();
        ReleaseDocumentFiles(*this);
    };
    WorkerWaitClock clock;
    switch (WaitForWorkerEnd(*this, clock, shrinkDelay, false)) {
    case WorkerWaitEnd::Done:
        return 1;
    case WorkerWaitEnd::Stopped:
        // The worker finishes on its own; it owns copies of its paths.
        RestoreIdleUi(0);
        UpdateEditButtons();
        return 0;
    case WorkerWaitEnd::CopyFailed:
        // The worker has told the user already.
        endOperation();
        return 0;
    case WorkerWaitEnd::TimedOut:
        break;
    }
    // Given up: the copies are stopped and joined before their files and buffers
    // are released.
    const bool copyRunning = (m_pWavCopyWorker && m_pWavCopyWorker->thread.IsRunning())
        || (m_pBackupCopyWorker && m_pBackupCopyWorker->thread.IsRunning());
    // Cancel comes before Join, or the join would last until the whole copy is done. Whether a
    // copy was running is read beforehand, since after the joins the answer would be lost.
    if (m_pWavCopyWorker) {
        m_pWavCopyWorker->cancel.store(1);
        m_pWavCopyWorker->thread.Join();
    }
    if (m_pBackupCopyWorker) {
        m_pBackupCopyWorker->cancel.store(1);
        m_pBackupCopyWorker->thread.Join();
    }
    // A worker still busy at the cap means the copy was not made in time; otherwise the failure is
    // reported as a transfer error naming both files.
    if (copyRunning || g_bWorkerBusy.load() != 0) {
        AfxMessageBox(LoadString(sid::kTemporaryCopyNotCreated) + copySource + LoadString(sid::kWasNotCreated),
                      MB_ICONERROR);
    } else {
        ReportFileTransferError(sid::kCopyTheFile, copySource, sid::kIntoTheFile, copyTarget,
                                LoadString(sid::kNormalizationWillBeStopped), GetLastError());
    }
    endOperation();
    return 0;
}
