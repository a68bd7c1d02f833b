#pragma once
// The ALAC page: fast mode, handed to the settings only on OK or Default.
#include "app/settings/settings_page.h"

class QCheckBox;

class CAlacPageDlg : public CSettingsPage {
    Q_OBJECT
public:
    explicit CAlacPageDlg(CPlenvov10Dlg& dlg, QWidget* parent = nullptr);

    void OnOK() override;
    void OnFastMode();
    void OnDefault();

    QCheckBox* m_checkFastMode = nullptr;   // 663
    QPushButton* m_btnDefault = nullptr;    // 519

protected:
    void OnInitDialog() override;
};
