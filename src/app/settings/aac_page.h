#pragma once
// The AAC page: bit rate, profile and the output extension. The slider changes the
// bit rate in the settings at once; Cancel puts back the values the page found.
#include "app/settings/settings_page.h"
#include "settings/encoder_settings.h"

class CSliderColorVolume;
class QRadioButton;

class CAACPageDlg : public CSettingsPage {
    Q_OBJECT
public:
    explicit CAACPageDlg(CPlenvov10Dlg& dlg, QWidget* parent = nullptr);

    void OnOK() override;
    void OnCancel() override;
    void OnHScroll();
    void OnExtension(int code);
    void OnDefault();

    CSliderColorVolume* m_sliderBitrate = nullptr; // 651
    QLabel* m_labelBitrate = nullptr;              // 759
    QRadioButton* m_radioExtension[4] = {};        // 654..657
    QComboBox* m_comboProfile = nullptr;           // 713
    QPushButton* m_btnDefault = nullptr;           // 650

protected:
    void OnInitDialog() override;

private:
    void ShowValues();

    plenvo::AacSettings m_saved;
    int m_savedProfileForEncoder;
    int m_nExtension;
};
