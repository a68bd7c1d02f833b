#pragma once
// The preview player's position bar: a rewind arrow, a channel whose played part
// is green, a thumb and a fast-forward arrow, drawn by us. Positions are tenths of
// a second. A press pauses a playing preview for as long as the button is down
// (the thumb follows the mouse meanwhile) and the release seeks it; holding an
// arrow steps the thumb by half a second.
#include "batch/preview/preview_rules.h"

#include <QTimer>
#include <QWidget>

#include <functional>

namespace plenvo::player {
class Channel;
}

class CBatchXScrollBar : public QWidget {
    Q_OBJECT
public:
    explicit CBatchXScrollBar(QWidget* parent = nullptr);

    // The player side: its channel (null when nothing plays), the flag that lets
    // the player move the thumb, and its Stop.
    struct Player {
        std::function<plenvo::player::Channel*()> channel;
        std::function<void(bool)> setThumbFollowsPlayback;
        std::function<void()> stop;
    };
    void AttachPlayer(Player player) { m_player = std::move(player); }

    void SetScrollRange(int minimum, int maximum, bool redraw = true);
    int SetScrollPos(int position, bool redraw = true);
    int GetPosition() const { return m_nPos; }
    int Range() const { return m_nRange; }
    int ThumbLeft() const { return m_nThumbLeft; }

    QSize sizeHint() const override { return {300, 12}; }

signals:
    // The thumb was moved by the mouse (SB_THUMBTRACK with the position).
    void thumbTrack(int position);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    plenvo::batch::PositionBarGeometry Geometry() const;
    void PositionFromThumb();
    void ThumbFromPosition();
    void Step(int delta);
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
    int m_nStepDirection = 0;
    QTimer m_stepDelay; // 55 ms before an held arrow starts stepping
    QTimer m_step;      // 100 ms per step while an arrow is held
};
