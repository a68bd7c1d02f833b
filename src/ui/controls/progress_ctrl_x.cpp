#include "ui/controls/progress_ctrl_x.h"

#include "ui/controls/level_scale.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
std::function<bool()>& showDbSource()
{
    static std::function<bool()> source;
    return source;
}
} // namespace

CProgressCtrlX::CProgressCtrlX(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CProgressCtrlX::SetShowDbSource(std::function<bool()> source)
{
    showDbSource() = std::move(source);
}

float CProgressCtrlX::SetPos(float pos)
{
    const float old = m_pos;
    m_pos = std::clamp(pos, static_cast<float>(m_lower), static_cast<float>(m_upper));
    setValue(static_cast<int>(m_pos));
    update();
    return old;
}

float CProgressCtrlX::OffsetPos(float delta)
{
    return SetPos(m_pos + delta);
}

float CProgressCtrlX::StepIt()
{
    SetPos(m_pos + m_step);
    return m_pos;
}

void CProgressCtrlX::SetRange(int lower, int upper)
{
    m_lower = std::min(lower, upper);
    m_upper = std::max(lower, upper);
    setRange(m_lower, m_upper);
    SetPos(m_pos);
}

void CProgressCtrlX::SetTextFormat(const QString& format)
{
    SetTextFormat(format, m_floatText);
}

void CProgressCtrlX::SetTextFormat(const QString& format, bool floatText)
{
    m_format = format;
    m_floatText = !format.isEmpty() && floatText;
    update();
}

void CProgressCtrlX::SetTextSuffix(const QString& suffix)
{
    m_suffix = suffix;
    update();
}

void CProgressCtrlX::SetShowTextOnly(bool textOnly)
{
    m_textOnly = textOnly;
    update();
}

void CProgressCtrlX::SetBarColors(const QColor& start, const QColor& end)
{
    m_barStart = start;
    m_barEnd = end.isValid() ? end : start;
    update();
}

void CProgressCtrlX::SetBkColor(const QColor& color)
{
    m_background = color;
    update();
}

void CProgressCtrlX::SetTextColor(const QColor& onBar, const QColor& onBackground)
{
    m_textOnBar = onBar;
    m_textOnBk = onBackground;
    update();
}

void CProgressCtrlX::SetTextFont(const QFont* font)
{
    if (font)
        setFont(*font);
    update();
}

void CProgressCtrlX::SetTiedText(bool tied)
{
    m_style = tied ? (m_style | kTiedText) : (m_style & ~unsigned(kTiedText));
    update();
}

void CProgressCtrlX::SetRubberBar(bool rubber)
{
    m_style = rubber ? (m_style | kRubberBar) : (m_style & ~unsigned(kRubberBar));
    update();
}

void CProgressCtrlX::SetVertical(bool vertical)
{
    m_style = vertical ? (m_style | kVertical) : (m_style & ~unsigned(kVertical));
    setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
    updateGeometry();
    update();
}

QString CProgressCtrlX::text() const
{
    if (m_format.isEmpty())
        return QString();
    plenvo::panel::MeterText how;
    how.formatSet = true;
    how.showValue = (m_style & kShowValue) != 0;
    how.floatText = m_floatText;
    how.textOnly = m_textOnly;
    const bool showDb = showDbSource() ? showDbSource()() : false;
    return plenvo::panel::FormatMeterText(how, m_pos - float(m_lower), showDb, m_suffix);
}

QSize CProgressCtrlX::sizeHint() const
{
    const int h = fontMetrics().height() + 8;
    return (m_style & kVertical) ? QSize(h, 120) : QSize(160, h);
}

void CProgressCtrlX::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QRect inner = rect().adjusted(3, 3, -2, -2);

    if (m_background.isValid())
        p.fillRect(rect(), m_background);

    const bool vertical = (m_style & kVertical) != 0;
    const bool reverse = (m_style & kReverse) != 0;
    const int length = vertical ? inner.height() : inner.width();
    const int span = m_upper - m_lower;
    int fill = 0;
    if (span > 0 && m_pos >= float(m_lower) && m_pos <= float(m_upper))
        fill = static_cast<int>((m_pos - float(m_lower)) * float(length) / float(span));

    // Bar-relative stretch [0, fill) to client coordinates.
    const auto toReal = [&](int from, int to) {
        if (vertical) {
            const int top = reverse ? inner.top() + from : inner.top() + inner.height() - to;
            return QRect(inner.left(), top, inner.width(), to - from);
        }
        const int left = reverse ? inner.left() + inner.width() - to : inner.left() + from;
        return QRect(left, inner.top(), to - from, inner.height());
    };
    const QRect filled = toReal(0, fill);
    if (fill > 0) {
        const QRect ramp = (m_style & kRubberBar) ? filled : toReal(0, length);
        QPointF a, b;
        if (vertical) {
            a = reverse ? ramp.topLeft() : ramp.bottomLeft();
            b = reverse ? ramp.bottomLeft() : ramp.topLeft();
        } else {
            a = reverse ? ramp.topRight() : ramp.topLeft();
            b = reverse ? ramp.topLeft() : ramp.topRight();
        }
        QLinearGradient g(a, b);
        g.setColorAt(0.0, m_barStart);
        g.setColorAt(1.0, m_barEnd);
        p.fillRect(filled, g);
    }

    const QString t = text();
    if (!t.isEmpty()) {
        p.setFont(font());
        const QFontMetrics fm(font());
        const int extent = vertical ? fm.height() : fm.horizontalAdvance(t);
        if (m_style & kTiedText) {
            if (extent <= fill) {
                p.setPen(m_textOnBar);
                p.setClipRect(filled);
                p.drawText(filled, Qt::AlignCenter, t);
            }
        } else {
            p.setPen(m_textOnBk);
            p.setClipRect(inner);
            p.drawText(inner, Qt::AlignCenter, t);
            if (m_textOnBar != m_textOnBk && fill > 0) {
                p.setPen(m_textOnBar);
                p.setClipRect(filled);
                p.drawText(inner, Qt::AlignCenter, t);
            }
        }
        p.setClipping(false);
    }

    // The rounded two-pen frame.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(200, 200, 200), 1));
    p.drawRoundedRect(frame, 2, 2);
    p.setPen(QPen(QColor(0, 0, 0), 1));
    p.drawRoundedRect(frame.adjusted(1, 1, -1, -1), 1.5, 1.5);
}
