/*
 * Holds the process-wide pause and stop switches and spreads an analysis's progress steps over its
 * work. The switches are atomics that checkpoint() polls, so another thread can change them while
 * a run works or waits. There is one pair for all runs, and a reset at one run's start affects any
 * other still going. StepPacer compares the work done with the total and sends the steps that have
 * fallen due.
 */
#include "platform/mp3lib/mp3lib_control.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace plenvo {

namespace {
std::atomic<bool> g_stop{false};
std::atomic<int> g_pause{0};
} // namespace

void beChangePause()
{
    // XOR with 1 toggles in one atomic step: 0 becomes 1 (paused), 1 becomes 0.
    g_pause.fetch_xor(1);
}

void beChangexitAnaliz()
{
    g_stop.store(true);
}

namespace mp3lib_detail {

void resetSwitches()
{
    g_stop.store(false);
    g_pause.store(0);
}

bool stopRequested()
{
    return g_stop.load();
}

bool checkpoint(JobHost* notify)
{
    if (notify)
        notify->LibraryCheckPoint();
    // A stop also ends the wait, so a paused run need not be resumed first.
    while (g_pause.load() != 0 && !g_stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (notify)
            notify->LibraryCheckPoint();
    }
    return !g_stop.load();
}

StepPacer::StepPacer(JobHost* notify, JobHost* batchProgress, int* progressSteps,
                     int batch, std::uint64_t totalUnits)
    : m_batch(batch != 0), m_total(totalUnits)
{
    if (!progressSteps)
        return;
    if (m_batch) {
        m_target = batchProgress;
        m_steps = std::max(0, *progressSteps);
    } else {
        // The status bar already made *progressSteps of its 100 steps; the
        // measurement brings it to 99, the caller sets 100 at its end.
        m_target = notify;
        m_counter = progressSteps;
        m_steps = std::max(0, 99 - *progressSteps);
    }
    if (!m_target)
        m_steps = 0;
}

void StepPacer::sendOne()
{
    ++m_sent;
    if (m_counter)
        ++*m_counter;
    Step(m_target, m_batch ? ProgressTarget::Batch : ProgressTarget::Status);
}

void StepPacer::advance(std::uint64_t doneUnits)
{
    if (m_sent >= m_steps || m_total == 0)
        return;
    const std::uint64_t done = std::min(doneUnits, m_total);
    // Rounds down: 50 of 200 units with 99 steps is 24.75, so 24 are due.
    const auto due = static_cast<std::int64_t>(
        static_cast<long double>(done) * m_steps / m_total);
    while (m_sent < due && m_sent < m_steps)
        sendOne();
}

void StepPacer::finish()
{
    while (m_sent < m_steps)
        sendOne();
}

} // namespace mp3lib_detail
} // namespace plenvo
