// A tested file's list row and its share of the recommended level.
#include "batch/test/database_texts.h"
#include "batch/test/test_levels.h"

#include <gtest/gtest.h>

namespace plenvo::batch {
namespace {

TestLevelInput PeakDb(float l, float r, float nl, float nr, int channels = 2)
{
    TestLevelInput in;
    in.showDb = true;
    in.channels = channels;
    in.levelLeft = l;
    in.levelRight = r;
    in.peakNoClipLeft = nl;
    in.peakNoClipRight = nr;
    return in;
}

TestLevelInput Average(float gl, float gr, float nl, float nr, bool showDb, int bits, bool mp3 = false,
                       int channels = 2)
{
    TestLevelInput in;
    in.average = true;
    in.showDb = showDb;
    in.bits = bits;
    in.mp3 = mp3;
    in.channels = channels;
    in.gainLeft = gl;
    in.gainRight = gr;
    in.noClipLeft = nl;
    in.noClipRight = nr;
    return in;
}

struct CandidateCase {
    const char* name;
    TestLevelInput in;
    std::optional<float> candidate;
};

TEST(BatchTestLevels, CandidateOfOneFile)
{
    const CandidateCase cases[] = {
        // Peaks in dB: the smaller of level - distance below full scale.
        {"peak stereo", PeakDb(84.0f, 80.0f, -6.3f, -10.3f), 90.3f},
        {"peak mono uses the left channel", PeakDb(84.0f, 10.0f, -6.3f, -80.0f, 1), 90.3f},
        // A silent channel (no sample above 0) is left out, not a candidate of 0.
        {"peak silent right channel", PeakDb(84.0f, 0.0f, -6.3f, 0.0f), 90.3f},
        {"peak all silent", PeakDb(0.0f, 0.0f, 0.0f, 0.0f), std::nullopt},
        // Average in dB: (89 - gain) - no-clipping value, the smaller channel.
        {"average dB", Average(6.0f, 4.0f, 1.0f, 0.5f, true, 16), 82.0f},
        {"average negative required", Average(95.0f, 95.0f, 1.0f, 1.0f, true, 16), std::nullopt},
        // Percent: divided by the bit depth's 100 % level.
        {"average percent 16-bit", Average(0.0f, 0.0f, 0.0f, 0.0f, false, 16), 100.0f},
        {"average percent 24-bit", Average(-48.0f, -48.0f, 0.0f, 0.0f, false, 24), 100.0f},
        {"average percent 8-bit", Average(48.0f, 48.0f, 0.0f, 0.0f, false, 8), 100.0f},
        {"average percent 32-bit", Average(-96.0f, -96.0f, 0.0f, 0.0f, false, 32), 100.0f},
        // A depth without a 100 % level gives no candidate (not 0).
        {"average percent 20-bit", Average(6.0f, 6.0f, 0.0f, 0.0f, false, 20), std::nullopt},
        // The radio gain's answer for silence is no level to recommend.
        {"mp3 silent", Average(64.82f, 64.82f, 0.0f, 0.0f, true, 16, true),
         std::nullopt},
    };
    for (const CandidateCase& c : cases) {
        const TestLevelResult r = ComputeTestLevels(c.in);
        ASSERT_EQ(r.candidate.has_value(), c.candidate.has_value()) << c.name;
        if (c.candidate)
            EXPECT_NEAR(*r.candidate, *c.candidate, 1e-4) << c.name;
    }
}

TEST(BatchTestLevels, PercentPeaksGiveRowsButNoCandidate)
{
    TestLevelInput in;
    in.showDb = false;
    in.levelLeft = 98.0f;
    in.levelRight = 71.0f;
    const TestLevelResult r = ComputeTestLevels(in);
    EXPECT_FALSE(r.candidate);
    EXPECT_FLOAT_EQ(r.row.gainLeft, -2.0f);
    EXPECT_FLOAT_EQ(r.row.gainRight, -29.0f);
}

TEST(BatchTestLevels, Mp3RowInPercent)
{
    // Gain 6.0 dB, no clipping: (89 - 6) / 89 * 100 percent, no row gain.
    const TestLevelResult r =
        ComputeTestLevels(Average(6.0f, 2.0f, 0.0f, 1.5f, false, 16, true));
    EXPECT_NEAR(r.row.levelLeft, 93.258f, 1e-3);
    EXPECT_NEAR(r.row.levelRight, 97.753f, 1e-3);
    EXPECT_FLOAT_EQ(r.row.gainLeft, 0.0f);
    EXPECT_NEAR(r.row.gainRight, 1.5f * 100.0f / 89.0f, 1e-4);
    EXPECT_FALSE(r.row.clipLeft);
    EXPECT_TRUE(r.row.clipRight);
    // Mono: only the left level is shown.
    const TestLevelResult mono =
        ComputeTestLevels(Average(6.0f, 2.0f, 0.0f, 1.5f, true, 16, true, 1));
    EXPECT_FLOAT_EQ(mono.row.levelRight, -1.0f);
    EXPECT_FLOAT_EQ(*mono.candidate, 83.0f);
}

TestLevelInput OnRow(TestLevelInput in, int bits, int rowScale)
{
    in.bits = bits;
    in.rowScale = rowScale;
    return in;
}

// A file is counted on the row the Normalizing page shows: its own level moved
// by the distance of the two scales' reference levels (48 dB per 8 bits), in
// dB only; the list row keeps the file's own level.
TEST(BatchTestLevels, CandidateOnTheRowsScale)
{
    const CandidateCase cases[] = {
        {"average 8-bit on the 16-bit row", OnRow(Average(45.0f, 45.0f, 1.0f, 1.0f, true, 8), 8, 16), 91.0f},
        {"average 24-bit on the 16-bit row", OnRow(Average(-40.0f, -40.0f, 1.0f, 1.0f, true, 24), 24, 16), 80.0f},
        {"average 32-bit on the 16-bit row", OnRow(Average(-88.0f, -88.0f, 1.0f, 1.0f, true, 32), 32, 16), 80.0f},
        {"average 16-bit on the 24-bit row", OnRow(Average(6.0f, 6.0f, 1.0f, 1.0f, true, 16), 16, 24), 130.0f},
        {"average on its own row", OnRow(Average(6.0f, 6.0f, 1.0f, 1.0f, true, 24), 24, 24), 82.0f},
        {"peak 8-bit full scale on the 16-bit row", OnRow(PeakDb(36.0f, 36.0f, -6.08f, -6.08f), 8, 16), 90.08f},
        {"peak 24-bit full scale on the 16-bit row", OnRow(PeakDb(132.5f, 132.5f, -6.0f, -6.0f), 24, 16), 90.5f},
        // Percent is of each file's own reference: no row to move onto.
        {"average percent 8-bit", OnRow(Average(48.0f, 48.0f, 0.0f, 0.0f, false, 8), 8, 16), 100.0f},
        {"mp3 on the 16-bit row",
         OnRow(Average(6.0f, 6.0f, 0.0f, 0.0f, true, 16, true), 16, 16), 83.0f},
        // A depth that is no bit scale stays where it is.
        {"average 20-bit", OnRow(Average(6.0f, 6.0f, 0.0f, 0.0f, true, 20), 20, 16), 83.0f},
    };
    for (const CandidateCase& c : cases) {
        const TestLevelResult r = ComputeTestLevels(c.in);
        ASSERT_TRUE(r.candidate.has_value()) << c.name;
        EXPECT_NEAR(*r.candidate, *c.candidate, 1e-4) << c.name;
        EXPECT_NEAR(r.candidateDb, *c.candidate, 1e-4) << c.name;
        // The list row shows the file on its own scale.
        const TestLevelResult own = ComputeTestLevels(OnRow(c.in, c.in.bits, 0));
        EXPECT_EQ(r.row.levelLeft, own.row.levelLeft) << c.name;
        EXPECT_EQ(r.row.gainLeft, own.row.gainLeft) << c.name;
    }
    // Of a mixed list the 8-bit file no longer drags the 16-bit row down to its own scale.
    RecommendedLevel level;
    level.Offer(ComputeTestLevels(OnRow(Average(45.0f, 45.0f, 1.0f, 1.0f, true, 8), 8, 16)));  // 91
    level.Offer(ComputeTestLevels(OnRow(Average(-2.0f, -2.0f, 1.0f, 1.0f, true, 16), 16, 16))); // 90
    EXPECT_FLOAT_EQ(level.Value(), 90.0f);
}

TEST(BatchTestLevels, RecommendedIsTheSmallestCandidate)
{
    RecommendedLevel level;
    EXPECT_FALSE(level.Known());
    level.Offer(ComputeTestLevels(Average(6.0f, 6.0f, 0.0f, 0.0f, true, 16)));   // 83
    level.Offer(ComputeTestLevels(PeakDb(0.0f, 0.0f, 0.0f, 0.0f)));             // none
    level.Offer(ComputeTestLevels(Average(9.5f, 8.0f, 0.0f, 0.0f, true, 16)));   // 79.5
    level.Offer(ComputeTestLevels(Average(95.0f, 95.0f, 0.0f, 0.0f, true, 16))); // negative
    level.Offer(ComputeTestLevels(Average(3.0f, 3.0f, 0.0f, 0.0f, true, 16)));   // 86
    EXPECT_TRUE(level.Known());
    EXPECT_FLOAT_EQ(level.Value(), 79.5f);
}

TEST(BatchTestLevels, NormalizationLevelOfTheTab)
{
    struct Case {
        float recommended;
        bool showDb, mp3;
        std::optional<int> value;
        const char* text;
    } cases[] = {
        {1000.0f, true, false, std::nullopt, ""},
        {79.9f, true, false, 79, "79 dB"},
        {79.4f, true, true, 78, "78 dB"},   // an MP3 batch takes 0.5 off first
        {93.26f, false, false, 93, "93%"},
        {0.2f, true, false, 0, "0 dB"},
    };
    for (const Case& c : cases) {
        const auto level = NormalizationLevelFor(c.recommended, c.showDb, c.mp3);
        ASSERT_EQ(level.has_value(), c.value.has_value()) << c.recommended;
        if (!level)
            continue;
        EXPECT_EQ(level->value, *c.value) << c.recommended;
        EXPECT_EQ(level->text, QString::fromLatin1(c.text)) << c.recommended;
    }
}

TEST(DatabaseDialog, SizeTexts)
{
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 bytes"},
        {226, "226 bytes"},
        {1024, "1024 bytes"},
        {1025, "1.00 kB"},
        {1536, "1.50 kB"},
        {2048, "2 kB"},
        {1024 * 1024, "1024 kB"},
        {1024 * 1024 + 1, "1.00 MB"},
        {5 * 1024 * 1024, "5 MB"},
        // Sizes past 4 GB are whole 64-bit sizes, not their low 32 bits.
        {5LL * 1024 * 1024 * 1024, "5 GB"},
        {(4LL << 30) + (512LL << 20), "4.50 GB"},
        {3LL << 40, "3072 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(DatabaseSizeText(bytes), QString::fromLatin1(text)) << bytes;
}

} // namespace
} // namespace plenvo::batch
