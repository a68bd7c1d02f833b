// The results database row of one level test: which rows stand in for a
// measurement, what is written after one, and what a damaged or switched-off
// database does.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "base/string_ids.h"
#include "batch/level_test_row.h"
#include "platform/csv/csv_file.h"
#include "support/tools.h"

using namespace plenvo;

namespace {

const FileTimeFields kTime{2024, 3, 5, 14, 7, 9, 3};
const FileTimeFields kLater{2024, 3, 5, 14, 7, 10, 3};
constexpr float kNone = TestDatabaseRecord::NotMeasured;
constexpr float kNonePercent = TestDatabaseRecord::NotMeasuredPercent;
const QString kAudio = QStringLiteral("/music/a, \"b\".wav");

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Measured values of every kind; a test reads only its own columns.
TestDatabaseRecord Measured()
{
    TestDatabaseRecord r;
    r.GainLeft = 3.25f;
    r.GainRight = 4.5f;
    r.NoClippingLeft = -1.5f;
    r.NoClippingRight = -2.0f;
    r.WavLeft = 61.0f;
    r.WavRight = 55.0f;
    r.WavPikLeft = 84.25f;
    r.WavPikRight = 83.0f;
    r.WavPikNoClippingLeft = -6.0f;
    r.WavPikNoClippingRight = -7.25f;
    return r;
}

class LevelTestRowFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("TestLog.csv");
        ASSERT_EQ(TestDatabase::Reset(path), TestDatabase::Error::None);
    }

    // One test: open, look up, write when it measures; returns the state found.
    LevelTestRowState test(LevelTestKind kind, const FileTimeFields& t = kTime,
                           TestDatabaseRecord* seen = nullptr, bool use = true)
    {
        LevelTestRow row;
        row.Open(path, use);
        TestDatabaseRecord values;
        const LevelTestRowState s = row.Lookup(kind, kAudio, t, &values);
        if (s != LevelTestRowState::Reusable)
            row.Write(kind, Measured(), &values);
        if (seen)
            *seen = values;
        EXPECT_TRUE(row.TakeMessage().isNone());
        return s;
    }

    TestDatabaseRecord stored(const FileTimeFields& t = kTime)
    {
        TestDatabase db;
        TestDatabaseLookup hit;
        EXPECT_EQ(db.Open(path), TestDatabase::Error::None);
        EXPECT_EQ(db.Lookup(kAudio, t, hit), TestDatabase::Error::None);
        return hit.Record;
    }

    int rowsNamed()
    {
        CsvFile csv;
        int n = 0;
        if (csv.Open(path, CsvFile::OpenMode::ReadOnly) && csv.ReadHeader())
            while (csv.ReadRow())
                n += csv.GetText("FileName") == kAudio ? 1 : 0;
        return n;
    }

    QTemporaryDir dir;
    QString path;
};

struct Sequence {
    const char* name;
    std::vector<LevelTestKind> before; // tests run first at kTime
    LevelTestKind kind;                // the test judged
    bool later;                        // the file changed since (another time)
    LevelTestRowState expected;
    // Columns after the test: gains, Wav, WavPik present?
    bool gains, wav, wavPik;
};

class RowSequences : public LevelTestRowFile, public ::testing::WithParamInterface<Sequence> {};

} // namespace

TEST_P(RowSequences, JudgesTheRowAndKeepsWhatItShould)
{
    const Sequence& c = GetParam();
    for (LevelTestKind k : c.before)
        test(k);
    EXPECT_EQ(test(c.kind, c.later ? kLater : kTime), c.expected);
    const TestDatabaseRecord r = stored(c.later ? kLater : kTime);
    EXPECT_EQ(r.Time(), c.later ? kLater : kTime);
    EXPECT_EQ(r.HasAverage(), c.gains);
    if (c.kind != LevelTestKind::Mp3RadioGain) {
        EXPECT_EQ(r.WavLeft != kNonePercent, c.wav);
        EXPECT_EQ(r.WavPikLeft != kNone, c.wavPik);
    }
    EXPECT_EQ(rowsNamed(), 1);
    // Whatever happened, the same test now finds its values.
    EXPECT_EQ(test(c.kind, c.later ? kLater : kTime), LevelTestRowState::Reusable);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RowSequences,
    ::testing::Values(
        Sequence{"first_test_appends", {}, LevelTestKind::PcmPeakDb, false,
                 LevelTestRowState::NotFound, false, false, true},
        Sequence{"same_test_again_reuses", {LevelTestKind::PcmAverage}, LevelTestKind::PcmAverage, false,
                 LevelTestRowState::Reusable, true, false, false},
        Sequence{"average_after_db_peak_keeps_the_peaks", {LevelTestKind::PcmPeakDb},
                 LevelTestKind::PcmAverage, false, LevelTestRowState::Incomplete, true, false, true},
        Sequence{"percent_peak_after_db_peak_keeps_them", {LevelTestKind::PcmPeakDb},
                 LevelTestKind::PcmPeakPercent, false, LevelTestRowState::Incomplete, false, true, true},
        Sequence{"db_peak_after_average_and_percent", {LevelTestKind::PcmAverage, LevelTestKind::PcmPeakPercent},
                 LevelTestKind::PcmPeakDb, false, LevelTestRowState::Incomplete, true, true, true},
        Sequence{"changed_file_drops_the_other_kinds", {LevelTestKind::PcmAverage, LevelTestKind::PcmPeakDb},
                 LevelTestKind::PcmPeakPercent, true, LevelTestRowState::Stale, false, true, false},
        Sequence{"mp3_row_reused_whatever_it_holds", {LevelTestKind::PcmPeakDb},
                 LevelTestKind::Mp3RadioGain, false, LevelTestRowState::Reusable, false, false, false}),
    [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

TEST_F(LevelTestRowFile, ReusedValuesAreTheMeasuredOnes)
{
    test(LevelTestKind::PcmPeakDb);
    TestDatabaseRecord seen;
    ASSERT_EQ(test(LevelTestKind::PcmPeakDb, kTime, &seen), LevelTestRowState::Reusable);
    EXPECT_EQ(seen.WavPikLeft, 84.25f);
    EXPECT_EQ(seen.WavPikRight, 83.0f);
    EXPECT_EQ(seen.WavPikNoClippingLeft, -6.0f);
    EXPECT_EQ(seen.WavPikNoClippingRight, -7.25f);
    // The other kinds were not measured: their markers.
    EXPECT_EQ(seen.GainLeft, kNone);
    EXPECT_EQ(seen.WavLeft, kNonePercent);
}

TEST_F(LevelTestRowFile, Mp3RowHoldsZeroPeaks)
{
    TestDatabaseRecord written;
    ASSERT_EQ(test(LevelTestKind::Mp3RadioGain, kTime, &written), LevelTestRowState::NotFound);
    EXPECT_EQ(written.GainLeft, 3.25f);
    EXPECT_EQ(written.NoClippingRight, -2.0f);
    EXPECT_EQ(written.WavLeft, 0.0f);
    EXPECT_EQ(written.WavPikNoClippingRight, 0.0f);
    const QByteArray bytes = ReadBytes(path);
    EXPECT_TRUE(bytes.contains(",3.250000,4.500000,-1.500000,-2.000000,0,0,0,0,0,0\r\n"))
        << bytes.toStdString();
}

TEST_F(LevelTestRowFile, SwitchedOffDatabaseIsNeitherReadNorWritten)
{
    test(LevelTestKind::PcmAverage);
    const QByteArray before = ReadBytes(path);
    TestDatabaseRecord written;
    EXPECT_EQ(test(LevelTestKind::PcmPeakDb, kLater, &written, false), LevelTestRowState::NotFound);
    EXPECT_EQ(ReadBytes(path), before);
    // The dialog still gets the row it would have written: markers besides the test's values.
    EXPECT_EQ(written.WavPikLeft, 84.25f);
    EXPECT_EQ(written.GainLeft, kNone);
}

TEST_F(LevelTestRowFile, MissingDatabaseIsDoneWithoutSilently)
{
    LevelTestRow row;
    row.Open(dir.filePath("nowhere/TestLog.csv"), true);
    EXPECT_FALSE(row.IsOpen());
    EXPECT_EQ(row.Lookup(LevelTestKind::PcmPeakDb, kAudio, kTime, nullptr), LevelTestRowState::NotFound);
    TestDatabaseRecord written;
    row.Write(LevelTestKind::PcmPeakDb, Measured(), &written);
    EXPECT_EQ(written.FileName, kAudio);
    EXPECT_EQ(written.Time(), kTime);
    EXPECT_TRUE(row.TakeMessage().isNone());
}

// A file that is not a results database (overwritten by something else, cut in
// its header, random bytes) is never written into: it is kept aside, byte for
// byte, with one message naming the database and where it went, and the test's
// row goes into a new database. The next test finds that row and says nothing.
TEST_F(LevelTestRowFile, DamagedDatabaseIsKeptAsideAndStartedAgain)
{
    QByteArray random(300 * 1024, '\0');
    quint32 seed = 46048;
    for (char& c : random) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    const QList<QByteArray> damaged = {
        QByteArray("\x00\x01garbage\xff\xfe", 11),
        QByteArray("\xEF\xBB\xBF\"FileName\",\"Year\"\r\n\"/x.wav\",1,2"),
        QByteArray(),
        random,
    };
    const QString kept = dir.filePath("TestLog (damaged).csv");
    for (const QByteArray& bytes : damaged) {
        SCOPED_TRACE(bytes.size());
        QFile::remove(kept);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        {
            // Without the database it is opened and closed, and nothing is said.
            LevelTestRow off;
            off.Open(path, false);
            off.Close();
            EXPECT_TRUE(off.TakeMessage().isNone());
            EXPECT_EQ(ReadBytes(path), bytes);
            EXPECT_FALSE(QFile::exists(kept));
        }
        LevelTestRow row;
        row.Open(path, true);
        const UserMessage m = row.TakeMessage();
        const QString text = UserMessageText(m).value_or(QString());
        EXPECT_EQ(m.icon, UserMessage::Icon::Warning);
        EXPECT_TRUE(text.contains(path)) << text.toStdString();
        EXPECT_TRUE(text.contains(kept)) << text.toStdString();
        const LevelTestRowState s = row.Lookup(LevelTestKind::PcmPeakDb, kAudio, kTime, nullptr);
        EXPECT_EQ(s, LevelTestRowState::NotFound);
        row.Write(LevelTestKind::PcmPeakDb, Measured(), nullptr);
        row.Close();
        EXPECT_TRUE(row.TakeMessage().isNone());
        EXPECT_EQ(ReadBytes(kept), bytes);
        EXPECT_TRUE(ReadBytes(path).startsWith(TestDatabase::HeaderBytes()));
        EXPECT_EQ(test(LevelTestKind::PcmPeakDb), LevelTestRowState::Reusable);
        EXPECT_EQ(stored().WavPikLeft, 84.25f);
    }
    // A name already taken is never replaced: the next free one is used.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("not a database\n");
    f.close();
    LevelTestRow row;
    row.Open(path, true);
    EXPECT_TRUE(UserMessageText(row.TakeMessage()).value_or(QString()).contains(
        dir.filePath("TestLog (damaged) (2).csv")));
    EXPECT_EQ(ReadBytes(dir.filePath("TestLog (damaged) (2).csv")), "not a database\n");
    EXPECT_EQ(ReadBytes(kept), random);
}

// "%f" under a German locale would write "84,250000" and break the columns.
TEST_F(LevelTestRowFile, NumbersUseAPointUnderAGermanLocale)
{
    LevelTestRowState again;
    TestDatabaseRecord seen;
    {
        test::ScopedGermanLocale german;
        ASSERT_TRUE(german.ok()) << "de_DE.UTF-8 locale missing (scripts/install-deps makes it)";
        test(LevelTestKind::PcmPeakDb);
        again = test(LevelTestKind::PcmPeakDb, kTime, &seen);
    }
    EXPECT_EQ(again, LevelTestRowState::Reusable);
    EXPECT_EQ(seen.WavPikLeft, 84.25f);
    const QByteArray bytes = ReadBytes(path);
    EXPECT_TRUE(bytes.contains(",84.250000,83.000000,-6.000000,-7.250000\r\n")) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains("84,25"));
}
