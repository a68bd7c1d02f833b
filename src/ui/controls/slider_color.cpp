#include "ui/controls/slider_color.h"

#include <QPalette>

namespace {
void tint(QSlider* slider, const QColor& color)
{
    QPalette pal = slider->palette();
    pal.setColor(QPalette::Highlight, color);
    pal.setColor(QPalette::Button, color.lighter(160));
    slider->setPalette(pal);
    slider->update();
}
} // namespace

CSliderColor::CSliderColor(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{
    setTickPosition(QSlider::TicksBelow);
}

void CSliderColor::SetColor(const QColor& color)
{
    m_color = color;
    tint(this, color);
}

void CSliderColor::SetTooltipText(const QString& text)
{
    m_tooltip = text;
    // An empty text leaves a tooltip the window attached itself.
    if (!text.isEmpty())
        setToolTip(text);
}

CSliderColorVolume::CSliderColorVolume(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{
    setTickPosition(QSlider::TicksBelow);
}

void CSliderColorVolume::SetColor(const QColor& color)
{
    m_color = color;
    tint(this, color);
}
