#pragma once
// The user at the converter windows: fills the converter in front, presses
// Convert once, and OK when the progress window offers it.
#include "app/converter/converter_dialog.h"
#include "app/converter/progress_converting_dialog.h"
#include "ui/controls/progress_ctrl_x.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace plenvo::test {

// Acts for the user on whichever converter window is in front: fills and presses
// Convert once, and presses OK when the progress window offers it.
class UserAtTheConverter {
public:
    explicit UserAtTheConverter(std::function<void(CConverterDlg&)> fill) : m_fill(std::move(fill))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Act(); });
        m_timer.start();
    }

    bool pressedConvert = false;
    QString sizeLine;      // the progress window's size line when OK was pressed
    QString title;         // and its title then
    QString barText;       // and its bar's text
    bool progressSeen = false;

private:
    void Act()
    {
        QWidget* front = QApplication::activeModalWidget();
        if (auto* conv = qobject_cast<CConverterDlg*>(front); conv && !pressedConvert) {
            pressedConvert = true;
            m_fill(*conv);
            // Queued: the press runs its own modal loops, which this timer's
            // tick must not be waiting in.
            QTimer::singleShot(0, conv->m_btnConvert, &QPushButton::click);
        } else if (auto* progress = qobject_cast<CProgressConvertingDlg*>(front)) {
            progressSeen = true;
            if (progress->m_btnOk->isEnabled()) {
                if (sizeLine.isEmpty()) {
                    sizeLine = progress->m_lblSize->text();
                    title = progress->windowTitle();
                    barText = progress->m_progress->text();
                    QTimer::singleShot(0, progress->m_btnOk, &QPushButton::click);
                }
            }
        }
    }

    std::function<void(CConverterDlg&)> m_fill;
    QTimer m_timer;
};

} // namespace plenvo::test
