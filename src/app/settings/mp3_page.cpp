/*
 * Edits the MP3 encoder record through controls that depend on one another. ShowRecord copies the
 * record into the widgets, the handlers keep rates, coding method and filters consistent on
 * screen, and OnOK gathers the widgets into an Mp3PageValues for StoreMp3Page. Bit-rate sliders
 * hold positions in the table of the shown MPEG version, so the sample rate must be set first,
 * then the ranges, then the positions. The preset, expert and tag dialogs work directly on the
 * same settings, and Cancel copies m_saved back over the record.
 */
#include "app/settings/mp3_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/main_dialog.h"
#include "app/settings/id3_defaults_dialog.h"
#include "app/settings/library_captions.h"
#include "app/settings/mp3_expert_dialog.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "platform/system/profile.h"
#include "settings/encoder_settings.h"
#include "settings/encoder_tables.h"
#include "ui/controls/slider_color.h"

using namespace plenvo;
using namespace plenvo::settings_ui;

namespace {

QSpinBox* MakeSpin(int min, int max, int step, QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    spin->setRange(min, max);
    spin->setSingleStep(step);
    return spin;
}

// Enabled state and text colour belong together for these controls; calling setEnabled alone would
// leave the old colour.
void SetActive(QWidget* w, bool active)
{
    w->setEnabled(active);
    SetTextColor(w, active ? kEnabledText : kDisabledText);
}

// The vbrMethod number of ABR. The method list runs one ahead of vbrMethod: index 0 (CBR) is -1,
// index 1 (VBR Default) is 0 and index 5 (ABR) is 4.
constexpr int kVbrAbr = 4;
constexpr int kNoPresetPosition = 8; // where the bit-rate slider goes when a preset is cleared

} // namespace

// m_saved is copied before OnInitDialog adjusts the sample rate, so Cancel also puts back the rate
// the record had then.
CMP3PageDlg::CMP3PageDlg(CPlenvov10Dlg& dlg, QWidget* parent)
    : CSettingsPage(dlg, Mp3PageCaption(), QStringLiteral("mp3-settings"), parent), m_saved(dlg.m_encoder.m_beConfig)
{
    // Filled in the order of Mp3SampleRates(), since ShownMpegVersion and OnOK use the list index
    // to find the rate in that table.
    QStringList rates;
    for (int hz : Mp3SampleRates())
        rates << Mp3SampleRateText(hz);
    m_comboSampleRate = MakeList(rates, this);
    m_comboMode = MakeList({QStringLiteral("Stereo"), QStringLiteral("Joint Stereo"),
                            QStringLiteral("Dual Channels not supported"), QStringLiteral("Mono"),
                            QStringLiteral("Auto")},
                           this);
    m_comboMethod = MakeList({QStringLiteral("CBR"), QStringLiteral("VBR Default"), QStringLiteral("VBR Old"),
                              QStringLiteral("VBR New"), QStringLiteral("VBR MTRH"), QStringLiteral("ABR")},
                             this);

    // Bit rate (CBR rate, or the minimum of VBR and ABR).
    m_groupBitrate = new QGroupBox(QStringLiteral("Current Bit Rate:   "), this);
    // The limits given here are a start value; SetBitrateRanges fits them to the real table before
    // a position is shown.
    m_sliderBitrate = MakeSlider(0, 13, QStringLiteral("Bit rate"), m_groupBitrate);
    m_labelBitrate = MakeValueLabel(m_groupBitrate);
    auto* b = new QHBoxLayout(m_groupBitrate);
    b->addWidget(m_sliderBitrate, 1);
    b->addWidget(m_labelBitrate);

    auto* qualityGroup = new QGroupBox(QStringLiteral("Encoder Quality:   "), this);
    m_sliderQuality = MakeSlider(0, 9, QStringLiteral("Encoder quality"), qualityGroup);
    m_labelQuality = MakeValueLabel(qualityGroup);
    auto* q = new QGridLayout(qualityGroup);
    q->addWidget(m_sliderQuality, 0, 0, 1, 2);
    q->addWidget(m_labelQuality, 0, 2);
    q->addWidget(new QLabel(QStringLiteral("better"), qualityGroup), 1, 0, Qt::AlignLeft);
    q->addWidget(new QLabel(QStringLiteral("faster"), qualityGroup), 1, 1, Qt::AlignRight);

    auto* filters = new QGroupBox(QStringLiteral("Filters"), this);
    m_checkHighPass = new QCheckBox(QStringLiteral("&High Pass filtering frequency (in Hz):"), filters);
    m_spinHighPassFreq = MakeSpin(0, 48000, 10, filters);
    m_labelHighPassWidth = new QLabel(QStringLiteral("Width of High Pass filter (in Hz):"), filters);
    m_spinHighPassWidth = MakeSpin(0, 48000, 10, filters);
    m_checkLowPass = new QCheckBox(QStringLiteral("&Low Pass filtering frequency  (in Hz):"), filters);
    m_spinLowPassFreq = MakeSpin(0, 48000, 10, filters);
    m_labelLowPassWidth = new QLabel(QStringLiteral("Width of Low Pass filter  (in Hz):"), filters);
    m_spinLowPassWidth = MakeSpin(0, 48000, 10, filters);
    m_labelHighPassWidth->setBuddy(m_spinHighPassWidth);
    m_labelLowPassWidth->setBuddy(m_spinLowPassWidth);
    auto* f = new QGridLayout(filters);
    f->addWidget(m_checkHighPass, 0, 0);
    f->addWidget(m_spinHighPassFreq, 0, 1);
    f->addWidget(m_labelHighPassWidth, 1, 0);
    f->addWidget(m_spinHighPassWidth, 1, 1);
    f->addWidget(m_checkLowPass, 2, 0);
    f->addWidget(m_spinLowPassFreq, 2, 1);
    f->addWidget(m_labelLowPassWidth, 3, 0);
    f->addWidget(m_spinLowPassWidth, 3, 1);

    auto* vbr = new QGroupBox(QStringLiteral("Maximum VBR Bit Rate"), this);
    m_labelMaxCaption = new QLabel(QStringLiteral("Current Maximum Bit Rate:"), vbr);
    m_sliderMax = MakeSlider(0, 13, QStringLiteral("Maximum bit rate"), vbr);
    m_labelMax = MakeValueLabel(vbr);
    m_checkWriteVbrHeader = new QCheckBox(QStringLiteral("&Write VBR Header"), vbr);
    m_checkVbrHardMin = new QCheckBox(QStringLiteral("&Strictly enforces minimum bitrate"), vbr);
    m_labelVbrQuality = new QLabel(QStringLiteral("&Quality VBR:"), vbr);
    m_spinVbrQuality = MakeSpin(0, 9, 1, vbr);
    m_labelAbr = new QLabel(QStringLiteral("&Target bit rate for ABR:"), vbr);
    m_spinAbr = MakeSpin(0, 320, 1, vbr);
    // The & in a label's text works as a shortcut just when the label has a buddy to pass the
    // focus to.
    m_labelVbrQuality->setBuddy(m_spinVbrQuality);
    m_labelAbr->setBuddy(m_spinAbr);
    auto* v = new QGridLayout(vbr);
    v->addWidget(m_labelMaxCaption, 0, 0);
    v->addWidget(m_labelMax, 0, 1);
    v->addWidget(m_sliderMax, 1, 0, 1, 2);
    v->addWidget(m_checkWriteVbrHeader, 2, 0, 1, 2);
    v->addWidget(m_checkVbrHardMin, 3, 0, 1, 2);
    v->addWidget(m_labelVbrQuality, 4, 0);
    v->addWidget(m_spinVbrQuality, 4, 1);
    v->addWidget(m_labelAbr, 5, 0);
    v->addWidget(m_spinAbr, 5, 1);

    m_btnPresets = new QPushButton(QStringLiteral("&Presets..."), this);
    m_btnExpert = new QPushButton(QStringLiteral("&Expert..."), this);
    m_btnTagEditor = new QPushButton(QStringLiteral("Tag E&ditor..."), this);
    m_btnDefault = MakeDefaultButton();
    for (QPushButton* button : {m_btnPresets, m_btnExpert, m_btnTagEditor})
        button->setAutoDefault(false);

    auto* top = new QGridLayout;
    // The label is made without a parent; it gets the page as its parent once the layouts are
    // joined below.
    auto addRow = [top](int row, const QString& text, QWidget* w) {
        auto* label = new QLabel(text);
        label->setBuddy(w);
        top->addWidget(label, row, 0);
        top->addWidget(w, row, 1);
    };
    addRow(0, QStringLiteral("Sample &Rate:"), m_comboSampleRate);
    addRow(1, QStringLiteral("&Mode:"), m_comboMode);
    addRow(2, QStringLiteral("&Coding method:"), m_comboMethod);

    auto* left = new QVBoxLayout;
    left->addLayout(top);
    left->addWidget(m_groupBitrate);
    left->addWidget(qualityGroup);
    left->addWidget(filters);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(vbr);
    right->addWidget(m_btnPresets);
    right->addWidget(m_btnExpert);
    right->addWidget(m_btnTagEditor);
    right->addStretch(1);
    right->addWidget(m_btnDefault);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 3);
    layout->addLayout(right, 2);

    connect(m_comboSampleRate, &QComboBox::activated, this, &CMP3PageDlg::OnSelChangeSampleRate);
    connect(m_comboMode, &QComboBox::activated, this, [this] { SetModified(); });
    connect(m_comboMethod, &QComboBox::activated, this, &CMP3PageDlg::OnSelChangeCodingMethod);
    // valueChanged also comes when code sets a value, unlike activated and clicked. Code that
    // fills the sliders or spins must therefore block their signals, or the page would count as
    // modified without a user's action.
    connect(m_sliderBitrate, &QSlider::valueChanged, this, &CMP3PageDlg::OnBitrateMoved);
    connect(m_sliderMax, &QSlider::valueChanged, this, &CMP3PageDlg::OnMaxBitrateMoved);
    connect(m_sliderQuality, &QSlider::valueChanged, this, &CMP3PageDlg::OnQualityMoved);
    connect(m_checkHighPass, &QCheckBox::clicked, this, &CMP3PageDlg::OnHighPassCheck);
    connect(m_checkLowPass, &QCheckBox::clicked, this, &CMP3PageDlg::OnLowPassCheck);
    connect(m_checkWriteVbrHeader, &QCheckBox::clicked, this, [this] { SetModified(); });
    connect(m_checkVbrHardMin, &QCheckBox::clicked, this, [this] { SetModified(); });
    for (QSpinBox* spin : {m_spinHighPassFreq, m_spinHighPassWidth, m_spinLowPassFreq, m_spinLowPassWidth,
                           m_spinVbrQuality, m_spinAbr})
        connect(spin, &QSpinBox::valueChanged, this, [this] { SetModified(); });
    connect(m_btnPresets, &QPushButton::clicked, this, &CMP3PageDlg::OnPresets);
    connect(m_btnExpert, &QPushButton::clicked, this, &CMP3PageDlg::OnExpert);
    connect(m_btnTagEditor, &QPushButton::clicked, this, &CMP3PageDlg::OnTagEditor);
    connect(m_btnDefault, &QPushButton::clicked, this, &CMP3PageDlg::OnDefault);
}

int CMP3PageDlg::ShownMpegVersion() const
{
    // Taken from the list on screen and not from the record, so that it follows a new rate before
    // OK. Nothing selected counts as version 1.
    const int index = m_comboSampleRate->currentIndex();
    return index >= 0 ? MpegVersionForRate(Mp3SampleRates()[size_t(index)]) : 1;
}

void CMP3PageDlg::SetBitrateRanges(int mpegVersion)
{
    // The last valid position: a table of 14 rates gives the range 0 to 13.
    const int last = int(Mp3Bitrates(mpegVersion).size()) - 1;
    // A smaller range can push the value down and emit valueChanged, which would start the move
    // handlers halfway through the change. The labels are not renewed here, so callers go on with
    // PlaceSlider.
    const QSignalBlocker b1(m_sliderBitrate);
    const QSignalBlocker b2(m_sliderMax);
    m_sliderBitrate->setRange(0, last);
    m_sliderMax->setRange(0, last);
}

void CMP3PageDlg::PlaceSlider(CSliderColorVolume* slider, QLabel* label, int position)
{
    {
        // Keeps the move handlers from running, as they call this method themselves.
        const QSignalBlocker block(slider);
        slider->setValue(position);
    }
    // Read back from the slider because setValue limits the position to the range: 8 on a slider
    // that ends at 7 becomes 7. The index stays inside the table as long as SetBitrateRanges ran
    // for the shown version.
    label->setText(KbitLabel(Mp3Bitrates(ShownMpegVersion())[size_t(slider->value())]));
}

// The ABR spin counts from 0 while ABR is not chosen, so that the 0 shown there
// is the 0 stored.
void CMP3PageDlg::SetMethodStates(int vbrMethod)
{
    // Below 0 is CBR, 4 is ABR and the other numbers are VBR. The maximum rate serves VBR and ABR,
    // the quality VBR alone and the target rate ABR alone.
    const bool cbr = vbrMethod < 0;
    const bool abr = vbrMethod == kVbrAbr;
    const bool vbr = !cbr && !abr;
    SetActive(m_spinVbrQuality, vbr);
    SetActive(m_labelVbrQuality, vbr);
    SetActive(m_spinAbr, abr);
    SetActive(m_labelAbr, abr);
    SetSliderActive(m_sliderMax, !cbr);
    m_labelMax->setEnabled(!cbr);
    SetTextColor(m_labelMax, cbr ? kDisabledText : kValueText);
    SetActive(m_labelMaxCaption, !cbr);
    m_checkWriteVbrHeader->setEnabled(!cbr);
    m_checkVbrHardMin->setEnabled(!cbr);
    const KbpsRange range = Mp3AbrRange(ShownMpegVersion());
    // A new range can change the value, for example lift a 0 to the ABR minimum, and that must not
    // mark the page as modified. Callers set the value they want afterwards.
    const QSignalBlocker block(m_spinAbr);
    m_spinAbr->setRange(abr ? range.min : 0, range.max);
}

void CMP3PageDlg::SetFilterStates()
{
    const bool high = m_checkHighPass->isChecked();
    const bool low = m_checkLowPass->isChecked();
    SetActive(m_spinHighPassFreq, high);
    SetActive(m_labelHighPassWidth, high);
    SetActive(m_spinHighPassWidth, high);
    SetActive(m_spinLowPassFreq, low);
    SetActive(m_labelLowPassWidth, low);
    SetActive(m_spinLowPassWidth, low);
}

void CMP3PageDlg::ShowRecord()
{
    const BE_CONFIG& be = m_dlg.m_encoder.m_beConfig;
    // These hold until the method returns, so showing a record does not mark the page as modified.
    // The two bit-rate sliders are missing because SetBitrateRanges and PlaceSlider block them on
    // their own.
    const QSignalBlocker blockers[] = {QSignalBlocker(m_spinHighPassFreq), QSignalBlocker(m_spinHighPassWidth),
                                       QSignalBlocker(m_spinLowPassFreq), QSignalBlocker(m_spinLowPassWidth),
                                       QSignalBlocker(m_spinVbrQuality), QSignalBlocker(m_spinAbr),
                                       QSignalBlocker(m_sliderQuality)};
    // A rate outside the list shows the nearest one; OK stores what is shown.
    m_comboSampleRate->setCurrentIndex(NearestIndex(Mp3SampleRates(), be.sampleRate));
    m_comboMode->setCurrentIndex(Mp3ModeListIndex(be.mode));
    // Asked for after the sample-rate list is set, because the answer comes from that list. The
    // ranges must then precede the positions, or a position could be cut to the limits of the
    // previous table.
    const int version = ShownMpegVersion();
    SetBitrateRanges(version);
    PlaceSlider(m_sliderBitrate, m_labelBitrate, Mp3BitratePosition(version, be.bitrate));
    PlaceSlider(m_sliderMax, m_labelMax, Mp3BitratePosition(version, be.maxBitrate));
    m_comboMethod->setCurrentIndex(Mp3CodingMethodIndex(be.vbrMethod));
    SetMethodStates(be.vbrMethod);
    // Set after SetMethodStates, so that the value meets the right range. The record holds bits
    // per second and the spin kilobits: 128000 shows as 128.
    m_spinAbr->setValue(int(be.vbrAbrBps / 1000));
    m_spinVbrQuality->setValue(be.vbrQuality);
    // With a preset the bit rate is the preset's.
    SetSliderActive(m_sliderBitrate, be.preset == -1);
    // A preset of -1 means none; with one chosen, the coding method is locked together with the
    // bit rate.
    m_labelBitrate->setEnabled(be.preset == -1);
    m_comboMethod->setEnabled(be.preset == -1);
    m_sliderQuality->setValue(Mp3QualityPosition(be.quality));
    m_labelQuality->setText(QStringLiteral(" %1").arg(m_sliderQuality->value()));
    m_checkWriteVbrHeader->setChecked(be.writeVbrHeader != 0);
    m_checkVbrHardMin->setChecked(be.vbrHardMin != 0);
    m_checkHighPass->setChecked(be.enableHighpass != 0);
    m_checkLowPass->setChecked(be.enableLowpass != 0);
    m_spinHighPassFreq->setValue(be.highpassFreq);
    m_spinHighPassWidth->setValue(be.highpassWidth);
    m_spinLowPassFreq->setValue(be.lowpassFreq);
    m_spinLowPassWidth->setValue(be.lowpassWidth);
    SetFilterStates();
    // The same slider stands for the constant rate under CBR and for the lower limit under VBR and
    // ABR, so its title follows the method.
    m_groupBitrate->setTitle(LoadString(be.vbrMethod == -1 ? sid::kMp3CurrentBitRate : sid::kMp3MinimumBitRate));
}

void CMP3PageDlg::OnInitDialog()
{
    // The profile's rate wins over the record; a missing one becomes 44100.
    BE_CONFIG& be = m_dlg.m_encoder.m_beConfig;
    // 0 is also the answer for a missing key, so a stored 0 is replaced by 44100 as well. The
    // record must be corrected before ShowRecord reads it.
    const int stored = m_pApp->GetProfileInt(QStringLiteral("Lame"), QStringLiteral("SampleRate"), 0);
    if (stored != 0) {
        be.sampleRate = std::uint32_t(stored);
    } else {
        WriteInt(QStringLiteral("Lame"), QStringLiteral("SampleRate"), 44100);
        be.sampleRate = 44100;
    }
    ShowRecord();
    ApplyTheme({m_btnExpert, m_btnPresets, m_btnTagEditor, m_btnDefault});
}

void CMP3PageDlg::OnBitrateMoved()
{
    SetModified();
    const int k = m_sliderBitrate->value();
    // The slider already stands at k; the call is made for the label.
    PlaceSlider(m_sliderBitrate, m_labelBitrate, k);
    // Keeps the minimum from passing the maximum by pushing the maximum along: a minimum moved to
    // 9 takes a maximum of 6 with it to 9. Index 0 is CBR, where the maximum is switched off and
    // stays put. PlaceSlider blocks signals, so the two move handlers do not start each other.
    if (m_comboMethod->currentIndex() > 0 && m_sliderMax->value() < k)
        PlaceSlider(m_sliderMax, m_labelMax, k);
}

void CMP3PageDlg::OnMaxBitrateMoved()
{
    SetModified();
    const int k = m_sliderMax->value();
    PlaceSlider(m_sliderMax, m_labelMax, k);
    // The reverse case: a maximum lowered to 3 pulls a minimum of 7 down to 3.
    if (m_comboMethod->currentIndex() > 0 && m_sliderBitrate->value() > k)
        PlaceSlider(m_sliderBitrate, m_labelBitrate, k);
}

void CMP3PageDlg::OnQualityMoved()
{
    SetModified();
    m_labelQuality->setText(QStringLiteral(" %1").arg(m_sliderQuality->value()));
}

void CMP3PageDlg::OnHighPassCheck()
{
    SetModified();
    SetFilterStates();
}

void CMP3PageDlg::OnLowPassCheck()
{
    SetModified();
    SetFilterStates();
}

void CMP3PageDlg::OnSelChangeSampleRate()
{
    SetModified();
    const int version = ShownMpegVersion();
    // The same position can mean another rate in another table, so both sliders go to the defaults
    // for the new version instead of keeping their places.
    const Mp3RateDefaults d = Mp3RateChangeDefaults(version);
    SetBitrateRanges(version);
    PlaceSlider(m_sliderBitrate, m_labelBitrate, d.bitratePosition);
    PlaceSlider(m_sliderMax, m_labelMax, d.maxPosition);
    const QSignalBlocker block(m_spinAbr);
    const int abr = m_spinAbr->value();
    // The target range depends on the sample rate too, so the states are set again although the
    // method has not changed.
    SetMethodStates(m_comboMethod->currentIndex() - 1);
    // The old target stays if the new range holds it; otherwise the spin takes the nearest limit.
    m_spinAbr->setValue(abr);
}

void CMP3PageDlg::OnSelChangeCodingMethod()
{
    SetModified();
    // From list index to vbrMethod: -1 is CBR, and -2 means that nothing is selected, in which
    // case the controls stay as they are.
    const int m = m_comboMethod->currentIndex() - 1;
    if (m < -1)
        return;
    SetMethodStates(m);
    const QSignalBlocker b1(m_spinAbr);
    const QSignalBlocker b2(m_spinVbrQuality);
    if (m == -1) {
        // SetMethodStates has just set the lower limit to 0 for CBR, so this 0 is accepted.
        m_spinAbr->setValue(0);
        m_spinVbrQuality->setValue(0);
        m_checkWriteVbrHeader->setChecked(false);
        m_checkVbrHardMin->setChecked(false);
        m_groupBitrate->setTitle(LoadString(sid::kMp3CurrentBitRate));
        return;
    }
    // These start values replace what stood there, so going from ABR to VBR and back gives 128
    // again and not a target typed earlier.
    m_spinAbr->setValue(m == kVbrAbr ? 128 : 0);
    m_spinVbrQuality->setValue(m == kVbrAbr ? 0 : 4);
    m_checkWriteVbrHeader->setChecked(true);
    m_checkVbrHardMin->setChecked(false);
    m_groupBitrate->setTitle(LoadString(sid::kMp3MinimumBitRate));
    // A maximum no higher than the minimum (CBR leaves them equal) would make every
    // frame of a VBR or ABR file the same size: open the range to the top, as a
    // change of sample rate does.
    const int top = Mp3RateChangeDefaults(ShownMpegVersion()).maxPosition;
    // Coming from CBR with both sliders at 9 and a top of 13, the maximum moves to 13. A maximum
    // already above the minimum is kept, and a minimum at the top leaves no room to open.
    if (m_sliderMax->value() <= m_sliderBitrate->value() && m_sliderBitrate->value() < top)
        PlaceSlider(m_sliderMax, m_labelMax, top);
}

void CMP3PageDlg::OnPresets()
{
    CPresetsDlg presets(m_dlg, this);
    // The result of exec is not needed: the dialog writes a click into the record and Cancel puts
    // the old preset back, so FollowPreset can read the record either way.
    presets.exec();
    FollowPreset();
}

void CMP3PageDlg::FollowPreset()
{
    const BE_CONFIG& be = m_dlg.m_encoder.m_beConfig;
    if (be.preset == -1) {
        SetSliderActive(m_sliderBitrate, true);
        m_labelBitrate->setEnabled(true);
        // Back at position 8 (the top of a shorter table); the label names the
        // rate the slider now stands for, which OK stores.
        PlaceSlider(m_sliderBitrate, m_labelBitrate, kNoPresetPosition);
        m_comboMethod->setEnabled(true);
        return;
    }
    // The preset decides the bit rates: the page falls back to CBR with its
    // bit-rate controls off.
    SetSliderActive(m_sliderBitrate, false);
    m_labelBitrate->setEnabled(false);
    // Writes the label as well, so the fixed texts further down must come after both PlaceSlider
    // calls.
    PlaceSlider(m_sliderBitrate, m_labelBitrate, 0);
    // setCurrentIndex does not emit activated, so OnSelChangeCodingMethod does not run; the
    // control states and zero values for CBR are set below instead.
    m_comboMethod->setCurrentIndex(0);
    m_comboMethod->setEnabled(false);
    SetMethodStates(-1);
    PlaceSlider(m_sliderMax, m_labelMax, 0);
    // Both sliders are off and store nothing: their labels read the fixed
    // " 8 Kbit" and " 0 Kbit" whatever the table's first rate.
    m_labelBitrate->setText(KbitLabel(8));
    m_labelMax->setText(KbitLabel(0));
    const QSignalBlocker b1(m_spinAbr);
    const QSignalBlocker b2(m_spinVbrQuality);
    m_spinAbr->setValue(0);
    m_spinVbrQuality->setValue(0);
    m_checkWriteVbrHeader->setChecked(false);
    m_checkVbrHardMin->setChecked(false);
}

void CMP3PageDlg::OnExpert()
{
    CExpertDlg expert(m_dlg, this);
    // The dialog stores its own values, and its switches have no controls on this page, so nothing
    // is shown anew here.
    expert.exec();
}

void CMP3PageDlg::OnTagEditor()
{
    CTagEditor editor(m_dlg, this);
    editor.exec();
}

void CMP3PageDlg::OnOK()
{
    // A list with nothing selected leaves its field at the value Mp3PageValues starts with.
    Mp3PageValues v;
    if (m_comboSampleRate->currentIndex() >= 0)
        v.sampleRate = Mp3SampleRates()[size_t(m_comboSampleRate->currentIndex())];
    if (m_comboMode->currentIndex() >= 0)
        v.mode = m_comboMode->currentIndex();
    // Uses the version the slider ranges were last set for, as a change of sample rate renews them
    // at once. Both positions are therefore valid indices.
    const auto table = Mp3Bitrates(ShownMpegVersion());
    v.bitrate = table[size_t(m_sliderBitrate->value())];
    if (m_comboMethod->currentIndex() >= 0)
        v.vbrMethod = m_comboMethod->currentIndex() - 1;
    v.maxBitrate = table[size_t(m_sliderMax->value())];
    v.vbrQuality = m_spinVbrQuality->value();
    v.abrKbps = m_spinAbr->value();
    v.writeVbrHeader = m_checkWriteVbrHeader->isChecked();
    v.vbrHardMin = m_checkVbrHardMin->isChecked();
    // Handed over as a slider position, not as the record's quality number, which ShowRecord
    // turned into a position with Mp3QualityPosition.
    v.qualityPosition = m_sliderQuality->value();
    v.lowpass = m_checkLowPass->isChecked();
    v.highpass = m_checkHighPass->isChecked();
    v.highpassFreq = m_spinHighPassFreq->value();
    v.highpassWidth = m_spinHighPassWidth->value();
    v.lowpassFreq = m_spinLowPassFreq->value();
    v.lowpassWidth = m_spinLowPassWidth->value();
    StoreMp3Page(m_dlg.m_encoder, *m_pApp, v);
    // Applied values stay when the sheet is cancelled afterwards.
    m_saved = m_dlg.m_encoder.m_beConfig;
}

void CMP3PageDlg::OnCancel()
{
    // The whole record goes back, so changes the preset, expert and tag dialogs made in it since
    // the last OK are undone in memory as well.
    m_dlg.m_encoder.m_beConfig = m_saved;
}

void CMP3PageDlg::OnDefault()
{
    RestoreMp3Defaults(m_dlg.m_encoder, *m_pApp);
    // Sets the enabled states along with the values, so controls locked by a preset open again
    // when the restored record has none.
    ShowRecord();
    // Cancel still puts back the record the sheet found; the keys Default
    // wrote stay written.
}
