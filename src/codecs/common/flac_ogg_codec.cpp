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
            steps = (long long)share;
            carry += share - std::floor(share);
            if (carry >= 1) {
                const long long whole = (long long)carry;
                steps += whole;
                carry -= double(whole);
            }
        } else if (share > 0) {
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

PendingOutput::~PendingOutput()
{
    discard();
}

bool PendingOutput::create(const QString& targetPath)
{
    discard();
    m_target = targetPath;
    FileHandle fd = kInvalidFile;
    m_tempPath = CreateUniqueSibling(targetPath + QStringLiteral(".part"), &fd);
    if (m_tempPath.isEmpty())
        return false;
    m_fd = fd;
    return true;
}

FileHandle PendingOutput::releaseHandle()
{
    const FileHandle fd = m_fd;
    m_fd = kInvalidFile;
    return fd;
}

bool PendingOutput::commit()
{
    if (m_tempPath.isEmpty())
        return false;
    if (m_fd != kInvalidFile) {
        if (!FlushFile(m_fd)) {
            const uint32_t code = GetLastError();
            discard();
            SetLastError(code);
            return false;
        }
        CloseFile(m_fd);
    }
    if (!MoveFileReplace(m_tempPath, m_target)) {
        const uint32_t code = GetLastError();
        discard();
        SetLastError(code);
        return false;
    }
    m_tempPath.clear();
    return true;
}

void PendingOutput::discard()
{
    CloseFile(m_fd);
    if (!m_tempPath.isEmpty()) {
        const uint32_t code = GetLastError();
        RemoveFile(m_tempPath);
        SetLastError(code);
        m_tempPath.clear();
    }
}

} // namespace plenvo::codecs
