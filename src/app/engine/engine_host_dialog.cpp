// The main dialog as the host of the WAV engine, and the showing of its messages.
#include "app/engine/engine_host_dialog.h"

#include "app/main_dialog.h"
#include "ui/message_box.h"
#include "base/string_table.h"
#include "ui/controls/progress_ctrl_x.h"

namespace plenvo::engine {

bool DialogEngineHost::Checkpoint()
{
    return m_dlg.PumpAndPausePoint();
}

bool DialogEngineHost::Pump()
{
    return m_dlg.PumpAndContinue();
}

// The fraction is cut off, not rounded: 41.9 is reported as 41. Without a progress bar the
// position is 0.
int DialogEngineHost::ProgressPosition()
{
    return m_dlg.m_progressStatus ? static_cast<int>(m_dlg.m_progressStatus->GetPos()) : 0;
}

// The chosen counter advances even when there is no bar, because it is updated outside that check.
// A counter value other than the two tested moves only the bar.
void DialogEngineHost::ProgressStep(StepCounter counter)
{
    if (CProgressCtrlX* bar = m_dlg.m_progressStatus) {
        bar->StepIt();
        // The position is passed as a share of 100, so the bar's range has to be 0..100 for the
        // taskbar to agree with it.
        if (m_dlg.m_pTaskbarList)
            m_dlg.m_pTaskbarList->SetProgressValue(static_cast<quint64>(bar->GetPos()), 100);
        m_dlg.ShowPercentInTitle();
        bar->update();
    }
    if (counter == StepCounter::ProgressStepCount)
        ++m_dlg.m_nProgressStepCount;
    else if (counter == StepCounter::ConvertStepsSent)
        ++m_dlg.m_nConvertStepsSent;
}

int DialogEngineHost::PendingSteps()
{
    return m_dlg.m_nPendingSteps;
}

void DialogEngineHost::BatchStep()
{
    m_dlg.StepBatchProgress();
}

// Sends one pending step per call but leaves the last one unsent: with 3 pending, two calls bring
// the count to 1 and a third does nothing.
void DialogEngineHost::BatchStepAfterStop()
{
    if (m_dlg.m_nPendingSteps >= 2) {
        SendAppMessage(m_dlg.m_hBatchProgressWnd, WM_BATCH_UPDATE_PERCENT);
        --m_dlg.m_nPendingSteps;
    }
}

// Acts once until m_bBatchCancelSeen is cleared, so repeated calls neither send the state again
// nor halve the pending steps again.
void DialogEngineHost::BatchStopSeen()
{
    if (m_dlg.m_bBatchCancelSeen)
        return;
    SendAppMessage(m_dlg.m_hBatchProgressWnd, WM_BATCH_STATE_ERROR);
    m_dlg.m_bBatchCancelSeen = 1;
    int* typeFlag = nullptr;
    switch (m_dlg.m_nFileType) {
    case FILE_TYPE_OGG: typeFlag = &m_dlg.m_bBatchCancelledOgg; break;
    case FILE_TYPE_APE: typeFlag = &m_dlg.m_bBatchCancelledApe; break;
    case FILE_TYPE_AAC: typeFlag = &m_dlg.m_bBatchCancelledAac; break;
    case FILE_TYPE_ALAC: typeFlag = &m_dlg.m_bBatchCancelledAlac; break;
    default: break;
    }
    if (typeFlag) {
        // Only the four types above have their pending steps halved, rounding down: 7 becomes 3,
        // and 1 becomes 0, which the check below raises back to 1. Other types keep their count,
        // with the same minimum of 1.
        m_dlg.m_nPendingSteps = static_cast<short>(m_dlg.m_nPendingSteps / 2);
        *typeFlag = 1;
    }
    if (m_dlg.m_nPendingSteps == 0)
        m_dlg.m_nPendingSteps = 1;
}

bool DialogEngineHost::RestoreWorkingCopy()
{
    return m_dlg.RestoreWorkingCopy() != 0;
}

// FileError gives an empty text because ShowEngineMessage hands that form to ReportFileError
// instead. Any path role other than Output names the subject file.
QString EngineMessageText(const EngineMessage& m, const QString& subjectPath,
                          const QString& outputPath)
{
    const QString& path = m.pathRole == PathRole::Output ? outputPath : subjectPath;
    switch (m.form) {
    case MessageForm::None:
    case MessageForm::FileError:
        return QString();
    case MessageForm::FileText:
        return LoadString(sid::kSorryBut) + LoadString(sid::kTheFile) + path + LoadString(m.id);
    case MessageForm::FileSystemError:
        return LoadString(sid::kSorryBut) + LoadString(sid::kTheFile) + path + QStringLiteral(" : ")
               + CPlenvov10Dlg::GetSystemErrorText(m.errorCode);
    case MessageForm::WriteError:
        return LoadString(sid::kWriteErrorOnOutput) + path + QStringLiteral(".");
    case MessageForm::SeekError:
        return LoadString(sid::kSorryForFile) + path + LoadString(sid::kMovePointerImpossible)
               + LoadString(sid::kSavingWillBeStopped);
    }
    return QString();
}

// Returns the button pressed. IDYES or IDNO can come back only when the message offers another
// file; an empty message or a FileError gives IDOK, so a caller testing for IDYES needs no special
// case.
int ShowEngineMessage(CPlenvov10Dlg& dlg, const EngineMessage& m, const QString& subjectPath,
                      const QString& outputPath)
{
    if (m.isNone())
        return IDOK;
    if (m.form == MessageForm::FileError) {
        const QString& path = m.pathRole == PathRole::Output ? outputPath : subjectPath;
        // The path is left out unless the message asks for it, and a tail id of 0 means no closing
        // text.
        dlg.ReportFileError(LoadString(m.id), m.withPath ? path : QString(),
                            m.tailId ? LoadString(m.tailId) : QString(), m.errorCode,
                            static_cast<quint16>(m.layout));
        return IDOK;
    }
    const unsigned style = MB_ICONERROR | (m.offerAnotherFile ? MB_YESNO : MB_OK);
    return AfxMessageBox(EngineMessageText(m, subjectPath, outputPath), style) & 0xFFFF;
}

} // namespace plenvo::engine
