#pragma once
// The encoder settings sheet: the seven pages of Encoder Properties, or the one
// page of a converter or batch target, with OK, Cancel, Apply and Help.
#include <QDialog>
#include <QList>

#include <memory>

class CPlenvov10Dlg;
class CSettingsPage;
class QPushButton;
class QTabWidget;

// The pages in the order Encoder Properties shows them.
enum class SettingsPageKind { Mp3, Flac, Ogg, Ape, Aac, Alac, Wav };

class CDlgSheet : public QDialog {
    Q_OBJECT
public:
    // remembersTab: the sheet opens on "ActivePage" and stores every tab change
    // there (the seven-page sheet); a one-page sheet leaves it alone.
    CDlgSheet(CPlenvov10Dlg& dlg, const QString& caption, bool remembersTab, QWidget* parent = nullptr);

    void AddPage(CSettingsPage* page);
    CSettingsPage* Page(int index) const;
    int PageCount() const;
    QTabWidget* Tabs() const { return m_tabs; }

    // Reads "ActivePage" and shows the first page (also run by showEvent).
    void OnInitDialog();
    void OnOK();
    void OnApply();
    void OnCancel();
    void OnHelp();

    void reject() override { OnCancel(); }

    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QPushButton* m_btnApply = nullptr;
    QPushButton* m_btnHelp = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void OnTabChanged(int index);
    void RunOkOnShownPages();

    CPlenvov10Dlg& m_dlg;
    bool m_bRemembersTab;
    bool m_bInitDone = false;
    QTabWidget* m_tabs = nullptr;
    QList<CSettingsPage*> m_pages;
};

// A page of the given kind for the sheet.
CSettingsPage* CreateSettingsPage(CPlenvov10Dlg& dlg, SettingsPageKind kind);

// The seven-page sheet of Encoder Properties, built but not run.
std::unique_ptr<CDlgSheet> BuildEncoderPropertiesSheet(CPlenvov10Dlg& dlg);
// The one-page sheet of a converter or batch target, built but not run.
std::unique_ptr<CDlgSheet> BuildSettingsPageSheet(CPlenvov10Dlg& dlg, SettingsPageKind kind);
// Builds and runs the one-page sheet; the QDialog result.
int RunSettingsPageSheet(CPlenvov10Dlg& dlg, SettingsPageKind kind);
