#include "engine/decode_progress.h"

#include <algorithm>
#include <cmath>

namespace plenvo::engine {


DecodeProgressPacer DecodeProgressPacer::ForConverter(quint64 expectedDataSize, bool wavFormatChosen,
                                                      bool encoderFollows)
{
    int share = wavFormatChosen ? 89 : 99;
    if (encoderFollows)
        share = wavFormatChosen ? 39 : 49;
    DecodeProgressPacer p;
    p.m_steps = share;
    // A step is never smaller than one byte, so tiny inputs cannot flood the window.
    p.m_stepBytes = std::max<quint64>(1, expectedDataSize / quint64(share));
    return p;
}

DecodeProgressPacer DecodeProgressPacer::ForBatch(quint64 expectedDataSize, double stepsPerFile,
                                                  double stepCarry)
{
    DecodeProgressPacer p;
    long long whole = 0;
    if (stepsPerFile >= 1) {
        whole = (long long)stepsPerFile;
        const double carry = stepCarry + (stepsPerFile - std::floor(stepsPerFile));
        if (carry >= 1)
            whole += (long long)carry;
    } else {
        const double carry = stepCarry + stepsPerFile;
        if (carry < 1)
            return p;
        whole = (long long)carry;
    }
    if (whole <= 0)
        whole = 1;
    p.m_steps = int(whole);
    p.m_stepBytes = std::max<quint64>(1, expectedDataSize / quint64(whole));
    return p;
}

bool DecodeProgressPacer::add(quint64 bytes)
{
    if (m_stepBytes == 0)
        return false;
    m_counter += bytes;
    if (m_counter < m_stepBytes)
        return false;
    m_counter -= m_stepBytes;
    return true;
}

} // namespace plenvo::engine
