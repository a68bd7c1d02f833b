#pragma once
// The MP3 page: sample rate, channel mode, coding method, the bit-rate range,
// encoder quality, the filters, and the Presets, Expert and ID3 defaults dialogs.
// It edits the MP3 record in place; Cancel puts back the record it found.
#include "app/settings/settings_page.h"
#include "platform/mp3lib/be_config.h"

class CSliderColorVolume;
class QCheckBox;
class QGroupBox;
class QSpinBox;

class CMP3PageDlg : public CSettingsPage {
    Q_OBJECT
public:
    explicit CMP3PageDlg(CPlenvov10Dlg& dlg, QWidget* parent = nullptr);

    void OnOK() override;
    void OnCancel() override;
    void OnSelChangeSampleRate();
    void OnSelChangeCodingMethod();
    void OnBitrateMoved();
    void OnMaxBitrateMoved();
    void OnQualityMoved();
    void OnHighPassCheck();
    void OnLowPassCheck();
    void OnPresets();
    void OnExpert();
    void OnTagEditor();
    void OnDefault();
    // What the page does after the Presets dialog closed.
    void FollowPreset();

    // The MPEG version of the sample rate shown (1 when none is shown).
    int ShownMpegVersion() const;

    QComboBox* m_comboSampleRate = nullptr;         // 1175
    QComboBox* m_comboMode = nullptr;               // 1176
    QGroupBox* m_groupBitrate = nullptr;            // 1191
    CSliderColorVolume* m_sliderBitrate = nullptr;  // 1177
    QLabel* m_labelBitrate = nullptr;               // 1193
    CSliderColorVolume* m_sliderQuality = nullptr;  // 1178
    QLabel* m_labelQuality = nullptr;               // 1194
    QCheckBox* m_checkHighPass = nullptr;           // 1179
    QSpinBox* m_spinHighPassFreq = nullptr;         // 1204 / 1195
    QLabel* m_labelHighPassWidth = nullptr;         // 1208
    QSpinBox* m_spinHighPassWidth = nullptr;        // 1205 / 1182
    QCheckBox* m_checkLowPass = nullptr;            // 1180
    QSpinBox* m_spinLowPassFreq = nullptr;          // 1206 / 1183
    QLabel* m_labelLowPassWidth = nullptr;          // 1209
    QSpinBox* m_spinLowPassWidth = nullptr;         // 1207 / 1184
    QComboBox* m_comboMethod = nullptr;             // 1185
    QLabel* m_labelMaxCaption = nullptr;            // 1201
    CSliderColorVolume* m_sliderMax = nullptr;      // 1186
    QLabel* m_labelMax = nullptr;                   // 1198
    QCheckBox* m_checkWriteVbrHeader = nullptr;     // 1187
    QCheckBox* m_checkVbrHardMin = nullptr;         // 1188
    QLabel* m_labelVbrQuality = nullptr;            // 1202
    QSpinBox* m_spinVbrQuality = nullptr;           // 1199 / 1189
    QLabel* m_labelAbr = nullptr;                   // 1203
    QSpinBox* m_spinAbr = nullptr;                  // 1200 / 1190
    QPushButton* m_btnPresets = nullptr;            // 1196
    QPushButton* m_btnExpert = nullptr;             // 146
    QPushButton* m_btnTagEditor = nullptr;          // 161
    QPushButton* m_btnDefault = nullptr;            // 1246

protected:
    void OnInitDialog() override;

private:
    void SetBitrateRanges(int mpegVersion);
    void PlaceSlider(CSliderColorVolume* slider, QLabel* label, int position);
    void SetMethodStates(int vbrMethod);
    void SetFilterStates();
    void ShowRecord();

    plenvo::BE_CONFIG m_saved;
};
