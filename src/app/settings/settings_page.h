#pragma once
// What every page of the encoder settings sheet and every modal dialog opened from
// them have in common: the main dialog they edit, the modification flag that
// enables Apply, help, the colours of the value labels and sliders, and the
// helpers that write one value of the profile.
#include <QColor>
#include <QDialog>
#include <QString>
#include <QWidget>

class CPlenvov10Dlg;
class CSliderColorBase;
class CSliderColorVolume;
class QComboBox;
class QLabel;
class QPushButton;

namespace plenvo {
class Profile;
}

namespace plenvo::settings_ui {

// Colours of the pages.
inline const QColor kValueText(55, 57, 203);
inline const QColor kEnabledSlider(20, 179, 97);
inline const QColor kDisabledSlider(209, 209, 207);
inline const QColor kEnabledText(0, 0, 0);
inline const QColor kDisabledText(172, 168, 153);

// A framed value label ("8" until the page places its control).
QLabel* MakeValueLabel(QWidget* parent);
void SetTextColor(QWidget* w, const QColor& color);
// A coloured slider with a tick at every position, one step a key press.
CSliderColorVolume* MakeSlider(int min, int max, const QString& accessibleName, QWidget* parent);
// A slider's enabled state together with its colour.
void SetSliderActive(CSliderColorBase* slider, bool active);
// A drop-down list with the given items.
QComboBox* MakeList(const QStringList& items, QWidget* parent);
// The number at the start of a text (" 128 Kbit" gives 128); 0 when there is none.
int LeadingNumber(const QString& text);

// Opens the help page at a topic; nothing without "InstallPath".
void OpenHelpTopic(CPlenvov10Dlg& dlg, const QString& anchor);

} // namespace plenvo::settings_ui

// One page of the sheet. The page is built with the sheet; OnInitDialog, OnOK and
// OnCancel run only once its tab has been shown.
class CSettingsPage : public QWidget {
    Q_OBJECT
public:
    CSettingsPage(CPlenvov10Dlg& dlg, QString caption, QString helpAnchor, QWidget* parent = nullptr);

    QString Caption() const { return m_caption; }
    bool IsInitialised() const { return m_bInitialised; }
    // Fills the controls from the settings (once, when the tab is first shown).
    void InitOnce();

    // The sheet's OK and Apply: store the page's values in memory and the profile.
    virtual void OnOK() = 0;
    // The sheet's Cancel: put back what the page changed in memory.
    virtual void OnCancel() {}
    void OnHelp();

    bool IsModified() const { return m_bModified; }
    void SetModified(bool modified = true);

signals:
    void modifiedChanged(bool modified);

protected:
    virtual void OnInitDialog() = 0;
    // Writes one value of the profile and flushes it.
    void WriteInt(const QString& section, const QString& key, int value);
    void WriteString(const QString& section, const QString& key, const QString& value);
    // The page's Default button with the buttons' theme applied.
    QPushButton* MakeDefaultButton();
    void ApplyTheme(const QList<QPushButton*>& buttons);

    CPlenvov10Dlg& m_dlg;
    plenvo::Profile* m_pApp;
    unsigned short m_nThemeCode;

private:
    QString m_caption;
    QString m_helpAnchor;
    bool m_bInitialised = false;
    bool m_bModified = false;
};

// The modal dialogs of the pages (Expert, Presets, ID3 defaults, the format
// chooser): Enter does not close them; Escape and the close box run the
// dialog's own Cancel button handler.
class CSettingsModalDialog : public QDialog {
    Q_OBJECT
public:
    explicit CSettingsModalDialog(QWidget* parent = nullptr);

    virtual void OnOkButton() = 0;
    virtual void OnCancelButton() = 0;

    void accept() override {}
    void reject() override { OnCancelButton(); }

protected:
    void EndOk() { QDialog::accept(); }
    void EndCancel() { QDialog::done(QDialog::Rejected); }
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};
