/*
 * Paints a seek bar and turns mouse, key and timer events into positions in tenths of a second,
 * which it reports to its host. The position and the thumb's left edge describe the same place: a
 * click or drag sets the edge and derives the position, while SetScrollPos, a resize and the keys
 * go the other way. Both ways end in the rectangle that painting and hit tests read. A left press
 * pauses a playing channel and starts the timer that seeks it; the release seeks once more and
 * resumes. The arrows' stepping has its own timers, which outlast the release until the mouse
 * moves.
 */
#include "ui/controls/xscrollbar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
// Arrows and thumb share this width, so the thumb's left edge runs from bw to width() - 2 * bw, a
// track of width() - 3 * bw pixels: 222 on a bar 300 wide.
constexpr int bw = CXScrollBar::kPartWidth;
const QColor kFace(240, 240, 240);
const QColor kEdge(138, 138, 138);
const QColor kPlayed(126, 172, 125);

void drawArrow(QPainter& p, const QRect& r, bool left, bool down)
{
    p.fillRect(r, down ? kFace.darker(110) : kFace);
    p.setPen(kEdge);
    // drawRect with a one-pixel pen covers one pixel more than the rectangle's width, hence the -1
    // on the right.
    p.drawRect(r.adjusted(0, 2, -1, -3));
    const double cx = r.center().x() + 0.5, cy = r.center().y() + 0.5;
    // A quarter of the height, but at least 2 so that the triangle stays visible on a flat bar; a
    // height of 14 gives 3.5.
    const double h = std::max(2.0, r.height() / 4.0);
    QPainterPath tri;
    if (left) {
        tri.moveTo(cx - h, cy);
        tri.lineTo(cx + h * 0.6, cy - h);
        tri.lineTo(cx + h * 0.6, cy + h);
    } else {
        tri.moveTo(cx + h, cy);
        tri.lineTo(cx - h * 0.6, cy - h);
        tri.lineTo(cx - h * 0.6, cy + h);
    }
    tri.closeSubpath();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillPath(tri, QColor(60, 60, 60));
    p.setRenderHint(QPainter::Antialiasing, false);
}
} // namespace

CXScrollBar::CXScrollBar(QWidget* parent) : QWidget(parent)
{
    // Without tracking, moves arrive only while a button is held, and mouseMoveEvent could neither
    // update the hover colour nor stop the arrows' stepping.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_arrowRepeat.setInterval(100);
    m_arrowDelay.setInterval(55);
    m_arrowDelay.setSingleShot(true);
    m_rewind.setInterval(100);
    m_forward.setInterval(100);
    m_follow.setInterval(100);
    // The release doesn't stop the delay timer, so the flags are checked again here: an arrow let
    // go within the 55 ms starts no repeat.
    connect(&m_arrowDelay, &QTimer::timeout, this, [this] {
        if (m_bLeftArrowDown || m_bRightArrowDown)
            m_arrowRepeat.start();
    });
    connect(&m_arrowRepeat, &QTimer::timeout, this, [this] {
        if (m_bLeftArrowDown)
            scrollLeft();
        else if (m_bRightArrowDown)
            scrollRight();
    });
    connect(&m_rewind, &QTimer::timeout, this, &CXScrollBar::onRewindTick);
    connect(&m_forward, &QTimer::timeout, this, &CXScrollBar::onForwardTick);
    // Seeks at most ten times a second however fast the mouse moves. Tenths of a second become
    // milliseconds, so position 125 is sent as 12500.
    connect(&m_follow, &QTimer::timeout, this, [this] {
        if (m_host && m_host->HasChannel())
            m_host->SetChannelPositionMs(unsigned(m_nPos) * 100u);
    });
}

void CXScrollBar::SetScrollRange(unsigned minimum, unsigned maximum, bool redraw)
{
    m_nMinPos = minimum;
    m_nMaxPos = maximum;
    // The distance is taken in whichever order gives no unsigned wrap-around. The thumb isn't
    // moved here; the next SetScrollPos or resize places it for the new range.
    m_nRange = minimum < maximum ? int(maximum - minimum) : int(minimum - maximum);
    if (redraw)
        update();
}

int CXScrollBar::SetScrollPos(int position, bool redraw)
{
    const int old = m_nPos;
    m_nPos = position;
    setThumbFromPosition();
    if (redraw)
        update();
    return old;
}

void CXScrollBar::SetThumbColor(const QColor& color)
{
    m_clrThumb = color;
    update();
}

void CXScrollBar::limitThumb()
{
    // The right limit comes first so that the left one wins when both can't hold: at width 60 the
    // edge goes to 8 and then back to 26, clear of the left arrow.
    const int W = width();
    if (m_nThumbLeft + bw > W - bw)
        m_nThumbLeft = W - 2 * bw;
    if (m_nThumbLeft < bw)
        m_nThumbLeft = bw;
}

void CXScrollBar::setPositionFromThumb()
{
    limitThumb();
    const int track = width() - 3 * bw;
    // A bar too narrow for a track keeps its position.
    if (track <= 0)
        return;
    // Pixels to position, rounded to nearest. With width 300 and range 1000, a thumb at 137 is 111
    // pixels along the 222 of track, which gives 500.
    int pos = int(double(m_nThumbLeft - bw) * (double(m_nRange) / double(track)) + 0.5);
    m_nPos = std::clamp(pos, 0, m_nRange);
    // Integer division gives 0 for a range below 100, and the percentage is then not sent, which
    // avoids dividing by zero. A range of 1000 gives 10, so position 500 is sent as 50.
    const unsigned ticksPerPercent = unsigned(m_nRange) / 100u;
    if (m_host) {
        if (ticksPerPercent != 0)
            m_host->SetTaskbarPercent(unsigned(m_nPos) / ticksPerPercent);
        m_host->SetTicksPerPercent(ticksPerPercent);
    }
}

void CXScrollBar::setThumbFromPosition()
{
    const int track = width() - 3 * bw;
    // The inverse of setPositionFromThumb: position 500 of 1000 on a bar 300 wide gives 111 + 26 =
    // 137. The fixed scale avoids dividing by an empty range. Only the thumb is limited
    // afterwards; an m_nPos outside the range keeps its value.
    const double scale = m_nRange != 0 ? double(track) / double(m_nRange) : 1.0;
    m_nThumbLeft = int(m_nPos * scale + 0.5) + bw;
    limitThumb();
    placeThumbRect();
    update();
}

void CXScrollBar::placeThumbRect()
{
    // Without a range the rectangle lies outside the widget, so a press inside the bar can't take
    // hold of a thumb that isn't drawn.
    if (m_nRange == 0)
        m_rectThumb = QRect(QPoint(-1, -1), QPoint(-1, -1));
    else
        m_rectThumb = QRect(m_nThumbLeft, 0, bw, height());
}

void CXScrollBar::resizeEvent(QResizeEvent*)
{
    setThumbFromPosition();
}

void CXScrollBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int W = width(), H = height();
    p.fillRect(rect(), kFace);
    drawArrow(p, QRect(0, 0, bw, H), true, m_bLeftArrowDown);
    drawArrow(p, QRect(W - bw, 0, bw, H), false, m_bRightArrowDown);

    // The channel: a light ramp, the played part in green up to the thumb's centre.
    const int centre = m_nRange != 0 ? m_nThumbLeft + bw / 2 : bw;
    // Clamped at zero because a bar narrower than both arrows, or lower than 6 pixels, would give
    // a negative size.
    const QRect channel(bw, 3, std::max(0, W - 2 * bw), std::max(0, H - 6));
    QLinearGradient ramp(0, channel.top(), 0, channel.bottom());
    ramp.setColorAt(0, Qt::white);
    ramp.setColorAt(1, QColor(220, 220, 220));
    p.fillRect(channel, ramp);
    // Without a range centre equals bw and nothing is green. A thumb at 137 has its centre at 150,
    // so the green part is 124 pixels wide.
    if (centre > bw) {
        const QRect played(bw, channel.top(), centre - bw, channel.height());
        QLinearGradient green(0, played.top(), 0, played.bottom());
        green.setColorAt(0, QColor(195, 245, 193));
        green.setColorAt(0.3, QColor(161, 209, 159));
        green.setColorAt(1, kPlayed);
        p.fillRect(played, green);
    }
    p.setPen(kEdge);
    p.drawLine(channel.topLeft(), channel.topRight());
    p.drawLine(channel.bottomLeft(), channel.bottomRight());

    if (m_nRange != 0) {
        const QColor thumb = m_bThumbHover ? m_clrThumbHover : m_clrThumb;
        p.setRenderHint(QPainter::Antialiasing, true);
        // The half pixels put the one-pixel outline on pixel centres, which keeps its straight
        // sides sharp under antialiasing.
        const QRectF t = QRectF(m_rectThumb).adjusted(1.5, 0.5, -1.5, -0.5);
        p.setPen(QPen(thumb.darker(160), 1));
        p.setBrush(thumb);
        p.drawRoundedRect(t, 3, 3);
        p.setPen(QPen(thumb.lighter(140), 1));
        const double mid = t.center().x();
        for (double dx : {-3.0, 0.0, 3.0})
            p.drawLine(QPointF(mid + dx, t.top() + 3), QPointF(mid + dx, t.bottom() - 3));
    }
    if (hasFocus()) {
        // The thumb may have left antialiasing on, which would blur the dotted frame.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void CXScrollBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint pt = e->position().toPoint();
    if (m_host && m_host->HasChannel()) {
        // Kept for the release, which must not start a channel that the user had paused before the
        // press.
        m_bWasPaused = m_host->ChannelPaused();
        m_follow.start();
        if (!m_bWasPaused) {
            m_host->SetSeekFollowsPlay(false);
            m_host->SetChannelPaused(true);
            m_bForwardArmed = m_bRewindArmed = true;
        }
    }
    // Tested before the arrows: on a bar narrower than three parts the thumb covers some of the
    // right arrow and takes the press there.
    if (m_rectThumb.contains(pt)) {
        m_bThumbDown = true;
    } else if (QRect(width() - bw, 0, bw, height()).contains(pt)) {
        m_bRightArrowDown = true;
        m_arrowDelay.start();
    } else if (QRect(0, 0, bw, height()).contains(pt)) {
        m_bLeftArrowDown = true;
        m_arrowDelay.start();
    } else {
        // Centres the thumb on the click; setPositionFromThumb then pulls it back within the track
        // before deriving the position. The channel itself is moved by the follow timer or the
        // release.
        m_nThumbLeft = pt.x() - bw / 2;
        setPositionFromThumb();
        placeThumbRect();
        update();
        emit positionTracked(m_nPos);
    }
    update();
}

void CXScrollBar::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    // Moving over the bar ends an arrow's stepping and gives the display back.
    if (!(e->buttons() & Qt::LeftButton)) {
        m_rewind.stop();
        m_forward.stop();
        // scrollLeft and scrollRight do nothing from here on until a left press interrupts a
        // playing channel and arms them again.
        m_bRewindArmed = m_bForwardArmed = false;
        if (m_host)
            m_host->SetShowPlayPosition(true);
    }
    const bool hover = m_bThumbHover;
    m_bThumbHover = m_rectThumb.contains(pt);
    // Dragging needs a paused channel, which the press has arranged if it was playing. Without a
    // channel the thumb can't be dragged, though a click in the channel area still moves it.
    if (m_host && m_host->HasChannel() && m_host->ChannelPaused()) {
        if (m_bThumbDown)
            m_bDragging = true;
        if (m_bDragging) {
            m_nThumbLeft = pt.x() - bw / 2;
            setPositionFromThumb();
            placeThumbRect();
            emit positionTracked(m_nPos);
            update();
        }
    }
    if (hover != m_bThumbHover)
        update();
}

void CXScrollBar::enterEvent(QEnterEvent*)
{
    setCursor(Qt::PointingHandCursor);
}

void CXScrollBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint pt = e->position().toPoint();
    if (m_host && m_host->HasChannel()) {
        m_follow.stop();
        // The last follow tick may be up to 100 ms old, so the final position is sent before
        // playing resumes. A negative position would turn into a huge unsigned value, hence the
        // max.
        m_host->SetChannelPositionMs(unsigned(std::max(m_nPos, 0)) * 100u);
        SetScrollPos(m_nPos, true);
        if (!m_bWasPaused) {
            m_host->SetChannelPaused(false);
            m_host->SetSeekFollowsPlay(true);
        }
    }
    setThumbFromPosition();
    m_arrowRepeat.stop();
    // An arrow acts on release too if the button went down and came up on it, so a click shorter
    // than the repeat delay still starts the stepping.
    if (QRect(0, 0, bw, height()).contains(pt) && m_bLeftArrowDown)
        scrollLeft();
    else if (QRect(width() - bw, 0, bw, height()).contains(pt) && m_bRightArrowDown)
        scrollRight();
    else if (m_rectThumb.contains(pt))
        m_bThumbHover = true;
    // Cleared after the arrow tests above, which read them; a delay timer still pending then finds
    // no arrow held.
    m_bLeftArrowDown = m_bRightArrowDown = m_bThumbDown = m_bDragging = false;
    update();
}

void CXScrollBar::scrollLeft()
{
    if (m_bRewindArmed) {
        m_rewind.start();
        if (m_host)
            m_host->SetShowPlayPosition(false);
    }
}

void CXScrollBar::scrollRight()
{
    if (m_bForwardArmed) {
        m_forward.start();
        if (m_host)
            m_host->SetShowPlayPosition(false);
    }
}

void CXScrollBar::onRewindTick()
{
    if (!m_host || !m_host->ChannelPlaying())
        return;
    int p = m_nPos;
    // Strictly between the ends. A negative position becomes a huge unsigned value and takes the
    // other branch. With a minimum of 0, position 12 goes to 7, 2 and then 0, where the host is
    // stopped.
    if (unsigned(p) < m_nMaxPos && unsigned(p) > m_nMinPos) {
        if (p >= 5) {
            p -= 5;
        } else {
            p = 0;
            m_host->Stop();
        }
        SetScrollPos(p, true);
    } else if (m_host->StopEnabled()) {
        m_host->Stop();
        SetScrollPos(0, true);
    }
}

void CXScrollBar::onForwardTick()
{
    if (!m_host || !m_host->ChannelPlaying())
        return;
    int p = m_nPos;
    if (unsigned(p) < m_nMaxPos && unsigned(p) > m_nMinPos) {
        // Capped at the maximum: 998 of 1000 goes to 1000, and the next tick, no longer below the
        // maximum, stops the host if it can be stopped and returns the bar to 0.
        p = int(std::min(unsigned(p + 5), m_nMaxPos));
        SetScrollPos(p, true);
    } else if (m_host->StopEnabled()) {
        m_host->Stop();
        SetScrollPos(0, true);
    }
}

// Keyboard: Left/Right step half a second, Home/End jump to the ends; the
// channel follows at once.
void CXScrollBar::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Left:
        stepBy(-5);
        break;
    case Qt::Key_Right:
        stepBy(5);
        break;
    case Qt::Key_Home:
        stepBy(-m_nPos);
        break;
    case Qt::Key_End:
        stepBy(m_nRange - m_nPos);
        break;
    default:
        // The base class ignores the event, so that keys the bar doesn't use reach the parent
        // widget.
        QWidget::keyPressEvent(e);
        return;
    }
}

void CXScrollBar::stepBy(int delta)
{
    // SetScrollPos doesn't clamp, so it is done here: from position 3 a step of -5 ends at 0. Home
    // and End pass the exact distance to their end.
    const int p = std::clamp(m_nPos + delta, 0, m_nRange);
    SetScrollPos(p, true);
    if (m_host && m_host->HasChannel())
        m_host->SetChannelPositionMs(unsigned(p) * 100u);
    emit positionTracked(p);
}
