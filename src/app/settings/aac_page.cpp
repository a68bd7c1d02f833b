#include "app/settings/aac_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/main_dialog.h"
#include "app/settings/library_captions.h"
#include "settings/encoder_tables.h"
#include "ui/controls/slider_color.h"

using namespace plenvo;

CAACPageDlg::CAACPageDlg(CPlenvov10Dlg& dlg, QWidget* parent)
    : CSettingsPage(dlg, settings_ui::AacPageCaption(), QStringLiteral("encoder-settings"), parent),
      m_saved(dlg.m_encoder.m_aac), m_savedProfileForEncoder(dlg.m_encoder.m_nAacProfileForEncoder),
      m_nExtension(dlg.m_encoder.m_aac.m_nAacExtensionCode)
{
    auto* quality = new QGroupBox(QStringLiteral("Quality:"), this);
    m_sliderBitrate =
        settings_ui::MakeSlider(0, int(AacBitrates().size()) - 1, QStringLiteral("Bit rate"), quality);
    m_labelBitrate = settings_ui::MakeValueLabel(quality);
    auto* q = new QHBoxLayout(quality);
    q->addWidget(m_sliderBitrate, 1);
    q->addWidget(m_labelBitrate);

    auto* extension = new QGroupBox(QStringLiteral("Output file extension:"), this);
    auto* e = new QHBoxLayout(extension);
    const char* names[4] = {"M&4A", "M&p4", "&AAC", "M4&B"};
    for (int i = 0; i < 4; ++i) {
        m_radioExtension[i] = new QRadioButton(QString::fromLatin1(names[i]), extension);
        e->addWidget(m_radioExtension[i]);
        connect(m_radioExtension[i], &QRadioButton::clicked, this, [this, i] { OnExtension(i); });
    }

    auto* profile = new QGroupBox(QStringLiteral("Profile"), this);
    QStringList profiles;
    for (int i = 0; i < kAacProfileCount; ++i)
        profiles << AacProfileName(i);
    m_comboProfile = settings_ui::MakeList(profiles, profile);
    m_comboProfile->setToolTip(QStringLiteral(
        "The encoder makes Main, Low Complexity and Long Term Predictor streams; the other profiles are "
        "encoded as Low Complexity."));
    auto* p = new QHBoxLayout(profile);
    p->addWidget(m_comboProfile, 1);

    m_btnDefault = MakeDefaultButton();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(quality);
    layout->addWidget(extension);
    layout->addWidget(profile);
    layout->addStretch(1);
    layout->addWidget(m_btnDefault, 0, Qt::AlignRight);

    connect(m_sliderBitrate, &QSlider::valueChanged, this, &CAACPageDlg::OnHScroll);
    connect(m_comboProfile, &QComboBox::activated, this, [this] { SetModified(); });
    connect(m_btnDefault, &QPushButton::clicked, this, &CAACPageDlg::OnDefault);
}

void CAACPageDlg::ShowValues()
{
    const AacSettings& a = m_dlg.m_encoder.m_aac;
    {
        const QSignalBlocker block(m_sliderBitrate);
        // A hand-edited rate shows the nearest one; the settings take it so that
        // what is shown is what OK stores.
        m_sliderBitrate->setValue(AacBitratePosition(a.m_nAacBitrate));
    }
    m_labelBitrate->setText(AacBitrateLabel(m_sliderBitrate->value()));
    m_dlg.m_encoder.m_aac.m_nAacBitrate = AacBitrates()[size_t(m_sliderBitrate->value())];
    m_nExtension = AacExtensionIndex(a.m_nAacExtensionCode);
    m_radioExtension[m_nExtension]->setChecked(true);
    m_comboProfile->setCurrentIndex(AacProfileIndex(a.m_nAacProfile));
}

void CAACPageDlg::OnInitDialog()
{
    ShowValues();
    ApplyTheme({m_btnDefault});
}

void CAACPageDlg::OnHScroll()
{
    SetModified();
    const int pos = m_sliderBitrate->value();
    m_labelBitrate->setText(AacBitrateLabel(pos));
    m_dlg.m_encoder.m_aac.m_nAacBitrate = AacBitrates()[size_t(pos)];
}

void CAACPageDlg::OnExtension(int code)
{
    m_nExtension = code;
    SetModified();
}

void CAACPageDlg::OnOK()
{
    AacPageValues v;
    v.bitrate = m_dlg.m_encoder.m_aac.m_nAacBitrate;
    v.extension = m_nExtension;
    if (m_comboProfile->currentIndex() >= 0)
        v.profile = m_comboProfile->currentIndex();
    StoreAacPage(m_dlg.m_encoder, *m_pApp, v);
    m_dlg.SetAacBitrate(v.bitrate);
    m_dlg.MakeAacOutputName();
    SendAppMessage(m_dlg.GetSettingsNotifyWnd(), WM_ENCODER_SETTINGS_CHANGED);
    // Applied values stay when the sheet is cancelled afterwards.
    m_saved = m_dlg.m_encoder.m_aac;
    m_savedProfileForEncoder = m_dlg.m_encoder.m_nAacProfileForEncoder;
}

void CAACPageDlg::OnCancel()
{
    m_dlg.m_encoder.m_aac = m_saved;
    m_dlg.m_encoder.m_nAacProfileForEncoder = m_savedProfileForEncoder;
}

void CAACPageDlg::OnDefault()
{
    RestoreAacDefaults(m_dlg.m_encoder, *m_pApp);
    m_dlg.SetAacBitrate(m_dlg.m_encoder.m_aac.m_nAacBitrate);
    ShowValues();
    // Default wrote the profile: a later Cancel keeps what it stored.
    m_saved = m_dlg.m_encoder.m_aac;
    m_savedProfileForEncoder = m_dlg.m_encoder.m_nAacProfileForEncoder;
}
