#pragma once
// A tab widget that keeps every control of its pages in one registry, in the
// order they were made. Up and Down move the focus among the current page's
// controls in that order; a control that steps its own value with those keys
// (combo box, spin box, slider, list) keeps them, and the walk passes it by.
// Left, Right and Tab forget the place; Esc pressed in any registered control
// stays in the tab, so the window around it does not close, unless the window
// asks for Esc from everywhere.
#include <QPointer>
#include <QTabWidget>

#include <vector>

namespace plenvo {

class PageTabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit PageTabWidget(QWidget* parent = nullptr);

    struct PageControl {
        QPointer<QWidget> control;
        int page = 0;
        bool focusable = true;
    };

    // Adds a control of a page at the end of the registry and watches its keys.
    void RegisterPageControl(QWidget* control, int page, bool focusable = true);
    const std::vector<PageControl>& PageControls() const { return m_pageControls; }

    // previous 0: the next focusable control of the current page after the
    // remembered place, 1: the one before it; the ends keep the focus where it is.
    // Controls that use Up and Down themselves are passed by.
    void OnMoveFocus(int previous);

    // Index in the registry of the control last focused by Up/Down; -1 none.
    int m_nFocusIndex = -1;

    // Esc in the tab's controls goes on to the window (it closes it) instead of
    // stopping here.
    void SetEscapeReachesWindow(bool on) { m_bEscapeReachesWindow = on; }

    // Combo boxes, spin boxes, sliders and lists: Up and Down are theirs.
    static bool UsesUpDownKeys(const QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    std::vector<PageControl> m_pageControls;
    bool m_bEscapeReachesWindow = false;
};

} // namespace plenvo
