#include "ui/controls/slider_color.h"

#include "ui/controls/level_scale.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

CSliderColorBase::CSliderColorBase(Qt::Orientation orientation, QWidget* parent, int innerInset)
    : QSlider(orientation, parent), m_innerInset(innerInset)
{
    setTickPosition(QSlider::TicksBelow);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void CSliderColorBase::SetColor(const QColor& color)
{
    m_color = color;
}

QRect CSliderColorBase::ThumbRect() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

void CSliderColorBase::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    // The style draws the channel and the ticks; the thumb is ours.
    opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderTickmarks;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);

    const QRect t = ThumbRect();
    const int L = t.left(), T = t.top(), W = t.width() - 1, H = t.height() - 1;
    const bool pressed = isSliderDown();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor fill = pressed ? plenvo::panel::Shade(QColor(255, 177, 26), 1000) : m_color;
    p.setBrush(fill);
    p.setPen(QPen(plenvo::panel::Shade(QColor(20, 179, 97), -900), 1));
    const QPointF octagon[8] = {{L + 2.0, T + 0.0},     {L + 0.0, T + 2.0},     {L + 0.0, T + H - 2.0},
                                {L + 2.0, T + H + 0.0}, {L + W - 2.0, T + H + 0.0}, {L + W + 0.0, T + H - 2.0},
                                {L + W + 0.0, T + 2.0}, {L + W - 2.0, T + 0.0}};
    p.drawPolygon(octagon, 8);
    // The inner rectangle: a lighter core that gives the thumb its relief.
    const int k = m_innerInset;
    if (H > 2 * k) {
        p.setPen(QPen(fill.darker(140), 1));
        p.setBrush(fill.lighter(130));
        p.drawRect(QRectF(L + 0.5, T + k + 0.5, W - 1.0, H - 2.0 * k - 1.0));
    }

    // The end dots: white at the start, base colour at the end.
    const int R = width(), B = height();
    const bool vertical = orientation() == Qt::Vertical;
    QRect first, second;
    if (vertical && tickPosition() == QSlider::TicksLeft) {
        first = QRect(R - 8, 1, 7, 7);
        second = QRect(R - 8, B - 8, 7, 7);
    } else if (vertical) {
        first = QRect(1, 1, 7, 7);
        second = QRect(1, B - 8, 7, 7);
    } else if (tickPosition() == QSlider::TicksAbove) {
        first = QRect(1, B - 8, 7, 7);
        second = QRect(R - 8, B - 8, 7, 7);
    } else {
        first = QRect(1, 1, 7, 7);
        second = QRect(R - 8, 1, 7, 7);
    }
    p.setPen(QPen(m_color, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(first);
    p.setBrush(m_color);
    p.drawEllipse(second);
}

CSliderColor::CSliderColor(Qt::Orientation orientation, QWidget* parent)
    : CSliderColorBase(orientation, parent, 7)
{
}

void CSliderColor::SetTooltipText(const QString& text)
{
    m_tooltip = text;
    // An empty text leaves a tooltip the window attached itself.
    if (!text.isEmpty())
        setToolTip(text);
}

void CSliderColor::mousePressEvent(QMouseEvent* e)
{
    m_dragging = true;
    m_tipToClear = false;
    QSlider::mousePressEvent(e);
    tipStep(e->globalPosition().toPoint());
}

void CSliderColor::mouseMoveEvent(QMouseEvent* e)
{
    QSlider::mouseMoveEvent(e);
    tipStep(e->globalPosition().toPoint());
}

void CSliderColor::mouseReleaseEvent(QMouseEvent* e)
{
    m_dragging = false;
    m_tipToClear = true;
    QSlider::mouseReleaseEvent(e);
}

// While dragged the tip follows the window's level text; at the first move
// after the release it goes.
void CSliderColor::tipStep(const QPoint& globalPos)
{
    if (m_dragging) {
        const QString level = m_levelText ? m_levelText() : QString();
        if (level != m_tipShown) {
            m_tipShown = level;
            QToolTip::showText(globalPos, level, this);
            m_tipToClear = true;
        }
    } else if (m_tipToClear) {
        m_tipShown.clear();
        QToolTip::hideText();
        m_tipToClear = false;
    }
}

CSliderColorVolume::CSliderColorVolume(Qt::Orientation orientation, QWidget* parent)
    : CSliderColorBase(orientation, parent, 6)
{
}
