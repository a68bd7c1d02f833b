#include "app/batch/batch_position_bar.h"

#include "platform/player/sound_output.h"

#include <QMouseEvent>
#include <QPainter>

using namespace plenvo;
using namespace plenvo::batch;

namespace {
constexpr int kArrowWidth = 26;
constexpr int kStep = 5; // half a second
} // namespace

CBatchXScrollBar::CBatchXScrollBar(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_stepDelay.setSingleShot(true);
    m_stepDelay.setInterval(55);
    m_step.setInterval(100);
    connect(&m_stepDelay, &QTimer::timeout, this, [this] { m_step.start(); });
    connect(&m_step, &QTimer::timeout, this, [this] { Step(m_nStepDirection * kStep); });
}

PositionBarGeometry CBatchXScrollBar::Geometry() const
{
    return {width(), kArrowWidth};
}

void CBatchXScrollBar::SetScrollRange(int minimum, int maximum, bool redraw)
{
    m_nMinPos = minimum;
    m_nMaxPos = maximum;
    m_nRange = std::abs(maximum - minimum);
    if (redraw)
        update();
}

int CBatchXScrollBar::SetScrollPos(int position, bool redraw)
{
    const int old = m_nPos;
    m_nPos = position;
    ThumbFromPosition();
    if (redraw)
        update();
    return old;
}

void CBatchXScrollBar::PositionFromThumb()
{
    m_nThumbLeft = LimitThumb(m_nThumbLeft, Geometry());
    m_nPos = batch::PositionFromThumb(m_nThumbLeft, m_nRange, Geometry());
}

void CBatchXScrollBar::ThumbFromPosition()
{
    m_nThumbLeft = batch::ThumbFromPosition(m_nPos, m_nRange, Geometry());
    update();
}

void CBatchXScrollBar::resizeEvent(QResizeEvent*)
{
    ThumbFromPosition();
}

void CBatchXScrollBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width(), h = height(), bw = kArrowWidth;
    p.fillRect(rect(), palette().window());
    const int centre = m_nThumbLeft + bw / 2;
    const QRect channel(bw, h / 2 - 3, std::max(0, w - 2 * bw), 6);
    p.fillRect(channel, QColor(0xD8, 0xD8, 0xD8));
    p.fillRect(QRect(bw, channel.y(), std::max(0, centre - bw), channel.height()), QColor(0x7E, 0xAC, 0x7D));
    p.setPen(QColor(0x8A, 0x8A, 0x8A));
    p.drawRect(channel.adjusted(0, 0, -1, -1));
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x50, 0x50, 0x50));
    const int m = h / 2;
    p.drawPolygon(QPolygon({QPoint(bw - 6, 2), QPoint(bw - 6, h - 2), QPoint(6, m)}));
    p.drawPolygon(QPolygon({QPoint(w - bw + 6, 2), QPoint(w - bw + 6, h - 2), QPoint(w - 6, m)}));
    if (m_nRange != 0) {
        p.setBrush(underMouse() ? QColor(0xFF, 0xCC, 0x00) : QColor(0x30, 0x30, 0x30));
        p.drawRoundedRect(QRect(m_nThumbLeft + 6, 1, bw - 12, h - 2), 3, 3);
    }
}

void CBatchXScrollBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    player::Channel* ch = m_player.channel ? m_player.channel() : nullptr;
    m_bHaveChannel = ch != nullptr;
    if (ch) {
        bool paused = false;
        ch->GetPaused(paused);
        m_bWasPaused = paused;
        if (!paused) {
            if (m_player.setThumbFollowsPlayback)
                m_player.setThumbFollowsPlayback(false);
            ch->SetPaused(true);
        }
    }
    const int x = int(e->position().x()), w = width(), bw = kArrowWidth;
    if (x >= m_nThumbLeft && x < m_nThumbLeft + bw) {
        m_bThumbDown = true;
    } else if (x >= w - bw || x < bw) {
        m_nStepDirection = x < bw ? -1 : 1;
        m_stepDelay.start();
    } else {
        m_nThumbLeft = ThumbCentredOn(x, Geometry());
        PositionFromThumb();
        update();
        emit thumbTrack(m_nPos);
    }
}

void CBatchXScrollBar::mouseMoveEvent(QMouseEvent* e)
{
    // Dragging needs a paused channel: without a preview the thumb stays.
    player::Channel* ch = m_player.channel ? m_player.channel() : nullptr;
    bool paused = false;
    if (ch)
        ch->GetPaused(paused);
    if (!paused || !(e->buttons() & Qt::LeftButton))
        return;
    if (m_bThumbDown)
        m_bDragging = true;
    if (m_bDragging) {
        m_nThumbLeft = ThumbCentredOn(int(e->position().x()), Geometry());
        PositionFromThumb();
        emit thumbTrack(m_nPos);
        update();
    }
}

void CBatchXScrollBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_stepDelay.stop();
    m_step.stop();
    m_nStepDirection = 0;
    player::Channel* ch = m_player.channel ? m_player.channel() : nullptr;
    if (ch && m_bHaveChannel) {
        SeekChannel();
        SetScrollPos(m_nPos);
        if (!m_bWasPaused) {
            ch->SetPaused(false);
            if (m_player.setThumbFollowsPlayback)
                m_player.setThumbFollowsPlayback(true);
        }
    }
    ThumbFromPosition();
    m_bHaveChannel = false;
    m_bThumbDown = false;
    m_bDragging = false;
}

void CBatchXScrollBar::SeekChannel()
{
    if (player::Channel* ch = m_player.channel ? m_player.channel() : nullptr)
        ch->SetPositionMs(unsigned(std::max(0, m_nPos)) * 100u);
}

void CBatchXScrollBar::Step(int delta)
{
    player::Channel* ch = m_player.channel ? m_player.channel() : nullptr;
    bool playing = false;
    if (!ch || ch->IsPlaying(playing) != player::kOk || !playing)
        return;
    int p = m_nPos;
    bool stop = false;
    if (m_nMinPos < p && p < m_nMaxPos) {
        if (delta < 0 && p + delta < 0) {
            p = 0;
            stop = true;
        } else {
            p = std::min(p + delta, m_nMaxPos);
        }
    } else {
        // At either end the preview ends there.
        p = 0;
        stop = true;
    }
    SetScrollPos(p);
    if (stop) {
        m_step.stop();
        if (m_player.stop)
            m_player.stop();
    } else {
        SeekChannel();
    }
}
