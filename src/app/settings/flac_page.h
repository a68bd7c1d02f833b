#pragma once
// The FLAC page: compression level and verification (the expert switches stay
// hidden and in memory). Cancel puts back the values the page found.
#include "app/settings/settings_page.h"
#include "settings/encoder_settings.h"

class CSliderColorVolume;
class QCheckBox;

class CFlacPageDlg : public CSettingsPage {
    Q_OBJECT
public:
    explicit CFlacPageDlg(CPlenvov10Dlg& dlg, QWidget* parent = nullptr);

    void OnOK() override;
    void OnCancel() override;
    void OnHScroll();
    void OnMidSide();
    void OnAdaptiveMidSide();
    void OnDefault();

    CSliderColorVolume* m_sliderLevel = nullptr; // 796
    QLabel* m_labelLevel = nullptr;              // 794
    QCheckBox* m_checkVerify = nullptr;          // 793
    QCheckBox* m_checkMidSide = nullptr;         // 792 (hidden)
    QCheckBox* m_checkAdaptive = nullptr;        // 791 (hidden)
    QCheckBox* m_checkExhaustive = nullptr;      // 788 (hidden)
    QComboBox* m_comboBlockSize = nullptr;       // 790 (hidden)
    QPushButton* m_btnDefault = nullptr;         // 789

protected:
    void OnInitDialog() override;

private:
    void ShowValues(const plenvo::FlacSettings& f);

    plenvo::FlacSettings m_saved;
};
