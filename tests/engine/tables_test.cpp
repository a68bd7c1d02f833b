// Reference levels, level-step offsets and the window plan.
#include "engine/level_tables.h"
#include "engine/pcm_windows.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace plenvo::engine;

TEST(LevelTables, ReferenceRows)
{
    struct Row {
        int bits;
        double fs, fsDb, amp, db, perPercent;
    };
    const Row rows[] = {
        {8, 127, 42.07607441911914, 112, 41, 0.41},
        {16, 32767, 90.30873362283398, 28184, 89, 0.89},
        {24, 8388607, 138.47379696999255, 7079458, 137, 1.37},
        {32, 2147483647, 186.63859730762366, 1778279410, 185, 1.85},
    };
    for (const Row& r : rows) {
        const ReferenceLevel* l = ReferenceLevelFor(r.bits);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->fullScale, r.fs);
        EXPECT_EQ(l->fullScaleDb, r.fsDb);
        EXPECT_EQ(l->ref100Amplitude, r.amp);
        EXPECT_EQ(l->ref100Db, r.db);
        EXPECT_EQ(l->dbPerPercent, r.perPercent);
        // The level of full scale and of the 100 % amplitude, as published.
        EXPECT_NEAR(20 * std::log10(r.fs), r.fsDb, 1e-9);
        EXPECT_NEAR(20 * std::log10(r.amp), r.db, 0.02);
    }
    EXPECT_EQ(ReferenceLevelFor(12), nullptr);
    EXPECT_NEAR(20 * std::log10(8388608.0), kLevelOf8388608, 1e-12);
}

TEST(LevelTables, StepOffsets)
{
    for (int bits : {8, 16, 24, 32}) {
        for (int step : {0, -16, 16, 100, -100}) {
            EXPECT_EQ(LevelOffsetA(bits, step), 0) << bits << " " << step;
            EXPECT_EQ(LevelOffsetB(bits, step), 0.0) << bits << " " << step;
        }
        for (int p = 1; p <= 15; ++p) {
            EXPECT_EQ(LevelOffsetA(bits, -p), -LevelOffsetA(bits, p));
            EXPECT_EQ(LevelOffsetB(bits, -p), -LevelOffsetB(bits, p));
            if (p > 1) {
                EXPECT_GT(LevelOffsetA(bits, p), LevelOffsetA(bits, p - 1));
                EXPECT_GT(LevelOffsetB(bits, p), LevelOffsetB(bits, p - 1));
            }
        }
    }
    EXPECT_EQ(LevelOffsetA(16, -3), -8672);
    EXPECT_EQ(LevelOffsetB(16, -3), -9570.0);
    EXPECT_EQ(LevelOffsetB(32, 9), 1425977511.0);
    EXPECT_EQ(LevelOffsetA(12, 3), 0);

    // The entries of 8, 16 and 24 bits follow their rule to within one: table A
    // one percent per step, table B one dB per step.
    for (int bits : {8, 16, 24}) {
        const ReferenceLevel* l = ReferenceLevelFor(bits);
        for (int p = 1; p <= 15; ++p) {
            EXPECT_NEAR(LevelOffsetA(bits, p),
                        std::round(l->fullScale * (1 - std::pow(10.0, -l->dbPerPercent * p / 20))), 1)
                << bits << " A " << p;
            EXPECT_NEAR(LevelOffsetB(bits, p),
                        std::round(l->fullScale * (1 - std::pow(10.0, -p / 20.0))), 1)
                << bits << " B " << p;
        }
    }
    // The 32-bit entries lie at most 126 below the rule (table B, p = 9, aside).
    for (int p = 1; p <= 15; ++p) {
        const double ruleA = std::round(2147483647.0 * (1 - std::pow(10.0, -1.85 * p / 20)));
        EXPECT_LE(ruleA - LevelOffsetA(32, p), 126) << p;
        EXPECT_GE(ruleA - LevelOffsetA(32, p), 0) << p;
        if (p != 9) {
            const double ruleB = std::round(2147483647.0 * (1 - std::pow(10.0, -p / 20.0)));
            EXPECT_LE(ruleB - LevelOffsetB(32, p), 126) << p;
            EXPECT_GE(ruleB - LevelOffsetB(32, p), 0) << p;
        }
    }
}

TEST(LevelTables, CaptionIds)
{
    EXPECT_EQ(FullScaleCaptionId(16), 288);
    EXPECT_EQ(FullScaleCaptionId(8), 289);
    EXPECT_EQ(FullScaleCaptionId(32), 287);
    EXPECT_EQ(FullScaleCaptionId(24), 290);
    EXPECT_EQ(BitsLabelId(16), 374);
    EXPECT_EQ(BitsLabelId(8), 39);
    EXPECT_EQ(BitsLabelId(32), 37);
    EXPECT_EQ(BitsLabelId(24), 375);
    EXPECT_EQ(ChannelsLabelId(2), 36);
    EXPECT_EQ(ChannelsLabelId(1), 378);
    EXPECT_EQ(FormatLabelId(1), 380);
    EXPECT_EQ(FormatLabelId(3), 7);
}

TEST(WindowPlanTest, WindowsOfTheUsualGranularity)
{
    EXPECT_EQ(PcmMapWindow(65536), 104857600);
    const qint64 w = 104857600, g = 65536;
    // Smaller than a window: one view of the whole file.
    WindowPlan small(w - 1, g);
    EXPECT_FALSE(small.windowed());
    EXPECT_EQ(small.count(), 1);
    // Exactly one window: windowed, but mapped whole.
    WindowPlan exact(w, g);
    EXPECT_TRUE(exact.windowed());
    EXPECT_EQ(exact.count(), 1);
    EXPECT_EQ(exact.span(0, 0, 44, 4, (w - 44) / 4).viewLength, w);

    // 16-bit stereo, data at 44: later windows start at element 32768 of their view.
    const qint64 z = 3 * w + 1000;
    WindowPlan plan(z, g);
    ASSERT_EQ(plan.count(), 4);
    const qint64 frames = (z - 44) / 4;
    WindowSpan first = plan.span(0, 0, 44, 4, frames);
    EXPECT_EQ(first.viewOffset, 0);
    EXPECT_EQ(first.viewLength, w);
    EXPECT_EQ(first.endFrame, (w - 44) / 4);
    WindowSpan second = plan.span(1, first.endFrame, 44, 4, frames);
    EXPECT_EQ(second.viewOffset, w - g);
    EXPECT_EQ(second.viewLength, w + g);
    EXPECT_EQ((44 + second.firstFrame * 4 - second.viewOffset) / 2, 32768);
    WindowSpan last = plan.span(3, plan.span(2, second.endFrame, 44, 4, frames).endFrame, 44, 4, frames);
    EXPECT_EQ(last.viewOffset, 3 * w - g);
    EXPECT_EQ(last.viewOffset + last.viewLength, z);
    EXPECT_EQ(last.endFrame, frames);

    // Data at 46: the first window ends with 2 bytes of a cut frame, which the
    // second window takes up at element 32767 of its view.
    const qint64 frames46 = (z - 46) / 4;
    first = plan.span(0, 0, 46, 4, frames46);
    EXPECT_EQ(46 + first.endFrame * 4, w - 2);
    second = plan.span(1, first.endFrame, 46, 4, frames46);
    EXPECT_EQ((46 + second.firstFrame * 4 - second.viewOffset) / 2, 32767);
}

// Every frame lies in exactly one window, for every frame size, data offset and
// a file size on and around the window edges; granularities smaller than a frame
// still give views that hold their first frame.
TEST(WindowPlanTest, EveryFrameExactlyOnce)
{
    for (qint64 g : {1, 3, 4, 16, 64}) {
        const qint64 w = g * 1600;
        for (qint64 frameBytes : {1, 2, 3, 4, 6, 8}) {
            for (qint64 offset : {qint64(0), qint64(44), qint64(57), w - 3, w + 5}) {
                for (qint64 z : {w - 1, w, w + 1, 2 * w, 2 * w + frameBytes, 3 * w - 1}) {
                    if (offset >= z)
                        continue;
                    const qint64 frames = (z - offset) / frameBytes;
                    WindowPlan plan(z, g);
                    qint64 next = 0;
                    for (int k = 0; k < plan.count(); ++k) {
                        const WindowSpan s = plan.span(k, next, offset, frameBytes, frames);
                        if (s.empty)
                            continue;
                        ASSERT_EQ(s.firstFrame, next);
                        ASSERT_EQ(s.viewOffset % g, 0);
                        ASSERT_LE(s.viewOffset, offset + s.firstFrame * frameBytes);
                        ASSERT_LE(offset + s.endFrame * frameBytes, s.viewOffset + s.viewLength);
                        ASSERT_LE(s.viewOffset + s.viewLength, z);
                        next = s.endFrame;
                    }
                    ASSERT_EQ(next, frames) << g << " " << frameBytes << " " << offset << " " << z;
                }
            }
        }
    }
}
