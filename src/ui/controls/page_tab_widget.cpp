#include "ui/controls/page_tab_widget.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QTabBar>

#include <algorithm>

namespace plenvo {

bool PageTabWidget::UsesUpDownKeys(const QWidget* control)
{
    return qobject_cast<const QComboBox*>(control) || qobject_cast<const QAbstractSpinBox*>(control) ||
           qobject_cast<const QAbstractSlider*>(control) || qobject_cast<const QAbstractItemView*>(control);
}

PageTabWidget::PageTabWidget(QWidget* parent) : QTabWidget(parent)
{
    // Esc on the tab bar itself stays in the tab too.
    tabBar()->installEventFilter(this);
}

void PageTabWidget::RegisterPageControl(QWidget* control, int page, bool focusable)
{
    if (!control)
        return;
    control->installEventFilter(this);
    m_pageControls.push_back({control, page, focusable});
}

void PageTabWidget::OnMoveFocus(int previous)
{
    const int page = currentIndex();
    const int n = int(m_pageControls.size());
    if (n == 0)
        return;
    const int start = std::clamp(previous ? m_nFocusIndex - 1 : m_nFocusIndex + 1, 0, n - 1);
    const int step = previous ? -1 : 1;
    for (int i = start; i >= 0 && i < n; i += step) {
        const PageControl& c = m_pageControls[size_t(i)];
        if (c.page == page && c.focusable && c.control && !UsesUpDownKeys(c.control)) {
            c.control->setFocus(Qt::OtherFocusReason);
            m_nFocusIndex = i;
            return;
        }
    }
}

bool PageTabWidget::eventFilter(QObject* watched, QEvent* e)
{
    const bool escape = (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress)
        && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape;
    if (escape && m_bEscapeReachesWindow)
        return QTabWidget::eventFilter(watched, e);
    // The window's shortcuts must not take Esc either.
    if (escape && e->type() == QEvent::ShortcutOverride) {
        e->accept();
        return true;
    }
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up: {
            // The tab bar, a box's item, a spin's or slider's value: the control's own step.
            if (watched == tabBar() || UsesUpDownKeys(qobject_cast<QWidget*>(watched)))
                break;
            // Queued, so the focus moves after this key is done with.
            const int previous = key->key() == Qt::Key_Up ? 1 : 0;
            QMetaObject::invokeMethod(this, [this, previous] { OnMoveFocus(previous); }, Qt::QueuedConnection);
            return true;
        }
        case Qt::Key_Right:
        case Qt::Key_Left:
        case Qt::Key_Tab:
            m_nFocusIndex = -1;
            break;
        case Qt::Key_Escape:
            return true;
        default:
            break;
        }
    }
    return QTabWidget::eventFilter(watched, e);
}

} // namespace plenvo
