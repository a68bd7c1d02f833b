// The Normalize command of the single-file view: the state of the window around
// the work, the waits for the workers, the ".old" safety copy of the working copy
// and the end of the command. The gain itself is the engine's (NormalizePcmData)
// for PCM working copies and the MP3 frame-gain walk of the codecs for MP3 files.
#include "app/editing/format_openers.h"
#include "app/open/copy_workers.h"

#include "app/codecs/flac_ogg_globals.h"
#include "app/globals.h"
#include "app/jobs/dialog_job_host.h"
#include "app/main_dialog.h"
#include "app/open/document_copies.h"
#include "app/open/open_messages.h"
#include "app/services/file_errors.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/win_error.h"
#include "codecs/mp3gain/frame_gain.h"
#include "engine/wav_file.h"
#include "platform/events/pump.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "platform/system/leftover_record.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/controls/slider_color.h"
#include "ui/message_box.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <initializer_list>

using namespace plenvo;

namespace {

void EnableButtons(CPlenvov10Dlg& d, std::initializer_list<unsigned> ids, bool enable)
{
    for (unsigned id : ids)
        d.EnableToolbarButton(id, enable);
}

// Save, Undo and Redo as the document's flags say.
// TODO(open area): UpdateEditButtons (Part of the end of an operation) is not
// declared yet; once it is, the failure paths call it after RestoreIdleUi.
void SyncEditButtons(CPlenvov10Dlg& d)
{
    d.EnableToolbarButton(ID_TB_SAVE, d.m_bModified != 0);
    d.EnableToolbarButton(ID_TB_UNDO, d.m_bCanUndo != 0);
    d.EnableToolbarButton(ID_TB_REDO, d.m_bCanRedo != 0);
}

void OfferFileDialogLater(CPlenvov10Dlg& d)
{
    QMetaObject::invokeMethod(&d, [&d] { d.OnFileOpen(); }, Qt::QueuedConnection);
}

// No usable file: say so and offer the file dialog.
void RefuseWithoutFile(CPlenvov10Dlg& d)
{
    d.SetStatusText(1, LoadString(sid::kNormalizationStopped));
    const int answer = AfxMessageBox(LoadString(sid::kNormalizeNoFile), MB_YESNO | MB_ICONERROR) & 0xFFFF;
    d.SetStatusText(1, QString());
    if (answer == IDYES) {
        d.m_bOpenFailed = 0;
        OfferFileDialogLater(d);
    }
}

// The start of the command: no usable file is refused; otherwise the window while
// a normalization runs. False when the command has ended.
bool BeginNormalize(CPlenvov10Dlg& d, std::initializer_list<unsigned> disabled)
{
    d.ResetPositionDisplay();
    d.StopProgress();
    if (d.g_pszWorkingPath.isNull() || d.m_bOpenFailed) {
        RefuseWithoutFile(d);
        return false;
    }
    EnableButtons(d, disabled, false);
    if (d.m_btnTest)
        d.m_btnTest->setEnabled(false);
    // Records the title and the modified state a failed end puts back.
    d.BeginOperation();
    d.m_bConvertBusy = 1;
    d.m_bTestEnabled = 0;
    d.m_bCloseEnabled = 0;
    d.m_bOpenEnabled = 0;
    d.m_bModified = 0;
    d.m_bCanRedo = 0;
    d.m_bCanUndo = 0;
    d.m_bFileLoaded = 0;
    // Nothing is mapped read-write yet: an early end cuts nothing off the working copy.
    d.m_bMappedReadOnly = 1;
    // No safety copy of this run exists yet: nothing of an earlier name is deleted.
    d.m_strOldName.clear();
    d.SetStatusText(1, LoadString(sid::kNormalizationRunning));
    if (d.m_progressStatus) {
        d.m_progressStatus->SetPos(0.0f);
        d.m_progressStatus->show();
        d.m_progressStatus->update();
    }
    if (d.m_pTaskbarList)
        d.m_pTaskbarList->SetProgressState(TBPF_NOPROGRESS);
    if (d.m_btnNormalize)
        d.m_btnNormalize->setText(LoadString(sid::kCancel));
    return true;
}

// In absolute level mode the meters preview the result and the targets are the
// slider positions.
void PreviewAbsoluteTargets(CPlenvov10Dlg& d)
{
    if (d.m_nTestLevelMode != 0 || d.m_bShowDb)
        return;
    struct Side {
        unsigned short sliderPos;
        float& level;
        CProgressCtrlX* meter;
    };
    for (Side s : {Side{d.m_nSliderPosLeft, d.m_levels.m_fPeakLevelL, d.m_meterLeft},
                   Side{d.m_nSliderPosRight, d.m_levels.m_fPeakLevelR, d.m_meterRight}}) {
        if (s.sliderPos == 0)
            s.level = 0.0f;
        const bool measured = s.level != 0.0f;
        if (s.meter) {
            s.meter->SetTextAtBarEnd(s.sliderPos > 37 && measured);
            s.meter->SetPos(measured ? float(s.sliderPos) : s.level);
            s.meter->update();
        }
    }
    if (d.m_sliderLevelRight)
        d.m_levels.m_nTargetLevelR = static_cast<short>(d.m_sliderLevelRight->value());
    if (d.m_sliderLevelLeft)
        d.m_levels.m_nTargetLevelL = static_cast<short>(d.m_sliderLevelLeft->value());
}

// Gives up the working copy: the next Test or Normalize asks for a file.
void ReleaseWorkingFiles(CPlenvov10Dlg& d, bool truncate)
{
    if (truncate)
        d.TruncateWorkingFile();
    else
        CloseFile(d.g_hWorkingFile);
    ReleaseDocumentFiles(d);
    d.ResetResultPanel();
}

// A stop or exit during a wait: the working copy is as it was.
void EndStopped(CPlenvov10Dlg& d)
{
    d.RestoreIdleUi(0);
    SyncEditButtons(d);
}

// The copy failed (the failure was shown) or the wait gave up: no file stays
// open, and the title names none.
void EndWithoutFile(CPlenvov10Dlg& d, bool truncate = true)
{
    d.ResetResultPanel();
    d.RestoreIdleUi(0);
    SyncEditButtons(d);
    ReleaseWorkingFiles(d, truncate);
    d.SetTitleToProduct();
}

// The wait gave up: the copy from source was not made in time.
void ReportTimeOut(const QString& source)
{
    AfxMessageBox(LoadString(sid::kTemporaryCopyNotCreated) + source + LoadString(sid::kWasNotCreated),
                  MB_ICONERROR);
}

// Waits for the open's worker; false when the command has ended.
bool WaitForOpenWorker(CPlenvov10Dlg& d, WorkerWaitClock& clock, bool shrinkDelay)
{
    switch (WaitForWorkerEnd(d, clock, shrinkDelay, true)) {
    case WorkerWaitEnd::Done: return true;
    case WorkerWaitEnd::Stopped: EndStopped(d); return false;
    case WorkerWaitEnd::TimedOut:
        ReportTimeOut(d.m_strOpenPath);
        EndWithoutFile(d);
        return false;
    case WorkerWaitEnd::CopyFailed: EndWithoutFile(d); return false;
    }
    return false;
}

// Makes the ".old" safety copy of the working copy on a worker and waits for it;
// false when the command has ended (stopped, failed, timed out).
bool MakeSafetyCopy(CPlenvov10Dlg& d, WorkerWaitClock& clock)
{
    // A safety copy of ours left by an earlier run goes first.
    if (!d.g_pszOldBackupPath.isNull() && FileExists(d.g_pszOldBackupPath)
        && RemoveFile(d.g_pszOldBackupPath))
        d.g_pszOldBackupPath = QString();
    // The worker reports its own failures (the message is queued to the window).
    if (!d.StartCopyWorkingToBackup()) {
        EndWithoutFile(d);
        return false;
    }
    const std::shared_ptr<BackupCopyWorker> worker = d.m_pBackupCopyWorker;

    const WorkerWaitEnd end = WaitForWorkerEnd(d, clock, true, true);
    if (end != WorkerWaitEnd::Done) {
        // The worker is told to stop and joined before its files are touched.
        worker->cancel.store(1);
        worker->thread.Join();
    }
    const int64_t code = worker->exitCode.load();
    d.m_pBackupCopyWorker.reset();
    switch (end) {
    case WorkerWaitEnd::Done:
        if (code == 0)
            return true;
        [[fallthrough]];
    case WorkerWaitEnd::CopyFailed:
        d.g_pszOldBackupPath = QString();
        EndWithoutFile(d);
        return false;
    case WorkerWaitEnd::Stopped: EndStopped(d); return false;
    case WorkerWaitEnd::TimedOut:
        ReportTimeOut(d.m_strOpenPath);
        EndWithoutFile(d);
        return false;
    }
    return false;
}

// Opens the working copy for the change; false when the command has ended.
bool ReopenWorkingCopy(CPlenvov10Dlg& d, qint64* size)
{
    d.SetStatusText(1, LoadString(sid::kNormalizationRunning));
    CloseFile(d.g_hWorkingFile);
    ClearReadOnly(d.g_pszWorkingPath);
    d.g_hWorkingFile = OpenReadWrite(d.g_pszWorkingPath);
    if (d.g_hWorkingFile == kInvalidFile) {
        ReportNamedFileError(LoadString(sid::kOpenTemporaryCopy), d.m_strOpenPath,
                             LoadString(sid::kNormalizationWillBeStopped), GetLastError());
        EndWithoutFile(d, false);
        return false;
    }
    *size = GetFileSize64(d.g_hWorkingFile);
    if (*size < 0) {
        AfxMessageBox(UserMessageText(FileSystemErrorMessage(d.m_strOpenPath, GetLastError())).value_or(QString()),
                      MB_ICONERROR);
        EndWithoutFile(d);
        return false;
    }
    d.m_nFileSizeLow = static_cast<int>(static_cast<quint32>(*size & 0xFFFFFFFF));
    d.m_nFileSizeHigh = static_cast<int>(static_cast<quint32>(quint64(*size) >> 32));
    if (*size == 0) {
        EndWithoutFile(d);
        return false;
    }
    return true;
}

void TouchModificationTime(const QString& path)
{
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

// What a completed normalization leaves of the document: changed, or (the gain
// changed no sample) as it was before the command, with Save, Undo and Redo as
// they were (a file without changes offers no Save).
struct NormalizeEnd {
    bool changed = true;
    int modified = 0;
    int canUndo = 0;
    int canRedo = 0;
};

// The end of a completed normalization: the working copy is the new document.
void FinishNormalize(CPlenvov10Dlg& d, std::initializer_list<unsigned> enabled, NormalizeEnd end = {})
{
    if (end.changed)
        TouchModificationTime(d.g_pszWorkingPath);
    if (d.m_progressStatus) {
        d.m_progressStatus->update();
        d.m_progressStatus->SetPos(100.0f);
    }
    d.ShowPercentInTitle();
    d.setWindowTitle(d.m_strSavedTitle);
    d.SetTimer(TIMER_HIDE_PROGRESS, 3000);
    d.m_bStatusProgressShown = 1;
    d.m_bTestEnabled = 1;
    d.m_bCloseEnabled = 1;
    d.m_bOpenEnabled = 1;
    d.m_bCanRedo = end.changed ? 0 : end.canRedo;
    d.m_bCanUndo = end.changed ? 0 : end.canUndo;
    // A changed working copy differs from the file: Save is offered.
    d.m_bModified = end.changed ? 1 : end.modified;
    EnableButtons(d, enabled, true);
    SyncEditButtons(d);
    d.m_bFileLoaded = 1;
    if (!d.m_strOldName.isEmpty() && FileExists(d.m_strOldName))
        RemoveFile(d.m_strOldName);
    d.m_strOldName.clear();
    d.g_pszOldBackupPath = QString();
    d.m_bConvertBusy = 0;
    if (d.m_btnTest)
        d.m_btnTest->setEnabled(true);
    if (d.m_btnNormalize)
        d.m_btnNormalize->setText(LoadString(sid::kNormalize));
    d.ClearRequestsAtOperationEnd();
    // The state a later failed end puts back is this one (modified), not the one
    // recorded when this command began.
    d.BeginOperation();
}

// Compressed or float data: a ".bak" copy of the working copy before the change.
// False when the command has ended.
bool KeepBackupOfWorkingCopy(CPlenvov10Dlg& d)
{
    if (!d.g_pszTempCopyPath.isNull()) {
        RemoveDocumentCopy(d, d.g_pszTempCopyPath);
        d.FreeTempCopyPathBuffer();
    }
    const int dot = d.m_strOpenPath.lastIndexOf(QLatin1Char('.'));
    const QString wanted = (dot < 0 ? d.m_strOpenPath : d.m_strOpenPath.left(dot)) + QStringLiteral(".bak");
    const QString created = CreateUniqueSibling(wanted);
    if (created.isEmpty() || !CopyFileReplace(d.g_pszWorkingPath, created, false)) {
        const uint32_t code = GetLastError();
        if (!created.isEmpty())
            RemoveFile(created);
        // The working copy and its ".bak" are ours: the user knows the file.
        ReportCannotContinueWithFile(d.m_strOpenPath, code);
        EndWithoutFile(d);
        return false;
    }
    d.g_pszTempCopyPath = created;
    return true;
}

} // namespace

void CPlenvov10Dlg::OnNormalize()
{
    if (m_bConvertBusy) {
        m_bStopRequested = 1;
        return;
    }
    if (!ReadyForFileCommand(&CPlenvov10Dlg::OnNormalize))
        return;
    if (RefuseWriteBack(*this))
        return;
    if (m_nFileType == FILE_TYPE_MP3) {
        if (RefuseMp3GainSteps(*this))
            return;
        NormalizeMp3File();
        PlayNotifySound();
        return;
    }
    if (TellEndedOpenerDecode(*this))
        return;
    if (m_nFileType == FILE_TYPE_FLAC && !g_pszWorkingPath.isNull() && ReportFlacDecodeError(m_strOpenPath))
        return;
    const int modified = m_bModified;
    const int canUndo = m_bCanUndo;
    const int canRedo = m_bCanRedo;
    if (!BeginNormalize(*this, {ID_TB_OPEN, ID_TB_UNDO, ID_TB_REDO, ID_TB_SAVE, ID_TB_CONVERTER,
                                ID_TB_PROCESSOR, ID_TB_EXIT}))
        return;
    PreviewAbsoluteTargets(*this);
    m_nProgressStepCount = 0;

    // The open's worker (a copy or a decode into the working copy) first.
    WorkerWaitClock clock;
    if (!WaitForOpenWorker(*this, clock, false))
        return;
    StopPlayback();
    m_bPlaybackStarted = 0;
    CloseFile(g_hWorkingFile);
    if (m_nFileType == FILE_TYPE_WAV)
        m_strOutWav = g_pszWorkingPath;
    // The RIFF INFO tags are not read here and written back afterwards: the
    // pass changes only the data chunk and the truncation keeps every chunk
    // behind it as it was, so LIST/INFO (and any other chunk) and the RIFF size
    // stay right, with their texts untouched by a round trip through the tag store.

    // The ".bak" of a compressed or float working copy takes the place of the
    // version Undo brings back.
    const bool keepsUndo = m_wFormatTag <= 1;
    if (!keepsUndo && !KeepBackupOfWorkingCopy(*this))
        return;
    if (!MakeSafetyCopy(*this, clock))
        return;

    qint64 size = 0;
    if (!ReopenWorkingCopy(*this, &size))
        return;

    if (m_nDataSize == 0) {
        const engine::WavChunks chunks = engine::LocateWavChunks(g_hWorkingFile, size);
        if (!chunks.data.found) {
            SetStatusText(1, LoadString(sid::kNormalizationStopped));
            const int answer = AfxMessageBox(LoadString(sid::kNormalizationStoppedFile) + m_strOpenPath
                                                 + LoadString(sid::kEmptySelectOther),
                                             MB_YESNO | MB_ICONERROR)
                               & 0xFFFF;
            EndWithoutFile(*this);
            if (answer == IDYES)
                OfferFileDialogLater(*this);
            return;
        }
        // Bounded by the file: a size field larger than what follows is cut down.
        const qint64 bytes = std::min<qint64>(chunks.data.declaredSize, size - chunks.data.bodyOffset);
        m_nDataOffset = static_cast<int>(chunks.data.bodyOffset);
        m_nDataSize = static_cast<int>(std::max<qint64>(bytes, 0));
    }

    const short result = NormalizePcmData();
    TruncateWorkingFile();
    if (result != 1 && result != kPassChangedNothing) {
        // A stop or failure of the pass has restored the working copy from the
        // safety copy and ended the operation; an exception ends it here.
        if (m_bConvertBusy) {
            RestoreIdleUi(0);
        }
        SyncEditButtons(*this);
        m_strOldName.clear();
        return;
    }
    FinishNormalize(*this, {ID_TB_PROCESSOR, ID_TB_CONVERTER, ID_TB_EXIT, ID_TB_OPEN},
                    {result == 1, modified, keepsUndo ? canUndo : 0, keepsUndo ? canRedo : 0});
    PlayNotifySound();
}

void CPlenvov10Dlg::NormalizeMp3File()
{
    const int modified = m_bModified;
    const int canUndo = m_bCanUndo;
    const int canRedo = m_bCanRedo;
    if (!BeginNormalize(*this, {ID_TB_OPEN, ID_TB_UNDO, ID_TB_REDO, ID_TB_SAVE, ID_TB_CONVERTER,
                                ID_TB_TAG_EDITOR, ID_TB_PROCESSOR}))
        return;

    WorkerWaitClock clock;
    if (!WaitForOpenWorker(*this, clock, true))
        return;
    StopPlayback();
    m_bPlaybackStarted = 0;
    CloseWorkingFile();
    if (!MakeSafetyCopy(*this, clock))
        return;
    qint64 size = 0;
    if (!ReopenWorkingCopy(*this, &size))
        return;

    const int result = ApplyMp3FrameGain(100);
    if (result != 0 && result != kPassChangedNothing) {
        m_strOldName.clear();
        return;
    }
    CloseWorkingFile();
    FinishNormalize(*this, {ID_TB_SAVE, ID_TB_CONVERTER, ID_TB_TAG_EDITOR, ID_TB_PROCESSOR, ID_TB_OPEN},
                    {result == 0, modified, canUndo, canRedo});
}

int CPlenvov10Dlg::ApplyMp3FrameGain(int steps)
{
    const bool batch = m_bBatchNormalizing != 0;
    codecs::FrameGainInput in;
    in.levelStepL = m_levels.m_nLevelStepL;
    in.levelStepR = m_levels.m_nLevelStepR;
    in.steps = steps;
    in.progress = batch ? ProgressTarget::Batch : ProgressTarget::Status;
    const FileHandle file = batch ? g_hTempPcmFile : g_hWorkingFile;
    const QString& subject = batch && !m_strSourcePath.isEmpty() ? m_strSourcePath : m_strOpenPath;

    DialogJobHost host(*this);
    const codecs::FrameGainResult r = codecs::ApplyMp3FrameGainToFile(file, subject, in, &host);
    m_pMappedView = nullptr;

    switch (r.outcome) {
    case codecs::FrameGainOutcome::Done:
        return 0;
    case codecs::FrameGainOutcome::NothingToDo:
        return batch ? 0 : kPassChangedNothing;
    case codecs::FrameGainOutcome::Stopped:
        if (!batch) {
            // Frames before the stop are changed: the safety copy puts them back.
            RestoreWorkingCopy();
            RestoreIdleUi(0);
            SyncEditButtons(*this);
        } else {
            RestoreIdleUi(0);
        }
        return 1;
    case codecs::FrameGainOutcome::NoFrame:
        if (batch) {
            RestoreIdleUi(0);
            return 2;
        }
        {
            SetStatusText(1, LoadString(sid::kNormalizationStopped));
            const int answer = ShowUserMessage(*this, AnotherFileMessage(sid::kEmptySelectOther, subject));
            // Nothing was written: the working copy is as it was.
            RestoreIdleUi(0);
            SyncEditButtons(*this);
            ReleaseWorkingFiles(*this, true);
            if (answer == IDYES)
                OfferFileDialogLater(*this);
        }
        return 2;
    case codecs::FrameGainOutcome::MappingFailed:
    case codecs::FrameGainOutcome::ViewFailed:
        if (!batch)
            ShowUserMessage(*this, r.message);
        RestoreIdleUi(0);
        if (!batch) {
            SyncEditButtons(*this);
            ReleaseWorkingFiles(*this, true);
        }
        return 2;
    }
    return 2;
}
