// What differs between the FLAC, Ogg Vorbis and AAC/ALAC runs of the one
// engine (which rows take part, the nothing-to-normalize message, progress
// shares, the targets' scale), the target and clipping examples of these runs,
// and the Ogg re-encode's set-up from the stream's own rates.
#include "batch/normalize/gain_decision.h"
#include "codecs/encoders/ogg_encoder.h"
#include "normalize_support.h"

#include <gtest/gtest.h>

namespace plenvo::batch::test {
namespace {

struct HookCase {
    const char* name;
    std::function<std::unique_ptr<FormatHook>()> make;
    std::vector<int> takesPartAtScale16; // row depths that take part with a 16-bit scale
    std::vector<int> namedScales;        // scales the nothing message names
    bool plainMessage;                   // the message without a bit-depth sentence
    double shareTotal;                   // percent of the bar the files' steps make
    int targetScale;                     // 0: the run's scale
};

const HookCase kHooks[] = {
    {"flac", [] { return MakeFlacHook(); }, {16}, {8, 16, 24, 32}, false, 9 + 80 + 10, 0},
    {"ogg", [] { return MakeOggHook(); }, {8, 16, 24, 32}, {}, true, 9 + 80 + 10, 16},
    {"m4a", [] { return MakeM4aHook(); }, {16}, {8, 16, 24, 32}, false, 1 + 98 + 1, 0},
};

TEST(CodecFrames, DifferencesBetweenTheSteps)
{
    for (const HookCase& c : kHooks) {
        auto hook = c.make();
        for (bool db : {true, false}) {
            NormalizeOptions o;
            o.showDb = db;
            o.bitScale = 16;
            NormalizeEngine engine(*hook, o);
            // The depth rule holds in either unit; a row that passes it is worked on.
            for (int bits : {8, 16, 24, 32}) {
                NormalizeRow row = RowFor("/music/a", bits);
                const bool expected = std::find(c.takesPartAtScale16.begin(),
                                                c.takesPartAtScale16.end(), bits)
                    != c.takesPartAtScale16.end();
                EXPECT_EQ(engine.TakesPart(row), expected) << c.name << " " << bits << " db " << db;
                if (expected)
                    EXPECT_TRUE(engine.Processes(row)) << c.name << " " << bits;
                row.checked = false;
                EXPECT_FALSE(engine.TakesPart(row)) << c.name;
            }
        }
        for (int scale : {8, 16, 24, 32}) {
            NormalizeOptions o;
            o.bitScale = scale;
            const NormalizeEngine engine(*hook, o);
            const QString text = engine.NothingText(true);
            // No row left out for its depth: nothing was selected, and that is all.
            EXPECT_EQ(engine.NothingText(false), NothingToNormalizeText(false, scale)) << c.name << " " << scale;
            const bool named = std::find(c.namedScales.begin(), c.namedScales.end(), scale)
                != c.namedScales.end();
            if (c.plainMessage)
                EXPECT_EQ(text, NothingToNormalizeText(false, scale)) << c.name << " " << scale;
            else if (named)
                EXPECT_EQ(text, NothingToNormalizeText(true, scale)) << c.name << " " << scale;
            else
                EXPECT_TRUE(text.isEmpty()) << c.name << " " << scale;
        }
        // Average mode measures, so the files' steps fill the shares whole.
        NormalizeOptions o;
        o.averageMode = true;
        for (int n : {1, 3, 7})
            EXPECT_NEAR(hook->Shares(n, o).Total() * n, c.shareTotal, 1e-9)
                << c.name << " " << n;
        EXPECT_EQ(hook->TargetScale(), c.targetScale) << c.name;
    }
}

TEST(CodecFrames, NothingTicked)
{
    // No ticked row: the run ends with the message and touches nothing.
    for (const HookCase& c : kHooks) {
        NormalizeOptions o;
        NormalizeRow row = RowFor("/nonexistent/a", 16);
        row.checked = false;
        plenvo::test::ScriptedJobHost host;
        const JobReport r = RunNormalizeJob(*c.make(), {row}, o, &host);
        EXPECT_EQ(r.end, BatchJobEnd::NothingToDo) << c.name;
        EXPECT_EQ(host.messages.size(), 1u) << c.name;
    }
}

TEST(CodecTargets, AmplitudeExamples)
{
    const std::tuple<int, int, double> cases[] = {
        {16, 88, 25117}, {16, 60, 999}, {8, 40, 99}, {24, 137, 7079459},
        {32, 186, 1995262313}, {32, 184, 1584893194},
    };
    for (const auto& [bits, target, amplitude] : cases)
        EXPECT_EQ(TargetAmplitude(bits, target), amplitude) << bits << " bits, " << target << " dB";
}

TEST(CodecTargets, ClippingExamples)
{
    // Levels 92.0 / 91.0 dB with no-clipping values 1.5 / 0.2: M = 90.5.
    const float left = 92.0f - 1.5f, right = 91.0f - 0.2f;
    struct Case {
        const char* name;
        bool showDb;
        int targetLeft, targetRight;
        float maximumLeft, maximumRight;
        bool prompt;
        int shown;
    };
    const Case cases[] = {
        {"dB, 90/90", true, 90, 90, left, right, false, 90},
        {"dB, 91/89 shows the larger", true, 91, 89, left, right, true, 91},
        {"percent, 102", false, 102, 102, left, right, true, 102},
        {"percent, 101", false, 101, 101, left, right, false, 101},
        {"not measured (400) never asks", true, 120, 120, 89.0f - 400.0f, right, false, 120},
        {"M below 1 asks for 1", true, 1, 1, 0.5f, 0.5f, true, 1},
    };
    for (const Case& c : cases) {
        ClippingInput in{.averageMode = true, .showDb = c.showDb, .channels = 2, .fileBits = 16,
                         .maximumLeft = c.maximumLeft, .maximumRight = c.maximumRight,
                         .targetLeft = c.targetLeft, .targetRight = c.targetRight};
        const ClippingVerdict v = CheckClipping(in);
        EXPECT_EQ(v.prompt, c.prompt) << c.name;
        EXPECT_EQ(v.target, c.shown) << c.name;
    }
}

TEST(OggReencode, SetUpFromTheStreamsOwnRates)
{
    struct Case {
        long upper, nominal, lower;
        bool vbr;
        float quality;
        long max, nom, min;
    };
    const Case cases[] = {
        {0, 128000, 0, true, 0.2974f, -1, -1, -1},
        {0, 20000, 0, true, -0.1f, -1, -1, -1},
        {0, 32000, 0, true, -0.0914f, -1, -1, -1},
        {0, 300000, 0, true, 0.994f, -1, -1, -1},
        {0, 301482, 0, true, 1.0f, -1, -1, -1},
        {-1, 112000, -1, false, 0, -1, 112000, -1},
        {128000, 128000, 128000, false, 0, 128000, 128000, 128000},
        {160000, 128000, 96000, false, 0, -1, 128000, -1},
    };
    for (const Case& c : cases) {
        codecs::OggBitrateChoice choice;
        choice.useOwnRates = true;
        choice.ownUpper = c.upper;
        choice.ownNominal = c.nominal;
        choice.ownLower = c.lower;
        const codecs::OggEncoderSetup s = codecs::ChooseOggEncoderSetup(choice);
        EXPECT_EQ(s.vbr, c.vbr) << c.nominal;
        if (c.vbr)
            EXPECT_NEAR(s.quality, c.quality, 1e-4) << c.nominal;
        else
            EXPECT_EQ(std::tuple(s.maximum, s.nominal, s.minimum), std::tuple(c.max, c.nom, c.min))
                << c.nominal;
    }
}

} // namespace
} // namespace plenvo::batch::test
