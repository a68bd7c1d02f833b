#pragma once
// The window plan shared by the pass, the peak scanner and the 16-bit copy. A file
// of at least one PcmMapWindow W = 1600 x G bytes is mapped in windows: the first
// at offset 0 with W bytes, window k >= 1 one granularity G before its nominal
// start (offset k*W - G, W + G bytes), the last one running to the end of the
// file; a smaller file (and a file of exactly W bytes) is mapped whole. The G bytes
// that a window repeats of the previous one hold the frame that the previous
// window's end cut, so every frame is handled exactly once, in file order.
#include <QtGlobal>

namespace plenvo::engine {

// Frames between two check points of the pass, the scanner and the 16-bit copy
// (well below a millisecond of work, so a stop or pause acts as soon as the
// runner's throttled pump would see it).
inline constexpr long long kFramesPerCheck = 4096;

struct WindowSpan {
    // No frame of the data ends inside this window: nothing to map.
    bool empty = true;
    qint64 viewOffset = 0; // multiple of the granularity
    qint64 viewLength = 0;
    // Frames (indexes from the data start) handled in this window: [first, end).
    qint64 firstFrame = 0;
    qint64 endFrame = 0;
};

class WindowPlan {
public:
    WindowPlan(qint64 fileSize, qint64 granularity);

    qint64 fileSize() const { return m_fileSize; }
    qint64 granularity() const { return m_granularity; }
    qint64 window() const { return m_window; }
    int count() const { return m_count; }
    // m_bMapInWindows / m_bWindowedMapping: the file is at least one window long.
    bool windowed() const { return m_fileSize >= m_window; }

    qint64 nominalViewStart(int k) const;
    qint64 viewEnd(int k) const;

    // The frames of window k, given the first frame not yet handled. Data starts
    // at dataOffset; frames are frameSize bytes; totalFrames whole frames exist.
    WindowSpan span(int k, qint64 nextFrame, qint64 dataOffset, qint64 frameSize,
                    qint64 totalFrames) const;

private:
    qint64 m_fileSize;
    qint64 m_granularity;
    qint64 m_window;
    int m_count;
};

} // namespace plenvo::engine
