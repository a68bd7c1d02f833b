#include "app/jobs/dialog_job_host.h"

#include "app/main_dialog.h"
#include "base/string_table.h"
#include "platform/events/ui_thread.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/message_box.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <utility>

namespace plenvo {

bool DialogJobHost::Pump()
{
    return m_dlg.PumpAndContinue();
}

void DialogJobHost::PausePoint()
{
    m_dlg.WaitWhilePauseRequested();
}

int DialogJobHost::ProgressPosition()
{
    return m_dlg.m_progressStatus ? static_cast<int>(m_dlg.m_progressStatus->GetPos()) : 0;
}

void DialogJobHost::ProgressStep(StepCounter counter)
{
    if (CProgressCtrlX* bar = m_dlg.m_progressStatus) {
        bar->StepIt();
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

int DialogJobHost::ConvertPercent()
{
    return m_dlg.m_nConvertPercent;
}

void DialogJobHost::ConverterSavePosition()
{
    SendAppMessage(m_dlg.m_hConvertProgressWnd, WM_CONV_SAVE_POS);
}

void DialogJobHost::ConverterStep()
{
    if (m_dlg.m_nConvertPercent < 99) {
        SendAppMessage(m_dlg.m_hConvertProgressWnd, WM_CONV_STEP);
        ++m_dlg.m_nConvertPercent;
    }
}

void DialogJobHost::ConverterStepLeavingCount()
{
    if (m_dlg.m_nConvertPercent < 99)
        SendAppMessage(m_dlg.m_hConvertProgressWnd, WM_CONV_STEP);
}

int DialogJobHost::PendingSteps()
{
    return m_dlg.m_nPendingSteps;
}

void DialogJobHost::BatchStep()
{
    m_dlg.StepBatchProgress();
}

void DialogJobHost::BatchStepLeavingCount()
{
    SendAppMessage(m_dlg.m_hBatchProgressWnd, WM_BATCH_SAVE_PERCENT);
    if (m_dlg.m_nPendingSteps < 99)
        SendAppMessage(m_dlg.m_hBatchProgressWnd, WM_BATCH_STEP, 1);
}

void DialogJobHost::BatchStepAfterNotice()
{
    SendAppMessage(m_dlg.m_hBatchProgressWnd, WM_BATCH_SAVE_PERCENT);
    if (m_dlg.m_nPendingSteps < 99)
        SendAppMessage(m_dlg.m_hBatchProgressWnd, WM_BATCH_UPDATE_PERCENT);
}

void DialogJobHost::BatchStepAfterStop()
{
    if (m_dlg.m_nPendingSteps >= 2) {
        SendAppMessage(m_dlg.m_hBatchProgressWnd, WM_BATCH_UPDATE_PERCENT);
        --m_dlg.m_nPendingSteps;
    }
}

void DialogJobHost::BatchStopSeen()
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
        m_dlg.m_nPendingSteps = static_cast<short>(m_dlg.m_nPendingSteps / 2);
        *typeFlag = 1;
    }
    if (m_dlg.m_nPendingSteps == 0)
        m_dlg.m_nPendingSteps = 1;
}

void DialogJobHost::BatchStopNotice()
{
    SendAppMessage(m_dlg.m_hBatchProgressWnd, WM_BATCH_SAVE_PERCENT);
    SendAppMessage(m_dlg.m_hBatchProgressWnd, WM_BATCH_CANCEL);
    SendAppMessage(m_dlg.m_hBatchProgressWnd, WM_BATCH_STATE_ERROR);
    if (m_dlg.m_nPendingSteps < 1)
        m_dlg.m_nPendingSteps = 1;
}

void DialogJobHost::BatchStepUncounted()
{
    SendAppMessage(m_dlg.m_hBatchProgressWnd, WM_BATCH_STEP, 1);
}

void DialogJobHost::BatchSend(unsigned message, int wParam)
{
    SendAppMessage(m_dlg.m_hBatchProgressWnd, message, WPARAM(wParam));
}

void DialogJobHost::SetPendingSteps(int steps)
{
    m_dlg.m_nPendingSteps = static_cast<short>(steps);
}

void DialogJobHost::RequestStop()
{
    m_dlg.RequestStop();
}

void DialogJobHost::ClearJobRequests()
{
    m_dlg.ClearRequestsAtOperationEnd();
}

void DialogJobHost::JobEndSound()
{
    if (m_dlg.m_bBeep)
        m_dlg.PlayNotifySound();
}

void DialogJobHost::LibraryCheckPoint()
{
    m_dlg.OnMp3DllNotify(0, 0);
}

bool DialogJobHost::TakeApeCancelPending()
{
    return std::exchange(m_dlg.m_bBatchCancelledApe, 0) != 0;
}

bool DialogJobHost::RestoreWorkingCopy()
{
    return m_dlg.RestoreWorkingCopy() != 0;
}

int DialogJobHost::ShowMessage(const UserMessage& message)
{
    return ShowUserMessage(m_dlg, message);
}

namespace {

int ShowOnUiThread(CPlenvov10Dlg& dialog, const UserMessage& m)
{
    if (m.isNone())
        return IDOK;
    if (SaysFileLeftAsItIs(m))
        dialog.m_bLeftAsItIsSaid = true;
    if (m.form == UserMessage::Form::FileError) {
        dialog.ReportFileError(LoadString(unsigned(m.id)), m.path,
                               m.tailId ? LoadString(unsigned(m.tailId)) : QString(),
                               m.errorCode, static_cast<quint16>(m.layout));
        return IDOK;
    }
    const std::optional<QString> text = UserMessageText(m);
    if (!text)
        return IDOK;
    const int answer = AfxMessageBox(*text, UserMessageStyle(m));
    static_assert(unsigned(kDoNotShowAgain) == MB_DONOTSHOWAGAIN);
    static_assert(kIdYesToAll == IDYESTOALL);
    return answer & int(m.doNotShowAgain ? (0xFFFFu | MB_DONOTSHOWAGAIN) : 0xFFFFu);
}

} // namespace

int ShowUserMessage(CPlenvov10Dlg& dialog, const UserMessage& message)
{
    if (IsUiThread())
        return ShowOnUiThread(dialog, message);
    int answer = IDOK;
    RunOnUiThreadAndWait([&] { answer = ShowOnUiThread(dialog, message); });
    return answer;
}

void DialogJobHost::WaitForEvents(int ms)
{
    // Blocks for events up to the deadline; the working copy's worker posts no
    // event when it ends, so the deadline is what ends most waits.
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(deadline.remainingTime()));
}

} // namespace plenvo
