#pragma once
// The results of a level test turned into what the level panel shows: levels and
// maximum levels without clipping in the display unit, the label texts, clipping,
// the meters' range, positions and text placement. ComputeTestDisplay is plain
// arithmetic; ApplyTestDisplay is the one place that touches the panel.
#include <QString>

class CPlenvov10Dlg;

namespace plenvo {

enum class TestDisplayKind {
    Mp3,        // radio gain of an MP3 file
    PcmAverage, // RMS average of a PCM working copy
    PcmPeak,    // peak scan (levels already in the display unit)
};

struct TestDisplayInput {
    TestDisplayKind kind = TestDisplayKind::PcmPeak;
    bool stereo = true;
    int bitsPerSample = 16;
    bool showDb = false;
    // Gain kinds: the analysis' gains and no-clipping gains (dB).
    float gainL = 0, gainR = 0;
    float noClipGainL = 0, noClipGainR = 0;
    // Peak kind: the scan's levels (display unit) and dB peaks against full scale.
    float levelL = 0, levelR = 0;
    float peakNoClipL = 0, peakNoClipR = 0;
};

struct TestDisplay {
    // The members the test leaves (m_fLevelL/R, m_fMaxLevelNoClipL/R,
    // m_fMaxLevelNoClip, m_fRecommendedLevel).
    float levelL = 0, levelR = 0;
    float maxNoClipL = 0, maxNoClipR = 0;
    float maxNoClip = 0;
    float recommended = 0;
    bool maxLevelsComputed = false; // false: the percent layout of a peak test

    QString recommendedText; // label 827
    QString maxLeftText;     // label 804 (empty: left as it is)
    QString maxRightText;    // label 803 (empty: mono or not computed)
    bool clipL = false, clipR = false;
    int meterTop = 0;                  // 0: ranges left as they are
    bool setLeftMeter = false, setRightMeter = false;
    bool tiedTextL = false, tiedTextR = false; // value drawn at the end of the bar
};

// The percent reference of average levels by depth (0 for other depths).
int AverageLevelReference(int bitsPerSample);

TestDisplay ComputeTestDisplay(const TestDisplayInput& in);

// Shows d on the level panel of the dialog (labels 827, 804, 803, 263, 264 and
// the two meters); stereo: whether the right side is shown at all.
void ApplyTestDisplay(CPlenvov10Dlg& dialog, const TestDisplay& d, bool stereo);

} // namespace plenvo
