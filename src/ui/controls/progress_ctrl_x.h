#pragma once
// The program's bar control: a float position painted as a colour ramp, with a
// value text centred in the control or riding on the filled part. It serves as
// the level meters (one decimal in % or dB) and as the progress bars ("42%
// Completed"). Everything is drawn by code, so it stays crisp at any device
// pixel ratio.
#include <QColor>
#include <QFont>
#include <QProgressBar>
#include <QString>

#include <functional>

class CProgressCtrlX : public QProgressBar {
    Q_OBJECT
public:
    // Style bits of the bar (the common progress control's values).
    enum : unsigned {
        kVertical = 0x0004,
        kShowValue = 0x0100,
        kTiedText = 0x1000,
        kRubberBar = 0x2000,
        kReverse = 0x4000,
    };

    explicit CProgressCtrlX(QWidget* parent = nullptr);

    // The position stays within the range.
    float SetPos(float pos);
    float GetPos() const { return m_pos; }
    float OffsetPos(float delta);
    // Advances by the step (never past the maximum) and returns the new position.
    float StepIt();
    void SetStep(float step) { m_step = step; }
    float GetStep() const { return m_step; }
    // The smaller end becomes the lower one; the position is clamped again.
    void SetRange(int lower, int upper);
    int GetLower() const { return m_lower; }
    int GetUpper() const { return m_upper; }

    // A non-empty format shows the value (its only use: whether it is set); empty
    // hides the text. floatText: one decimal in the display unit.
    void SetTextFormat(const QString& format);
    void SetTextFormat(const QString& format, bool floatText);
    QString GetTextFormat() const { return m_format; }
    // Appended to the number (" dB", " Completed"); shown alone in text-only mode.
    void SetTextSuffix(const QString& suffix);
    QString GetTextSuffix() const { return m_suffix; }
    void SetShowTextOnly(bool textOnly);

    // The ramp from the origin of the bar (start) to its far end (end).
    void SetBarColors(const QColor& start, const QColor& end);
    QColor GetBarStart() const { return m_barStart; }
    QColor GetBarEnd() const { return m_barEnd; }
    void SetBkColor(const QColor& color);
    void SetTextColor(const QColor& onBar, const QColor& onBackground);
    // The meter draws its text in this font; the font stays owned by the caller.
    void SetTextFont(const QFont* font);
    // The value text rides on the filled part (shown only where it fits).
    void SetTiedText(bool tied);
    bool IsTiedText() const { return (m_style & kTiedText) != 0; }
    void SetTextAtBarEnd(bool atEnd) { SetTiedText(atEnd); }
    bool IsTextAtBarEnd() const { return IsTiedText(); }
    // The whole ramp squeezed into the filled part.
    void SetRubberBar(bool rubber);
    void SetVertical(bool vertical);
    unsigned GetBarStyle() const { return m_style; }

    // Where float texts take the display unit from (the main window's "ShowDb").
    static void SetShowDbSource(std::function<bool()> source);

    QString text() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    float m_pos = 0.0f;
    float m_step = 1.0f;
    int m_lower = 0;
    int m_upper = 100;
    unsigned m_style = kShowValue;
    bool m_floatText = false;
    bool m_textOnly = false;
    QString m_format;
    QString m_suffix;
    QColor m_barStart = QColor(0, 0, 123);
    QColor m_barEnd = QColor(0, 0, 255);
    QColor m_background = QColor(255, 255, 255);
    QColor m_textOnBar = QColor(255, 255, 255);
    QColor m_textOnBk = QColor(55, 57, 231);
};
