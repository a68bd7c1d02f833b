#pragma once
// The playback seek bar: positions in tenths of a second, a click in the channel
// jumps there, the thumb can be dragged, the arrows rewind and fast-forward by
// half a second per 100 ms. While the button is held the playing channel is
// paused and follows the thumb; it resumes when the button comes up. Drawn by
// code (arrows, channel with the played part in green, thumb).
#include <QColor>
#include <QRect>
#include <QTimer>
#include <QWidget>

// What the bar needs of the window that plays.
class SeekBarHost {
public:
    virtual ~SeekBarHost() = default;
    virtual bool HasChannel() = 0;
    virtual bool ChannelPaused() = 0;
    virtual bool ChannelPlaying() = 0;
    virtual void SetChannelPaused(bool paused) = 0;
    virtual void SetChannelPositionMs(unsigned ms) = 0;
    virtual bool StopEnabled() = 0;
    virtual void Stop() = 0;
    virtual void SetSeekFollowsPlay(bool follows) = 0;
    virtual void SetShowPlayPosition(bool show) = 0;
    virtual void SetTaskbarPercent(unsigned percent) = 0;
    virtual void SetTicksPerPercent(unsigned ticks) = 0;
};

class CXScrollBar : public QWidget {
    Q_OBJECT
public:
    explicit CXScrollBar(QWidget* parent = nullptr);

    void SetHost(SeekBarHost* host) { m_host = host; }
    void SetScrollRange(unsigned minimum, unsigned maximum, bool redraw = true);
    // Not clamped; places the thumb. Returns the old position.
    int SetScrollPos(int position, bool redraw = true);
    int GetPosition() const { return m_nPos; }
    int GetRange() const { return m_nRange; }
    void SetThumbColor(const QColor& color);
    QColor GetThumbColor() const { return m_clrThumb; }

    // Geometry (tests): the thumb's rectangle ((-1,-1,-1,-1) without a range) and
    // the width of the arrows and the thumb.
    QRect ThumbRect() const { return m_rectThumb; }
    static constexpr int kPartWidth = 26;

    QSize sizeHint() const override { return QSize(300, 14); }
    QSize minimumSizeHint() const override { return QSize(4 * kPartWidth, 12); }

signals:
    // A click in the channel or a drag moved the position.
    void positionTracked(int position);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void limitThumb();
    void setPositionFromThumb();
    void setThumbFromPosition();
    void placeThumbRect();
    void scrollLeft();
    void scrollRight();
    void onRewindTick();
    void onForwardTick();
    void stepBy(int delta);

    SeekBarHost* m_host = nullptr;
    int m_nThumbLeft = kPartWidth;
    int m_nPos = 0;
    unsigned m_nMinPos = 0, m_nMaxPos = 0;
    int m_nRange = 0;
    QRect m_rectThumb = QRect(QPoint(-1, -1), QPoint(-1, -1));
    QColor m_clrThumb = QColor(0, 0, 0);
    QColor m_clrThumbHover = QColor(255, 204, 0);
    bool m_bThumbHover = false;
    bool m_bRightArrowDown = false, m_bLeftArrowDown = false;
    bool m_bThumbDown = false, m_bDragging = false;
    bool m_bWasPaused = false;
    bool m_bRewindArmed = true, m_bForwardArmed = true;
    QTimer m_arrowRepeat;   // 1: while an arrow is held
    QTimer m_arrowDelay;    // 2: the first repeat
    QTimer m_rewind;        // 5
    QTimer m_forward;       // 6
    QTimer m_follow;        // 7: the channel follows the thumb while the button is held
};
