// The results database: a current row spares the analysis, a stale one does
// not, and the run never writes to it.
#include "batch/test_database.h"
#include "normalize_support.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace plenvo::batch::test {
namespace {

using plenvo::test::ScriptedJobHost;

// A fresh database at db holding one current row for mp3: no gain needed,
// 6 dB of room before clipping.
void WriteMp3Row(const QString& db, const QString& mp3)
{
    ASSERT_EQ(TestDatabase::Reset(db), TestDatabase::Error::None);
    TestDatabase writer;
    ASSERT_EQ(writer.Open(db), TestDatabase::Error::None);
    TestDatabaseLookup found;
    ASSERT_EQ(writer.Lookup(mp3, found), TestDatabase::Error::None);
    TestDatabaseRecord row = TestDatabase::RowForWrite(mp3, found);
    row.GainLeft = row.GainRight = 0.0f;
    row.NoClippingLeft = row.NoClippingRight = -6.0f;
    ASSERT_EQ(writer.WriteRow(row, found, TestDatabase::RowFormat::Mp3), TestDatabase::Error::None);
}

TEST(NormalizeDatabase, CurrentRowsSpareTheAnalysis)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    QTemporaryDir dir;
    const QString wav = dir.filePath("s.wav");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 1.0));
    const QString mp3 = dir.filePath("song.mp3");
    ASSERT_TRUE(RunTool("lame", {"--quiet", wav, mp3}).ok());

    const QString db = dir.filePath("TestLog.csv");
    ASSERT_NO_FATAL_FAILURE(WriteMp3Row(db, mp3));
    const QByteArray dbSha = Sha(db);

    NormalizeOptions o;
    o.averageMode = true;
    o.keepChannelRatio = true;
    o.useDatabase = true;
    o.databasePath = db;
    o.targetLeft = o.targetRight = 92; // 3 dB above the row's level: two steps
    auto hook = MakeMp3Hook();

    // The file as the row describes it: nothing analysed.
    const QString probe = dir.filePath("probe.mp3");
    ASSERT_TRUE(WriteAll(probe, ReadAll(mp3)));
    ScriptedJobHost current;
    JobReport r = RunNormalizeJob(*hook, {RowFor(mp3, 16)}, o, &current);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    EXPECT_EQ(current.libraryCheckPoints, 0);
    EXPECT_EQ(r.rows[0].mp3StepsLeft, 2);
    EXPECT_EQ(Sha(db), dbSha);

    // Another date than the row's: the file is analysed.
    ASSERT_TRUE(WriteAll(mp3, ReadAll(probe)));
    QFile f(mp3);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-7200), QFileDevice::FileModificationTime));
    f.close();
    ScriptedJobHost stale;
    r = RunNormalizeJob(*hook, {RowFor(mp3, 16)}, o, &stale);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    EXPECT_GT(stale.libraryCheckPoints, 0);
    EXPECT_NE(r.rows[0].levels.gainLeft, 0.0f);
    EXPECT_EQ(Sha(db), dbSha);
}


// A row cut short (two of its fields taken out) is no result: the file is
// analysed. A folder at the database's path is said once per run, with the
// path and the reason, and every file is analysed and normalized.
TEST(NormalizeDatabase, RowsThatAreNoResultAndAnUnreadableDatabase)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    QTemporaryDir dir;
    const QString wav = dir.filePath("s.wav");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 1.0));
    const QString mp3 = dir.filePath("song.mp3"), mp3b = dir.filePath("other.mp3");
    ASSERT_TRUE(RunTool("lame", {"--quiet", wav, mp3}).ok());
    const QByteArray original = ReadAll(mp3);

    const QString db = dir.filePath("TestLog.csv");
    ASSERT_NO_FATAL_FAILURE(WriteMp3Row(db, mp3));
    QByteArray bytes = ReadAll(db);
    ASSERT_EQ(bytes.count(",0,0,0,0,0,0\r\n"), 1);
    bytes.replace(",0,0,0,0,0,0\r\n", ",0,0,0,0\r\n");
    ASSERT_TRUE(WriteAll(db, bytes));

    NormalizeOptions o;
    o.averageMode = true;
    o.keepChannelRatio = true;
    o.useDatabase = true;
    o.databasePath = db;
    o.targetLeft = o.targetRight = 92;
    auto hook = MakeMp3Hook();
    ScriptedJobHost cut;
    JobReport r = RunNormalizeJob(*hook, {RowFor(mp3, 16)}, o, &cut);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    EXPECT_GT(cut.libraryCheckPoints, 0);
    EXPECT_NE(r.rows[0].levels.gainLeft, 0.0f);
    EXPECT_TRUE(cut.messages.empty());
    EXPECT_EQ(ReadAll(db), bytes);

    ASSERT_TRUE(WriteAll(mp3, original));
    ASSERT_TRUE(WriteAll(mp3b, original));
    ASSERT_TRUE(QFile::remove(db));
    ASSERT_TRUE(QDir().mkdir(db));
    ScriptedJobHost folder;
    r = RunNormalizeJob(*hook, {RowFor(mp3, 16), RowFor(mp3b, 16)}, o, &folder);
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    EXPECT_EQ(r.rows[1].outcome, RowOutcome::Normalized);
    ASSERT_EQ(folder.messages.size(), 1u);
    EXPECT_EQ(UserMessageText(folder.messages[0]).value_or(QString()),
              "Sorry, but the results database " + db
                  + " cannot be used: Is a directory. Files are measured without it, and no results are kept.");
    EXPECT_TRUE(QDir(db).isEmpty());
}

} // namespace
} // namespace plenvo::batch::test
