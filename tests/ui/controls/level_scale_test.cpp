// The level panel's rules as tables: slider positions in the three level modes,
// the meter's scale, the recommended-level correction, the colours, the volume
// steps and the texts of meters and time labels.
#include "ui/controls/level_scale.h"

#include <gtest/gtest.h>

using namespace plenvo::panel;

namespace {
// The leading space belongs to the suffix: the texts are joined as they stand, so "-12" and " dB"
// give "-12 dB".
const QString kDb = QStringLiteral(" dB");

// One row of the table: three inputs, then the expected step. In a row with found false the last
// three fields are only fillers.
struct StepCase {
    LevelMode mode;
    bool showDb;
    int position;
    bool found;
    const char* text;
    float offset;
    int levelPosition;
};

class LevelSteps : public ::testing::TestWithParam<StepCase> {};
} // namespace

TEST_P(LevelSteps, PositionGivesTextOffsetAndLevelPosition)
{
    const StepCase& c = GetParam();
    const LevelStep s = LookUpLevelStep(c.mode, c.showDb, c.position, kDb);
    EXPECT_EQ(s.found, c.found);
    // A position outside the slider's range has no text or offset to compare, so only found is
    // checked for it.
    if (!c.found)
        return;
    EXPECT_EQ(s.text, QString::fromUtf8(c.text));
    EXPECT_FLOAT_EQ(s.offset, c.offset);
    EXPECT_EQ(s.levelPosition, c.levelPosition);
}

// FrameGain has positions 0 to 18 around 9, and levelPosition is the distance from there: position
// 4 gives -5. In dB each step is 1.5, so position 1 is -8 steps or -12 dB. Relative runs from 0 to
// 30 around 15. In Absolute the position is the percentage, and offset and levelPosition stay 0.
// The rows at -1, 19 and 31 lie just outside their ranges.
INSTANTIATE_TEST_SUITE_P(
    Table, LevelSteps,
    ::testing::Values(
        // The MP3 frame-gain table: percent column by the program's own rounding.
        StepCase{LevelMode::FrameGain, false, 0, true, "-15.2%", -15.2f, -9},
        StepCase{LevelMode::FrameGain, false, 4, true, "-8.4%", -8.4f, -5},
        StepCase{LevelMode::FrameGain, false, 9, true, "0%", 0.0f, 0},
        StepCase{LevelMode::FrameGain, false, 14, true, "+8.4%", 8.4f, 5},
        StepCase{LevelMode::FrameGain, false, 18, true, "+15.2%", 15.2f, 9},
        StepCase{LevelMode::FrameGain, true, 1, true, "-12 dB", -12.0f, -8},
        StepCase{LevelMode::FrameGain, true, 9, true, "0 dB", 0.0f, 0},
        StepCase{LevelMode::FrameGain, true, 10, true, "+1.5 dB", 1.5f, 1},
        StepCase{LevelMode::FrameGain, true, 18, true, "+13.5 dB", 13.5f, 9},
        StepCase{LevelMode::FrameGain, true, 19, false, "", 0.0f, 0},
        StepCase{LevelMode::FrameGain, true, -1, false, "", 0.0f, 0},
        // Relative: one unit per step around 15.
        StepCase{LevelMode::Relative, false, 0, true, "-15%", -15.0f, -15},
        StepCase{LevelMode::Relative, true, 15, true, "0 dB", 0.0f, 0},
        StepCase{LevelMode::Relative, false, 16, true, "+1%", 1.0f, 1},
        StepCase{LevelMode::Relative, true, 30, true, "+15 dB", 15.0f, 15},
        StepCase{LevelMode::Relative, true, 31, false, "", 0.0f, 0},
        // Absolute: the target peak itself.
        StepCase{LevelMode::Absolute, false, 85, true, "85%", 0.0f, 0},
        StepCase{LevelMode::Absolute, false, 0, true, "0%", 0.0f, 0}));

// File type 1 gives FrameGain whatever the other two inputs are. For the other types here, dB
// display or a testLevel of 1 gives Relative, and Absolute is left when neither holds.
TEST(LevelScale, ModeFollowsFileTypeUnitAndLevelKind)
{
    struct Case {
        int fileType;
        bool showDb;
        int testLevel;
        LevelMode mode;
    } cases[] = {
        {1, false, 0, LevelMode::FrameGain}, {1, true, 1, LevelMode::FrameGain},
        {0, true, 0, LevelMode::Relative},   {2, false, 1, LevelMode::Relative},
        {0, false, 0, LevelMode::Absolute},  {6, false, 0, LevelMode::Absolute},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LevelModeFor(c.fileType, c.showDb, c.testLevel), c.mode) << c.fileType << c.showDb << c.testLevel;

    // The setup must agree with the step table: maximum 18 and start 9 are its last and middle
    // positions, and the scale ends are the texts of positions 0 and 18 without their unit.
    const RowSetup mp3Percent = RowSetupFor(LevelMode::FrameGain, false);
    EXPECT_EQ(mp3Percent.maximum, 18);
    EXPECT_EQ(mp3Percent.start, 9);
    EXPECT_EQ(mp3Percent.scaleMin, "-15.2");
    EXPECT_EQ(mp3Percent.scaleMax, "+15.2");
    // Nine steps of 1.5 dB above the middle make 13.5.
    EXPECT_EQ(RowSetupFor(LevelMode::FrameGain, true).scaleMax, "+13.5");
    const RowSetup absolute = RowSetupFor(LevelMode::Absolute, false);
    EXPECT_EQ(absolute.maximum, 100);
    EXPECT_EQ(absolute.tick, 10);
    EXPECT_EQ(absolute.scaleMid, "50");
    // The centred text is "no change" for a mode that counts offsets, but full level for Absolute.
    // The dB suffix passed in the second call is not used, because showDb is false.
    EXPECT_EQ(CentredValueText(LevelMode::Relative, true, kDb), "0 dB");
    EXPECT_EQ(CentredValueText(LevelMode::Absolute, false, kDb), "100%");
}

TEST(LevelScale, MeterScaleAndTextPlacement)
{
    // A level equal to a scale's end still fits it: 100 stays on 100, while 100.05 moves to 110,
    // and 60.01 already needs 100. Beyond the ends the scale stops changing: 300 gets 250 and -5
    // gets 60.
    const std::pair<float, int> scales[] = {{100.0f, 100}, {100.05f, 110}, {150.0f, 150}, {200.0f, 200},
                                            {200.1f, 250}, {300.0f, 250},  {60.0f, 60},   {-5.0f, 60},
                                            {60.01f, 100}};
    for (const auto& [level, scale] : scales)
        EXPECT_EQ(MeterScaleFor(level), scale) << level;
    // The switch lies between 37.9 and 38.0, and 38.0 itself already counts. A negative level
    // stays on the low side.
    EXPECT_FALSE(TiedTextFor(37.9f));
    EXPECT_TRUE(TiedTextFor(38.0f));
    EXPECT_FALSE(TiedTextFor(-12.0f));
}

TEST(LevelScale, RecommendedLevelCorrection)
{
    // Same tenth and above the maximum: the labels show the maximum less 0.1.
    const RecommendedCorrection hit = CorrectRecommended(88.33f, 88.36f);
    EXPECT_TRUE(hit.apply);
    // 88.33 less 0.1 is 88.23, which prints as 88.2. The flag only decides whether the percent
    // sign is added.
    EXPECT_EQ(FormatOneDecimal(hit.shown, true), "88.2");
    EXPECT_EQ(FormatOneDecimal(hit.shown, false), "88.2%");
    EXPECT_FALSE(CorrectRecommended(88.30f, 88.30f).apply); // not above
    EXPECT_FALSE(CorrectRecommended(88.33f, 88.50f).apply); // 88.4 and 88.5 differ
    // The tenth is rounded up, not to the nearest: 88.33 gives 88.4. That is why 88.33 and 88.36
    // count as the same tenth above, though nearest rounding would part them into 88.3 and 88.4.
    EXPECT_FLOAT_EQ(CeilTenth(88.33f), 88.4f);
}

TEST(LevelScale, ColoursAndShades)
{
    EXPECT_EQ(MeterColours(true).start, QColor(130, 0, 3));
    EXPECT_EQ(MeterColours(true).end, QColor(255, 0, 3));
    EXPECT_EQ(MeterColours(false).start, QColor(0, 0, 153));
    EXPECT_EQ(MeterColours(false).end, QColor(0, 0, 255));
    // Going down, each channel stops at 0. Going up there is no such stop: in the next check 255
    // becomes 249, as 255 + 250 = 505 less 256 does, and the other two channels also end 6 lower.
    EXPECT_EQ(Shade(QColor(20, 179, 97), -900), QColor(0, 0, 0));
    // Above 255 the sum wraps instead of saturating.
    EXPECT_EQ(Shade(QColor(255, 177, 26), 1000), QColor(249, 171, 20));
}

TEST(LevelScale, VolumeStepsKeepTheEnds)
{
    // Each row is the start, the volume after a step up and the volume after a step down. A step
    // is 10, cut off at the ends: 95 goes up to 100 and 5 goes down to 0.
    const std::tuple<int, int, int> cases[] = {{95, 100, 85}, {5, 15, 0}, {50, 60, 40}, {90, 100, 80},
                                               {10, 20, 0},   {100, 100, 90}, {0, 10, 0}};
    for (const auto& [from, up, down] : cases) {
        EXPECT_EQ(VolumeUp(from), up) << from;
        EXPECT_EQ(VolumeDown(from), down) << from;
    }
}

TEST(LevelScale, TimeLabelsAndTicks)
{
    EXPECT_EQ(TwoDigits(0), "00");
    EXPECT_EQ(TwoDigits(9), "09");
    EXPECT_EQ(TwoDigits(59), "59");
    // Two digits are the least width, not the most; a longer number is not cut.
    EXPECT_EQ(TwoDigits(123), "123");
    // 754321 ms is 12 minutes (720000) and 34321 ms; that is 34 seconds and 321 ms, of which 32
    // full hundredths remain.
    const TimeParts t = SplitMs(754321);
    EXPECT_EQ(t.minutes, 12u);
    EXPECT_EQ(t.seconds, 34u);
    EXPECT_EQ(t.hundredths, 32u);
    EXPECT_EQ(TicksOfDuration(50), 1u); // a track under 100 ms still has a seek range
    // One tick is 100 ms, so 200000 ms make 2000.
    EXPECT_EQ(TicksOfDuration(200000), 2000u);
}

TEST(LevelScale, MeterTexts)
{
    MeterText level;
    level.formatSet = true;
    level.floatText = true;
    // The flag drops the percent sign, and the suffix is added either way. Here false gives "%"
    // with an empty suffix; below, true gives only " dB".
    EXPECT_EQ(FormatMeterText(level, 87.26f, false, QString()), "87.3%");
    EXPECT_EQ(FormatMeterText(level, 87.26f, true, kDb), "87.3 dB");
    MeterText progress;
    // Without floatText the value is shown as a whole number, so 42.9 gives 42 where rounding
    // would give 43.
    progress.formatSet = true;
    EXPECT_EQ(FormatMeterText(progress, 42.9f, false, " Completed"), "42% Completed"); // truncated
    // A suffix with format characters is text, never a format.
    EXPECT_EQ(FormatMeterText(level, 10.0f, true, " %s%n%d"), "10.0 %s%n%d");
    // With textOnly the suffix is the whole text: the 3.0 does not appear, and the percent sign in
    // the suffix is kept as it is.
    MeterText textOnly = progress;
    textOnly.textOnly = true;
    EXPECT_EQ(FormatMeterText(textOnly, 3.0f, false, "100% done"), "100% done");
    MeterText noValue = progress;
    noValue.showValue = false;
    // Turning the value off drops the suffix too, so the "x" must not show up.
    EXPECT_EQ(FormatMeterText(noValue, 3.0f, false, "x"), QString());
}
