/*
 * Builds the Ogg Vorbis settings page and moves values between its controls and the encoder's Ogg
 * record. OnInitDialog fills the controls from the record, OnHScroll keeps the sliders consistent
 * while the user drags, and OnOK gathers the positions and hands them to StoreOggPage. Quality
 * takes a different path: it is written to the record as soon as its slider moves. A copy of the
 * record made at construction lets OnCancel undo that, and OnOK and OnDefault bring the copy up to
 * date. Bit rates are handled as positions in the OggBitrates() table until OnOK turns them into
 * rates.
 */
#include "app/settings/ogg_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/main_dialog.h"
#include "app/settings/library_captions.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "settings/encoder_tables.h"
#include "ui/controls/slider_color.h"

using namespace plenvo;
using namespace plenvo::settings_ui;

namespace {

// Moves both widgets from their first parent into the new group, so the group then owns them and
// they are destroyed with it. The slider takes the spare width and the value label keeps its own.
QGroupBox* SliderGroup(const QString& title, CSliderColorVolume* slider, QWidget* value, QWidget* parent)
{
    auto* group = new QGroupBox(title, parent);
    slider->setParent(group);
    value->setParent(group);
    auto* l = new QHBoxLayout(group);
    l->addWidget(slider, 1);
    l->addWidget(value);
    return group;
}

} // namespace

// The record is copied into m_saved here, before OnInitDialog can write a rounded quality into it,
// so Cancel returns the exact value found.
COggPageDlg::COggPageDlg(CPlenvov10Dlg& dlg, QWidget* parent)
    : CSettingsPage(dlg, OggPageCaption(), QStringLiteral("encoder-settings"), parent), m_saved(dlg.m_encoder.m_ogg)
{
    // The order matters: index 0 is VBR, 1 is CBR and 2 is ABR, and the handlers below compare
    // against these numbers.
    m_comboMethod = MakeList({QStringLiteral("VBR"), QStringLiteral("CBR"), QStringLiteral("ABR")}, this);

    m_sliderQuality = MakeSlider(-1, 10, QStringLiteral("Quality"), this);
    m_editQuality = new QLineEdit(this);
    // The field only displays the quality. Being read-only and outside the focus chain, it leaves
    // the slider as the user's one way to change the value.
    m_editQuality->setReadOnly(true);
    m_editQuality->setFocusPolicy(Qt::NoFocus);
    m_editQuality->setMaximumWidth(m_editQuality->fontMetrics().horizontalAdvance(QStringLiteral("- 0.10")) + 12);
    m_labelQuality = MakeValueLabel(this);
    auto* qualityGroup = new QGroupBox(QStringLiteral("Quality:"), this);
    m_sliderQuality->setParent(qualityGroup);
    m_editQuality->setParent(qualityGroup);
    m_labelQuality->setParent(qualityGroup);
    auto* q = new QHBoxLayout(qualityGroup);
    q->addWidget(m_sliderQuality, 1);
    q->addWidget(m_editQuality);
    q->addWidget(m_labelQuality);

    // Slider positions are indexes into OggBitrates(), so the last valid position is the size
    // minus one. This range is what keeps the lookups in OnOK inside the table.
    const int last = int(OggBitrates().size()) - 1;
    m_sliderNominal = MakeSlider(0, last, QStringLiteral("Nominal bit rate"), this);
    m_labelNominal = MakeValueLabel(this);
    m_groupNominal = SliderGroup(QStringLiteral("Average Bit Rate:"), m_sliderNominal, m_labelNominal, this);
    m_sliderMax = MakeSlider(0, last, QStringLiteral("Maximum bit rate"), this);
    m_labelMax = MakeValueLabel(this);
    auto* maxGroup = SliderGroup(QStringLiteral("Max Bit Rate:"), m_sliderMax, m_labelMax, this);
    m_sliderMin = MakeSlider(0, last, QStringLiteral("Minimum bit rate"), this);
    m_labelMin = MakeValueLabel(this);
    auto* minGroup = SliderGroup(QStringLiteral("Min Bit Rate:"), m_sliderMin, m_labelMin, this);

    // Sample rate and channels are carried through the page but not shown.
    QStringList rates;
    // Entries follow the order of OggSampleRates(), because OnOK uses the list index to look up
    // the rate. A rate of 0 is shown as Auto.
    for (int hz : OggSampleRates())
        rates << (hz == 0 ? QStringLiteral("Auto") : QStringLiteral("%1 Hz").arg(hz));
    m_comboSampleRate = MakeList(rates, this);
    m_comboChannels = MakeList({QStringLiteral("Auto"), QStringLiteral("Mono"), QStringLiteral("Stereo")}, this);
    m_comboSampleRate->hide();
    m_comboChannels->hide();

    m_btnDefault = MakeDefaultButton();
    auto* method = new QHBoxLayout;
    auto* methodLabel = new QLabel(QStringLiteral("&Coding method:"), this);
    methodLabel->setBuddy(m_comboMethod);
    method->addWidget(methodLabel);
    method->addWidget(m_comboMethod);
    method->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(method);
    layout->addWidget(qualityGroup);
    layout->addWidget(m_groupNominal);
    layout->addWidget(maxGroup);
    layout->addWidget(minGroup);
    layout->addStretch(1);
    layout->addWidget(m_btnDefault, 0, Qt::AlignRight);

    // The slider pointer is captured by value, so each connection tells OnHScroll which slider
    // moved.
    for (CSliderColorVolume* s : {m_sliderQuality, m_sliderNominal, m_sliderMax, m_sliderMin})
        connect(s, &QSlider::valueChanged, this, [this, s] { OnHScroll(s); });
    // QComboBox::activated fires for a user's choice, not for setCurrentIndex. Code that selects a
    // method itself must therefore call SetControlStates too, as OnInitDialog and OnDefault do.
    connect(m_comboMethod, &QComboBox::activated, this, &COggPageDlg::OnSelChangeCodingMethod);
    connect(m_btnDefault, &QPushButton::clicked, this, &COggPageDlg::OnDefault);
}

void COggPageDlg::SetQualityPosition(int position)
{
    {
        // Without the block, setValue would emit valueChanged and re-enter OnHScroll, which would
        // mark the page modified even while it is only being filled.
        const QSignalBlocker block(m_sliderQuality);
        m_sliderQuality->setValue(position);
    }
    m_editQuality->setText(OggQualityEditText(position));
    m_labelQuality->setText(OggQualityLabel(position));
}

// Moves a bit-rate slider silently and refreshes its label by hand, since OnHScroll won't run for
// it. A slider pushed by another one therefore starts no further pushes.
void COggPageDlg::SetBitrateSlider(CSliderColorVolume* slider, QLabel* label, int position)
{
    {
        const QSignalBlocker block(slider);
        slider->setValue(position);
    }
    label->setText(OggBitrateLabel(position));
}

void COggPageDlg::SetControlStates(int method)
{
    const OggControlStates states = OggStatesForMethod(method);
    auto set = [](CSliderColorVolume* slider, QLabel* label, bool active) {
        SetSliderActive(slider, active);
        label->setEnabled(active);
        SetTextColor(label, active ? kValueText : kDisabledText);
    };
    set(m_sliderQuality, m_labelQuality, states.quality);
    // The edit field is a QLineEdit, which the helper above doesn't accept, so it is switched
    // separately.
    m_editQuality->setEnabled(states.quality);
    set(m_sliderNominal, m_labelNominal, states.nominal);
    set(m_sliderMax, m_labelMax, states.maximum);
    set(m_sliderMin, m_labelMin, states.minimum);
}

void COggPageDlg::OnInitDialog()
{
    // A reference to the live record, not a copy: the quality written back below is visible
    // through it as well.
    const OggSettings& o = m_dlg.m_encoder.m_ogg;
    // Values outside the tables show their nearest entry, which OK stores.
    SetQualityPosition(OggQualityPosition(o.m_fQuality));
    // Quality isn't among the values OnOK collects, so the position shown has to be put into the
    // record here.
    m_dlg.m_encoder.m_ogg.m_fQuality = OggQualityForPosition(m_sliderQuality->value());
    SetBitrateSlider(m_sliderNominal, m_labelNominal, OggBitratePosition(o.m_nNominalBitrate));
    SetBitrateSlider(m_sliderMax, m_labelMax, OggBitratePosition(o.m_nMaxBitrate));
    SetBitrateSlider(m_sliderMin, m_labelMin, OggBitratePosition(o.m_nMinBitrate));
    m_comboMethod->setCurrentIndex(OggMethodIndex(o.m_nVbrMethod));
    SetControlStates(m_comboMethod->currentIndex());
    m_comboChannels->setCurrentIndex(OggChannelsIndex(o.m_nChannels));
    m_comboSampleRate->setCurrentIndex(OggSampleRateIndex(o.m_nSampleRate));
    ApplyTheme({m_btnDefault});
}

void COggPageDlg::OnHScroll(CSliderColorVolume* slider)
{
    // Reached only through valueChanged, since the page's own slider moves are blocked. That makes
    // it the right place to mark the page modified.
    SetModified();
    const int p = slider->value();
    if (slider == m_sliderQuality) {
        SetQualityPosition(p);
        m_dlg.m_encoder.m_ogg.m_fQuality = OggQualityForPosition(p);
        return;
    }
    if (slider == m_sliderNominal) {
        m_labelNominal->setText(OggBitrateLabel(p));
        // Only in ABR (index 2) does the nominal rate push the limits. With minimum 3 and maximum
        // 6, moving nominal to 8 raises the maximum to 8 and leaves the minimum at 3.
        if (m_comboMethod->currentIndex() == 2) {
            if (m_sliderMax->value() < p)
                SetBitrateSlider(m_sliderMax, m_labelMax, p);
            if (m_sliderMin->value() > p)
                SetBitrateSlider(m_sliderMin, m_labelMin, p);
        }
    } else if (slider == m_sliderMax) {
        m_labelMax->setText(OggBitrateLabel(p));
        // A limit pulls the other two sliders along under every coding method. With minimum 4 and
        // nominal 6, dropping the maximum to 3 sets both to 3, so neither stays above it.
        if (m_sliderMin->value() > p)
            SetBitrateSlider(m_sliderMin, m_labelMin, p);
        if (m_sliderNominal->value() > p)
            SetBitrateSlider(m_sliderNominal, m_labelNominal, p);
    } else if (slider == m_sliderMin) {
        m_labelMin->setText(OggBitrateLabel(p));
        if (m_sliderMax->value() < p)
            SetBitrateSlider(m_sliderMax, m_labelMax, p);
        if (m_sliderNominal->value() < p)
            SetBitrateSlider(m_sliderNominal, m_labelNominal, p);
    }
}

void COggPageDlg::OnSelChangeCodingMethod()
{
    SetModified();
    const int method = m_comboMethod->currentIndex();
    if (method < 0)
        return;
    SetControlStates(method);
    // VBR has no branch, so choosing it leaves the group title as it was.
    if (method == 1)
        m_groupNominal->setTitle(LoadString(sid::kOggCurrentBitRate));
    else if (method == 2)
        m_groupNominal->setTitle(LoadString(sid::kOggAverageBitRate));
}

void COggPageDlg::OnOK()
{
    // A list without a selection reports index -1. The checks below then keep the default held by
    // OggPageValues and avoid indexing a table with -1.
    OggPageValues v;
    if (m_comboMethod->currentIndex() >= 0)
        v.vbrMethod = m_comboMethod->currentIndex();
    v.nominal = OggBitrates()[size_t(m_sliderNominal->value())];
    v.maximum = OggBitrates()[size_t(m_sliderMax->value())];
    v.minimum = OggBitrates()[size_t(m_sliderMin->value())];
    if (m_comboChannels->currentIndex() >= 0)
        v.channels = m_comboChannels->currentIndex();
    if (m_comboSampleRate->currentIndex() >= 0)
        v.sampleRate = OggSampleRates()[size_t(m_comboSampleRate->currentIndex())];
    StoreOggPage(m_dlg.m_encoder, *m_pApp, v);
    // Applied values stay when the sheet is cancelled afterwards.
    m_saved = m_dlg.m_encoder.m_ogg;
}

void COggPageDlg::OnCancel()
{
    // Restores the whole record, including quality changes made while dragging. After an OnOK, the
    // copy holds the applied values instead of the first ones.
    m_dlg.m_encoder.m_ogg = m_saved;
}

void COggPageDlg::OnDefault()
{
    RestoreOggDefaults(m_dlg.m_encoder, *m_pApp);
    // Read after the restore so the controls show the new values. The bit-rate sliders are not
    // touched.
    const OggSettings& o = m_dlg.m_encoder.m_ogg;
    SetQualityPosition(OggQualityPosition(o.m_fQuality));
    m_comboMethod->setCurrentIndex(OggMethodIndex(o.m_nVbrMethod));
    SetControlStates(m_comboMethod->currentIndex());
    m_comboChannels->setCurrentIndex(OggChannelsIndex(o.m_nChannels));
    m_comboSampleRate->setCurrentIndex(OggSampleRateIndex(o.m_nSampleRate));
    // Default wrote the profile: a later Cancel keeps what it stored, the bit
    // rates (which Default leaves) as they were.
    m_saved.m_fQuality = o.m_fQuality;
    m_saved.m_nVbrMethod = o.m_nVbrMethod;
    m_saved.m_nChannels = o.m_nChannels;
    m_saved.m_nSampleRate = o.m_nSampleRate;
}
