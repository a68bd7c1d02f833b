#include "ui/controls/progress_ctrl_x.h"

#include <algorithm>
#include <cmath>

CProgressCtrlX::CProgressCtrlX(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
    applyLook();
}

void CProgressCtrlX::SetPos(float pos)
{
    m_pos = std::clamp(pos, static_cast<float>(minimum()), static_cast<float>(maximum()));
    setValue(static_cast<int>(m_pos));
    update();
}

float CProgressCtrlX::StepIt()
{
    SetPos(m_pos + m_step);
    return m_pos;
}

void CProgressCtrlX::SetRange(int lower, int upper)
{
    setRange(lower, upper);
    SetPos(m_pos);
}

void CProgressCtrlX::SetTextFormat(const QString& format)
{
    m_format = format;
    setTextVisible(!m_format.isEmpty());
    update();
}

void CProgressCtrlX::SetTextSuffix(const QString& suffix)
{
    m_suffix = suffix;
    update();
}

void CProgressCtrlX::SetBarColors(const QColor& start, const QColor& end)
{
    m_barStart = start;
    m_barEnd = end;
    applyLook();
}

void CProgressCtrlX::SetBkColor(const QColor& color)
{
    m_background = color;
    applyLook();
}

void CProgressCtrlX::SetTextFont(const QFont* font)
{
    if (font)
        setFont(*font);
    update();
}

void CProgressCtrlX::SetTextAtBarEnd(bool atEnd)
{
    m_textAtBarEnd = atEnd;
    update();
}

QString CProgressCtrlX::text() const
{
    if (m_format.isEmpty())
        return QString();
    // Only %d and %% are understood: the format never reaches printf.
    QString out;
    const int value = static_cast<int>(m_pos);
    for (int i = 0; i < m_format.size(); ++i) {
        const QChar c = m_format.at(i);
        if (c == u'%' && i + 1 < m_format.size()) {
            const QChar n = m_format.at(i + 1);
            if (n == u'd') {
                out += QString::number(value);
                ++i;
                continue;
            }
            if (n == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out + m_suffix;
}

void CProgressCtrlX::applyLook()
{
    setStyleSheet(QStringLiteral(
                      "QProgressBar { background: %1; border: 1px solid #8c8c96; border-radius: 2px; "
                      "text-align: center; }"
                      "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                      "stop:0 %2, stop:1 %3); }")
                      .arg(m_background.name(), m_barStart.name(), m_barEnd.name()));
}
