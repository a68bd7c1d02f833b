// Target amplitudes: the amplitude searches and the rules of each path.
#include "engine/level_tables.h"
#include "engine/targets.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace plenvo::engine;
using enginetest::ScriptedJobHost;

namespace {

ChannelPeaks Int16(int32_t mn, int32_t mx)
{
    return PeaksFromIntExtremes(SampleKind::S16, mn, mx);
}

} // namespace

TEST(AmplitudeSearch, WorkedExamples)
{
    EXPECT_EQ(Search(28184, 89, 89), 28185);
    EXPECT_EQ(Search(28184, 89, 86), 19951);
    ScriptedJobHost host;
    bool stop = false;
    EXPECT_EQ(SearchCoarse(1778279410, 185, 185, &host, &stop), 1778279411);
    EXPECT_FALSE(stop);
    // A silent channel: the level sought is minus infinity.
    const double minusInf = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(Search(3191, 20 * std::log10(3191.0), minusInf), -1);
    EXPECT_EQ(Search(0, minusInf, minusInf), 1);
}

TEST(AmplitudeSearch, LongSearchesGiveTheWalksResult)
{
    // Searches over millions of amplitudes (24 bits) jump near the answer; the
    // result is the one the single-step walk gives.
    auto walkUp = [](double a, double d, double t) {
        a += 1;
        while (d < t) {
            d = 20 * std::log10(a);
            a += 1;
        }
        return a;
    };
    auto walkDown = [](double a, double d, double t) {
        a -= 1;
        while (d > t) {
            d = 20 * std::log10(a);
            a -= 1;
        }
        return a;
    };
    const double a = 1000.0;
    EXPECT_EQ(Search(a, 20 * std::log10(a), 157.0), walkUp(a, 20 * std::log10(a), 157.0));
    const double high = 8.0e7;
    EXPECT_EQ(Search(high, 20 * std::log10(high), 60.0), walkDown(high, 20 * std::log10(high), 60.0));
}

TEST(AmplitudeSearch, LongCoarseSearchesGiveTheWalksResult)
{
    // The 32-bit search: steps of 100, then back in steps of 1.
    auto walk = [](double a, double d, double t) {
        if (t < d) {
            a -= 1;
            while (d > t) { d = 20 * std::log10(a); a -= 100; }
            while (d < t) { d = 20 * std::log10(a); a += 1; }
        } else {
            a += 1;
            while (d < t) { d = 20 * std::log10(a); a += 100; }
            while (d > t) { d = 20 * std::log10(a); a -= 1; }
        }
        return a;
    };
    const double up = 1.0e6, down = 4.0e8;
    for (double t : {20 * std::log10(3.0e8), 20 * std::log10(2.5e8) + 1e-7}) {
        EXPECT_EQ(SearchCoarse(up, 20 * std::log10(up), t, nullptr, nullptr),
                  walk(up, 20 * std::log10(up), t));
    }
    for (double t : {20 * std::log10(2.0e6), -std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(SearchCoarse(down, 20 * std::log10(down), t, nullptr, nullptr),
                  walk(down, 20 * std::log10(down), t));
    }
    // Levels beyond any amplitude end at once.
    EXPECT_GT(SearchCoarse(1.0, 0.0, 5000.0, nullptr, nullptr), 1e15);
    EXPECT_GT(Search(1.0, 0.0, std::numeric_limits<double>::infinity()), 1e15);
}

struct TargetCase {
    const char* name;
    SampleKind kind;
    int channels;
    LevelSettings settings;
    ChannelPeaks left;
    ChannelPeaks right;
    double expectLeft; // NaN = not checked
    double expectRight;
};

class TargetRulesTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetRulesTest, GivesThePublishedTargets)
{
    const TargetCase& c = GetParam();
    ScriptedJobHost host;
    const Targets t = ComputeTargets(c.kind, c.channels, c.settings, c.left, c.right, &host);
    if (!std::isnan(c.expectLeft))
        EXPECT_NEAR(t.left, c.expectLeft, 1e-9 * std::max(1.0, std::fabs(c.expectLeft))) << c.name;
    if (!std::isnan(c.expectRight))
        EXPECT_NEAR(t.right, c.expectRight, 1e-9 * std::max(1.0, std::fabs(c.expectRight))) << c.name;
}

namespace {

const double kAny = std::nan("");

LevelSettings Single(bool db, int stepL, int stepR)
{
    LevelSettings s;
    s.showDb = db;
    s.levelStepL = stepL;
    s.levelStepR = stepR;
    return s;
}

// The window's average level in percent, the change boxes at 0 %.
LevelSettings SingleAveragePercent()
{
    LevelSettings s;
    s.testLevelMode = 1;
    return s;
}

LevelSettings SinglePercent(int levelL, int levelR)
{
    LevelSettings s;
    s.targetLevelL = levelL;
    s.targetLevelR = levelR;
    return s;
}

LevelSettings BatchDbKeepRatio(bool toMax)
{
    LevelSettings s;
    s.batchNormalizing = true;
    s.showDb = true;
    s.keepChannelRatio = true;
    s.normalizeToMax = toMax;
    s.targetLevelL = s.targetLevelR = 89;
    s.targetAmpL = 28185;
    s.targetAmpR = 28186;
    return s;
}

LevelSettings BatchPercentKeepRatio(int level, bool toMax)
{
    LevelSettings s;
    s.batchNormalizing = true;
    s.keepChannelRatio = true;
    s.normalizeToMax = toMax;
    s.targetLevelL = s.targetLevelR = level;
    return s;
}

LevelSettings BatchAverage()
{
    LevelSettings s;
    s.batchNormalizing = true;
    s.showDb = true;
    s.testLevelMode = 1;
    s.batchAverageLevel = true;
    s.targetLevelL = s.targetLevelR = 89;
    s.averageLevelL = s.averageLevelR = 83.0f;
    return s;
}

LevelSettings PercentToMax()
{
    LevelSettings s;
    s.normalizeToMax = true;
    return s;
}

const double k3dB = 14125.375446227544; // 10000 x 10^(3/20)

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Paths, TargetRulesTest,
    ::testing::Values(
        // Single file, dB, step +3 on a right peak of 20000: the search starts at
        // 20000 + 8672 and gives 28249.
        TargetCase{"step_plus3", SampleKind::S16, 2, Single(true, 0, 3), Int16(0, 100), Int16(0, 20000),
                   kAny, 28249},
        // No change asked (step 0, either unit): each peak stays where it is, so
        // the pass changes no sample.
        TargetCase{"step_zero", SampleKind::S16, 2, Single(true, 0, 0), Int16(0, 20000), Int16(-15000, 0),
                   20000, 15000},
        TargetCase{"step_zero_percent", SampleKind::S24, 2, SingleAveragePercent(),
                   PeaksFromIntExtremes(SampleKind::S24, -5000000, 10), PeaksFromIntExtremes(SampleKind::S24, 0, 700),
                   5000000, 700},
        // Percent and peak level: level / 100 x 32767; steps do not apply.
        TargetCase{"percent", SampleKind::S16, 2, SinglePercent(100, 50), Int16(0, 30000),
                   Int16(0, 30000), 32767, 16383.5},
        // A step that makes the start negative starts at the peak: 26.02 dB - 15 =
        // 11.02 dB, reached going down at amplitude 3 (9.54 dB); the walk ends one below.
        TargetCase{"negative_start", SampleKind::S16, 1, Single(true, -15, 0), Int16(0, 20), Int16(0, 0),
                   2, kAny},
        // Batch, dB, keep ratio, right 3 dB louder, target 89: TL is searched for
        // 89 less the difference in float, 86.000229 dB; going down from 28184 the
        // first amplitude at or below it is 19953 (85.99973 dB), the walk ends one below.
        TargetCase{"keep_ratio", SampleKind::S16, 2, BatchDbKeepRatio(false), Int16(0, 10000),
                   Int16(0, int32_t(std::lround(k3dB))), 19952, 28186},
        // ... and with normalize to maximum: the louder gets full scale.
        // TL: 90.30873 dB (full scale) less the 2.99977 dB difference = 87.30896 dB,
        // first reached going down at 23197.
        TargetCase{"keep_ratio_max", SampleKind::S16, 2, BatchDbKeepRatio(true), Int16(0, 10000),
                   Int16(0, int32_t(std::lround(k3dB))), 23196, 32767},
        // Equal levels: the right channel is searched (delta 0), the left takes its amplitude.
        TargetCase{"keep_ratio_equal", SampleKind::S16, 2, BatchDbKeepRatio(false), Int16(0, 10000),
                   Int16(-10000, 0), 28185, 28185},
        // Batch, percent, keep ratio, peaks 30000 / 20000 at 90 %.
        TargetCase{"percent_ratio", SampleKind::S16, 2, BatchPercentKeepRatio(90, false),
                   Int16(0, 30000), Int16(0, 20000), 0.9 * 32767, 0.9 * 32767 - 10000},
        // The quieter channel would go below zero (50 %, 30000 / 5000): it keeps
        // the peak ratio instead.
        TargetCase{"percent_ratio_inverted", SampleKind::S16, 2, BatchPercentKeepRatio(50, false),
                   Int16(0, 30000), Int16(0, 5000), 0.5 * 32767, 0.5 * 32767 * 5000 / 30000},
        // Average level 83, target 89, peak 10000: the search starts at 26345.
        TargetCase{"average", SampleKind::S16, 2, BatchAverage(), Int16(0, 10000), Int16(0, 10000),
                   19951, 19951},
        // A silent channel under the step rule ends at -1 (positive step) or 1.
        TargetCase{"silent_plus", SampleKind::S16, 2, Single(true, 0, 2), Int16(0, 0), Int16(0, 0), 1, -1},
        // 8 bits, dB, step +3 on a peak of 100: the first amplitude reaching 43 dB.
        TargetCase{"u8_plus3", SampleKind::U8, 1, Single(true, 3, 0),
                   PeaksFromIntExtremes(SampleKind::U8, 128, 228), {}, 142, kAny},
        TargetCase{"u8_minus3", SampleKind::U8, 1, Single(true, -3, 0),
                   PeaksFromIntExtremes(SampleKind::U8, 128, 228), {}, 69, kAny},
        // 24-bit mono, percent, peak, normalize to maximum: full scale.
        TargetCase{"s24_max", SampleKind::S24, 1, PercentToMax(),
                   PeaksFromIntExtremes(SampleKind::S24, -100, 50), {}, 8388607, kAny},
        // Float, percent, keep ratio, normalize to maximum, right max larger: 1.0.
        TargetCase{"f32_max", SampleKind::F32, 2, BatchPercentKeepRatio(100, true),
                   PeaksFromFloatExtremes(-0.1f, 0.2f), PeaksFromFloatExtremes(-0.2f, 0.5f), kAny, 1.0},
        TargetCase{"f32_mono_max", SampleKind::F32, 1, PercentToMax(),
                   PeaksFromFloatExtremes(-0.7f, 0.2f), {}, 1.0, kAny},
        // Float percent target: level / 100.
        TargetCase{"f32_percent", SampleKind::F32, 2, SinglePercent(80, 40),
                   PeaksFromFloatExtremes(-0.7f, 0.2f), PeaksFromFloatExtremes(-0.7f, 0.2f), 0.8, 0.4}),
    [](const ::testing::TestParamInfo<TargetCase>& i) { return std::string(i.param.name); });

TEST(TargetRules, ThirtyTwoBitStartAboveFullScaleDoesNotWrap)
{
    // A loud right channel and a positive step: the start lies above 2^31 and the
    // search comes down to its goal.
    const ChannelPeaks loud = PeaksFromIntExtremes(SampleKind::S32, 0, 2147483000);
    ScriptedJobHost host;
    const Targets t = ComputeTargets(SampleKind::S32, 2, Single(true, 0, 1), loud, loud, &host);
    const double goal = 2147483000.0 * std::pow(10.0, 1 / 20.0);
    EXPECT_NEAR(t.right, goal, 200);
    // Float: the same rule on the integer scale, the result in float units.
    const ChannelPeaks f = PeaksFromFloatExtremes(-0.25f, 0.5f);
    const Targets tf = ComputeTargets(SampleKind::F32, 1, Single(true, 2, 0), f, f, &host);
    EXPECT_NEAR(tf.left, 0.5 * std::pow(10.0, 2 / 20.0), 1e-6);
}

TEST(TargetRules, PeaksOfEachWidth)
{
    ChannelPeaks p = PeaksFromIntExtremes(SampleKind::S16, -32768, 20000);
    EXPECT_EQ(p.plus, 32767);
    EXPECT_EQ(p.minus, 32768);
    EXPECT_EQ(p.peak, 32768);
    p = PeaksFromIntExtremes(SampleKind::U8, 0, 200);
    EXPECT_EQ(p.plus, 127);
    EXPECT_EQ(p.minus, 128);
    p = PeaksFromIntExtremes(SampleKind::S24, -8388608, 5);
    EXPECT_EQ(p.plus, 8388607);
    EXPECT_EQ(p.minus, 8388608);
    p = PeaksFromIntExtremes(SampleKind::S32, INT32_MIN, 5);
    EXPECT_EQ(p.plus, 2147483647);
    EXPECT_EQ(p.minus, 2147483647);
    p = PeaksFromFloatExtremes(-1.0f, 0.5f);
    EXPECT_EQ(p.plus, 1.0);
    EXPECT_EQ(p.levelAmplitude, 2147483647.0);
}
