#pragma once
// The MP3 page's two modal dialogs: the expert switches and the presets. Both
// edit the MP3 record in place and write "Lame" themselves.
#include "app/settings/settings_page.h"
#include "settings/encoder_settings.h"

class QButtonGroup;
class QCheckBox;

class CExpertDlg : public CSettingsModalDialog {
    Q_OBJECT
public:
    explicit CExpertDlg(CPlenvov10Dlg& dlg, QWidget* parent = nullptr);

    void OnOkButton() override;
    void OnCancelButton() override;
    void OnDefault();
    void OnSelChangeAthControl(int index);
    void OnSelChangeDeEmphasis(int index);

    QCheckBox* m_checkCrc = nullptr;          // 611
    QCheckBox* m_checkStrictIso = nullptr;    // 612
    QCheckBox* m_checkDiffChannels = nullptr; // 613
    QCheckBox* m_checkShortBlocks = nullptr;  // 1238
    QCheckBox* m_checkReservoir = nullptr;    // 1239
    QCheckBox* m_checkOriginal = nullptr;     // 1243
    QCheckBox* m_checkPrivate = nullptr;      // 1244
    QCheckBox* m_checkCopyright = nullptr;    // 1245
    QComboBox* m_comboAth = nullptr;          // 1242
    QComboBox* m_comboDeEmphasis = nullptr;   // 1241
    QPushButton* m_btnOK = nullptr;           // 32834
    QPushButton* m_btnDefault = nullptr;      // 159
    QPushButton* m_btnCancel = nullptr;       // 32833

private:
    void ShowValues(const plenvo::Mp3ExpertValues& v);

    CPlenvov10Dlg& m_dlg;
    plenvo::Mp3ExpertValues m_remembered;
};

class CPresetsDlg : public CSettingsModalDialog {
    Q_OBJECT
public:
    explicit CPresetsDlg(CPlenvov10Dlg& dlg, QWidget* parent = nullptr);

    void OnOkButton() override;
    void OnCancelButton() override;
    void OnPresetSelected(int row);

    // The row of the radio button that is checked, -1 when none is.
    int SelectedRow() const;

    QButtonGroup* m_group = nullptr;
    QPushButton* m_btnOK = nullptr;      // 32834
    QPushButton* m_btnCancel = nullptr;  // 32833

private:
    CPlenvov10Dlg& m_dlg;
    int m_rememberedPreset;
};
