/*
 * Turns the numbers of a level test into label texts, clipping flags and meter settings, then puts
 * them on the dialog. ComputeTestDisplay takes one of two paths: a peak test in percent passes its
 * levels through and returns early, while the other cases derive a maximum level without clipping
 * per channel, bring it into the display unit and compare it with the measured level. The result
 * travels in a TestDisplay, whose maxLevelsComputed tells ApplyTestDisplay which path was taken
 * and so which labels, colours and ranges to touch.
 */
#include "app/test/test_results_display.h"

#include "app/main_dialog.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "ui/controls/progress_ctrl_x.h"

#include <QLabel>

#include <cmath>

namespace plenvo {

namespace {

// Meter colours: origin of the bar, then its tip.
const QColor kBlueStart(0, 0, 153);
const QColor kBlueEnd(0, 0, 255);
const QColor kRedStart(130, 0, 3);
const QColor kRedEnd(255, 0, 3);
const QColor kClippingText(255, 0, 3);

QString FormatValue(double value, bool db)
{
    // One decimal either way: 104.49 becomes "104.5%", or "104.5" followed by the dB suffix.
    return db ? QString::asprintf("%1.1f", value) + LoadString(sid::kDbSuffix)
              : QString::asprintf("%1.1f%%", value);
}

QString RecommendedText(double value, bool db)
{
    return LoadString(sid::kRecommendedNoClip) + QLatin1Char(' ') + FormatValue(value, db);
}

QString MaxLevelText(double value, bool db)
{
    return LoadString(sid::kTestMaxLevelPrefix) + FormatValue(value, db);
}

// The top of the meters' range for one level; the higher of the two channels wins.
int MeterTopFor(float level, bool pcm)
{
    // The limits are strict: a level of 100 keeps a top of 100, 100.5 gets 110 and 145 gets 150.
    // Above 200 the PCM kinds go to 250, while an MP3 level stays at 200.
    if (pcm && level > 200)
        return 250;
    if (level > 150)
        return 200;
    for (int top : {150, 140, 130, 120, 110})
        if (level > top - 10)
            return top;
    return level > 60 ? 100 : 60;
}

bool RoundsUpAlike(float level, float maximum)
{
    // Compares in tenths, rounding up: 92.31 and 92.38 both become 92.4 and count as alike, 92.38
    // and 92.41 do not.
    return std::ceil(level * 10.0f) / 10.0f == std::ceil(maximum * 10.0f) / 10.0f;
}

void SetLabel(CPlenvov10Dlg& dlg, int id, const QString& text, const QColor& colour, bool show)
{
    QLabel* l = dlg.GetLabel(id);
    if (!l)
        return;
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    // A null text keeps the label's wording and changes colour and visibility alone. An empty but
    // non-null text would clear the label.
    if (!text.isNull())
        l->setText(text);
    l->setVisible(show);
}

} // namespace

int AverageLevelReference(int bitsPerSample)
{
    // Each further 8 bits raise the reference by 48. The 0 is a marker and must not be divided by;
    // ComputeTestDisplay switches to dB on it.
    switch (bitsPerSample) {
    case 8: return 41;
    case 16: return 89;
    case 24: return 137;
    case 32: return 185;
    default: return 0;
    }
}

TestDisplay ComputeTestDisplay(const TestDisplayInput& in)
{
    TestDisplay out;
    const bool pcm = in.kind != TestDisplayKind::Mp3;

    if (in.kind == TestDisplayKind::PcmPeak && !in.showDb) {
        // Percent peaks: the level against full scale, nothing to recommend.
        out.levelL = in.levelL;
        out.levelR = in.stereo ? in.levelR : 0.0f;
        out.recommendedText = LoadString(sid::kRecommended100);
        const int b = in.bitsPerSample;
        // With another depth the bars stay where they are, though the levels and the text are
        // still filled in.
        out.setLeftMeter = b == 8 || b == 16 || b == 24 || b == 32;
        out.setRightMeter = out.setLeftMeter && in.stereo;
        out.tiedTextL = out.levelL > 37.0f;
        out.tiedTextR = out.levelR > 37.0f;
        return out;
    }

    out.maxLevelsComputed = true;
    float noClipL = 0, noClipR = 0;
    bool db = in.showDb;
    double left = 0, right = 0;
    if (pcm && in.kind == TestDisplayKind::PcmPeak) {
        out.levelL = in.levelL;
        out.levelR = in.stereo ? in.levelR : 0.0f;
        left = double(in.levelL) - double(in.peakNoClipL);
        right = double(in.levelR) - double(in.peakNoClipR);
        noClipL = in.peakNoClipL;
        noClipR = in.peakNoClipR;
    } else {
        // The level is 89 minus the gain, and the no-clipping gain comes off that: a gain of -6
        // and a no-clipping gain of 2 give a level of 95 and a maximum of 93.
        left = 89.0 - double(in.gainL) - double(in.noClipGainL);
        right = 89.0 - double(in.gainR) - double(in.noClipGainR);
        noClipL = in.noClipGainL;
        noClipR = in.noClipGainR;
    }
    // The channel with the lower maximum limits both. A tie or mono goes to the left, so right
    // values left in the input of a mono file cannot decide.
    const bool rightDecides = in.stereo && right < left;
    const double smaller = rightDecides ? right : left;
    // Stays in dB even when the values below are scaled to percent.
    out.maxNoClip = float(smaller);

    if (in.kind == TestDisplayKind::PcmPeak) {
        out.maxNoClipL = float(left);
        out.maxNoClipR = in.stereo ? float(right) : 0.0f;
        out.recommended = out.maxNoClip;
    } else {
        const double l = 89.0 - double(in.gainL);
        const double r = 89.0 - double(in.gainR);
        // An average of a depth with no percent reference is shown in dB.
        const int reference = in.kind == TestDisplayKind::Mp3 ? 89 : AverageLevelReference(in.bitsPerSample);
        if (!db && reference == 0)
            db = true;
        // With a reference of 89, a level of 95 becomes 106.7% and a maximum of 93 becomes 104.5%.
        // The switch to dB above keeps a reference of 0 out of this division.
        const double scale = db ? 1.0 : 100.0 / reference;
        out.maxNoClipL = float(left * scale);
        out.maxNoClipR = in.stereo ? float(right * scale) : 0.0f;
        out.recommended = float(smaller * scale);
        out.levelL = float(l * scale);
        out.levelR = in.stereo ? float(r * scale) : 0.0f;
    }

    out.recommendedText = RecommendedText(out.recommended, db);
    out.maxLeftText = MaxLevelText(out.maxNoClipL, db);
    if (in.stereo)
        out.maxRightText = MaxLevelText(out.maxNoClipR, db);

    // A level and a maximum that would show the same rounded-up value are told
    // apart: the deciding channel's maximum goes down by a tenth.
    float& decidingMax = rightDecides ? out.maxNoClipR : out.maxNoClipL;
    const float decidingLevel = rightDecides ? out.levelR : out.levelL;
    if (RoundsUpAlike(decidingLevel, decidingMax) && decidingMax < decidingLevel) {
        // A level of 92.38 with a maximum of 92.31 lowers the maximum to 92.21. The write goes
        // through the reference into out, so the clipping test below sees it; recommended and
        // maxNoClip keep the earlier value.
        decidingMax -= 0.1f;
        out.recommendedText = RecommendedText(decidingMax, db);
        (rightDecides ? out.maxRightText : out.maxLeftText) = MaxLevelText(decidingMax, db);
    }

    // The cast drops fractions, so a no-clipping gain of 0.4 counts as 0 in the first test; the
    // comparison of maximum and level catches it.
    out.clipL = static_cast<int>(noClipL) > 0 || out.maxNoClipL < out.levelL;
    out.clipR = in.stereo && (static_cast<int>(noClipR) > 0 || out.maxNoClipR < out.levelR);

    // In mono the right level is 0, which gives the lowest top of 60 and so cannot outweigh the
    // left.
    out.meterTop = std::max(MeterTopFor(out.levelL, pcm), MeterTopFor(out.levelR, pcm));
    out.setLeftMeter = true;
    out.setRightMeter = in.stereo;
    out.tiedTextL = out.levelL > 37.0f;
    out.tiedTextR = out.levelR > 37.0f;
    return out;
}

void ApplyTestDisplay(CPlenvov10Dlg& dlg, const TestDisplay& d, bool stereo)
{
    const QColor text = dlg.m_crBlue; // the level labels' colour
    SetLabel(dlg, IDC_LABEL_RECOMMENDED, d.recommendedText, text, true);

    CProgressCtrlX* meters[2] = {dlg.m_meterLeft, dlg.m_meterRight};
    // The percent layout resets both meters to blue and hides both clipping labels, so no red from
    // an earlier test remains. The meter ranges stay as they are.
    if (!d.maxLevelsComputed) {
        for (CProgressCtrlX* m : meters)
            if (m)
                m->SetBarColors(kBlueStart, kBlueEnd);
        SetLabel(dlg, IDC_LABEL_CLIPPING_LEFT, QString(), kClippingText, false);
        SetLabel(dlg, IDC_LABEL_CLIPPING_RIGHT, QString(), kClippingText, false);
    } else {
        SetLabel(dlg, IDC_LABEL_MAX_LEVEL_LEFT, d.maxLeftText, text, true);
        if (stereo)
            SetLabel(dlg, IDC_LABEL_MAX_LEVEL_RIGHT, d.maxRightText, text, true);
        const bool clip[2] = {d.clipL, stereo && d.clipR};
        const int clipLabel[2] = {IDC_LABEL_CLIPPING_LEFT, IDC_LABEL_CLIPPING_RIGHT};
        // In mono the right meter's colours and the right clipping label are not touched here.
        for (int c = 0; c < (stereo ? 2 : 1); ++c) {
            if (meters[c])
                meters[c]->SetBarColors(clip[c] ? kRedStart : kBlueStart, clip[c] ? kRedEnd : kBlueEnd);
            SetLabel(dlg, clipLabel[c], QString(), kClippingText, clip[c]);
        }
        // Both meters get the same range, which keeps their bars comparable, and get it before the
        // positions are set below.
        for (CProgressCtrlX* m : meters)
            if (m && d.meterTop > 0)
                m->SetRange(0, d.meterTop);
    }

    const bool set[2] = {d.setLeftMeter, d.setRightMeter && stereo};
    const float level[2] = {d.levelL, d.levelR};
    const bool tied[2] = {d.tiedTextL, d.tiedTextR};
    for (int c = 0; c < 2; ++c) {
        if (!set[c] || !meters[c])
            continue;
        meters[c]->SetPos(level[c]);
        meters[c]->SetTextAtBarEnd(tied[c]);
        meters[c]->update();
    }
}

} // namespace plenvo
