// End of an operation: back to the idle window, progress hidden, batch progress
// window told; and the progress shown in the title.
#include "base/string_ids.h"
#include "app/main_dialog.h"

#include <QLabel>
#include <QPushButton>

#include <climits>

#include "app/globals.h"
#include "platform/system/file_ops.h"
#include "base/string_table.h"
#include "ui/controls/progress_ctrl_x.h"

using namespace plenvo;

void CPlenvov10Dlg::SetWindowTitleText(const QString& title)
{
    setWindowTitle(title);
}

void CPlenvov10Dlg::RestoreIdleUi(int bDecodedSource)
{
    if (!m_bBatchNormalizing) {
        for (unsigned id : {ID_TB_OPEN, ID_TB_CONVERTER, ID_TB_PROCESSOR, ID_TB_EXIT})
            EnableToolbarButton(id, true);
        // A failed or stopped operation leaves the file as modified as it was
        // before: a half-done working copy must not become saveable.
        if (m_nModifiedBeforeOperation >= 0)
            m_bModified = m_nModifiedBeforeOperation;
        m_nModifiedBeforeOperation = -1;
        m_bTestEnabled = 1;
        m_bCloseEnabled = 1;
        m_bOpenEnabled = 1;
        m_bFileLoaded = 1;
        g_bCopyFailed.store(0);

        ResetOperationDisplay();
        // Only the safety copy this program made: a file that merely carries the
        // ".old" name is not ours.
        if (!g_pszOldBackupPath.isEmpty() && FileExists(g_pszOldBackupPath)
            && RemoveFile(g_pszOldBackupPath))
            g_pszOldBackupPath = QString();

        if (m_btnTest)
            m_btnTest->setEnabled(true);
        if (m_btnNormalize)
            m_btnNormalize->setText(LoadString(sid::kNormalize));
        SetStatusText(1, QString());
    }

    m_bConvertBusy = 0;

    if (m_bBatchNormalizing) {
        m_bBatchNormalizing = 0;
        plenvo::SendAppMessage(m_hBatchProgressWnd, WM_BATCH_SAVE_PERCENT);
        if (m_nFileType == FILE_TYPE_OGG && bDecodedSource == 0) {
            m_nPendingSteps = static_cast<short>(m_nPendingSteps / 2);
            m_bStopRequested = 1;
        }
        plenvo::SendAppMessage(m_hBatchProgressWnd, WM_BATCH_STATE_ERROR);
        SendPendingBatchUpdates();
        plenvo::SendAppMessage(m_hBatchProgressWnd, WM_BATCH_NORMALIZE_CANCELED);
        plenvo::SendAppMessage(m_hBatchProgressWnd, WM_BATCH_FINISHED);
        PumpMessagesAndCheckCancel();
    }

    // The operation is over: a stop or pause asked for it must not hit the next one.
    ClearRequestsAtOperationEnd();

    if (m_bExitRequested)
        ExitApplication();
}

void CPlenvov10Dlg::StopProgress()
{
    if (!m_bStatusProgressShown || g_pszWorkingPath.isNull() || m_bOpenFailed)
        return;
    if (m_progressStatus) {
        m_progressStatus->SetPos(0.0f);
        m_progressStatus->hide();
    }
    SetStatusText(1, QString());
    if (m_pTaskbarList)
        m_pTaskbarList->SetProgressState(TBPF_NOPROGRESS);
    m_bStatusProgressShown = 0;
    KillTimer(TIMER_HIDE_PROGRESS);
}

void CPlenvov10Dlg::FlushBatchProgress()
{
    plenvo::SendAppMessage(m_hBatchProgressWnd, WM_BATCH_SAVE_PERCENT);
    plenvo::SendAppMessage(m_hBatchProgressWnd, WM_BATCH_STATE_ERROR);
    SendPendingBatchUpdates();
    plenvo::SendAppMessage(m_hBatchProgressWnd, WM_BATCH_CONVERT_CANCELED);
}

void CPlenvov10Dlg::ShowPercentInTitle()
{
    const int percent = m_progressStatus ? static_cast<int>(m_progressStatus->GetPos()) : 0;
    SetWindowTitleText(QString::number(percent) + QStringLiteral("% - ") + m_strSavedTitle);
}

LRESULT CPlenvov10Dlg::OnProgressTitle(WPARAM, LPARAM)
{
    if (!m_progressStatus)
        return 0;
    m_progressStatus->StepIt();
    if (m_pTaskbarList)
        m_pTaskbarList->SetProgressValue(static_cast<quint64>(m_progressStatus->GetPos()), 100);
    ShowPercentInTitle();
    m_progressStatus->update();
    return 0;
}

void CPlenvov10Dlg::SetTargetLevels(short left, short right)
{
    m_levels.m_nTargetLevelL = left;
    m_levels.m_nTargetLevelR = right;
}

void CPlenvov10Dlg::StepBatchProgress()
{
    plenvo::SendAppMessage(m_hBatchProgressWnd, WM_BATCH_SAVE_PERCENT);
    if (m_nPendingSteps < 99) {
        plenvo::SendAppMessage(m_hBatchProgressWnd, WM_BATCH_STEP, 1);
        ++m_nPendingSteps;
    }
}
