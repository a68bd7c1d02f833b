#pragma once
// The Monkey's Audio page: the compression level. A choice is in the settings at
// once; Cancel puts back the level of the moment the page was built.
#include "app/settings/settings_page.h"

#include <cstdint>

class CAPEPageDlg : public CSettingsPage {
    Q_OBJECT
public:
    explicit CAPEPageDlg(CPlenvov10Dlg& dlg, QWidget* parent = nullptr);

    void OnOK() override;
    void OnCancel() override;
    void OnSelChangeLevel(int index);
    void OnDefault();

    QComboBox* m_comboLevel = nullptr;     // 207
    QPushButton* m_btnDefault = nullptr;   // 768

protected:
    void OnInitDialog() override;

private:
    std::uint16_t m_savedLevel;
};
