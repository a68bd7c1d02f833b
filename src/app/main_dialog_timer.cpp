// The timer hub: the 100 ms window state, the delayed hiding of the progress, the
// playback position and fades, and the one-shot timers that start jobs.
#include "base/string_ids.h"
#include "app/main_dialog.h"
#include "app/batch/batch_job_run.h"
#include "app/batch/batch_progress.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/app_icons.h"
#include "app/globals.h"
#include "platform/events/pump.h"
#include "base/string_table.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/controls/xscrollbar.h"

using namespace plenvo;

namespace {

struct BatchStepEntry {
    unsigned timerId;
    CPlenvov10Dlg::BatchStep step;
    bool refreshBatchList; // WM_APP+36 to the batch window afterwards
};

const BatchStepEntry kBatchSteps[] = {
    {TIMER_BATCH_NORMALIZE_MP3, &CPlenvov10Dlg::BatchNormalizeMp3Step, false},
    {TIMER_BATCH_NORMALIZE_WAV, &CPlenvov10Dlg::BatchNormalizeWavStep, true},
    {TIMER_BATCH_NORMALIZE_APE, &CPlenvov10Dlg::BatchNormalizeApeStep, true},
    {TIMER_BATCH_NORMALIZE_FLAC, &CPlenvov10Dlg::BatchNormalizeFlacStep, true},
    {TIMER_BATCH_NORMALIZE_OGG, &CPlenvov10Dlg::BatchNormalizeOggStep, true},
    {TIMER_BATCH_NORMALIZE_M4A, &CPlenvov10Dlg::BatchNormalizeM4aStep, true},
    {TIMER_BATCH_TEST_WAV, &CPlenvov10Dlg::BatchTestWavStep, false},
    {TIMER_BATCH_TEST_MP3, &CPlenvov10Dlg::BatchTestMp3Step, false},
    {TIMER_BATCH_TEST_FLAC, &CPlenvov10Dlg::BatchTestFlacStep, false},
    {TIMER_BATCH_TEST_APE, &CPlenvov10Dlg::BatchTestApeStep, false},
    {TIMER_BATCH_TEST_OGG, &CPlenvov10Dlg::BatchTestOggStep, false},
    {TIMER_BATCH_TEST_M4A, &CPlenvov10Dlg::BatchTestM4aStep, false},
    {TIMER_BATCH_CONVERT_MP3, &CPlenvov10Dlg::BatchConvertMp3Step, false},
    {TIMER_BATCH_CONVERT_WAV, &CPlenvov10Dlg::BatchConvertWavStep, false},
    {TIMER_BATCH_CONVERT_WAV_FLAC, &CPlenvov10Dlg::BatchConvertWavToFlacStep, false},
    {TIMER_BATCH_CONVERT_WAV_OGG, &CPlenvov10Dlg::BatchConvertWavToOggStep, false},
    {TIMER_BATCH_CONVERT_WAV_APE, &CPlenvov10Dlg::BatchConvertWavToApeStep, false},
    {TIMER_BATCH_CONVERT_WAV_AAC, &CPlenvov10Dlg::BatchConvertWavToAacStep, false},
    {TIMER_BATCH_CONVERT_FLAC_WAV, &CPlenvov10Dlg::BatchConvertFlacToWavStep, false},
    {TIMER_BATCH_CONVERT_FLAC_MP3, &CPlenvov10Dlg::BatchConvertFlacToMp3Step, false},
    {TIMER_BATCH_CONVERT_FLAC_OGG, &CPlenvov10Dlg::BatchConvertFlacToOggStep, false},
    {TIMER_BATCH_CONVERT_FLAC_AAC, &CPlenvov10Dlg::BatchConvertFlacToAacStep, false},
    {TIMER_BATCH_CONVERT_OGG_WAV, &CPlenvov10Dlg::BatchConvertOggToWavStep, false},
    {TIMER_BATCH_CONVERT_OGG_MP3, &CPlenvov10Dlg::BatchConvertOggToMp3Step, false},
    {TIMER_BATCH_CONVERT_APE_WAV, &CPlenvov10Dlg::BatchConvertApeToWavStep, false},
    {TIMER_BATCH_CONVERT_APE_MP3, &CPlenvov10Dlg::BatchConvertApeToMp3Step, false},
    {TIMER_BATCH_CONVERT_APE_OGG, &CPlenvov10Dlg::BatchConvertApeToOggStep, false},
    {TIMER_BATCH_CONVERT_APE_AAC, &CPlenvov10Dlg::BatchConvertApeToAacStep, false},
    {TIMER_BATCH_CONVERT_M4A_WAV, &CPlenvov10Dlg::BatchConvertM4aToWavStep, false},
    {TIMER_BATCH_CONVERT_AAC_AAC, &CPlenvov10Dlg::BatchConvertAacToAacStep, false},
};

const BatchStepEntry* findBatchStep(unsigned timerId)
{
    for (const BatchStepEntry& e : kBatchSteps) {
        if (e.timerId == timerId)
            return &e;
    }
    return nullptr;
}

// The start-up wait for a worker of the command-line file gives up like every
// other worker wait.
constexpr qint64 kWorkerWaitCapMs = 800LL * 1000;

} // namespace

bool CPlenvov10Dlg::LoadPendingCommandLineFile()
{
    if (!IsTimerActive(TIMER_COMMAND_LINE_FILE))
        return false;
    KillTimer(TIMER_COMMAND_LINE_FILE);
    m_bCommandLinePlayDue = 0;
    LoadFile(g_cmdInfo.m_strFileName);
    return true;
}

bool CPlenvov10Dlg::ReadyForFileCommand(void (CPlenvov10Dlg::*command)())
{
    if (m_bLoadingFile) {
        QTimer::singleShot(kCommandDuringLoadRetryMs, this, [this, command] { (this->*command)(); });
        return false;
    }
    if (LoadPendingCommandLineFile() && g_pszWorkingPath.isNull())
        return false;
    m_bCommandLinePlayDue = 0;
    return true;
}

bool CPlenvov10Dlg::OpenFileIsPlayable() const
{
    return !g_pszWorkingPath.isNull() && g_bCopyFailed.load() == 0 && !m_bOpenFailed
        && g_bWorkerBusy.load() == 0;
}

CPlenvov10Dlg::BatchStep CPlenvov10Dlg::FindBatchStep(unsigned timerId)
{
    const BatchStepEntry* e = findBatchStep(timerId);
    return e ? e->step : nullptr;
}

void CPlenvov10Dlg::RunBatchJobStep(unsigned timerId)
{
    const BatchStepEntry* e = findBatchStep(timerId);
    if (!e)
        return;
    auto* progress = qobject_cast<CBatchProgress*>(m_hBatchProgressWnd.data());
    // Cancelled before its job started: nothing is run.
    if (progress && progress->IsCancelled()) {
        plenvo::SendAppMessage(m_hBatchProgressWnd, plenvo::kBatchMsgClose);
        return;
    }
    (this->*(e->step))(0, 0);
    // A step that ended neither with its summary nor by closing the window (a job
    // this build has no step for) must not leave it waiting with Close greyed.
    const std::optional<plenvo::BatchJob> job = plenvo::BatchJobForTimer(timerId);
    const int* busy = job ? BatchBusyFlag(*this, job->operation) : nullptr;
    progress = qobject_cast<CBatchProgress*>(m_hBatchProgressWnd.data());
    if (progress && !progress->IsFinished() && !(busy && *busy))
        plenvo::SendAppMessage(m_hBatchProgressWnd, plenvo::kBatchMsgClose);
    if (e->refreshBatchList)
        plenvo::SendAppMessage(m_hBatchWnd, WM_BATCH_REFRESH_LIST);
}

void CPlenvov10Dlg::SetTwoDigitText(unsigned value, QLabel* label)
{
    if (!label)
        return;
    const QString text = value < 10 ? QStringLiteral("0") + QString::number(value) : QString::number(value);
    if (label->text() != text)
        label->setText(text);
}

void CPlenvov10Dlg::OnUiStateTimer()
{
    const bool copying = g_bWorkerBusy.load() != 0;
    const bool working = copying || m_bLoadingFile;
    const bool haveWorkingCopy = !g_pszWorkingPath.isNull();
    const QString copyingText = LoadString(sid::kCopyingFile);
    if (working) {
        m_comboFile->setEnabled(false);
        m_btnPlay->setEnabled(false);
        m_radioPeakLevel->setEnabled(false);
        m_radioAverageLevel->setEnabled(false);
        for (unsigned id : {ID_TB_OPEN, ID_TB_CONVERTER, ID_TB_TAG_EDITOR, ID_TB_EXIT})
            EnableToolbarButton(id, false);
        m_bSysCloseEnabled = 0;
        // The copy's status while a copy or decode runs, not while the Open dialog
        // is merely open; an operation, a save, Undo and Redo show their own.
        if (copying && m_bIdleUiApplied) {
            if (!m_bOperationBusy && !m_bConvertBusy && !m_bSaving)
                SetStatusText(1, copyingText);
            m_bIdleUiApplied = 0;
        }
    } else {
        m_btnPlay->setEnabled(haveWorkingCopy && m_bFileLoaded);
        if (!m_bConvertBusy && !m_bOperationBusy) {
            m_comboFile->setEnabled(true);
            EnableToolbarButton(ID_TB_OPEN, m_bOpenEnabled != 0);
            EnableToolbarButton(ID_TB_EXIT, true);
            EnableToolbarButton(ID_TB_TAG_EDITOR, haveWorkingCopy);
            EnableToolbarButton(ID_TB_CONVERTER, haveWorkingCopy);
            m_bSysCloseEnabled = 1;
            m_radioPeakLevel->setEnabled(m_bOpenEnabled && m_nFileType != FILE_TYPE_MP3);
            m_radioAverageLevel->setEnabled(m_bOpenEnabled != 0);
            m_radioPeakLevel->setChecked(m_nTestLevelMode == 0);
            m_radioAverageLevel->setChecked(m_nTestLevelMode != 0);
            if (!m_bIdleUiApplied)
                SetStatusText(1, QString());
            m_bIdleUiApplied = 1;
        } else {
            m_bSysCloseEnabled = 0;
            m_comboFile->setEnabled(false);
            m_radioPeakLevel->setEnabled(false);
            m_radioAverageLevel->setEnabled(false);
        }
    }

    // Nothing is copied any more (the copy ended, or the open failed first).
    if (!copying && GetStatusText(1) == copyingText)
        SetStatusText(1, QString());

    EnableToolbarButton(ID_TB_PROCESSOR, g_bWorkerBusy.load() == 0 && !m_bLoadingFile &&
                                             !m_bConvertBusy && !m_bOperationBusy);
    const bool playerNav = m_comboFile->count() > 0 && haveWorkingCopy && !m_bLoadingFile &&
                           m_bFileLoaded && g_bWorkerBusy.load() == 0;
    for (QPushButton* b : {m_btnPrevious, m_btnNext, m_btnRepeat, m_btnShuffle})
        b->setEnabled(playerNav);

    if (m_bSaving) {
        m_comboFile->setEnabled(false);
        m_bComboEnabled = 0;
    } else if (!m_bComboEnabled) {
        m_comboFile->setEnabled(true);
        m_bComboEnabled = 1;
    }

    // The command rules are evaluated with the window state.
    UpdateCommandUi();
}

void CPlenvov10Dlg::ApplyUiStateNow()
{
    if (!m_bClosing && m_bInitialised)
        OnUiStateTimer();
}

void CPlenvov10Dlg::OnTimer(unsigned id)
{
    if (m_bClosing || !m_bInitialised)
        return;

    if (id == TIMER_UI_STATE)
        OnUiStateTimer();

    if (id == TIMER_HIDE_PROGRESS && m_bStatusProgressShown) {
        m_progressStatus->hide();
        m_progressStatus->SetPos(0.0f);
        SetStatusText(1, QString());
        if (m_pTaskbarList)
            m_pTaskbarList->SetProgressState(TBPF_NOPROGRESS);
        m_bStatusProgressShown = 0;
        KillTimer(TIMER_HIDE_PROGRESS);
    }

    if (g_bResetResultPanel.load()) {
        ResetResultPanel();
        g_bResetResultPanel.store(0);
    }

    OnPlaybackTick(id);

    if (FindBatchStep(id)) {
        // One-shot: killed first, so a nested tick never starts the job twice.
        KillTimer(id);
        RunBatchJobStep(id);
        return;
    }

    switch (id) {
    case TIMER_PLAY_LOADED:
        // A copy or decode worker still writing the working copy: play once it
        // is complete (the timer stays armed).
        if (g_bWorkerBusy.load() != 0)
            break;
        KillTimer(id);
        if (OpenFileIsPlayable())
            OnPlayPause();
        break;
    case TIMER_REOPEN_AFTER_CONVERT:
        KillTimer(id);
        LoadFile(QString());
        // The list the converter built stays as it is for this load only.
        m_bOpenResult = 0;
        break;
    case TIMER_VERSION_CHECK:
        OnVersionCheckTimer();
        break;
    case TIMER_COMMAND_LINE_FILE: {
        KillTimer(id);
        m_bCommandLinePlayDue = 1;
        LoadFile(g_cmdInfo.m_strFileName);
        // Wait for the copy or decode the open may have started, blocking for
        // events between checks.
        QElapsedTimer waited;
        waited.start();
        while (g_bWorkerBusy.load() != 0 && !m_bClosing && waited.elapsed() < kWorkerWaitCapMs) {
            MessagePump::WaitForEvents(50);
            PumpMessagesAndCheckCancel();
        }
        // A Test or Normalize pressed meanwhile took the file over; a failed open
        // has nothing to play.
        const bool play = m_bCommandLinePlayDue && OpenFileIsPlayable();
        m_bCommandLinePlayDue = 0;
        if (!m_bClosing && !m_bQuietExit && play)
            OnPlayPause();
        break;
    }
    default:
        break;
    }
}
