#pragma once
// The WAV page: RIFF INFO tags and the output's sample rate, channels and bits
// (each with "Auto"), edited as copies and handed over on OK; "Advanced..." runs
// the format chooser into the settings' chosen WAV output format.
#include "app/settings/settings_page.h"
#include "platform/system/wave_format.h"

class QCheckBox;

// The PCM format the chooser suggests: the page's values where they are not
// "Auto", else those of the open audio data where known, else 44100 Hz, 2
// channels, 16 bits.
plenvo::WAVEFORMATEX SuggestedWavFormat(int pageRate, int pageChannels, int pageBits, int dataRate,
                                        int dataChannels, int dataBits);

// Runs the format chooser from the format `from` into the chosen WAV output
// format: the previous choice is dropped first, so Cancel leaves none.
void ChooseWavOutputFormat(QObject* owner, const plenvo::WAVEFORMATEX& from);

class CWavPageDlg : public CSettingsPage {
    Q_OBJECT
public:
    explicit CWavPageDlg(CPlenvov10Dlg& dlg, QWidget* parent = nullptr);

    void OnOK() override;
    void OnRiffInfo();
    void OnSelChangeSampleRate(int index);
    void OnSelChangeChannels(int index);
    void OnSelChangeBits(int index);
    void OnAdvanced();
    void OnDefault();

    QComboBox* m_comboSampleRate = nullptr; // 697
    QComboBox* m_comboChannels = nullptr;   // 696
    QComboBox* m_comboBits = nullptr;       // 695
    QCheckBox* m_checkRiffInfo = nullptr;   // 693
    QPushButton* m_btnAdvanced = nullptr;   // 694
    QPushButton* m_btnDefault = nullptr;    // 692

protected:
    void OnInitDialog() override;

private:
    void ShowValues();

    int m_nSampleRate;
    int m_nChannels;
    int m_nBits;
};
