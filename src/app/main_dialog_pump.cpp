// The message pump that long operations call between units of work, and the stop
// and pause requests it answers.
#include "app/main_dialog.h"

#include "platform/events/pump.h"

#include <QDateTime>

using namespace plenvo;

int CPlenvov10Dlg::PumpMessagesAndCheckCancel()
{
    MessagePump::Pump();
    // A stop asked for while a loop waits in pause stays pending until the wait ends.
    if (m_bStopRequested && !m_bPausedWaiting) {
        m_bStopRequested = 0;
        return 0;
    }
    return 1;
}

int CPlenvov10Dlg::PumpWhilePaused()
{
    MessagePump::Pump();
    return m_bPausedWaiting ? 1 : 0;
}

void CPlenvov10Dlg::WaitWhilePauseRequested()
{
    if (!m_bPauseRequested)
        return;
    m_bPauseRequested = 0;
    m_bPausedWaiting = 1;
    // Continue (toggle) or Cancel (TogglePause(0)) sets the request again. Each
    // round blocks until events arrive, so a paused job uses no processor time.
    // An exit chosen meanwhile also ends the wait: the loop then abandons.
    while (!m_bPauseRequested && !m_bExitRequested && !m_bClosing)
        MessagePump::WaitForEvents(100);
    m_bPauseRequested = 0;
    m_bPausedWaiting = 0;
}

bool CPlenvov10Dlg::PumpAndContinue()
{
    return PumpMessagesAndCheckCancel() && !m_bExitRequested;
}

bool CPlenvov10Dlg::PumpAndPausePoint()
{
    // A check that saw a stop or an exit is never followed by a pause wait.
    if (!PumpAndContinue())
        return false;
    WaitWhilePauseRequested();
    return true;
}

void CPlenvov10Dlg::RequestStop()
{
    m_bStopRequested = 1;
}

void CPlenvov10Dlg::TogglePause(int toggle)
{
    if (toggle)
        m_bPauseRequested = m_bPauseRequested ? 0 : 1;
    else if (m_bPausedWaiting)
        m_bPauseRequested = 1;
}

void CPlenvov10Dlg::ClearRequestsAtOperationEnd()
{
    m_bStopRequested = 0;
    m_bPauseRequested = 0;
    m_bPausedWaiting = 0;
}

void CPlenvov10Dlg::BeginOperation()
{
    m_strSavedTitle = windowTitle();
    m_bOpenFailed = 0;
    m_nModifiedBeforeOperation = m_bModified;
}

void CPlenvov10Dlg::StartElapsedTime()
{
    m_batchRun.StartElapsedTime(QDateTime::currentMSecsSinceEpoch());
}

void CPlenvov10Dlg::AddElapsedTime()
{
    m_batchRun.AddElapsedTime(QDateTime::currentMSecsSinceEpoch());
}
