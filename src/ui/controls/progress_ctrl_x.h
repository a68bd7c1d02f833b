#pragma once
// Level meter and progress bar with a float position and a value text made of a
// format ("%d%%") and a suffix (" dB", " Completed"). The gradient drawing of the
// meters comes with the level panel; this class carries the operations the main
// window calls.
#include <QColor>
#include <QFont>
#include <QProgressBar>
#include <QString>

class CProgressCtrlX : public QProgressBar {
    Q_OBJECT
public:
    explicit CProgressCtrlX(QWidget* parent = nullptr);

    void SetPos(float pos);
    float GetPos() const { return m_pos; }
    // Advances by the step (never past the maximum) and returns the new position.
    float StepIt();
    void SetStep(float step) { m_step = step; }
    float GetStep() const { return m_step; }
    void SetRange(int lower, int upper);

    // A format with %d (the position, truncated) and %%; empty hides the text.
    void SetTextFormat(const QString& format);
    QString GetTextFormat() const { return m_format; }
    void SetTextSuffix(const QString& suffix);
    QString GetTextSuffix() const { return m_suffix; }

    void SetBarColors(const QColor& start, const QColor& end);
    void SetBkColor(const QColor& color);
    // The meter draws its text in this font; the font stays owned by the caller.
    void SetTextFont(const QFont* font);
    // The value text stands at the end of the filled part instead of the middle.
    void SetTextAtBarEnd(bool atEnd);
    bool IsTextAtBarEnd() const { return m_textAtBarEnd; }

    QString text() const override;

private:
    void applyLook();

    float m_pos = 0.0f;
    float m_step = 1.0f;
    QString m_format;
    QString m_suffix;
    QColor m_barStart = QColor(255, 255, 255);
    QColor m_barEnd = QColor(55, 57, 231);
    QColor m_background = QColor(255, 255, 255);
    bool m_textAtBarEnd = false;
};
