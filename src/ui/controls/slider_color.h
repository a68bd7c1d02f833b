#pragma once
// The coloured sliders: the common slider's behaviour (range, ticks, keyboard,
// notifications) with a thumb of their own, an octagon in the base colour (orange
// while pressed) and two dots at the ends. CSliderColor also shows, while it is
// dragged, the level text the window computes for the new position.
#include <QColor>
#include <QSlider>
#include <QString>

#include <functional>

class QStyleOptionSlider;

class CSliderColorBase : public QSlider {
    Q_OBJECT
public:
    CSliderColorBase(Qt::Orientation orientation, QWidget* parent, int innerInset);

    // Green when usable, grey when not (the owner recolours on enable/disable).
    void SetColor(const QColor& color);
    QColor GetColor() const { return m_color; }
    // The thumb's rectangle in widget coordinates (tests, tooltips).
    QRect ThumbRect() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_color = QColor(0, 255, 0);
    int m_innerInset;
};

class CSliderColor : public CSliderColorBase {
    Q_OBJECT
public:
    explicit CSliderColor(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    // The slider's own tooltip; an empty text removes it.
    void SetTooltipText(const QString& text);
    QString GetTooltipText() const { return m_tooltip; }
    // Where the drag tooltip reads the level text (the window's m_strLevelText).
    void SetLevelTextSource(std::function<QString()> source) { m_levelText = std::move(source); }
    // The text the drag tooltip shows now (empty when hidden).
    QString DragTipText() const { return m_tipShown; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void tipStep(const QPoint& globalPos);

    QString m_tooltip;
    std::function<QString()> m_levelText;
    QString m_tipShown;
    bool m_dragging = false;
    bool m_tipToClear = true;
};

class CSliderColorVolume : public CSliderColorBase {
    Q_OBJECT
public:
    explicit CSliderColorVolume(Qt::Orientation orientation = Qt::Horizontal,
                                QWidget* parent = nullptr);
};
