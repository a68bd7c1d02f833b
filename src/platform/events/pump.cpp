#include "platform/events/pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace plenvo {

namespace {
using Clock = std::chrono::steady_clock;

// Per thread, so that a helper thread calling Pump() by mistake cannot disturb the
// UI thread's throttle; only the UI thread really processes anything.
thread_local Clock::time_point t_lastPump;
thread_local bool t_pumpedOnce = false;
std::atomic<long long (*)()> g_testClock{nullptr};

Clock::time_point now()
{
    if (auto* test = g_testClock.load())
        return Clock::time_point(std::chrono::milliseconds(test()));
    return Clock::now();
}

void markPumped()
{
    t_lastPump = now();
    t_pumpedOnce = true;
}

bool canProcessEvents()
{
    return QCoreApplication::instance() != nullptr && QAbstractEventDispatcher::instance() != nullptr;
}
} // namespace

bool MessagePump::Pump()
{
    const Clock::time_point at = now();
    if (t_pumpedOnce && at - t_lastPump < std::chrono::milliseconds(kPumpIntervalMs))
        return false;
    t_lastPump = at;
    t_pumpedOnce = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return true;
}

void MessagePump::PumpNow()
{
    markPumped();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void MessagePump::WaitForEvents(int maxMs)
{
    if (maxMs <= 0) {
        PumpNow();
        return;
    }
    if (!canProcessEvents()) {
        // A thread without an event loop has nothing to wait for: just sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(maxMs));
        return;
    }
    // The single-shot timer bounds the blocking wait; any other event (input, a
    // posted message, another timer, a wake-up) ends it earlier.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(maxMs);
    markPumped();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    wake.stop();
    // One dispatcher pass may leave events that its handlers queued.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    markPumped();
}

void MessagePump::ResetThrottle()
{
    t_pumpedOnce = false;
}

void MessagePump::SetClockForTests(long long (*nowMs)())
{
    g_testClock.store(nowMs);
    // The last pump was timed on the other clock: against this one it may lie
    // ahead, and every pump would be held back until this clock caught up.
    t_pumpedOnce = false;
}

} // namespace plenvo
