#pragma once
// The preview player's position bar: a rewind arrow, a channel whose played part
// is green, a thumb and a fast-forward arrow, drawn by us. Positions are tenths of
// a second. A press pauses a playing preview for as long as the button is down
// (the thumb follows the mouse meanwhile, and the preview is set to the thumb
// every 100 ms) and the release seeks it; holding an arrow steps the thumb by
// half a second.
#include "batch/preview/preview_rules.h"

#include <QColor>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace plenvo::player {
class Channel;
}

// What the bar looks like at one moment; drawn into an image of width × height.
struct PositionBarLook {
    int width = 0;
    int height = 12;
    int thumbLeft = 26;
    bool thumb = false; // a range to show (no thumb without one)
    bool mouseOverThumb = false;
    QColor background;
};
QImage RenderPositionBar(const PositionBarLook& look);

class CBatchXScrollBar : public QWidget {
    Q_OBJECT
public:
    explicit CBatchXScrollBar(QWidget* parent = nullptr);

    // The player side: its channel (null when nothing plays), the flag that lets
    // the player move the thumb, the flag that lets it show the position at all
    // (off while the arrows step), and its Stop.
    struct Player {
        std::function<plenvo::player::Channel*()> channel;
        std::function<void(bool)> setThumbFollowsPlayback;
        std::function<void(bool)> setShowPosition;
        std::function<void()> stop;
    };
    void AttachPlayer(Player player) { m_player = std::move(player); }

    void SetScrollRange(int minimum, int maximum, bool redraw = true);
    int SetScrollPos(int position, bool redraw = true);
    int GetPosition() const { return m_nPos; }
    int Range() const { return m_nRange; }
    int ThumbLeft() const { return m_nThumbLeft; }
    bool MouseOverThumb() const { return m_bMouseOverThumb; }
    bool Stepping() const { return m_step.isActive(); }

    // The timers' work, also reachable without waiting for them: the delay
    // before a held arrow steps, one step, and the seek while the button is down.
    void OnStepDelay();
    void OnStep();
    void OnSeekTick();

    QSize sizeHint() const override { return {300, 12}; }

signals:
    // The thumb was moved by the mouse (SB_THUMBTRACK with the position).
    void thumbTrack(int position);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    plenvo::batch::PositionBarGeometry Geometry() const;
    plenvo::player::Channel* CurrentChannel() const;
    void PositionFromThumb();
    void ThumbFromPosition();
    void StartStepping(int direction);
    void EndStepping();
    void SetMouseOverThumb(bool over);
    void SeekChannel();

    Player m_player;
    int m_nThumbLeft = 26;
    int m_nPos = 0;
    int m_nMinPos = 0;
    int m_nMaxPos = 0;
    int m_nRange = 0;
    bool m_bThumbDown = false;
    bool m_bDragging = false;
    bool m_bWasPaused = false;
    bool m_bHaveChannel = false;
    bool m_bMouseOverThumb = false;
    bool m_bStepAllowed = true;
    bool m_bPositionHidden = false; // stepping took the thumb from the player
    int m_nArrowDown = 0;     // -1 rewind, 1 fast-forward, 0 none
    int m_nStepDirection = 0;
    QTimer m_stepDelay; // 55 ms before a held arrow starts stepping
    QTimer m_step;      // 100 ms per step
    QTimer m_seek;      // 100 ms: the preview follows the thumb while the button is down
};
