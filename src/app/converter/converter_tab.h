#pragma once
// The tab at the top of the converter window: the target box, which offers only
// the targets of the open file's format, and "Settings..." for the chosen target.
// Up and Down choose the next target in the box and move the focus elsewhere in
// the tab; every target change goes to the owner as WM_CONV_TARGET_CHANGED. Esc
// in the tab closes the window as it does elsewhere.
#include <QPointer>

#include "ui/controls/page_tab_widget.h"
#include "ui/window_base.h"

class CPlenvov10Dlg;
class QComboBox;
class QPushButton;

class CTabCtrlEx : public plenvo::PageTabWidget {
    Q_OBJECT
public:
    explicit CTabCtrlEx(CPlenvov10Dlg& dlg, QWidget* parent = nullptr);
    ~CTabCtrlEx() override;

    // A page of the tab that the Add... calls place their controls on.
    int AddTabPage(const QString& caption);
    QPushButton* AddSettingsButton(const QString& caption, int id, int tab, int x, int y, int w, int h);
    QComboBox* AddTargetCombo(int id, int tab, int x, int y, int w, int h);
    void SetOwnerWnd(plenvo::WindowBase* owner) { m_hOwnerWnd = owner; }
    // Selects the first target (targetArg: -1 or a FileTypeCode) and remembers it.
    void InitTarget(int tab, int targetArg);

    // The ConverterTarget selected (-1: none).
    int SelectedTarget() const;
    void OnSelChangeTarget();
    void OnSettings();
    void ShowTabChildren(int tab);

    QPushButton* m_pSettingsButton = nullptr;
    QComboBox* m_pTargetCombo = nullptr;
    int m_nCurTab = 0;

private:
    void AppendChild(QWidget* control, int tab);
    void RunWavFormatChooser();

    CPlenvov10Dlg& m_dlg;
    int m_nSourceType;
    QPointer<plenvo::WindowBase> m_hOwnerWnd;
};
