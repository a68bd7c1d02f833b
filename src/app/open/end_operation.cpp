// The resets that end an operation of the single-file view: after a test or a
// decode, the edit buttons after a normalization, the backup copy after a load.
#include "app/main_dialog.h"
#include "app/open/document_copies.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "platform/system/file_ops.h"
#include "ui/controls/progress_ctrl_x.h"

#include <QLabel>
#include <QPushButton>

using namespace plenvo;

namespace {

// To the batch progress window: the batch test was cancelled.
constexpr unsigned kBatchTestCanceled = WM_APP + 0x17;

} // namespace

void CPlenvov10Dlg::EndOperation()
{
    if (!m_bBatchTesting && !m_bBatchNormalizing) {
        m_bNormalizeEnabled = 1;
        m_bCloseEnabled = 1;
        m_bOpenEnabled = 1;
        // The document is as modified as it was before the operation began.
        if (m_nModifiedBeforeOperation >= 0)
            m_bModified = m_nModifiedBeforeOperation;
        m_nModifiedBeforeOperation = -1;
        EnableToolbarButton(ID_TB_OPEN, true);
        EnableToolbarButton(ID_TB_UNDO, m_bCanUndo != 0);
        EnableToolbarButton(ID_TB_REDO, m_bCanRedo != 0);
        EnableToolbarButton(ID_TB_SAVE, m_bModified != 0);
        for (unsigned id : {ID_TB_CONVERTER, ID_TB_PROCESSOR, ID_TB_EXIT})
            EnableToolbarButton(id, true);
        m_bFileLoaded = 1;

        ResetOperationDisplay();
        g_bCopyFailed.store(0);
        if (m_btnNormalize)
            m_btnNormalize->setEnabled(m_nSourceDriveType != 5);
        if (m_btnTest)
            m_btnTest->setText(LoadString(sid::kTestCaption));
        SetStatusText(1, QString());
    }
    m_bOperationBusy = 0;

    if (m_bBatchTesting) {
        m_bBatchTesting = 0;
        plenvo::SendAppMessage(m_hBatchProgressWnd, WM_BATCH_SAVE_PERCENT);
        plenvo::SendAppMessage(m_hBatchProgressWnd, WM_BATCH_STATE_ERROR);
        SendPendingBatchUpdates();
        plenvo::SendAppMessage(m_hBatchProgressWnd, kBatchTestCanceled);
        plenvo::SendAppMessage(m_hBatchProgressWnd, WM_BATCH_FINISHED);
    }

    ClearRequestsAtOperationEnd();
    // The exit procedure closes the window only once the loops that called this
    // have unwound (a queued call).
    if (m_bExitRequested)
        ExitApplication();
}

void CPlenvov10Dlg::ResetOperationDisplay()
{
    if (m_progressStatus) {
        m_progressStatus->hide();
        m_progressStatus->SetPos(0.0f);
    }
    // An operation that never began keeps the title it has.
    if (!m_strSavedTitle.isEmpty())
        SetWindowTitleText(m_strSavedTitle);
    if (m_pTaskbarList)
        m_pTaskbarList->SetProgressState(TBPF_NOPROGRESS);
    for (CProgressCtrlX* meter : {m_meterLeft, m_meterRight}) {
        if (meter) {
            meter->SetPos(0.0f);
            meter->SetTextAtBarEnd(true);
        }
    }
    for (int id : {IDC_LABEL_CLIPPING_LEFT, IDC_LABEL_CLIPPING_RIGHT}) {
        if (QLabel* l = GetLabel(id))
            l->hide();
    }
}

void CPlenvov10Dlg::SendPendingBatchUpdates()
{
    // Sent as many times as a positive count held; the count ends at -1 (a count
    // of 0 or below only loses one).
    while (m_nPendingSteps > SHRT_MIN) {
        --m_nPendingSteps;
        if (m_nPendingSteps < 0)
            break;
        plenvo::SendAppMessage(m_hBatchProgressWnd, WM_BATCH_UPDATE_PERCENT);
    }
}

void CPlenvov10Dlg::UpdateEditButtons()
{
    if (m_bModified) {
        m_bModified = 0;
        EnableToolbarButton(ID_TB_SAVE, false);
    } else {
        EnableToolbarButton(ID_TB_SAVE, true);
        m_bModified = 1;
    }
    EnableToolbarButton(ID_TB_UNDO, m_bCanUndo != 0);
    EnableToolbarButton(ID_TB_REDO, m_bCanRedo != 0);
}

void CPlenvov10Dlg::DeleteBackupCopy()
{
    if (!g_pszTempCopyPath.isNull()) {
        RemoveDocumentCopy(*this, g_pszTempCopyPath);
        FreeTempCopyPathBuffer();
    }
    m_levels.m_fPeakLevelL = -1.0f;
    m_levels.m_fPeakLevelR = -1.0f;
}
