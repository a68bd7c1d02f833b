/*
 * Edits the sample rate, channels and bits of WAV output and the RIFF INFO option. m_nSampleRate,
 * m_nChannels and m_nBits hold the working values, with 0 for Auto: the constructor loads them,
 * ShowValues snaps them to list entries, the combo handlers change them and OnOK stores them.
 * Default and Advanced do not wait for OK: the first stores the defaults at once, the second puts
 * the chosen format straight into the shared AcmState.
 */
#include "app/settings/wav_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/main_dialog.h"
#include "app/settings/library_captions.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "codecs/common/acm_state.h"
#include "platform/acm/acm.h"
#include "settings/encoder_settings.h"
#include "settings/encoder_tables.h"

using namespace plenvo;

WAVEFORMATEX SuggestedWavFormat(int pageRate, int pageChannels, int pageBits, int dataRate, int dataChannels,
                                int dataBits)
{
    // Each value falls back by itself from page to open audio to fixed default, so one result can
    // mix sources. Page values 22050, 0, 0 with data values 48000, 1, 0 give 22050 Hz, 1 channel
    // and 16 bits.
    const int channels = pageChannels > 0 ? pageChannels : (dataChannels > 0 ? dataChannels : 2);
    const int bits = pageBits > 0 ? pageBits : (dataBits > 0 ? dataBits : 16);
    const int rate = pageRate > 0 ? pageRate : (dataRate > 0 ? dataRate : 44100);
    return pcmFormat(uint16_t(channels), uint32_t(rate), uint16_t(bits));
}

CWavPageDlg::CWavPageDlg(CPlenvov10Dlg& dlg, QWidget* parent)
    : CSettingsPage(dlg, settings_ui::WavPageCaption(), QStringLiteral("encoder-settings"), parent)
{
    // The page works on copies taken here, so a changed combo box does not touch m_encoder until
    // the values are stored.
    const WavOutputValues v = WavOutputFromSettings(dlg.m_encoder);
    m_nSampleRate = v.sampleRate;
    m_nChannels = v.channels;
    m_nBits = v.bits;

    auto* group = new QGroupBox(QStringLiteral("General"), this);
    // The entries must keep the order of WavSampleRates(), because the combo index is used
    // directly as an index into that table.
    m_comboSampleRate = settings_ui::MakeList({QStringLiteral("Auto"), QStringLiteral("8000  Hz"),
                                               QStringLiteral("11025 Hz"), QStringLiteral("22050 Hz"),
                                               QStringLiteral("44100 Hz")},
                                              group);
    // Here the index is itself the channel count: 0 for Auto, 1 for Mono, 2 for Stereo. Another
    // order would store wrong counts.
    m_comboChannels = settings_ui::MakeList({QStringLiteral("Auto"), QStringLiteral("Mono"), QStringLiteral("Stereo")}, group);
    // Tied to the order of WavBitsList() in the same way as the sample rates.
    m_comboBits = settings_ui::MakeList({QStringLiteral("Auto"), QStringLiteral("8"), QStringLiteral("16")}, group);
    m_checkRiffInfo = new QCheckBox(QStringLiteral("Add &RIFF INFO tags"), group);
    m_checkRiffInfo->setChecked(v.riffInfo);
    m_btnAdvanced = new QPushButton(QStringLiteral("Ad&vanced..."), group);
    m_btnAdvanced->setAutoDefault(false);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Sample Rate:"), m_comboSampleRate);
    form->addRow(QStringLiteral("&Mode:"), m_comboChannels);
    form->addRow(QStringLiteral("&Bits:"), m_comboBits);
    auto* g = new QVBoxLayout(group);
    g->addLayout(form);
    g->addWidget(m_checkRiffInfo);
    g->addWidget(m_btnAdvanced, 0, Qt::AlignLeft);
    m_btnDefault = MakeDefaultButton();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch(1);
    layout->addWidget(m_btnDefault, 0, Qt::AlignRight);

    // The signals clicked and activated come from user actions only, so filling the controls from
    // code does not mark the page as modified.
    connect(m_checkRiffInfo, &QCheckBox::clicked, this, &CWavPageDlg::OnRiffInfo);
    connect(m_comboSampleRate, &QComboBox::activated, this, &CWavPageDlg::OnSelChangeSampleRate);
    connect(m_comboChannels, &QComboBox::activated, this, &CWavPageDlg::OnSelChangeChannels);
    connect(m_comboBits, &QComboBox::activated, this, &CWavPageDlg::OnSelChangeBits);
    connect(m_btnAdvanced, &QPushButton::clicked, this, &CWavPageDlg::OnAdvanced);
    connect(m_btnDefault, &QPushButton::clicked, this, &CWavPageDlg::OnDefault);
}

void CWavPageDlg::ShowValues()
{
    // Values outside the lists show the nearest entry, which is what OK stores.
    m_comboSampleRate->setCurrentIndex(WavSampleRateIndex(m_nSampleRate));
    m_comboChannels->setCurrentIndex(WavChannelsIndex(m_nChannels));
    m_comboBits->setCurrentIndex(WavBitsIndex(m_nBits));
    // Reading back from the selected entry keeps member and list in agreement when the stored
    // value had no entry of its own. The index functions must return a real entry, since -1 cast
    // to size_t would point far outside the table.
    m_nSampleRate = WavSampleRates()[size_t(m_comboSampleRate->currentIndex())];
    m_nChannels = m_comboChannels->currentIndex();
    m_nBits = WavBitsList()[size_t(m_comboBits->currentIndex())];
}

void CWavPageDlg::OnInitDialog()
{
    ShowValues();
    ApplyTheme({m_btnAdvanced, m_btnDefault});
}

void CWavPageDlg::OnRiffInfo()
{
    SetModified();
}

void CWavPageDlg::OnSelChangeSampleRate(int index)
{
    SetModified();
    // A negative index means no selection and leaves the last value in place.
    if (index >= 0)
        m_nSampleRate = WavSampleRates()[size_t(index)];
}

void CWavPageDlg::OnSelChangeChannels(int index)
{
    SetModified();
    if (index >= 0)
        m_nChannels = index;
}

void CWavPageDlg::OnSelChangeBits(int index)
{
    SetModified();
    if (index >= 0)
        m_nBits = WavBitsList()[size_t(index)];
}

void ChooseWavOutputFormat(QObject* owner, const WAVEFORMATEX& from)
{
    codecs::AcmState().chosenFormat.reset();
    acm::ACMFORMATCHOOSE choose;
    choose.pszTitle = LoadString(sid::kAcmChooserTitle);
    uint32_t maxSize = 0;
    // If the size query fails or reports 0, the buffer falls back to 18 bytes, the size of a
    // WAVEFORMATEX without extra data.
    if (acm::acmMetrics(acm::ACM_METRIC_MAX_SIZE_FORMAT, maxSize) != acm::MMSYSERR_NOERROR || maxSize == 0)
        maxSize = 18;
    choose.cbwfx = maxSize;
    choose.hwndOwner = owner;
    // Limits the chooser to formats into which the one in pwfxEnum can be converted, so "from"
    // decides what is offered.
    choose.fdwEnum = acm::ACM_FORMATENUMF_CONVERT;
    choose.pwfxEnum = from;
    // An error is treated like Cancel: nothing is stored and the choice stays empty.
    if (acm::acmFormatChoose(choose) == acm::MMSYSERR_NOERROR && choose.pwfx)
        codecs::AcmState().chosenFormat = choose.pwfx;
}

void CWavPageDlg::OnAdvanced()
{
    // Passes the working values, including those not yet applied, so the suggestion follows what
    // the page shows.
    ChooseWavOutputFormat(this, SuggestedWavFormat(m_nSampleRate, m_nChannels, m_nBits, m_dlg.m_nSourceSampleRate,
                                                   m_dlg.m_nChannels, m_dlg.m_nBitsPerSample));
}

void CWavPageDlg::OnOK()
{
    WavOutputValues v;
    v.riffInfo = m_checkRiffInfo->isChecked();
    v.sampleRate = m_nSampleRate;
    v.channels = m_nChannels;
    v.bits = m_nBits;
    // The format picked through Advanced is not among these values; it has been in AcmState since
    // the chooser closed, and cancelling the sheet does not remove it.
    StoreWavOutput(m_dlg.m_encoder, *m_pApp, v);
}

void CWavPageDlg::OnDefault()
{
    StoreWavOutput(m_dlg.m_encoder, *m_pApp, WavOutputValues{});
    m_checkRiffInfo->setChecked(false);
    // Zero selects Auto, and it has to be set before ShowValues, which moves the lists to match
    // the members.
    m_nSampleRate = m_nChannels = m_nBits = 0;
    ShowValues();
    // A format picked earlier through Advanced would otherwise outlast the reset.
    codecs::AcmState().chosenFormat.reset();
}
