// Target amplitudes, the clipping question, MP3 steps and the spreading of
// progress shares.
#include "base/string_table.h"
#include "base/user_message.h"
#include "batch/normalize/gain_decision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace plenvo::batch {
namespace {

// The level walk itself, step by step from the scale's 100 % point.
double Walk(double a, double s, double t, double step)
{
    // Each loop takes the level of a before moving a on, so the result lies one step beyond the
    // amplitude that met the target. For 16 bits and 90 dB, 31623 is the first whole amplitude to
    // reach the level and 31624 is returned; for 80 dB the walk down meets 10000 and returns 9999.
    const double a0 = a;
    if (t >= s) {
        a = a0 + 1;
        while (t > s) {
            s = 20 * std::log10(a);
            a += step;
        }
        // A step of 100 may overshoot, so the walk turns back in ones until the level is no longer
        // above the target. With a step of 1 there is no turning back.
        if (step > 1 && t < s)
            while (t < s) {
                s = 20 * std::log10(a);
                a -= 1;
            }
    } else {
        a = a0 - 1;
        while (t < s) {
            s = 20 * std::log10(a);
            a -= step;
        }
        // The mirror case: a coarse walk down that went below the target climbs in ones until the
        // level reaches it again.
        if (step > 1 && t > s)
            while (t > s) {
                s = 20 * std::log10(a);
                a += 1;
            }
    }
    return a;
}

// A target equal to the scale's own level gives the starting amplitude plus one, as in 28184 + 1 =
// 28185 for 16 bits at 89 dB.
TEST(TargetAmplitude, KnownValues)
{
    const std::tuple<int, int, double> cases[] = {
        {16, 89, 28185}, {16, 90, 31624}, {16, 80, 9999}, {8, 41, 113}, {8, 42, 127},
        {32, 185, 1778279411},
    };
    for (const auto& [bits, target, amplitude] : cases)
        EXPECT_EQ(TargetAmplitude(bits, target), amplitude) << bits << " bits, " << target << " dB";
    // A bit depth without a scale gives 0.
    EXPECT_EQ(TargetAmplitude(12, 80), 0);
}

// The targets lie on both sides of each scale's starting level. Some lie beyond full scale: 8 bits
// at 45 dB gives 179, above 127, so the amplitude must not be clamped. At the low end, 16 bits at
// 0 dB walks down to 1 and returns 0.
TEST(TargetAmplitude, EqualsTheWalk)
{
    struct Scale { int bits; double a; double d; double step; };
    // In each row a is the amplitude whose level is d, to within rounding, and step is the stride
    // of the walk. Only the 32-bit scale uses a stride above 1 and so reaches the walk's
    // turning-back loops.
    const Scale scales[] = {{8, 112, 41, 1}, {16, 28184, 89, 1}, {24, 7079458, 137, 1},
                            {32, 1778279410, 185, 100}};
    const std::tuple<int, int> cases[] = {
        {8, 30}, {8, 45}, {16, 0}, {16, 60}, {16, 95}, {16, 120}, {24, 100}, {24, 140},
        {32, 150}, {32, 184}, {32, 186}, {32, 190},
    };
    for (const auto& [bits, target] : cases)
        for (const Scale& s : scales)
            if (s.bits == bits)
                EXPECT_EQ(TargetAmplitude(bits, target), Walk(s.a, s.d, target, s.step))
                    << bits << " bits, " << target << " dB";
}

struct ClipCase {
    const char* name;
    ClippingInput in;
    bool prompt;
    float maximum;
};

TEST(Clipping, PromptTable)
{
    // A 16-bit stereo file with gains 3 and 5 dB and no-clipping values 1 and
    // -2: levels 86 and 84, maxima 85 and 86.
    ClippingInput average{.averageMode = true, .showDb = true, .channels = 2, .fileBits = 16,
                          .maximumLeft = 85.0f, .maximumRight = 86.0f};
    // The input is taken by value, so setting a target leaves the shared base cases unchanged.
    auto with = [](ClippingInput in, int target) {
        in.targetLeft = in.targetRight = target;
        return in;
    };
    ClippingInput percent = average;
    percent.showDb = false;
    ClippingInput peak{.averageMode = false, .showDb = true, .channels = 2, .fileBits = 16,
                       .maximumLeft = 90.3f, .maximumRight = 90.3f};
    // The right channel keeps its 86, so this also shows that the lower of the two maxima is the
    // one reported.
    ClippingInput negative = average;
    negative.maximumLeft = -3.0f;
    ClippingInput mono = average;
    mono.channels = 1;
    mono.maximumRight = 10.0f; // not a channel of the file
    // The depth of 24 must not matter for MP3: 85 dB is 95.5 % of 89 dB, but would be only about
    // 62 % of the 137 dB in the 24-bit scale.
    ClippingInput mp3Percent = percent;
    mp3Percent.mp3 = true;
    mp3Percent.fileBits = 24;
    // Only the right target, 86, exceeds the maximum of 85; the left one, 80, would not prompt by
    // itself.
    ClippingInput oddTargets = with(average, 0);
    oddTargets.targetLeft = 80;
    oddTargets.targetRight = 86;

    // The question comes only when the target is strictly above the maximum. In percent the
    // maximum is 85 / 89 * 100 = 95.5, so 96 asks and 95 does not.
    const ClipCase cases[] = {
        {"average dB above the maximum", with(average, 86), true, 85.0f},
        {"average dB at the maximum", with(average, 85), false, 85.0f},
        {"the larger target counts", oddTargets, true, 85.0f},
        {"average percent above", with(percent, 96), true, 85.0f / 89 * 100},
        {"average percent below", with(percent, 95), false, 85.0f / 89 * 100},
        {"mp3 percent is on the 89 dB scale", with(mp3Percent, 96), true, 85.0f / 89 * 100},
        {"peak full scale, 90 dB", with(peak, 90), false, 90.3f},
        {"peak full scale, 91 dB", with(peak, 91), true, 90.3f},
        {"a negative maximum never asks", with(negative, 120), false, -3.0f},
        {"mono takes its one channel", with(mono, 86), true, 85.0f},
    };
    for (const ClipCase& c : cases) {
        const ClippingVerdict v = CheckClipping(c.in);
        EXPECT_EQ(v.prompt, c.prompt) << c.name;
        EXPECT_NEAR(v.maximum, c.maximum, 1e-3) << c.name;
    }
}

// The maximum is shown with one decimal, 95.505 as 95.5, and the target as a whole number. The
// second half reuses the verdict to check that the unit changes in both places.
TEST(Clipping, PromptWording)
{
    ClippingVerdict v;
    v.prompt = true;
    v.maximum = 85.0f / 89 * 100;
    v.target = 96;
    v.percent = true;
    UserMessage m = ClippingPrompt(QStringLiteral("/music/a.wav"), v);
    EXPECT_TRUE(m.yesNo);
    const QString text = UserMessageText(m).value_or(QString());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Sorry, but the batch normalization of file /music/a.wav has been paused.")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("normalization level to 96 % which will cause clipping. ")));
    EXPECT_TRUE(text.contains(QStringLiteral("Maximum normalization level for this file 95.5 %.")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Do you want to cancel batch normalization?")));

    v.percent = false;
    v.maximum = 90.3f;
    v.target = 91;
    const QString db = UserMessageText(ClippingPrompt(QStringLiteral("x"), v)).value_or(QString());
    EXPECT_TRUE(db.contains(QStringLiteral("to 91 dB which")) && db.contains(QStringLiteral("file 90.3 dB.")))
        << db.toStdString();
}

// The expected steps are the change in dB divided by 1.5 and rounded down: 2 gives 1, -0.5 gives
// -1, 4.6 gives 3 and 8 gives 5. With the ratio kept, both sides take the 2 steps of the 3 dB
// channel. In the mono case the right gain of -20 must be ignored.
TEST(Mp3Steps, Table)
{
    struct Case {
        const char* name;
        Mp3StepInput in;
        int left, right;
    };
    // Targets of 89 dB: a gain g moves the level 89 - g by g.
    const Case cases[] = {
        {"+2 dB is one step", {.channels = 2, .gainLeft = 2, .gainRight = 2, .targetLeft = 89, .targetRight = 89}, 1, 1},
        {"-0.5 dB rounds down to -1", {.channels = 2, .gainLeft = -0.5f, .gainRight = -0.5f, .targetLeft = 89, .targetRight = 89}, -1, -1},
        {"percent, no change", {.showDb = false, .channels = 2, .targetLeft = 100, .targetRight = 100}, 0, 0},
        {"percent, +5 dB", {.showDb = false, .channels = 2, .gainLeft = 5, .gainRight = 5, .targetLeft = 100, .targetRight = 100}, 3, 3},
        {"ratio kept", {.keepChannelRatio = true, .channels = 2, .gainLeft = 3, .gainRight = 4.6f, .targetLeft = 89, .targetRight = 89}, 2, 2},
        {"each channel its own", {.channels = 2, .gainLeft = 3, .gainRight = 4.6f, .targetLeft = 89, .targetRight = 89}, 2, 3},
        // Highest level 95.2 dB: target 94, level 89 - 3 = 86, change 8 dB.
        {"to the maximum", {.normalizeToMax = true, .channels = 2, .gainLeft = 3, .gainRight = 3, .noClipLeft = -9.2f, .noClipRight = -9.2f}, 5, 5},
        {"mono moves both sides alike", {.channels = 1, .gainLeft = 3, .gainRight = -20, .targetLeft = 89, .targetRight = 89}, 2, 2},
    };
    for (const Case& c : cases) {
        const Mp3Steps s = Mp3GainSteps(c.in);
        EXPECT_EQ(s.left, c.left) << c.name;
        EXPECT_EQ(s.right, c.right) << c.name;
    }
    // Left allows 89 - 3 - 1 = 85 and right 89 - 5 + 2 = 86; the lower one is the file's maximum.
    EXPECT_NEAR(Mp3MaximumLevel({.channels = 2, .gainLeft = 3, .gainRight = 5, .noClipLeft = 1, .noClipRight = -2}),
                85.0f, 1e-5);
}

TEST(ShareSpreader, RunsSendTheirShare)
{
    // Per file steps and the total over the run's files.
    struct Case { double share; int files; std::vector<int> steps; };
    // The expected steps save up the fractions and add them once the savings exceed 1. At 0.5 the
    // savings are 0.5, 1.0 and 1.5 after three files, so the fourth sends 0.5 + 1.5 = 2. At 89 / 3
    // the third file sends 29.67 + 1.33 = 31.
    const Case cases[] = {
        {89.0 / 3, 3, {29, 29, 31}},
        {0.5, 6, {0, 0, 0, 2, 0, 0}},
        {10.0, 2, {10, 10}},
    };
    for (const Case& c : cases) {
        ShareSpreader s(c.share);
        std::vector<int> got;
        for (int i = 0; i < c.files; ++i)
            got.push_back(s.Next());
        EXPECT_EQ(got, c.steps) << c.share;
    }
    // The sum may fall short, because savings left after the last file are never sent: six shares
    // of 0.5 above send 2 of 3. Up to 3 of the 89 may be missing, but the total must not go over.
    for (int n : {1, 7, 12, 40, 99, 300}) {
        ShareSpreader s(89.0 / n);
        int total = 0;
        for (int i = 0; i < n; ++i)
            total += s.Next();
        EXPECT_LE(total, 89) << n;
        EXPECT_GE(total, 86) << n;
    }
}

} // namespace
} // namespace plenvo::batch
