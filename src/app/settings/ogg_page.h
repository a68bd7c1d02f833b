/*
 * Declares the Ogg page, which plugs into the settings sheet through the CSettingsPage overrides
 * and keeps its own copy of the Ogg record for Cancel. The private setters change controls without
 * triggering the slider handler.
 */
#pragma once
// The Ogg Vorbis page: coding method, base quality and the three bit rates. The
// quality slider changes the settings at once; Cancel puts back what the page found.
#include "app/settings/settings_page.h"
#include "settings/encoder_settings.h"

class CSliderColorVolume;
class QGroupBox;
class QLineEdit;

class COggPageDlg : public CSettingsPage {
    Q_OBJECT
public:
    explicit COggPageDlg(CPlenvov10Dlg& dlg, QWidget* parent = nullptr);

    void OnOK() override;
    void OnCancel() override;
    // Shared by the four sliders; the pointer tells which one moved, and the others may be shifted
    // to keep the rates in order.
    void OnHScroll(CSliderColorVolume* slider);
    void OnSelChangeCodingMethod();
    void OnDefault();

    QComboBox* m_comboMethod = nullptr;            // 1260
    CSliderColorVolume* m_sliderQuality = nullptr; // 1178
    QLineEdit* m_editQuality = nullptr;            // 778
    QLabel* m_labelQuality = nullptr;              // 777
    QGroupBox* m_groupNominal = nullptr;           // 770
    // The three bit-rate sliders hold table positions, not rates.
    CSliderColorVolume* m_sliderNominal = nullptr; // 821
    QLabel* m_labelNominal = nullptr;              // 773
    CSliderColorVolume* m_sliderMax = nullptr;     // 820
    QLabel* m_labelMax = nullptr;                  // 772
    CSliderColorVolume* m_sliderMin = nullptr;     // 776
    QLabel* m_labelMin = nullptr;                  // 771
    // Hidden, yet still filled and read back by OnOK, so the stored value survives.
    QComboBox* m_comboSampleRate = nullptr;        // 774 (hidden)
    QComboBox* m_comboChannels = nullptr;          // 775 (hidden)
    QPushButton* m_btnDefault = nullptr;           // 785

protected:
    void OnInitDialog() override;

private:
    void SetQualityPosition(int position);
    void SetBitrateSlider(CSliderColorVolume* slider, QLabel* label, int position);
    void SetControlStates(int method);

    // What OnCancel writes back: taken in the constructor, replaced by OnOK, and updated except
    // for the bit rates by OnDefault.
    plenvo::OggSettings m_saved;
};
