/*
 * Turns audio units processed into progress steps on the job host. M4StepCount decides how many
 * steps one file is worth, M4Pacer divides the file's units by that number, and add() reports a
 * step whenever enough units have gathered. In a batch, the fraction of a step left over from one
 * file travels to the next through the caller's stepCarry.
 */
#include "codecs/mp4/m4_progress.h"

#include <algorithm>
#include <cmath>

namespace plenvo::codecs {

M4DecodeControls ConverterDecodeControls(bool wavFormatChosen, bool halve)
{
    M4DecodeControls c;
    c.checkPoints = true;
    c.actOnStop = true;
    c.progress.target = ProgressTarget::Converter;
    c.progress.wavFormatChosen = wavFormatChosen;
    c.progress.halve = halve;
    return c;
}

M4DecodeControls BatchDecodeControls(double stepsPerFile, const double* stepCarry)
{
    M4DecodeControls c;
    c.checkPoints = true;
    c.actOnStop = true;
    c.honourPause = true;
    c.progress.target = ProgressTarget::Batch;
    c.progress.stepsPerFile = stepsPerFile;
    // M4StepCount only writes the carry back when asked to; decoders never ask.
    c.progress.stepCarry = const_cast<double*>(stepCarry);
    return c;
}

int M4StepCount(const M4Progress& progress, bool updateCarry)
{
    switch (progress.target) {
    case ProgressTarget::Converter: {
        double steps = progress.wavFormatChosen ? 89.0 : 99.0;
        // The cast drops the half: 89 gives 44 and 99 gives 49.
        if (progress.halve)
            steps /= 2;
        return int(steps);
    }
    case ProgressTarget::Batch: {
        const double share = progress.stepsPerFile;
        double carry = progress.stepCarry ? *progress.stepCarry : 0;
        int whole = 0;
        if (share >= 1) {
            whole = int(share);
            carry += share - std::floor(share);
            if (carry >= 1) {
                whole += int(carry);
                carry -= std::floor(carry);
            }
            whole = std::max(whole, 1);
        } else {
            // Below one step per file, some files report nothing: with a share of 0.4 the carry
            // runs 0.4, 0.8, 1.2, so the third file gets one step and 0.2 stays.
            carry += share;
            if (carry >= 1) {
                whole = std::max(int(carry), 1);
                carry -= std::floor(carry);
            }
        }
        if (updateCarry && progress.stepCarry)
            *progress.stepCarry = carry;
        return whole;
    }
    default:
        return 0;
    }
}

M4Pacer::M4Pacer(JobHost* host, const M4Progress& progress, quint64 units, bool encoder)
    : m_host(host), m_target(progress.target)
{
    int steps = M4StepCount(progress, encoder);
    if (encoder && host && progress.target == ProgressTarget::Converter) {
        host->ConverterSavePosition();
        // A converter encode fills what is left up to 100 percent, replacing the count from
        // M4StepCount.
        steps = std::max(0, 100 - host->ConvertPercent());
    }
    if (steps > 0 && host)
        m_step = std::max<quint64>(1, units / quint64(steps));
}

void M4Pacer::add(quint64 units)
{
    if (!m_step)
        return;
    m_counter += units;
    if (m_counter < m_step)
        return;
    // At most one step goes out per call; surplus units stay counted for later calls.
    m_counter -= m_step;
    if (m_afterNotice)
        m_host->BatchStepAfterNotice();
    else
        Step(m_host, m_target);
}

void M4Pacer::respread(quint64 unitsLeft, int pendingSteps)
{
    if (!m_host || m_target != ProgressTarget::Batch)
        return;
    // From here on add() reports through BatchStepAfterNotice, spreading pendingSteps over the
    // units left.
    m_afterNotice = true;
    m_counter = 0;
    m_step = std::max<quint64>(1, unitsLeft / quint64(std::max(pendingSteps, 1)));
}

} // namespace plenvo::codecs
