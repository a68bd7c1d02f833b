/*
 * Turns a file's share of progress steps into a step size in units, then counts units against it
 * and reports how many steps fall due.
 */
#include "codecs/common/flac_ogg_codec.h"

#include "platform/system/file_ops.h"
#include "base/win_error.h"

#include <algorithm>
#include <cmath>

namespace plenvo::codecs {

EncodeProgressPacer::EncodeProgressPacer(const CodecProgress& p, quint64 units)
{
    long long steps = 0;
    if (p.target == ProgressTarget::Converter) {
        steps = 100 - p.convertStepsSent;
    } else if (p.target == ProgressTarget::Batch) {
        double dummy = 0;
        double& carry = p.stepCarry ? *p.stepCarry : dummy;
        const double share = p.stepsPerFile;
        if (share >= 1) {
            // A share of 2.6 with 0.5 carried gives 2 steps and a carry of 1.1; one more step is
            // paid out and about 0.1 stays.
            steps = (long long)share;
            carry += share - std::floor(share);
            if (carry >= 1) {
                const long long whole = (long long)carry;
                steps += whole;
                carry -= double(whole);
            }
        } else if (share > 0) {
            // With a share of 0.4 and no carry, two files send nothing; the third reaches 1.2 and
            // sends one step.
            carry += share;
            if (carry >= 1) {
                steps = (long long)carry;
                carry -= double(steps);
            }
        }
        if (steps == 0 && share >= 1)
            steps = 1;
    }
    if (steps <= 0)
        return;
    m_step = std::max<quint64>(1, units / quint64(steps));
}

int EncodeProgressPacer::add(quint64 units)
{
    if (m_step == 0)
        return 0;
    m_counter += units;
    if (m_counter < m_step)
        return 0;
    const quint64 due = m_counter / m_step;
    // The remainder is kept: at step 100, 250 units give 2 steps and leave 50.
    m_counter -= due * m_step;
    return int(std::min<quint64>(due, 100));
}

void EncodeProgressPacer::respread(quint64 unitsLeft, int pendingSteps)
{
    if (pendingSteps <= 0)
        pendingSteps = 1;
    m_step = std::max<quint64>(1, unitsLeft / quint64(pendingSteps));
    m_counter = 0;
}

} // namespace plenvo::codecs
