#include "ui/controls/xscrollbar.h"


CXScrollBar::CXScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {}

void CXScrollBar::SetScrollRange(int minimum, int maximum, bool redraw)
{
    setRange(minimum, maximum);
    if (redraw)
        update();
}

void CXScrollBar::SetScrollPos(int position, bool redraw)
{
    setValue(position);
    if (redraw)
        update();
}

void CXScrollBar::SetThumbColor(const QColor& color)
{
    // Kept for the bar's own drawing, which comes with the player.
    m_thumb = color;
    update();
}
