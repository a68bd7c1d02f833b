#pragma once
// The coloured target-level sliders and the volume slider of the main window. The
// custom drawing comes with the level panel; these carry the calls the window makes.
#include <QColor>
#include <QSlider>
#include <QString>

class CSliderColor : public QSlider {
    Q_OBJECT
public:
    explicit CSliderColor(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    void SetColor(const QColor& color);
    QColor GetColor() const { return m_color; }
    // The slider's own tooltip; an empty text removes it.
    void SetTooltipText(const QString& text);
    QString GetTooltipText() const { return m_tooltip; }

private:
    QColor m_color;
    QString m_tooltip;
};

class CSliderColorVolume : public QSlider {
    Q_OBJECT
public:
    explicit CSliderColorVolume(Qt::Orientation orientation = Qt::Horizontal,
                                QWidget* parent = nullptr);

    void SetColor(const QColor& color);
    QColor GetColor() const { return m_color; }

private:
    QColor m_color;
};
