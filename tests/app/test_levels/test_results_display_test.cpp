// What the level panel shows after a test: the maximum levels, the rounding
// tie-break, clipping, the meters' range and text placement.
#include <gtest/gtest.h>

#include "app/test/test_results_display.h"

using namespace plenvo;

namespace {

// Only the gains are filled in. The level fields and bitsPerSample keep their defaults, because on
// this path the level comes from the gain as 89 minus it, and the maximum is that level minus the
// no-clip gain.
TestDisplayInput Gains(float gL, float nL, float gR, float nR, bool stereo = true, bool db = true)
{
    TestDisplayInput in;
    in.kind = TestDisplayKind::PcmAverage;
    in.stereo = stereo;
    in.showDb = db;
    in.gainL = gL;
    in.noClipGainL = nL;
    in.gainR = gR;
    in.noClipGainR = nR;
    return in;
}

// On the peak path the level is given directly, and the maximum is again the level minus the
// no-clip value: 95 with -5 gives 100. The scale is fixed to dB, so the percent case below builds
// its own input.
TestDisplayInput Peaks(float lL, float nL, float lR, float nR, bool stereo = true)
{
    TestDisplayInput in;
    in.kind = TestDisplayKind::PcmPeak;
    in.stereo = stereo;
    in.showDb = true;
    in.levelL = lL;
    in.peakNoClipL = nL;
    in.levelR = lR;
    in.peakNoClipR = nR;
    return in;
}

} // namespace

TEST(TestResultsDisplay, AverageLevelsInDbAndPercent)
{
    // Left 89 - 6 = 83 dB, maximum 83 + 4 = 87; right 89 - 10 = 79, maximum 79 + 1 = 80.
    TestDisplay d = ComputeTestDisplay(Gains(6, -4, 10, -1));
    EXPECT_FLOAT_EQ(d.levelL, 83);
    EXPECT_FLOAT_EQ(d.levelR, 79);
    EXPECT_FLOAT_EQ(d.maxNoClipL, 87);
    EXPECT_FLOAT_EQ(d.maxNoClipR, 80);
    // maxNoClip is the smaller of the two channels' maximums, here the right one, since one
    // recommended level has to suit both.
    EXPECT_FLOAT_EQ(d.maxNoClip, 80);
    EXPECT_FLOAT_EQ(d.recommended, 80);
    EXPECT_EQ(d.recommendedText, "Recommended Maximum Level without Clipping 80.0 dB");
    EXPECT_EQ(d.maxLeftText, "Max Level 87.0 dB");
    EXPECT_EQ(d.maxRightText, "Max Level 80.0 dB");
    EXPECT_FALSE(d.clipL);
    EXPECT_FALSE(d.clipR);
    EXPECT_EQ(d.meterTop, 100);

    // Percent of the 24-bit reference 137 dB; the smaller maximum stays in dB.
    TestDisplayInput in = Gains(6, -4, 10, -1, true, false);
    // The sample size matters only now that showDb is off. 83 dB becomes about 60.6 % and 80 dB
    // about 58.4 %, which is the figure the text shows.
    in.bitsPerSample = 24;
    d = ComputeTestDisplay(in);
    EXPECT_NEAR(d.levelL, 83.0 / 137 * 100, 1e-4);
    EXPECT_NEAR(d.maxNoClipR, 80.0 / 137 * 100, 1e-4);
    EXPECT_FLOAT_EQ(d.maxNoClip, 80);
    EXPECT_NEAR(d.recommended, 80.0 / 137 * 100, 1e-4);
    EXPECT_EQ(d.recommendedText, "Recommended Maximum Level without Clipping 58.4%");
}

TEST(TestResultsDisplay, RoundingTieLowersTheDecidingMaximum)
{
    // Level 89.04 and maximum 89.01 both round up to 89.1.
    TestDisplay d = ComputeTestDisplay(Peaks(89.04f, 0.03f, 95.0f, -5.0f));
    // The tie takes 0.1 off the deciding left maximum: 89.01 becomes 88.91. The right maximum is
    // 95 + 5 = 100, so it does not decide. Both texts follow the lowered value, while the
    // recommended field does not.
    EXPECT_NEAR(d.maxNoClipL, 88.91f, 1e-4);
    EXPECT_NEAR(d.recommended, 89.01f, 1e-4); // kept as computed
    EXPECT_EQ(d.maxLeftText, "Max Level 88.9 dB");
    EXPECT_EQ(d.recommendedText, "Recommended Maximum Level without Clipping 88.9 dB");
    EXPECT_TRUE(d.clipL); // maximum below the level
    EXPECT_FALSE(d.clipR);

    // Equal maximums: the left decides, the right keeps its value.
    d = ComputeTestDisplay(Peaks(90.0f, 0.0f, 90.0f, 0.0f));
    EXPECT_FLOAT_EQ(d.maxNoClip, d.maxNoClipL);
    EXPECT_FLOAT_EQ(d.maxNoClipR, 90.0f);
}

TEST(TestResultsDisplay, ClippingByTruncatedGainOrMaximumBelowLevel)
{
    // 0.5 truncates to 0 but the maximum is below the level: red.
    EXPECT_TRUE(ComputeTestDisplay(Gains(6, 0.5f, 6, 0.0f)).clipL);
    // Exactly 0: blue.
    EXPECT_FALSE(ComputeTestDisplay(Gains(6, 0.5f, 6, 0.0f)).clipR);
    // A gain of 2.0 stays positive after truncation, and the maximum of 81 is also below the level
    // of 83, so both conditions hold here.
    EXPECT_TRUE(ComputeTestDisplay(Gains(6, 2.0f, 6, 0.0f)).clipL);
}

TEST(TestResultsDisplay, MonoUsesTheLeftChannelOnly)
{
    // The right gains are extreme on purpose. Were they used, they would give a level of 289 and a
    // maximum of 239, which would show up in levelR, clipR and the meter's top.
    const TestDisplay d = ComputeTestDisplay(Gains(6, -4, -200, 50, false));
    EXPECT_FLOAT_EQ(d.levelR, 0);
    EXPECT_TRUE(d.maxRightText.isEmpty());
    EXPECT_FALSE(d.setRightMeter);
    EXPECT_FALSE(d.clipR);
    EXPECT_EQ(d.meterTop, 100); // b = 0
}

TEST(TestResultsDisplay, MeterRangeAndTextPlacement)
{
    // The upper limits are inclusive: 60.0 still gets 60 and 150.0 still gets 150, while 60.5 and
    // 150.1 move to the next top. Above 200 the kind matters, as 201 gives 250 for PCM but 200 for
    // MP3. The text becomes tied just above 37.
    const struct {
        float level;
        bool mp3;
        int top;
        bool tied;
    } cases[] = {
        {37.0f, false, 60, false}, {37.01f, false, 60, true}, {60.0f, false, 60, true},
        {60.5f, false, 100, true}, {110.0f, false, 110, true}, {120.0f, false, 120, true},
        {130.0f, false, 130, true}, {140.0f, false, 140, true}, {150.0f, false, 150, true},
        {150.1f, false, 200, true}, {201.0f, false, 250, true}, {201.0f, true, 200, true},
    };
    for (const auto& c : cases) {
        // A gain that gives exactly this level on the dB scale.
        TestDisplayInput in = Gains(89.0f - c.level, 0, 89.0f - c.level, 0);
        in.kind = c.mp3 ? TestDisplayKind::Mp3 : TestDisplayKind::PcmAverage;
        in.gainL = static_cast<float>(89.0 - c.level);
        // With the right level at 0, the left level alone drives meterTop, and tiedTextR must stay
        // false in every row.
        in.gainR = 89.0f; // right level 0
        const TestDisplay d = ComputeTestDisplay(in);
        EXPECT_EQ(d.meterTop, c.top) << c.level;
        EXPECT_EQ(d.tiedTextL, c.tied) << c.level;
        EXPECT_FALSE(d.tiedTextR);
    }
}

TEST(TestResultsDisplay, PercentPeakShowsLevelsOnly)
{
    TestDisplayInput in;
    in.kind = TestDisplayKind::PcmPeak;
    in.showDb = false;
    in.levelL = 50;
    in.levelR = 30;
    const TestDisplay d = ComputeTestDisplay(in);
    EXPECT_FALSE(d.maxLevelsComputed);
    // The text is compared exactly, including its two spaces. No maximum is computed in this mode,
    // so the 100% does not come from the levels 50 and 30.
    EXPECT_EQ(d.recommendedText, "Recommended  Level 100%");
    EXPECT_EQ(d.meterTop, 0);
    EXPECT_TRUE(d.setLeftMeter && d.setRightMeter);
    EXPECT_TRUE(d.tiedTextL);
    EXPECT_FALSE(d.tiedTextR);
    // The same input with 20 bits per sample no longer sets the left meter, so the sample size
    // decides this even when the levels are already percentages.
    in.bitsPerSample = 20;
    EXPECT_FALSE(ComputeTestDisplay(in).setLeftMeter);
}
