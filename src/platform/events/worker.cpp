#include "platform/events/worker.h"

#include "platform/events/pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>

namespace plenvo {

namespace {
// Lets a UI thread blocked in WaitForEvents see the end of the worker at once
// instead of at the end of its poll period.
void wakeUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(app->thread()))
        d->wakeUp();
}
} // namespace

WorkerThread::~WorkerThread()
{
    Join();
}

bool WorkerThread::Start(std::function<void()> work, std::atomic<int>& busyFlag)
{
    if (m_running.load())
        return false;
    Join(); // a previous worker that has ended
    busyFlag.store(1);
    m_running.store(true);
    try {
        m_thread = std::thread([this, work = std::move(work), &busyFlag] {
            try {
                if (work)
                    work();
            } catch (const std::exception& e) {
                qWarning("Worker thread failed: %s", e.what());
            } catch (...) {
                qWarning("Worker thread failed");
            }
            // Running first: a Start() that sees it cleared joins this thread before
            // it raises the busy flag again, so the flag cannot be cleared late.
            m_running.store(false);
            busyFlag.store(0);
            wakeUiThread();
        });
    } catch (const std::system_error&) {
        busyFlag.store(0);
        m_running.store(false);
        return false;
    }
    return true;
}

bool WorkerThread::IsRunning() const
{
    return m_running.load();
}

bool WorkerThread::WaitPumping(int capSeconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(std::max(capSeconds, 0));
    int periodMs = 500;
    while (m_running.load()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        MessagePump::WaitForEvents(static_cast<int>(std::min<long long>(periodMs, left.count())));
        periodMs = std::max(50, periodMs - 3);
    }
    Join();
    return true;
}

void WorkerThread::Join()
{
    if (!m_thread.joinable())
        return;
    if (m_thread.get_id() == std::this_thread::get_id())
        return; // the worker's own work cannot wait for itself
    m_thread.join();
}

} // namespace plenvo
