#pragma once
// Base of every window of the program: timers keyed by the program's timer ids and
// application messages (WM_APP + n) with the Windows program's numbers.
//
//  - SetTimer(id, ms) arms or re-arms (restarting the period) timer `id`; every tick
//    calls OnTimer(id) until KillTimer(id). OnTimer may run nested inside a long
//    operation that pumps events (a timer is never re-entered by its own tick).
//  - SendAppMessage on the window's own thread calls OnAppMessage directly and
//    returns its result; from any other thread it queues the message (never blocks,
//    never dropped) and returns 0.
//  - PostAppMessage always queues; safe from any thread while the window lives.
#include <QDialog>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <cstdint>

namespace plenvo {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr unsigned WM_APP = 0x8000;

// Carries one application message through Qt's event queue.
class AppMessageEvent : public QEvent {
public:
    AppMessageEvent(unsigned message, WPARAM wParam, LPARAM lParam);
    static QEvent::Type eventType();

    unsigned message;
    WPARAM wParam;
    LPARAM lParam;
};

class WindowBase : public QDialog {
    Q_OBJECT
public:
    explicit WindowBase(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~WindowBase() override;

    // SetTimer and KillTimer may be called from any thread (they are queued to the
    // window's thread); IsTimerActive only on the window's thread.
    void SetTimer(unsigned id, unsigned periodMs);
    void KillTimer(unsigned id);
    bool IsTimerActive(unsigned id) const;
    void KillAllTimers();

    LRESULT SendAppMessage(unsigned message, WPARAM wParam = 0, LPARAM lParam = 0);
    void PostAppMessage(unsigned message, WPARAM wParam = 0, LPARAM lParam = 0);

protected:
    virtual void OnTimer(unsigned id);
    virtual LRESULT OnAppMessage(unsigned message, WPARAM wParam, LPARAM lParam);

    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    QHash<unsigned, int> m_timerByProgramId; // program timer id -> Qt timer id
    QHash<int, unsigned> m_programIdByTimer;
    QSet<unsigned> m_ticking; // program ids whose OnTimer is running
};

// Messages to another window that may have been closed (QPointer null): no-op, 0.
// Must be called on the UI thread; workers use PostAppMessage on a window they know
// outlives them (the main dialog).
LRESULT SendAppMessage(const QPointer<WindowBase>& target, unsigned message,
                       WPARAM wParam = 0, LPARAM lParam = 0);
void PostAppMessage(const QPointer<WindowBase>& target, unsigned message,
                    WPARAM wParam = 0, LPARAM lParam = 0);

} // namespace plenvo
