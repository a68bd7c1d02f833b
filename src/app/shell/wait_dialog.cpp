/*
 * Runs the modeless wait box in one of two forms, chosen by the cancelable flag at construction: a
 * Cancel button, or a turning animation driven by a timer. The box registers itself with the main
 * window, which supplies the theme code and the name of the current item. Progress arrives as an
 * application message, while Cancel goes out as a message to the batch window. Neither Cancel nor
 * Esc closes the box; Close() does.
 */
#include "app/shell/wait_dialog.h"

#include "app/main_dialog.h"
#include "app/shell/themes.h"
#include "base/string_ids.h"
#include "base/string_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include <cmath>

using namespace plenvo;

namespace {
// One frame of the "working" animation: ten dots on a circle, one bright.
QPixmap AnimationFrame(int frame)
{
    QPixmap pm(42, 42);
    // A new pixmap has undefined contents, so it is cleared before the dots are drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 10; ++i) {
        const double a = i * 36.0 * 3.14159265 / 180.0;
        // Dot 0 is at the top, (21, 6), and the others follow clockwise every 36 degrees. With
        // radius 3.5 the ring spans 2.5 to 39.5 and fits the 42-pixel frame.
        const QPointF c(21 + 15 * std::sin(a), 21 - 15 * std::cos(a));
        p.setPen(Qt::NoPen);
        p.setBrush(i == frame ? QColor(55, 57, 203) : QColor(190, 190, 220));
        p.drawEllipse(c, 3.5, 3.5);
    }
    return pm;
}
} // namespace

CWaitDlg::CWaitDlg(CPlenvov10Dlg* mainDlg, int bCancelable, QWidget* owner)
    : WindowBase(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                            | Qt::WindowMinimizeButtonHint)
    , m_pMainDlg(mainDlg)
    , m_nThemeCode(mainDlg ? mainDlg->GetThemeCode() : 0)
    , m_bCancelable(bCancelable)
{
    setWindowTitle(QStringLiteral("Plenvo 8.8"));
    setModal(false);
    m_labelMessage = new QLabel(QStringLiteral("Please, wait for saving of the file is fulfilling"), this);
    m_labelMessage->setAlignment(Qt::AlignCenter);
    m_labelMessage->setWordWrap(true);
    m_labelProgress = new QLabel(this);
    m_labelProgress->setWordWrap(true);
    m_picture = new QLabel(this);
    m_picture->setFixedSize(42, 42);
    m_picture->hide();
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Keeps Enter from pressing Cancel by accident.
    m_btnCancel->setAutoDefault(false);
    m_btnCancel->hide();
    connect(m_btnCancel, &QPushButton::clicked, this, &CWaitDlg::OnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_labelMessage);
    layout->addWidget(m_picture, 0, Qt::AlignHCenter);
    layout->addWidget(m_labelProgress);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnCancel);
    layout->addLayout(buttons);
    setMinimumWidth(520);

    // OnInitDialog
    if (m_pMainDlg)
        m_pMainDlg->m_hWaitWnd = this;
    if (m_bCancelable) {
        m_btnCancel->show();
    } else {
        m_picture->setPixmap(AnimationFrame(0));
        m_picture->show();
        // Ten frames at 100 ms make one turn per second, as long as the UI thread gets to handle
        // timer events.
        m_animationTimer = startTimer(100);
    }
    // The text is unchanged; the call gives it the highlight colour.
    SetMessage(m_labelMessage->text(), true);
    shell::ApplyButtonTheme({m_btnCancel}, m_nThemeCode);
}

void CWaitDlg::SetMessage(const QString& text, bool highlight)
{
    QPalette p = m_labelMessage->palette();
    p.setColor(QPalette::WindowText, highlight ? QColor(55, 57, 203) : QColor(0, 0, 0));
    m_labelMessage->setPalette(p);
    // Setting the same text again would only cause needless work in the label.
    if (m_labelMessage->text() != text)
        m_labelMessage->setText(text);
}

void CWaitDlg::Close()
{
    if (m_animationTimer)
        killTimer(m_animationTimer);
    m_animationTimer = 0;
    // Hidden before close(), because a QDialog that is closed while visible calls reject(), which
    // here means Cancel and leaves the box open.
    hide();
    close();
}

void CWaitDlg::OnCancel()
{
    if (!m_bCancelable)
        return;
    if (m_pMainDlg && m_pMainDlg->m_hBatchWnd)
        m_pMainDlg->m_hBatchWnd->SendAppMessage(WM_BATCH_CANCEL_LIST);
}

void CWaitDlg::reject()
{
    // QDialog::reject() is left out on purpose, as it would hide the box. Without a Cancel button,
    // Esc therefore does nothing.
    OnCancel();
}

LRESULT CWaitDlg::OnAppMessage(unsigned message, WPARAM, LPARAM)
{
    if (message != WM_SHOW_PROGRESS)
        return 0;
    QFont f = m_labelProgress->font();
    f.setBold(true);
    m_labelProgress->setFont(f);
    m_labelProgress->setWordWrap(true);
    // The message's parameters are ignored: the sender must set m_strCurrentItem before sending,
    // or the previous item is shown again.
    const QString text = LoadString(sid::kProcessing) + (m_pMainDlg ? m_pMainDlg->m_strCurrentItem : QString());
    if (m_labelProgress->text() != text)
        m_labelProgress->setText(text);
    return 0;
}

void CWaitDlg::changeEvent(QEvent* e)
{
    WindowBase::changeEvent(e);
    // A box without Cancel minimizes and restores the main window with it.
    if (e->type() != QEvent::WindowStateChange || m_bCancelable || !m_pMainDlg)
        return;
    if (isMinimized())
        m_pMainDlg->showMinimized();
    else if (static_cast<QWindowStateChangeEvent*>(e)->oldState() & Qt::WindowMinimized)
        m_pMainDlg->showNormal();
}

void CWaitDlg::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == m_animationTimer) {
        // Wraps from frame 9 back to 0, matching the ten dots.
        m_frame = (m_frame + 1) % 10;
        m_picture->setPixmap(AnimationFrame(m_frame));
        return;
    }
    WindowBase::timerEvent(e);
}
