#include "engine/pass_progress.h"


#include <cmath>

namespace plenvo::engine {

int WholeWindowSteps(double share, double& fraction, bool shareOdd, int& carry, bool& stepsOdd,
                     double fold)
{
    int n = 0;
    auto applyCarry = [&] {
        if (carry > 0) {
            n += carry;
            carry = 0;
        } else {
            n -= 1;
            carry += 1;
        }
    };
    if (share >= 2) {
        n = int(share);
        fraction += share - std::floor(share);
        if (shareOdd)
            applyCarry();
        if (fraction >= fold) {
            n += int(fraction);
            fraction -= std::floor(fraction);
        }
    } else {
        fraction += share;
        if (fraction < 2)
            return 0;
        n = int(fraction);
        fraction -= std::floor(fraction);
        stepsOdd = (n % 2) != 0;
        if (stepsOdd)
            applyCarry();
    }
    return n == 0 ? 1 : n;
}

PassProgress::PassProgress(JobHost& host, BatchPassProgress* batchProgress, bool batch, int bits,
                           int channels, int windowCount)
    : m_host(host), m_batchProgress(batchProgress), m_batch(batch), m_bits(bits),
      m_channels(channels), m_windowCount(windowCount > 0 ? windowCount : 1)
{
}

void PassProgress::step(bool pass2)
{
    if (!m_batch) {
        // m_nProgressStepCount counts pass-1 steps (not of 8-bit mono) and, at 24
        // and 32 bits, pass-2 steps too.
        const bool counted = pass2 ? m_bits >= 24 : !(m_bits == 8 && m_channels == 1);
        Step(&m_host, ProgressTarget::Status,
             counted ? StepCounter::ProgressStepCount : StepCounter::None);
    } else if (m_afterStop) {
        m_host.BatchStepAfterStop();
    } else {
        Step(&m_host, ProgressTarget::Batch);
    }
}

void PassProgress::beginPass1Window(int window, qint64 frames)
{
    m_counter = 0;
    m_interval = 0;
    if (!m_batch) {
        // Pass 1 takes about a tenth of what is left of the bar.
        const double per = (100.0 - m_host.ProgressPosition()) / m_windowCount / 10.0;
        if (per > 0)
            m_interval = (long long)std::floor(double(frames) / per);
        return;
    }
    if (m_pass1Off || !m_batchProgress)
        return;
    BatchPassProgress& b = *m_batchProgress;
    const int n = WholeWindowSteps(b.pass1StepShare / m_windowCount, b.pass1StepFraction,
                                   b.pass1ShareOdd, b.pass1StepCarry, b.pass1StepsOdd, 1.0);
    if (n == 0) {
        m_pass1Off = true;
        return;
    }
    m_interval = frames / n - 3;
    (void)window;
}

void PassProgress::advancePass1(qint64 frames)
{
    if (m_interval <= 0)
        return;
    m_counter += frames;
    while (m_counter >= m_interval) {
        m_counter -= m_interval;
        step(false);
    }
}

void PassProgress::beginPass2Window(int window, qint64 frames)
{
    m_windowsLeft = m_windowCount - window;
    if (m_windowsLeft < 1)
        m_windowsLeft = 1;
    m_counter = 0;
    m_interval = -1;
    if (m_afterStop) {
        m_recompute = true;
        return;
    }
    const double elements = double(frames) * m_channels;
    const double factor = m_channels == 2 ? 2.0 : 1.0;
    if (!m_batch) {
        // Pass 2 fills the rest of the bar (to 80 at 24 and 32 bits).
        const int top = m_bits >= 24 ? 80 : 100;
        const int perWindow = (top - m_host.ProgressPosition()) / m_windowsLeft;
        if (perWindow > 0)
            m_interval = (long long)std::floor(elements / perWindow * factor);
        return;
    }
    if (!m_batchProgress)
        return;
    BatchPassProgress& b = *m_batchProgress;
    const double fold = m_channels == 2 && m_bits >= 16 ? 2.0 : 1.0;
    const int n = WholeWindowSteps(b.pass2StepShare / m_windowCount, b.pass2StepFraction,
                                   b.pass2ShareOdd, b.pass2StepCarry, b.pass2StepsOdd, fold);
    if (n > 0)
        m_interval = (long long)std::floor(elements / n * factor) - 3;
}

void PassProgress::stopSeen()
{
    m_afterStop = true;
    m_recompute = true;
}

void PassProgress::advancePass2(qint64 frames, qint64 remaining)
{
    if (m_recompute) {
        m_recompute = false;
        m_counter = 0;
        m_interval = -1;
        const int perWindow = m_host.PendingSteps() / m_windowsLeft;
        if (perWindow > 0) {
            const double factor = m_channels == 2 ? 2.0 : 1.0;
            m_interval =
                (long long)std::floor(double(remaining) * m_channels / perWindow * factor);
        }
    }
    if (m_interval < 0)
        return;
    long long steps = 0;
    if (m_interval == 0) {
        steps = 1;
    } else {
        m_counter += frames * m_channels;
        steps = m_counter / m_interval;
        m_counter %= m_interval;
    }
    // Both channels count the same advance.
    for (long long i = 0; i < steps * m_channels; ++i)
        step(true);
}

} // namespace plenvo::engine
