/*
 * Draws the player's position bar and turns mouse input into seeks. Positions are in tenths of a
 * second, and m_nPos and m_nThumbLeft hold the same place as time and as pixels, so a change to
 * one is followed by a conversion of the other. A press pauses a playing channel and starts the
 * seek timer; dragging, a click on the channel or a held arrow then moves the thumb, and the
 * release seeks once more and resumes. The channel is fetched again through m_player at each use
 * because the preview may end while the button is down.
 */
#include "app/batch/batch_position_bar.h"

#include "platform/player/sound_output.h"

#include <QMouseEvent>
#include <QPainter>

using namespace plenvo;
using namespace plenvo::batch;

namespace {
constexpr int kArrowWidth = 26; // also the thumb's width
constexpr int kArtHeight = 12;  // the pieces are drawn 12 rows high and stretched
constexpr int kStep = 5;        // half a second

// The pieces' colours are given as 0xBBGGRR.
QColor Bgr(unsigned v)
{
    // Red is the low byte: 0xB2AA98 gives red 0x98, green 0xAA and blue 0xB2.
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}
const QColor kEdge = Bgr(0x8A8A8A);
const QColor kEdgeShade = Bgr(0xB2AA98);
const QColor kArrowInk(0x50, 0x50, 0x50);
const QColor kTrack(0xF2, 0xF2, 0xF2);
const QColor kThumbRim(0x9A, 0x9A, 0x9A);

QImage Piece(int width, const QColor& background)
{
    QImage img(width, kArtHeight, QImage::Format_RGB32);
    img.fill(background);
    return img;
}

// Two triangles pointing left (or right) with the channel's edges running into them.
QImage ArrowPiece(bool rewind, const QColor& background)
{
    const int bw = kArrowWidth, bh = kArtHeight;
    QImage img = Piece(bw, background);
    for (int y = 2; y <= bh - 3; ++y) {
        // With 12 rows, d is 0 in rows 5 and 6, 2 in rows 4 and 7, 4 in rows 3 and 8, and 6 in
        // rows 2 and 9, where the run is empty. Each triangle is thus 6 pixels long at its tip and
        // 2 at its outermost rows.
        const int d = 2 * (y < bh / 2 ? bh / 2 - 1 - y : y - bh / 2); // 0 at the tips' rows
        for (int tip : {5, 11})
            for (int x = tip + d; x <= tip + 5; ++x)
                img.setPixelColor(rewind ? x : bw - 1 - x, y, kArrowInk);
    }
    // The edge pixels go on the side that meets the channel: column 25 of the rewind arrow, column
    // 0 of the other. Rows 3 and 9 line up with the edges that ChannelPiece draws.
    const int edge = rewind ? bw - 1 : 0;
    const int shade = rewind ? bw - 2 : 1;
    for (int y : {3, bh - 4, bh - 3})
        img.setPixelColor(edge, y, kEdge);
    img.setPixelColor(shade, bh - 3, kEdgeShade);
    return img;
}

// One column of the channel, played (green) or not.
QImage ChannelPiece(bool played, const QColor& background)
{
    const int bh = kArtHeight;
    QImage img = Piece(1, background);
    for (int y = 4; y <= bh - 4; ++y)
        img.setPixelColor(0, y, kTrack);
    // The greens replace the track colour in rows 4 to 8; the edges in rows 3 and 9 are common to
    // both states.
    if (played) {
        img.setPixelColor(0, 4, Bgr(0xC1F5C3));
        img.setPixelColor(0, 5, Bgr(0xA6DAA8));
        img.setPixelColor(0, 6, Bgr(0x9FD1A1));
        for (int y = 7; y <= bh - 4; ++y)
            img.setPixelColor(0, y, Bgr(0x7DAC7E));
    }
    img.setPixelColor(0, 3, kEdge);
    img.setPixelColor(0, bh - 3, kEdge);
    return img;
}

// A rounded knob whose inside takes the thumb's colour, on the channel that
// runs under it (played up to its centre).
QImage ThumbPiece(const QColor& colour, const QColor& background)
{
    const int bw = kArrowWidth, bh = kArtHeight;
    QImage img = Piece(bw, background);
    const QImage played = ChannelPiece(true, background), ahead = ChannelPiece(false, background);
    // The change from played to unplayed at bw / 2 must match the centre that RenderPositionBar
    // uses, or the channel would show a step beside the knob.
    for (int x = 0; x < bw; ++x)
        for (int y = 0; y < bh; ++y)
            img.setPixelColor(x, y, (x < bw / 2 ? played : ahead).pixelColor(0, y));
    // The knob covers columns 8 to 17, 10 of the piece's 26, but the mouse tests take the full 26
    // as the thumb.
    const int left = 8, right = bw - 9;
    for (int y = 0; y < bh; ++y)
        for (int x = left; x <= right; ++x) {
            const bool corner = (y == 0 || y == bh - 1) && (x == left || x == right);
            if (corner)
                continue;
            const bool rim = y == 0 || y == bh - 1 || x == left || x == right;
            img.setPixelColor(x, y, rim ? kThumbRim : colour);
        }
    return img;
}

} // namespace

QImage RenderPositionBar(const PositionBarLook& look)
{
    // The image is kept at least 1 by 1, since a QPainter cannot draw on an empty one.
    const int w = std::max(0, look.width), h = std::max(1, look.height), bw = kArrowWidth;
    QImage out(std::max(1, w), h, QImage::Format_RGB32);
    out.fill(look.background);
    QPainter p(&out);
    p.drawImage(QRect(0, 0, bw, h), ArrowPiece(true, look.background));
    // The channel is split at the thumb's centre. For width 400 and thumbLeft 100 the centre is
    // 113, so the played part runs from 26 for 87 pixels and the rest from 113 for 261, up to the
    // arrow at 374.
    const int centre = look.thumbLeft + bw / 2;
    if (w - bw > centre)
        p.drawImage(QRect(centre, 0, w - bw - centre, h), ChannelPiece(false, look.background));
    if (centre > bw)
        p.drawImage(QRect(bw, 0, centre - bw, h), ChannelPiece(true, look.background));
    p.drawImage(QRect(w - bw, 0, bw, h), ArrowPiece(false, look.background));
    // Drawn last, as the thumb covers part of the channel.
    if (look.thumb) {
        const QColor colour = look.mouseOverThumb ? Bgr(0x00CCFF) : Bgr(0x000000);
        p.drawImage(QRect(look.thumbLeft, 0, bw, h), ThumbPiece(colour, look.background));
    }
    return out;
}

CBatchXScrollBar::CBatchXScrollBar(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(kArtHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true); // hover over the thumb, and any movement ends stepping
    m_stepDelay.setSingleShot(true);
    m_stepDelay.setInterval(55);
    // Stepping starts 55 ms after the press and its first tick comes 100 ms later. At kStep per
    // tick, a held arrow covers about 5 seconds of sound each second.
    m_step.setInterval(100);
    m_seek.setInterval(100);
    connect(&m_stepDelay, &QTimer::timeout, this, &CBatchXScrollBar::OnStepDelay);
    connect(&m_step, &QTimer::timeout, this, &CBatchXScrollBar::OnStep);
    connect(&m_seek, &QTimer::timeout, this, &CBatchXScrollBar::OnSeekTick);
}

PositionBarGeometry CBatchXScrollBar::Geometry() const
{
    return {width(), kArrowWidth};
}

// Null when no callback is set or when it returns no channel; callers must test for it.
player::Channel* CBatchXScrollBar::CurrentChannel() const
{
    return m_player.channel ? m_player.channel() : nullptr;
}

// The thumb is not placed again here, so a new range takes effect on it with the next SetScrollPos
// or resize. A range of 0 hides the thumb and turns off its hit test.
void CBatchXScrollBar::SetScrollRange(int minimum, int maximum, bool redraw)
{
    m_nMinPos = minimum;
    m_nMaxPos = maximum;
    m_nRange = std::abs(maximum - minimum);
    if (redraw)
        update();
}

// The position is stored as given, without limiting it to the range, and the previous one is
// returned.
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
    // The thumb is limited before the conversion, so a drag past either end yields the position of
    // that end.
    m_nThumbLeft = LimitThumb(m_nThumbLeft, Geometry());
    // The batch:: prefix is needed because the method of the same name hides the free function.
    m_nPos = batch::PositionFromThumb(m_nThumbLeft, m_nRange, Geometry());
}

void CBatchXScrollBar::ThumbFromPosition()
{
    m_nThumbLeft = batch::ThumbFromPosition(m_nPos, m_nRange, Geometry());
    update();
}

void CBatchXScrollBar::resizeEvent(QResizeEvent*)
{
    // The position stays and the thumb is worked out again, because its pixel place depends on the
    // width.
    ThumbFromPosition();
}

void CBatchXScrollBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PositionBarLook look;
    look.width = width();
    look.height = height();
    look.thumbLeft = m_nThumbLeft;
    look.thumb = m_nRange != 0;
    look.mouseOverThumb = m_bMouseOverThumb;
    look.background = palette().color(QPalette::Window);
    p.drawImage(0, 0, RenderPositionBar(look));
}

void CBatchXScrollBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    player::Channel* ch = CurrentChannel();
    m_bHaveChannel = ch != nullptr;
    if (ch) {
        bool paused = false;
        ch->GetPaused(paused);
        // Kept until the release, so that a preview the user had paused stays paused.
        m_bWasPaused = paused;
        m_seek.start();
        if (!paused) {
            // Turned off before pausing, so that playback updates do not pull the thumb away from
            // the mouse.
            if (m_player.setThumbFollowsPlayback)
                m_player.setThumbFollowsPlayback(false);
            ch->SetPaused(true);
            // Stepping is allowed just when the press found a playing channel.
            m_bStepAllowed = true;
        }
    }
    const int x = int(e->position().x()), w = width(), bw = kArrowWidth;
    // The thumb is tested before the arrows, and with a range of 0 it cannot be hit. At width 400
    // the arrows take x below 26 and from 374 on.
    if (m_nRange != 0 && x >= m_nThumbLeft && x < m_nThumbLeft + bw) {
        m_bThumbDown = true;
    } else if (x >= w - bw || x < bw) {
        m_nArrowDown = x < bw ? -1 : 1;
        // A click shorter than the delay does not step, because the release stops this timer.
        m_stepDelay.start();
    } else {
        // A click on the channel moves the thumb there at once but does not set m_bThumbDown, so
        // it does not begin a drag.
        m_nThumbLeft = ThumbCentredOn(x, Geometry());
        PositionFromThumb();
        update();
        emit thumbTrack(m_nPos);
    }
}

void CBatchXScrollBar::mouseMoveEvent(QMouseEvent* e)
{
    const int x = int(e->position().x());
    SetMouseOverThumb(m_nRange != 0 && x >= m_nThumbLeft && x < m_nThumbLeft + kArrowWidth
                      && rect().contains(e->position().toPoint()));
    if (!(e->buttons() & Qt::LeftButton)) {
        // A movement over the bar with no button down hands the thumb back.
        EndStepping();
        // The release leaves this flag set; the first movement with the button up clears it.
        m_bStepAllowed = false;
        return;
    }
    // Dragging needs a paused channel: without a preview the thumb stays.
    player::Channel* ch = CurrentChannel();
    bool paused = false;
    if (ch)
        ch->GetPaused(paused);
    // A playing preview passes this test because the press paused it.
    if (!paused)
        return;
    // Dragging begins with the first movement, so pressing the thumb without moving leaves it in
    // place.
    if (m_bThumbDown)
        m_bDragging = true;
    if (m_bDragging) {
        m_nThumbLeft = ThumbCentredOn(x, Geometry());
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
    m_seek.stop();
    player::Channel* ch = CurrentChannel();
    if (ch && m_bHaveChannel) {
        // The seek comes before the channel is resumed, so that sound continues from the thumb and
        // not from the old place.
        SeekChannel();
        SetScrollPos(m_nPos);
        if (!m_bWasPaused)
            ch->SetPaused(false);
    }
    // Also when the preview stopped while the button was down: the next one's
    // thumb must follow it again.
    if (m_bHaveChannel && !m_bWasPaused && m_player.setThumbFollowsPlayback)
        m_player.setThumbFollowsPlayback(true);
    ThumbFromPosition();
    // Stepping ends with the button: the movement that follows a release would end
    // it at once anyway, and the thumb goes back to showing the playing position.
    EndStepping();
    // The thumb may have moved under a still mouse, so the hover state is checked again.
    const int x = int(e->position().x());
    if (m_nRange != 0 && x >= m_nThumbLeft && x < m_nThumbLeft + kArrowWidth)
        SetMouseOverThumb(true);
    m_nArrowDown = 0;
    m_bHaveChannel = false;
    m_bThumbDown = false;
    m_bDragging = false;
}

void CBatchXScrollBar::leaveEvent(QEvent*)
{
    SetMouseOverThumb(false);
}

void CBatchXScrollBar::SetMouseOverThumb(bool over)
{
    // Mouse tracking calls this on each movement; without a change there is no cursor switch or
    // repaint.
    if (over == m_bMouseOverThumb)
        return;
    m_bMouseOverThumb = over;
    if (over)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

void CBatchXScrollBar::OnStepDelay()
{
    m_stepDelay.stop();
    if (m_nArrowDown != 0)
        StartStepping(m_nArrowDown);
}

void CBatchXScrollBar::StartStepping(int direction)
{
    if (!m_bStepAllowed)
        return;
    m_nStepDirection = direction;
    m_step.start();
    m_bPositionHidden = true;
    if (m_player.setShowPosition)
        m_player.setShowPosition(false);
}

// Called from movement, release and the end of stepping, often with nothing to end.
// m_bPositionHidden makes sure the position display is turned back on just once per stepping.
void CBatchXScrollBar::EndStepping()
{
    m_step.stop();
    m_nStepDirection = 0;
    if (m_bPositionHidden && m_player.setShowPosition)
        m_player.setShowPosition(true);
    m_bPositionHidden = false;
}

void CBatchXScrollBar::OnSeekTick()
{
    if (CurrentChannel())
        SeekChannel();
}

void CBatchXScrollBar::SeekChannel()
{
    // Position 125 becomes 12500 ms. A negative position is raised to 0 first, since it would wrap
    // to a huge unsigned value.
    if (player::Channel* ch = CurrentChannel())
        ch->SetPositionMs(unsigned(std::max(0, m_nPos)) * 100u);
}

// Stepping moves the thumb only; the preview follows it through the seek
// while the button is down and on release.
void CBatchXScrollBar::OnStep()
{
    player::Channel* ch = CurrentChannel();
    bool playing = false;
    if (!ch || ch->IsPlaying(playing) != player::kOk || !playing)
        return;
    int p = m_nPos;
    bool stop = false;
    if (m_nMinPos < p && p < m_nMaxPos) {
        if (m_nStepDirection < 0) {
            // Stepping back from 12 gives 7, then 2, then 0 with a stop. From 5 it gives 0 without
            // one, and the next tick takes the end branch below.
            if (p > 4) {
                p -= kStep;
            } else {
                p = 0;
                stop = true;
            }
        } else {
            // Reaching the maximum does not stop yet: with a maximum of 100, 98 becomes 100, and
            // the following tick ends the preview.
            p = std::min(p + kStep, m_nMaxPos);
        }
    } else {
        // At either end the preview ends there.
        p = 0;
        stop = true;
    }
    if (stop) {
        EndStepping();
        // Without this the seek timer would go on until the button is released.
        m_seek.stop();
        if (m_player.stop)
            m_player.stop();
    }
    // This also runs after a stop, so the thumb returns to position 0 whichever end was reached.
    SetScrollPos(p);
}
