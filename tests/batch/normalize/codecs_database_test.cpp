// Which rows of the results database decide a file's levels: in average mode
// the first row of the file with its time holding all four values (rows with a
// value not measured are passed over), in peak mode the first row alone; a row
// with another time ends the search. Shown on FLAC runs; the rules are the
// engine's, the same for every format.
#include "batch/test_database.h"
#include "normalize_support.h"

#include <gtest/gtest.h>

namespace plenvo::batch::test {
namespace {

using plenvo::test::ScriptedJobHost;

constexpr float kNot = TestDatabaseRecord::NotMeasured;

struct Row {
    bool otherTime = false;
    bool otherCase = false;
    float gain = kNot, noClipRight = kNot;   // average values (left no-clip 2.0)
    float pikLeft = kNot, pikRight = kNot, pikNoClipLeft = kNot;
};

struct DbCase {
    const char* name;
    bool average;
    std::vector<Row> rows;
    bool taken;          // the levels come from a row
    float gainOrPeakRight; // what the row said (gain, or the right peak)
};

const DbCase kCases[] = {
    {"average: a complete row", true, {{false, false, -3.25f, 1.0f}}, true, -3.25f},
    {"average: a later complete row after one with 400", true,
     {{false, false, -1.0f, kNot}, {false, false, -3.25f, 1.0f}}, true, -3.25f},
    {"average: the only row holds 400", true, {{false, false, -3.25f, kNot}}, false, -3.25f},
    {"average: another time ends the search", true,
     {{true, false, -1.0f, 1.0f}, {false, false, -3.25f, 1.0f}}, false, -3.25f},
    {"average: the name differs in case", true, {{false, true, -3.25f, 1.0f}}, false, -3.25f},
    {"peak: a row with peaks", false, {{false, false, kNot, kNot, 2.0f, 7.5f, 1.0f}}, true, 7.5f},
    {"peak: one peak value is enough", false,
     {{false, false, kNot, kNot, kNot, kNot, 1.0f}}, true, kNot},
    {"peak: the first row decides", false,
     {{false, false, -3.0f, 1.0f}, {false, false, kNot, kNot, 2.0f, 7.5f, 1.0f}}, false, 7.5f},
};

class DatabaseRows : public ::testing::TestWithParam<DbCase> {};

TEST_P(DatabaseRows, DecideTheLevels)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    const DbCase& c = GetParam();
    QTemporaryDir dir;
    const QString wav = dir.filePath("a.wav"), flac = dir.filePath("Song.flac");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 22050, 2, 0.5));
    ASSERT_TRUE(EncodeFixture(wav, flac, "flac"));
    const QString db = dir.filePath("TestLog.csv");
    ASSERT_EQ(TestDatabase::Reset(db), TestDatabase::Error::None);
    {
        TestDatabase writer;
        ASSERT_EQ(writer.Open(db), TestDatabase::Error::None);
        for (const Row& r : c.rows) {
            TestDatabaseLookup none; // every row appended
            TestDatabaseRecord row = TestDatabase::RowForWrite(flac, none);
            if (r.otherTime)
                row.Year -= 1;
            if (r.otherCase)
                row.FileName = dir.filePath("song.flac");
            row.GainLeft = row.GainRight = r.gain;
            row.NoClippingLeft = 2.0f;
            row.NoClippingRight = r.noClipRight;
            row.WavPikLeft = r.pikLeft;
            row.WavPikRight = r.pikRight;
            row.WavPikNoClippingLeft = r.pikNoClipLeft;
            ASSERT_EQ(writer.WriteRow(row, none), TestDatabase::Error::None);
        }
    }
    const QByteArray dbSha = Sha(db);

    NormalizeOptions o;
    o.averageMode = c.average;
    o.clippingProtection = true;
    o.useDatabase = true;
    o.databasePath = db;
    o.targetLeft = o.targetRight = 80;
    ScriptedJobHost host;
    const JobReport r = RunNormalizeJob(*MakeFlacHook(), {RowFor(flac, 16)}, o, &host);
    const FileLevels& lv = r.rows[0].levels;
    const float seen = c.average ? lv.gainLeft : lv.peakRight;
    EXPECT_EQ(seen == c.gainOrPeakRight, c.taken) << seen;
    EXPECT_EQ(Sha(db), dbSha); // only read
}

INSTANTIATE_TEST_SUITE_P(Rules, DatabaseRows, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return plenvo::test::CaseName(info.param.name); });

} // namespace
} // namespace plenvo::batch::test
