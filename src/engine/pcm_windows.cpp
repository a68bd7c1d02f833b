#include "engine/pcm_windows.h"

#include "engine/level_tables.h"

#include <algorithm>

namespace plenvo::engine {

WindowPlan::WindowPlan(qint64 fileSize, qint64 granularity)
    : m_fileSize(std::max<qint64>(fileSize, 0)),
      m_granularity(EffectiveGranularity(granularity)),
      m_window(m_granularity * kPcmMapWindowFactor)
{
    qint64 n = 1;
    if (m_fileSize >= m_window)
        n = (m_fileSize + m_window - 1) / m_window;
    m_count = int(n);
}

qint64 WindowPlan::nominalViewStart(int k) const
{
    return k == 0 ? 0 : qint64(k) * m_window - m_granularity;
}

qint64 WindowPlan::viewEnd(int k) const
{
    return k >= m_count - 1 ? m_fileSize : std::min(m_fileSize, qint64(k + 1) * m_window);
}

WindowSpan WindowPlan::span(int k, qint64 nextFrame, qint64 dataOffset, qint64 frameSize,
                            qint64 totalFrames) const
{
    WindowSpan s;
    if (k < 0 || k >= m_count || frameSize <= 0 || nextFrame >= totalFrames)
        return s;
    const qint64 dataEnd = dataOffset + totalFrames * frameSize;
    const qint64 limit = std::min(viewEnd(k), dataEnd);
    if (limit < dataOffset)
        return s;
    const qint64 endFrame = std::min(totalFrames, (limit - dataOffset) / frameSize);
    if (endFrame <= nextFrame)
        return s;
    const qint64 firstByte = dataOffset + nextFrame * frameSize;
    qint64 start = nominalViewStart(k);
    // With a granularity smaller than a frame the carried frame would begin before
    // the window's view: start the view at the granularity below it.
    if (firstByte < start)
        start = firstByte - firstByte % m_granularity;
    s.empty = false;
    s.viewOffset = start;
    s.viewLength = viewEnd(k) - start;
    s.firstFrame = nextFrame;
    s.endFrame = endFrame;
    return s;
}

} // namespace plenvo::engine
