// The level panel of the main window: the target-level sliders and spins with
// their preview on the meters, the volume slider, and the display modes (unit,
// level kind, channel layout). The rules are the pure functions of
// ui/controls/level_scale; here they are applied to the controls.
#include "app/main_dialog.h"
#include "app/panel/panel_state.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "platform/system/profile.h"
#include "ui/controls/level_scale.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/controls/slider_color.h"
#include "ui/controls/spin_button_ctrl.h"

#include <QLabel>

using namespace plenvo;
using namespace plenvo::panel;

namespace {

// Caption 1028 above stereo meters ("Volume Level").
constexpr int kCaptionVolumeLevel = 1028;

// One channel's controls, gathered so that the same code can serve the left and the right row. The
// pointers are borrowed from the dialog and are tested for null before use; the integers are
// control ids, looked up only when a label is touched.
struct Row {
    CSliderColor* slider;
    CSpinButtonCtrl* spin;
    QLabel* value;
    CProgressCtrlX* meter;
    int scaleMin, scaleMid, scaleMax;
    int maxLabel, clipLabel;
    // Index into the dialog's m_fonts, used by SetMeterFonts in the absolute mode only: 4 for the
    // left meter, 5 for the right.
    int percentFont;
};

// Channel 0 is the left row and any other number gives the right one. The row is put together anew
// at each call, so it carries the dialog's current pointers and should not be kept.
Row RowOf(CPlenvov10Dlg& d, int channel)
{
    if (channel == 0)
        return {d.m_sliderLevelLeft, d.m_spinLeft, d.m_staticTargetLeft, d.m_meterLeft,
                IDC_LABEL_LEFT_SCALE_MIN, IDC_LABEL_LEFT_SCALE_MID, IDC_LABEL_LEFT_SCALE_MAX,
                IDC_LABEL_MAX_LEVEL_LEFT, IDC_LABEL_CLIPPING_LEFT, 4};
    return {d.m_sliderLevelRight, d.m_spinRight, d.m_staticTargetRight, d.m_meterRight,
            IDC_LABEL_RIGHT_SCALE_MIN, IDC_LABEL_RIGHT_SCALE_MID, IDC_LABEL_RIGHT_SCALE_MAX,
            IDC_LABEL_MAX_LEVEL_RIGHT, IDC_LABEL_CLIPPING_RIGHT, 5};
}

// An id with no widget behind it is passed over, so callers can list controls without testing for
// them.
void Show(const CPlenvov10Dlg& d, int id, bool shown)
{
    if (QWidget* w = d.GetDlgItem(id))
        w->setVisible(shown);
}

void SetColouredText(const CPlenvov10Dlg& d, int id, const QString& text, const QColor& colour)
{
    // The palette is changed in a copy and set back, because the label hands out its own palette
    // for reading only. Just the text colour changes; the other palette roles stay.
    if (QLabel* l = d.GetLabel(id)) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, colour);
        l->setPalette(p);
        l->setText(text);
    }
}

// The "Max Level" and recommended labels are drawn in the panel's text colour.
void SetLevelText(const CPlenvov10Dlg& d, int id, const QString& text, bool show = true)
{
    SetColouredText(d, id, text, d.m_crBlue);
    // Without show the label keeps the visibility it has; it is not hidden. PreviewLevel relies on
    // this to refresh texts without bringing a label back.
    if (show)
        Show(d, id, true);
}

// Empties a meter. The tied text is switched on again because PreviewLevel may have changed it for
// the last level shown.
void ResetMeter(CProgressCtrlX* meter)
{
    if (meter) {
        meter->SetPos(0.0f);
        meter->SetTiedText(true);
    }
}

// Slider range, ticks and position, spin range and position, and the scale
// captions of a row in a mode.
void SetUpRow(CPlenvov10Dlg& d, const Row& r, const RowSetup& s, bool show)
{
    // The range goes in before the position, here and for the slider. A Qt slider holds its value
    // within its range: with an old maximum of 50, a start of 80 set first would be cut to 50 and
    // stay there after the range grew.
    if (r.spin) {
        r.spin->SetRange(0, s.maximum);
        r.spin->SetPos(s.start);
    }
    if (r.slider) {
        r.slider->setRange(0, s.maximum);
        r.slider->setTickInterval(s.tick);
        r.slider->setValue(s.start);
    }
    d.SetDlgItemText(r.scaleMin, s.scaleMin);
    d.SetDlgItemText(r.scaleMid, s.scaleMid);
    d.SetDlgItemText(r.scaleMax, s.scaleMax);
    // With show false the row is set up but stays as visible or hidden as it was. That lets
    // CentreRows prepare the right row of a mono file without showing it.
    if (show) {
        for (QWidget* w : {static_cast<QWidget*>(r.slider), static_cast<QWidget*>(r.spin),
                           static_cast<QWidget*>(r.value)})
            if (w)
                w->show();
        for (int id : {r.scaleMin, r.scaleMid, r.scaleMax})
            Show(d, id, true);
    }
}

QString ReferenceText(unsigned bits)
{
    // Any depth other than 8, 16 or 32 falls to the 24-bit text, an unset depth of 0 included.
    switch (bits) {
    case 16:
        return LoadString(sid::kFullScale16);
    case 8:
        return LoadString(sid::kFullScale8);
    case 32:
        return LoadString(sid::kFullScale32);
    default:
        return LoadString(sid::kFullScale24);
    }
}

} // namespace

// ---- sliders, spins and the volume slider ----

void CPlenvov10Dlg::ConnectPanelControls()
{
    // The sliders are heard through actionTriggered, which the user's own moves raise and setValue
    // does not. SetUpRow and the spin branch of LevelControlMoved can therefore place a slider
    // without ending up in OnHScroll. Connecting valueChanged instead would make those calls come
    // back here.
    const auto onSlider = [this](QAbstractSlider* s, int id) {
        if (s)
            connect(s, &QAbstractSlider::actionTriggered, this, [this, id](int) { OnHScroll(id); });
    };
    onSlider(m_sliderLevelLeft, IDC_SLIDER_LEVEL_LEFT);
    onSlider(m_sliderLevelRight, IDC_SLIDER_LEVEL_RIGHT);
    onSlider(m_sliderVolume, IDC_SLIDER_VOLUME);
    if (m_spinLeft)
        connect(m_spinLeft, &CSpinButtonCtrl::positionChanged, this,
                [this](int pos) { OnVScroll(IDC_SPIN_LEFT, pos); });
    if (m_spinRight)
        connect(m_spinRight, &CSpinButtonCtrl::positionChanged, this,
                [this](int pos) { OnVScroll(IDC_SPIN_RIGHT, pos); });
    // Both sliders read the one m_strLevelText when they ask for it, so the text is that of the
    // row moved last.
    for (CSliderColor* s : {m_sliderLevelLeft, m_sliderLevelRight})
        if (s)
            s->SetLevelTextSource([this] { return m_strLevelText; });
    ConnectPlayerControls();
}

void CPlenvov10Dlg::OnHScroll(int controlId)
{
    if (controlId == IDC_SLIDER_VOLUME) {
        // The trackbar's own position: the action has moved it, the value follows.
        const int v = m_sliderVolume->sliderPosition();
        // Kept even when no channel is open: the first Play takes its volume from here.
        m_nLevelVolume = static_cast<short>(v);
        if (m_pFmodChannel) {
            const float volume = static_cast<float>(v) / 100.0f;
            m_nFmodResult = m_pFmodChannel->SetVolume(volume);
            ReportFmodError(m_nFmodResult);
            // m_fVolume is the level the fades work towards, and m_fFadeVolume is what
            // StartNewStream copies back into it for a later stream. Both take the new value, so
            // neither the next fade nor the next file returns to the old volume. A slider at 35
            // gives 0.35.
            Panel().m_fVolume = volume;
            m_fFadeVolume = volume;
        }
        return;
    }
    if (controlId == IDC_SLIDER_LEVEL_LEFT)
        LevelControlMoved(0, m_sliderLevelLeft->sliderPosition(), true);
    else if (controlId == IDC_SLIDER_LEVEL_RIGHT)
        LevelControlMoved(1, m_sliderLevelRight->sliderPosition(), true);
}

// The spin's signal brings the new position along, so the control itself is not asked.
void CPlenvov10Dlg::OnVScroll(int controlId, int position)
{
    if (controlId == IDC_SPIN_LEFT)
        LevelControlMoved(0, position, false);
    else if (controlId == IDC_SPIN_RIGHT)
        LevelControlMoved(1, position, false);
}

// The one path for a slider or spin move: the position is looked up in the current mode, the value
// text follows, the row's other control is brought to the same position, and the meter previews
// the result. The mode is worked out at each move, so a change of unit or level kind needs no
// reconnecting.
void CPlenvov10Dlg::LevelControlMoved(int channel, int position, bool fromSlider)
{
    const Row r = RowOf(*this, channel);
    const QString dB = LoadString(sid::kDbSuffix);
    const LevelMode mode = LevelModeFor(m_nFileType, m_bShowDb != 0, m_nTestLevel);
    const LevelStep step = LookUpLevelStep(mode, m_bShowDb != 0, position, dB);
    // If the position has no step, the offset stays 0 and the old text and level position stand;
    // the preview then shows the measured level itself.
    float offset = 0.0f;
    if (step.found) {
        m_strLevelText = step.text;
        // In the absolute mode a position is a target and not an offset, so only the text and the
        // slider copy change. The level positions keep the 0 that CentreRows gave them.
        if (mode != LevelMode::Absolute) {
            offset = step.offset;
            (channel == 0 ? m_nLevelPosL : m_nLevelPosR) = step.levelPosition;
        }
    }
    if (r.value)
        r.value->setText(m_strLevelText);
    // The copy follows the position in every mode, even when no step was found for it, so that it
    // agrees with the two controls.
    unsigned short& copy = channel == 0 ? m_nSliderPosL : m_nSliderPosR;
    // Only the control that did not move is set; the one under the user's hand already stands at
    // the position.
    if (fromSlider) {
        copy = static_cast<unsigned short>(position);
        if (r.spin)
            r.spin->SetPos(position);
    } else {
        if (r.slider)
            r.slider->setValue(position);
        copy = static_cast<unsigned short>(position);
    }
    if (mode != LevelMode::Absolute)
        PreviewLevel(channel, offset);
}

// Shows how the channel would read with the offset applied. The sum starts from the measured level
// each time and is never stored back, so moving the slider to and fro does not add up offsets.
void CPlenvov10Dlg::PreviewLevel(int channel, float offset)
{
    const Row r = RowOf(*this, channel);
    const float level = channel == 0 ? m_fLevelL : m_fLevelR;
    const float maxNoClip = channel == 0 ? m_fMaxLevelNoClipL : m_fMaxLevelNoClipR;
    // A negative level means that nothing has been measured, and there is nothing to preview.
    if (level < 0.0f || !r.meter)
        return;
    const float p = level + offset;
    // Scale and tied text are chosen for the level with the offset and not for the measured one,
    // so they can change while the slider moves.
    r.meter->SetRange(0, MeterScaleFor(p));
    r.meter->SetTiedText(TiedTextFor(p));
    r.meter->SetPos(p);
    r.meter->update();

    const RecommendedCorrection corr = CorrectRecommended(maxNoClip, p);
    if (corr.apply) {
        const QString unit = m_bShowDb ? LoadString(sid::kDbSuffix) : QString();
        const QString number = FormatOneDecimal(corr.shown, m_bShowDb != 0);
        // Both channels share the recommended label, so it shows the row moved last, while the
        // maximum goes to the row's own label. Neither is made visible here. In percent the unit
        // is an empty text.
        SetLevelText(*this, IDC_LABEL_RECOMMENDED,
                     LoadString(sid::kRecommendedNoClip) + QLatin1Char(' ') + number + unit, false);
        SetLevelText(*this, r.maxLabel, LoadString(sid::kTestMaxLevelPrefix) + number + unit, false);
    }

    // Reaching the maximum exactly is not yet clipping. With a maximum of 98, a measured 90 and an
    // offset of 8 gives 98 and passes; an offset of 9 gives 99 and clips.
    const bool clipping = maxNoClip < p;
    const BarColours colours = MeterColours(clipping);
    r.meter->SetBarColors(colours.start, colours.end);
    if (clipping) {
        // The label's own text is read and set again, since only its colour is to change.
        SetColouredText(*this, r.clipLabel, GetLabel(r.clipLabel) ? GetLabel(r.clipLabel)->text() : QString(),
                        kClippingText);
        Show(*this, r.clipLabel, true);
    } else {
        Show(*this, r.clipLabel, false);
    }
}

// ---- display modes ----

void CPlenvov10Dlg::ApplyChannelLayout(bool stereo, int levelKindText)
{
    // The kind text goes into the peak label for stereo and into the average label for mono,
    // whichever kind it names. The two labels are places in the layout, and the one not in use is
    // hidden.
    const QString kind = LoadString(levelKindText);
    if (stereo) {
        // Of the right row only the meter and the channel label are brought back here. The slider,
        // spin, value and scale captions need SetUpRow with show set, so a change from mono to
        // stereo takes both calls.
        if (m_meterRight)
            m_meterRight->show();
        SetDlgItemText(IDC_CAPTION_LEFT, LoadString(sid::kLeftChannel));
        SetDlgItemText(IDC_CAPTION_RIGHT, LoadString(sid::kRightChannel));
        SetDlgItemText(kCaptionVolumeLevel, LoadString(sid::kVolumeLevel));
        SetDlgItemText(IDC_LABEL_PEAK_LEVEL, kind);
        Show(*this, IDC_LABEL_PEAK_LEVEL, true);
        Show(*this, IDC_LABEL_AVERAGE_LEVEL, false);
        Show(*this, IDC_LABEL_VOLUME_LEVEL, false);
        SetDlgItemText(IDC_LABEL_LEFT_CHANNEL, LoadString(sid::kLeftChannel));
        SetDlgItemText(IDC_LABEL_RIGHT_CHANNEL, LoadString(sid::kRightChannel));
        Show(*this, IDC_LABEL_RIGHT_CHANNEL, true);
        return;
    }
    // Mono hides the right row control by control.
    for (int id : {int(IDC_METER_RIGHT), int(IDC_SLIDER_LEVEL_RIGHT), int(IDC_SPIN_RIGHT),
                   int(IDC_TARGET_RIGHT), int(IDC_LABEL_RIGHT_CHANNEL), int(IDC_LABEL_RIGHT_SCALE_MIN),
                   int(IDC_LABEL_RIGHT_SCALE_MID), int(IDC_LABEL_RIGHT_SCALE_MAX),
                   int(IDC_LABEL_MAX_LEVEL_RIGHT)})
        Show(*this, id, false);
    SetDlgItemText(IDC_CAPTION_LEFT, LoadString(sid::kMonoChannel));
    // The captions are emptied rather than hidden, so the stereo branch only has to set their
    // texts again.
    SetDlgItemText(IDC_CAPTION_RIGHT, QString());
    SetDlgItemText(kCaptionVolumeLevel, QString());
    SetDlgItemText(IDC_LABEL_AVERAGE_LEVEL, kind);
    Show(*this, IDC_LABEL_AVERAGE_LEVEL, true);
    Show(*this, IDC_LABEL_VOLUME_LEVEL, true);
    Show(*this, IDC_LABEL_PEAK_LEVEL, false);
    SetDlgItemText(IDC_LABEL_LEFT_CHANNEL, LoadString(sid::kMonoChannel));
}

// Both rows (the right one only for stereo) re-centred in the mode the state
// gives; the level positions and slider copies go back to the mode's start, so
// that Normalize never applies a gain the panel no longer shows.
void CPlenvov10Dlg::CentreRows(bool bothRows)
{
    const LevelMode mode = LevelModeFor(m_nFileType, m_bShowDb != 0, m_nTestLevel);
    const RowSetup s = RowSetupFor(mode, m_bShowDb != 0);
    const QString text = CentredValueText(mode, m_bShowDb != 0, LoadString(sid::kDbSuffix));
    // With bothRows false the right controls are left alone, but the stored positions of both
    // channels are still reset below.
    for (int c = 0; c < (bothRows ? 2 : 1); ++c) {
        const Row r = RowOf(*this, c);
        SetUpRow(*this, r, s, false);
        if (r.value)
            r.value->setText(text);
    }
    // Stored after the controls have been moved, so these values stand whatever a control reported
    // while it was being set.
    m_strLevelText = text;
    m_nLevelPosL = 0;
    m_nLevelPosR = 0;
    m_nSliderPosL = static_cast<unsigned short>(s.start);
    m_nSliderPosR = static_cast<unsigned short>(s.start);
}

// The absolute mode is tested first and gives each side its own font; the unit decides only in the
// other modes, where both meters share font 6 for dB or font 0.
void CPlenvov10Dlg::SetMeterFonts(bool absoluteMode)
{
    for (int c = 0; c < 2; ++c) {
        const Row r = RowOf(*this, c);
        if (!r.meter)
            continue;
        if (absoluteMode)
            r.meter->SetTextFont(&m_fonts[size_t(r.percentFont)]);
        else if (m_bShowDb)
            r.meter->SetTextFont(&m_fonts[6]);
        else
            r.meter->SetTextFont(&m_fonts[0]);
    }
}

// Fills the panel for a newly opened file, taking the channel count from the source. Meters are
// emptied first, then come layout, fonts, centred rows and last the labels that depend on the
// mode.
void CPlenvov10Dlg::BuildLevelDisplay()
{
    m_nChannels = static_cast<unsigned short>(m_nSourceChannels);
    SetDlgItemText(IDC_LABEL_CHANNELS, LoadString(sid::kChannelsLine) + QString::number(m_nChannels));
    // The panel has two rows. For any other count only the channels line is updated and the rest
    // stays as it was.
    if (m_nChannels != 1 && m_nChannels != 2)
        return;
    const bool stereo = m_nChannels == 2;
    const LevelMode mode = LevelModeFor(m_nFileType, m_bShowDb != 0, m_nTestLevel);
    const bool relative = mode != LevelMode::Absolute;
    ResetMeter(m_meterLeft);
    if (stereo)
        ResetMeter(m_meterRight);
    ApplyChannelLayout(stereo, relative && m_nTestLevel == 1 ? sid::kAverageLevel : sid::kPeakLevel);
    SetMeterFonts(mode == LevelMode::Absolute);
    CentreRows(stereo);
    // CentreRows has already given the rows these values but left their visibility alone; this
    // pass repeats the setup and shows the rows, the right one for stereo only.
    for (int c = 0; c < (stereo ? 2 : 1); ++c)
        SetUpRow(*this, RowOf(*this, c), RowSetupFor(mode, m_bShowDb != 0), true);
    if (relative) {
        SetLevelText(*this, IDC_LABEL_MAX_LEVEL_LEFT, LoadString(sid::kMaximumLevel));
        if (stereo)
            SetLevelText(*this, IDC_LABEL_MAX_LEVEL_RIGHT, LoadString(sid::kMaximumLevel));
        SetLevelText(*this, IDC_LABEL_RECOMMENDED, LoadString(sid::kRecommendedNoClip));
        SetDlgItemText(IDC_LABEL_SCALE_CAPTION, LoadString(sid::kFullScale16));
    } else {
        Show(*this, IDC_LABEL_MAX_LEVEL_LEFT, false);
        Show(*this, IDC_LABEL_MAX_LEVEL_RIGHT, false);
        SetLevelText(*this, IDC_LABEL_RECOMMENDED, LoadString(sid::kRecommended100));
        // Marks both channels as not measured, which makes PreviewLevel return at once.
        m_fLevelL = -1.0f;
        m_fLevelR = -1.0f;
    }
    // The layout only sets texts and visibility, so applying it a second time changes nothing that
    // is already right and leaves the right row hidden after the labels above were set.
    if (!stereo)
        ApplyChannelLayout(false, relative && m_nTestLevel == 1 ? sid::kAverageLevel : sid::kPeakLevel);
}

// What every switch of unit or level kind shares: the meters emptied and the
// measurement forgotten (it was in the other unit or kind).
void CPlenvov10Dlg::ForgetMeasurement()
{
    ResetMeter(m_meterLeft);
    ResetMeter(m_meterRight);
    // Until the next measurement a slider still changes its value text and position, but the meter
    // stays empty.
    m_fLevelL = -1.0f;
    m_fLevelR = -1.0f;
    Show(*this, IDC_LABEL_CLIPPING_LEFT, false);
    Show(*this, IDC_LABEL_CLIPPING_RIGHT, false);
}

// Rebuilds the panel from m_bShowDb and m_nTestLevel, so the caller must have stored the new
// choice before. The text id given is used in one case only, the peak kind in percent.
void CPlenvov10Dlg::ApplyLevelPanelMode(int peakPercentRecommendedText)
{
    // Every count but 1 gets both rows, zero included.
    const bool stereo = m_nChannels != 1;
    const LevelMode mode = LevelModeFor(m_nFileType, m_bShowDb != 0, m_nTestLevel);
    const bool relative = mode != LevelMode::Absolute;
    ForgetMeasurement();
    SetMeterFonts(mode == LevelMode::Absolute);
    // Both rows are centred even for mono, so the hidden right row does not keep positions of the
    // former unit. The calls after it decide what is shown.
    CentreRows(true);
    SetUpRow(*this, RowOf(*this, 0), RowSetupFor(mode, m_bShowDb != 0), true);
    if (stereo)
        SetUpRow(*this, RowOf(*this, 1), RowSetupFor(mode, m_bShowDb != 0), true);
    // In the absolute mode the meter scale is fixed at 0 to 100; in the other modes PreviewLevel
    // picks a scale for each level.
    for (CProgressCtrlX* m : {m_meterLeft, m_meterRight})
        if (m && mode == LevelMode::Absolute)
            m->SetRange(0, 100);

    if (relative) {
        SetLevelText(*this, IDC_LABEL_MAX_LEVEL_LEFT, LoadString(sid::kMaximumLevel));
        if (stereo)
            SetLevelText(*this, IDC_LABEL_MAX_LEVEL_RIGHT, LoadString(sid::kMaximumLevel));
        else
            Show(*this, IDC_LABEL_MAX_LEVEL_RIGHT, false);
    } else {
        Show(*this, IDC_LABEL_MAX_LEVEL_LEFT, false);
        Show(*this, IDC_LABEL_MAX_LEVEL_RIGHT, false);
    }
    // Recommended label: the no-clipping text wherever a maximum is shown; in the
    // percent unit the peak kind has its plain caption.
    if (m_bShowDb || m_nTestLevel == 1)
        SetLevelText(*this, IDC_LABEL_RECOMMENDED, LoadString(sid::kRecommendedNoClip));
    else
        SetLevelText(*this, IDC_LABEL_RECOMMENDED, LoadString(peakPercentRecommendedText));
    // The reference caption: only for the average level in the percent unit.
    SetDlgItemText(IDC_LABEL_SCALE_CAPTION, ReferenceText(m_nBitsPerSample));
    Show(*this, IDC_LABEL_SCALE_CAPTION, !m_bShowDb && m_nTestLevel == 1);
    ApplyChannelLayout(stereo, m_nTestLevel == 1 ? sid::kAverageLevel : sid::kPeakLevel);
    if (stereo)
        Show(*this, IDC_METER_RIGHT, true);
}

// A switch of unit or level kind: nothing happens when it is already set;
// otherwise the panel is rebuilt and the choice stored at once.
void CPlenvov10Dlg::SwitchDisplay(bool showDb, int testLevel, int peakPercentRecommendedText)
{
    if ((m_bShowDb != 0) == showDb && m_nTestLevel == testLevel)
        return;
    // Worked out before m_bShowDb is overwritten; afterwards the old unit would be lost.
    const bool unitChanged = (m_bShowDb != 0) != showDb;
    m_bShowDb = showDb ? 1 : 0;
    m_nTestLevel = static_cast<unsigned short>(testLevel);
    // One setting is stored per call: the unit if it changed, otherwise the level kind. That is
    // enough as long as a caller changes one of the two at a time, as the four handlers below do.
    // A call changing both would store only the unit.
    if (unitChanged) {
        m_pApp->WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("ShowDb"), m_bShowDb);
        for (CProgressCtrlX* m : {m_meterLeft, m_meterRight})
            if (m)
                m->SetTextSuffix(showDb ? LoadString(sid::kDbSuffix) : QString());
    }
    ApplyLevelPanelMode(peakPercentRecommendedText);
    if (!unitChanged)
        m_pApp->WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("Test Level"), testLevel);
}

// The level kind is passed on unchanged, so only the unit can differ and a repeated click does
// nothing.
void CPlenvov10Dlg::OnShowPercent()
{
    SwitchDisplay(false, m_nTestLevel, sid::kRecommendedLevel);
}

// The text id is given for form only: in dB the recommended label takes the no-clipping text.
void CPlenvov10Dlg::OnShowDb()
{
    SwitchDisplay(true, m_nTestLevel, sid::kRecommendedLevel);
}

// Kind 0 is the peak level. The text id reaches the label only when the unit is percent.
void CPlenvov10Dlg::OnTestPeakLevel()
{
    SwitchDisplay(m_bShowDb != 0, 0, sid::kRecommended100);
}

// Kind 1 is the average level, for which the recommended label takes the no-clipping text in both
// units.
void CPlenvov10Dlg::OnTestAverageLevel()
{
    SwitchDisplay(m_bShowDb != 0, 1, sid::kRecommended100);
}

// Puts both rows on the frame-gain scale whatever mode the state would give. Sliders and value
// texts are set directly; spins, scale captions and visibility are not touched.
void CPlenvov10Dlg::ResetLevelScaleForMp3()
{
    const RowSetup s = RowSetupFor(LevelMode::FrameGain, m_bShowDb != 0);
    const QString text = CentredValueText(LevelMode::FrameGain, m_bShowDb != 0, LoadString(sid::kDbSuffix));
    for (int c = 0; c < 2; ++c) {
        const Row r = RowOf(*this, c);
        if (r.slider) {
            r.slider->setRange(0, s.maximum);
            r.slider->setTickInterval(s.tick);
            r.slider->setValue(s.start);
        }
        if (r.value)
            r.value->setText(text);
    }
    // The stored positions go back together with the sliders, so no gain from an earlier position
    // stays behind.
    m_nLevelPosL = m_nLevelPosR = 0;
    m_nSliderPosL = m_nSliderPosR = static_cast<unsigned short>(s.start);
}

void CPlenvov10Dlg::ResetLevelScale()
{
    // The unit alone decides (the level kind is not consulted).
    const LevelMode mode = m_bShowDb ? LevelMode::Relative : LevelMode::Absolute;
    const RowSetup s = RowSetupFor(mode, m_bShowDb != 0);
    const QString text = CentredValueText(mode, m_bShowDb != 0, LoadString(sid::kDbSuffix));
    for (int c = 0; c < 2; ++c) {
        const Row r = RowOf(*this, c);
        // Both rows are set whatever the channel count, and since nothing is shown here, a hidden
        // right row stays hidden.
        SetUpRow(*this, r, s, false);
        if (r.value)
            r.value->setText(text);
    }
    m_nLevelPosL = m_nLevelPosR = 0;
    m_nSliderPosL = m_nSliderPosR = static_cast<unsigned short>(s.start);
}
