#pragma once
// The playback seek bar (positions in tenths of a second). Its bitmaps, arrow
// repeat and dragging rules come with the player; this carries the calls the main
// window makes.
#include <QColor>
#include <QScrollBar>

class CXScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit CXScrollBar(QWidget* parent = nullptr);

    void SetScrollRange(int minimum, int maximum, bool redraw = true);
    void SetScrollPos(int position, bool redraw = true);
    int GetPosition() const { return value(); }
    void SetThumbColor(const QColor& color);
    QColor GetThumbColor() const { return m_thumb; }

private:
    QColor m_thumb;
};
