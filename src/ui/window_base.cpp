#include "ui/window_base.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>

namespace plenvo {

namespace {
// The shortest period a timer gets, as the Windows program's timers had; a 0 ms
// Qt timer would fire on every pass of the event loop.
constexpr unsigned kMinTimerPeriodMs = 10;
} // namespace

AppMessageEvent::AppMessageEvent(unsigned msg, WPARAM w, LPARAM l)
    : QEvent(eventType()), message(msg), wParam(w), lParam(l)
{
}

QEvent::Type AppMessageEvent::eventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

WindowBase::WindowBase(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

WindowBase::~WindowBase()
{
    KillAllTimers();
}

void WindowBase::SetTimer(unsigned id, unsigned periodMs)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, id, periodMs] { SetTimer(id, periodMs); }, Qt::QueuedConnection);
        return;
    }
    // Re-arming replaces the running timer, so its period starts again from now.
    KillTimer(id);
    const int qtId = startTimer(static_cast<int>(std::clamp<unsigned>(periodMs, kMinTimerPeriodMs,
                                                                      0x7fffffffu)));
    if (qtId == 0)
        return;
    m_timerByProgramId.insert(id, qtId);
    m_programIdByTimer.insert(qtId, id);
}

void WindowBase::KillTimer(unsigned id)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, id] { KillTimer(id); }, Qt::QueuedConnection);
        return;
    }
    const auto it = m_timerByProgramId.find(id);
    if (it == m_timerByProgramId.end())
        return;
    killTimer(it.value());
    m_programIdByTimer.remove(it.value());
    m_timerByProgramId.erase(it);
}

bool WindowBase::IsTimerActive(unsigned id) const
{
    return m_timerByProgramId.contains(id);
}

void WindowBase::KillAllTimers()
{
    for (auto it = m_timerByProgramId.cbegin(); it != m_timerByProgramId.cend(); ++it)
        killTimer(it.value());
    m_timerByProgramId.clear();
    m_programIdByTimer.clear();
}

LRESULT WindowBase::SendAppMessage(unsigned message, WPARAM wParam, LPARAM lParam)
{
    if (QThread::currentThread() == thread())
        return OnAppMessage(message, wParam, lParam);
    // From another thread: queued, so the sender never waits for a busy UI thread
    // and the message is never lost.
    QCoreApplication::postEvent(this, new AppMessageEvent(message, wParam, lParam));
    return 0;
}

void WindowBase::PostAppMessage(unsigned message, WPARAM wParam, LPARAM lParam)
{
    QCoreApplication::postEvent(this, new AppMessageEvent(message, wParam, lParam));
}

void WindowBase::OnTimer(unsigned) {}

LRESULT WindowBase::OnAppMessage(unsigned, WPARAM, LPARAM)
{
    return 0;
}

bool WindowBase::event(QEvent* e)
{
    if (e->type() == AppMessageEvent::eventType()) {
        const auto* m = static_cast<AppMessageEvent*>(e);
        OnAppMessage(m->message, m->wParam, m->lParam);
        return true;
    }
    return QDialog::event(e);
}

void WindowBase::timerEvent(QTimerEvent* e)
{
    const auto it = m_programIdByTimer.constFind(e->timerId());
    if (it == m_programIdByTimer.cend()) {
        QDialog::timerEvent(e);
        return;
    }
    const unsigned id = it.value();
    // A handler that pumps events must not be entered again by its own next tick;
    // other timers' handlers may run nested meanwhile.
    if (m_ticking.contains(id))
        return;
    m_ticking.insert(id);
    const QPointer<WindowBase> alive(this);
    OnTimer(id);
    if (alive)
        m_ticking.remove(id);
}

LRESULT SendAppMessage(const QPointer<WindowBase>& target, unsigned message, WPARAM wParam,
                       LPARAM lParam)
{
    WindowBase* w = target.data();
    return w ? w->SendAppMessage(message, wParam, lParam) : 0;
}

void PostAppMessage(const QPointer<WindowBase>& target, unsigned message, WPARAM wParam,
                    LPARAM lParam)
{
    if (WindowBase* w = target.data())
        w->PostAppMessage(message, wParam, lParam);
}

} // namespace plenvo
