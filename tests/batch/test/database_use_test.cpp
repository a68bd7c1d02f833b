// The batch test's use of the results database: rows appended and rewritten in
// place byte for byte, read back by Python's csv module; an unchanged file taken
// from its row without being decoded or measured.
#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/batch_probe.h"
#include "batch/batch_texts.h"
#include "batch/test_database.h"
#include "support/file_override.h"
#include "support/file_size_limit.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace plenvo::batch::testjob {
namespace {

// The data rows of a database as Python's csv module reads them (padding lines
// left out), each as its list of fields.
std::vector<QStringList> PythonRows(const QString& database)
{
    const auto r = RunTool("python3", {"-c", R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    rows = [r for r in csv.reader(f) if r and r[0].strip()]
print(json.dumps(rows))
)", database});
    std::vector<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(r.out).array()) {
        QStringList fields;
        for (const QJsonValue& v : row.toArray())
            fields << v.toString();
        rows.push_back(fields);
    }
    return rows;
}

// A row as the database writes it: the path (quoted when it must be), the
// file's time, then ten values as "%f" (MP3: six integer zeros).
QByteArray RowLine(const QString& path, const TestDatabaseRecord& v, bool mp3 = false)
{
    const FileTimeFields t = *FileLastWriteTime(path);
    QString name = path;
    if (name.contains(',') || name.contains('"'))
        name = '"' + QString(name).replace("\"", "\"\"") + '"';
    QString line = name;
    for (int x : {t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.DayOfWeek})
        line += ',' + QString::number(x);
    const float values[] = {v.GainLeft, v.GainRight, v.NoClippingLeft, v.NoClippingRight,
                            v.WavLeft, v.WavRight, v.WavPikLeft, v.WavPikRight,
                            v.WavPikNoClippingLeft, v.WavPikNoClippingRight};
    for (int i = 0; i < 10; ++i)
        line += ',' + (mp3 && i >= 4 ? QStringLiteral("0") : QString::asprintf("%f", double(values[i])));
    return line.toUtf8() + "\r\n";
}

const QByteArray kPadding = QByteArray(100, ' ') + "\r\n";

class BatchTestDatabase : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QTemporaryDir scratch;
    QString database;

    void SetUp() override
    {
        database = dir.filePath("TestLog.csv");
        ASSERT_EQ(TestDatabase::Reset(database), TestDatabase::Error::None);
    }

    QString MakeWav(const QString& name, const char* volume = "0.5")
    {
        const QString wav = dir.filePath(name);
        EXPECT_TRUE(RunTool("sox", {"-n", "-r", "22050", "-c", "2", "-b", "16", wav, "synth", "0.3",
                                    "sine", "440", "sine", "700", "vol", volume})
                        .ok());
        return wav;
    }

    TestOptions Options(bool average, bool showDb, bool use = true) const
    {
        TestOptions o;
        o.averageMode = average;
        o.showDb = showDb;
        o.useDatabase = use;
        o.databasePath = database;
        o.scratchFolder = scratch.path();
        return o;
    }
};

TEST_F(BatchTestDatabase, RowsAppendedThenTakenBackWithoutMeasuring)
{
    PLENVO_REQUIRE_TOOLS("sox", "python3");
    const QString a = MakeWav("a.wav"), b = MakeWav("b.wav", "0.25");
    auto first = RunTest(kBatchWav, TestFormat::Wav, {{a}, {b}}, Options(false, true));
    ASSERT_EQ(first->end, BatchJobEnd::Finished);
    ASSERT_EQ(first->job->Measured(), 2);
    const auto& r = first->job->Results();
    ASSERT_EQ(r.size(), 2u);
    // Peak test in dB: the average and percent sets say "not measured".
    EXPECT_EQ(r[0].values.GainLeft, 400.0f);
    EXPECT_EQ(r[0].values.WavLeft, -1.0f);
    EXPECT_NE(r[0].values.WavPikLeft, 400.0f);
    const QByteArray expected = TestDatabase::HeaderBytes() + RowLine(a, r[0].values) + kPadding
        + RowLine(b, r[1].values) + kPadding;
    EXPECT_EQ(ReadAll(database), expected);
    const auto rows = PythonRows(database);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].first(), "FileName");
    EXPECT_EQ(rows[1].first(), a);
    EXPECT_EQ(rows[2].first(), b);
    EXPECT_EQ(rows[1].size(), 18);

    // Again: nothing is measured and nothing written; the values are the rows'.
    const FileState db = StateOf(database);
    auto second = RunTest(kBatchWav, TestFormat::Wav, {{a}, {b}}, Options(false, true));
    ASSERT_EQ(second->end, BatchJobEnd::Finished);
    EXPECT_EQ(second->job->Measured(), 0);
    EXPECT_EQ(StateOf(database), db);
    ASSERT_EQ(second->job->Results().size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(second->job->Results()[i].fromDatabase);
        EXPECT_EQ(second->job->Results()[i].values.WavPikLeft, r[i].values.WavPikLeft);
    }
    // Each row still moves the bar by its share: 49 whole steps of 49.5, twice.
    EXPECT_EQ(second->host.batchSteps, 98);
    EXPECT_FLOAT_EQ(second->job->Recommended(), first->job->Recommended());
}

TEST_F(BatchTestDatabase, ASecondRunDecodesNothing)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    const QString wav = MakeWav("a.wav");
    const QString flac = dir.filePath("a.flac");
    ASSERT_TRUE(RunTool("flac", {"--silent", "-o", flac, wav}).ok());
    auto first = RunTest(kBatchFlac, TestFormat::Flac, {{flac, kBatchFlac}}, Options(true, true));
    ASSERT_EQ(first->job->Measured(), 1);
    // No decode is even tried: there is nowhere it could put its PCM.
    TestOptions nowhere = Options(true, true);
    nowhere.scratchFolder = dir.filePath("no such folder");
    auto second = RunTest(kBatchFlac, TestFormat::Flac, {{flac, kBatchFlac}}, nowhere);
    EXPECT_EQ(second->end, BatchJobEnd::Finished);
    EXPECT_EQ(second->job->Measured(), 0);
    ASSERT_EQ(second->job->Results().size(), 1u);
    EXPECT_TRUE(second->job->Results()[0].fromDatabase);
    EXPECT_LT(second->host.pumps, first->host.pumps);
    EXPECT_TRUE(Names(scratch.path()).isEmpty());
}

TEST_F(BatchTestDatabase, TouchedFileIsMeasuredAndItsRowRewrittenInPlace)
{
    PLENVO_REQUIRE_TOOLS("sox", "python3");
    const QString a = MakeWav("a.wav"), b = MakeWav("b.wav");
    auto first = RunTest(kBatchWav, TestFormat::Wav, {{a}, {b}}, Options(false, true));
    ASSERT_EQ(first->job->Measured(), 2);
    // Percent now: the row is current but has no percent values; then the
    // file changes.
    ASSERT_EQ(::utime(QFile::encodeName(a).constData(), nullptr), 0);
    struct utimbuf times {};
    times.actime = times.modtime = QFileInfo(a).lastModified().toSecsSinceEpoch() - 3600;
    ASSERT_EQ(::utime(QFile::encodeName(a).constData(), &times), 0);
    const qint64 size = QFileInfo(database).size();
    auto second = RunTest(kBatchWav, TestFormat::Wav, {{a}, {b}}, Options(false, false));
    EXPECT_EQ(second->job->Measured(), 2);
    // a: stale, so the dB values it had are gone (markers); b: its dB values kept.
    const auto& r = second->job->Results();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].values.WavPikLeft, 400.0f);
    EXPECT_NE(r[0].values.WavLeft, -1.0f);
    EXPECT_EQ(r[1].values.WavPikLeft, first->job->Results()[1].values.WavPikLeft);
    EXPECT_NE(r[1].values.WavLeft, -1.0f);
    // Both rewritten where they were: the file keeps its size and row order.
    EXPECT_EQ(QFileInfo(database).size(), size);
    const QByteArray bytes = ReadAll(database);
    EXPECT_TRUE(bytes.mid(226).startsWith(RowLine(a, r[0].values)));
    const auto rows = PythonRows(database);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].first(), a);
    EXPECT_EQ(rows[2].first(), b);
    EXPECT_EQ(rows[1].value(12).toFloat(), r[0].values.WavLeft);
    EXPECT_EQ(rows[2].value(14).toFloat(), r[1].values.WavPikLeft);

    // A third run in percent units is a hit for both.
    auto third = RunTest(kBatchWav, TestFormat::Wav, {{a}, {b}}, Options(false, false));
    EXPECT_EQ(third->job->Measured(), 0);
}

TEST_F(BatchTestDatabase, PathWithCommaAndQuote)
{
    PLENVO_REQUIRE_TOOLS("sox", "python3");
    const QString odd = MakeWav("one, \"two\".wav");
    auto first = RunTest(kBatchWav, TestFormat::Wav, {{odd}}, Options(true, true));
    ASSERT_EQ(first->job->Measured(), 1);
    EXPECT_EQ(ReadAll(database),
              TestDatabase::HeaderBytes() + RowLine(odd, first->job->Results()[0].values) + kPadding);
    const auto rows = PythonRows(database);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].first(), odd);
    auto second = RunTest(kBatchWav, TestFormat::Wav, {{odd}}, Options(true, true));
    EXPECT_EQ(second->job->Measured(), 0);
}

TEST_F(BatchTestDatabase, Mp3RowsHoldZeroPeaks)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    const QString wav = MakeWav("a.wav");
    const QString mp3 = dir.filePath("a.mp3");
    ASSERT_TRUE(RunTool("lame", {"--quiet", "-b", "128", wav, mp3}).ok());
    // The level mode does not matter to an MP3 test.
    auto first = RunTest(kBatchMp3, TestFormat::Mp3, {{mp3, kBatchMp3, 2, 0}}, Options(false, true));
    ASSERT_EQ(first->job->Measured(), 1);
    EXPECT_EQ(ReadAll(database), TestDatabase::HeaderBytes()
                                     + RowLine(mp3, first->job->Results()[0].values, true) + kPadding);
    auto second = RunTest(kBatchMp3, TestFormat::Mp3, {{mp3, kBatchMp3, 2, 0}}, Options(false, false));
    EXPECT_EQ(second->job->Measured(), 0);
    EXPECT_EQ(second->job->Results()[0].values.GainLeft, first->job->Results()[0].values.GainLeft);
}

TEST_F(BatchTestDatabase, UseDatabaseOffLeavesTheFileAlone)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString a = MakeWav("a.wav");
    auto first = RunTest(kBatchWav, TestFormat::Wav, {{a}}, Options(false, true));
    ASSERT_EQ(first->job->Measured(), 1);
    const FileState db = StateOf(database);
    auto off = RunTest(kBatchWav, TestFormat::Wav, {{a}}, Options(false, true, false));
    EXPECT_EQ(off->job->Measured(), 1);
    auto offAverage = RunTest(kBatchWav, TestFormat::Wav, {{a}}, Options(true, true, false));
    EXPECT_EQ(offAverage->job->Measured(), 1);
    EXPECT_EQ(StateOf(database), db);
}

TEST_F(BatchTestDatabase, AListedTwiceFileIsMeasuredOnce)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString a = MakeWav("a.wav");
    auto run = RunTest(kBatchWav, TestFormat::Wav, {{a}, {a}}, Options(false, true));
    EXPECT_EQ(run->job->Measured(), 1);
    ASSERT_EQ(run->job->Results().size(), 2u);
    EXPECT_TRUE(run->job->Results()[1].fromDatabase);
    EXPECT_EQ(ReadAll(database).count(QFile::encodeName(a)), 1);
}

// 300 kB of random bytes as the database: the listing says so once, naming the
// full path and where the bytes were kept (never deleted), and starts a new
// database; the test's rows then go there and the next run takes them back.
TEST_F(BatchTestDatabase, DamagedDatabaseIsKeptAsideOnceAndStartedAgain)
{
    PLENVO_REQUIRE_TOOLS("sox", "python3");
    const QString a = MakeWav("a.wav"), b = MakeWav("b.wav", "0.25");
    QByteArray random(300 * 1024, '\0');
    quint32 seed = 48008;
    for (char& c : random) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    ASSERT_TRUE(WriteAll(database, random));
    const QString kept = dir.filePath("TestLog (damaged).csv");

    BatchDatabaseReader listing;
    listing.Open(database, true);
    const QString text = UserMessageText(listing.headerMessage()).value_or(QString());
    EXPECT_TRUE(text.contains(database)) << text.toStdString();
    EXPECT_TRUE(text.contains(kept)) << text.toStdString();
    EXPECT_TRUE(listing.IsOpen());
    EXPECT_FALSE(listing.Find(a).has_value());
    EXPECT_EQ(ReadAll(kept), random);
    EXPECT_EQ(ReadAll(database), TestDatabase::HeaderBytes());

    auto first = RunTest(kBatchWav, TestFormat::Wav, {{a}, {b}}, Options(true, true));
    EXPECT_TRUE(first->host.messages.empty());
    EXPECT_EQ(first->job->Measured(), 2);
    const auto rows = PythonRows(database);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].first(), a);
    EXPECT_EQ(rows[2].first(), b);
    auto second = RunTest(kBatchWav, TestFormat::Wav, {{a}, {b}}, Options(true, true));
    EXPECT_EQ(second->job->Measured(), 0);
    EXPECT_TRUE(second->host.messages.empty());
    BatchDatabaseReader again;
    again.Open(database, true);
    EXPECT_TRUE(again.headerMessage().isNone());
    EXPECT_TRUE(again.Find(a).has_value());
    EXPECT_EQ(QDir(dir.path()).entryList({"TestLog*"}, QDir::Files),
              QStringList({"TestLog (damaged).csv", "TestLog.csv"}));

    // A test run that meets it first says it once, in the same words.
    ASSERT_TRUE(WriteAll(database, random));
    auto third = RunTest(kBatchWav, TestFormat::Wav, {{a}, {b}}, Options(true, true));
    ASSERT_EQ(third->host.messages.size(), 1u);
    const QString said = UserMessageText(third->host.messages[0]).value_or(QString());
    EXPECT_TRUE(said.contains(database)) << said.toStdString();
    EXPECT_TRUE(said.contains(dir.filePath("TestLog (damaged) (2).csv"))) << said.toStdString();
    EXPECT_EQ(ReadAll(dir.filePath("TestLog (damaged) (2).csv")), random);
    EXPECT_EQ(third->job->Measured(), 2);
    EXPECT_EQ(PythonRows(database).size(), 3u);
}


// The texts a list row shows for a result.
QString RowTexts(const TestRowResult& r)
{
    const auto texts = FormatLevelTexts(r.levels.row, true);
    return texts ? texts->volume + " | " + texts->gain : QString();
}

// A row with two fields taken out (sed 's/,-1.000000,-1.000000//' on it) or
// one field more is no result: the listing does not show it, the test measures
// the file again, shows what it measured, and writes the whole row where the
// broken one stood. The other file's row is used and left as it was.
TEST_F(BatchTestDatabase, ARowWithoutEighteenFieldsIsMeasuredAgainAndWrittenWhole)
{
    PLENVO_REQUIRE_TOOLS("sox", "python3");
    const QString a = MakeWav("a.wav"), b = MakeWav("b.wav", "0.25");
    const struct {
        const char* what;
        QByteArray to;
    } cases[] = {{"two fields taken out", ""}, {"one field more", ",-1.000000,-1.000000,-1.000000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(TestDatabase::Reset(database), TestDatabase::Error::None);
        auto first = RunTest(kBatchWav, TestFormat::Wav, {{a}, {b}}, Options(false, true));
        ASSERT_EQ(first->job->Measured(), 2);
        const auto& r = first->job->Results();
        ASSERT_EQ(r.size(), 2u);
        const QByteArray rowA = RowLine(a, r[0].values), rowB = RowLine(b, r[1].values);
        ASSERT_EQ(ReadAll(database), TestDatabase::HeaderBytes() + rowA + kPadding + rowB + kPadding);
        QByteArray broken = rowA;
        ASSERT_EQ(broken.count(",-1.000000,-1.000000"), 1);
        broken.replace(",-1.000000,-1.000000", c.to);
        ASSERT_TRUE(WriteAll(database, TestDatabase::HeaderBytes() + broken + kPadding + rowB + kPadding));
        const qint64 size = QFileInfo(database).size();

        BatchDatabaseReader listing;
        listing.Open(database, true);
        EXPECT_FALSE(listing.Find(a).has_value());
        EXPECT_TRUE(listing.Find(b).has_value());

        auto second = RunTest(kBatchWav, TestFormat::Wav, {{a}, {b}}, Options(false, true));
        ASSERT_EQ(second->end, BatchJobEnd::Finished);
        EXPECT_TRUE(second->host.messages.empty());
        EXPECT_EQ(second->job->Measured(), 1);
        const auto& again = second->job->Results();
        ASSERT_EQ(again.size(), 2u);
        EXPECT_FALSE(again[0].fromDatabase);
        EXPECT_TRUE(again[1].fromDatabase);
        EXPECT_EQ(again[0].values.WavPikLeft, r[0].values.WavPikLeft);
        EXPECT_EQ(again[0].values.WavPikNoClippingRight, r[0].values.WavPikNoClippingRight);
        EXPECT_EQ(RowTexts(again[0]), RowTexts(r[0]));
        // Not the broken row's columns: no "not measured" gain of +400 dB.
        EXPECT_FALSE(RowTexts(again[0]).contains("400")) << RowTexts(again[0]).toStdString();

        // Rewritten where it stood, whole; the other row untouched.
        const QByteArray bytes = ReadAll(database);
        EXPECT_EQ(QFileInfo(database).size(), size);
        EXPECT_TRUE(bytes.mid(226).startsWith(rowA));
        EXPECT_TRUE(bytes.endsWith(rowB + kPadding));
        const auto rows = PythonRows(database);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[1].size(), 18);
        EXPECT_EQ(rows[1].first(), a);
        EXPECT_EQ(rows[2].first(), b);
        auto third = RunTest(kBatchWav, TestFormat::Wav, {{a}, {b}}, Options(false, true));
        EXPECT_EQ(third->job->Measured(), 0);
    }
}

// Runs body in a child that may not write where the modes forbid it (root
// gives up its right to pass over them); the child's exit status is body's.
// A database the test cannot use as it should is said once per run, with its
// full path and the reason, and the run goes on: every file is measured where
// the database cannot be read; its rows are used where it cannot be written.
TEST_F(BatchTestDatabase, ADatabaseThatCannotBeUsedIsSaidOncePerRun)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString a = MakeWav("a.wav"), b = MakeWav("b.wav", "0.25"), c = MakeWav("c.wav", "0.1");
    const QString unusable = LoadString(sid::kDatabaseUnusable), unwritable = LoadString(sid::kDatabaseNotWritable);
    auto said = [](const TestRun& run) {
        QStringList texts;
        for (const UserMessage& m : run.host.messages)
            texts << UserMessageText(m).value_or(QString());
        return texts;
    };

    // A folder at the path: every file measured, in every run.
    ASSERT_TRUE(QFile::remove(database));
    ASSERT_TRUE(QDir().mkdir(database));
    for (int run = 0; run < 2; ++run) {
        auto folder = RunTest(kBatchWav, TestFormat::Wav, {{a}, {b}}, Options(false, true));
        EXPECT_EQ(folder->end, BatchJobEnd::Finished);
        EXPECT_EQ(said(*folder), QStringList({"Sorry, but the results database " + database
                                              + " cannot be used: Is a directory. Files are measured "
                                                "without it, and no results are kept."}));
        EXPECT_EQ(folder->job->Measured(), 2);
        EXPECT_EQ(folder->job->Results().size(), 2u);
    }
    EXPECT_TRUE(QDir(database).isEmpty());
    ASSERT_TRUE(QDir().rmdir(database));

    // Marked read-only (root too, as audio files): a's row is used, b is measured, nothing written.
    ASSERT_EQ(TestDatabase::Reset(database), TestDatabase::Error::None);
    ASSERT_EQ(RunTest(kBatchWav, TestFormat::Wav, {{a}}, Options(false, true))->job->Measured(), 1);
    ASSERT_TRUE(QFile::setPermissions(database, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const FileState marked = StateOf(database);
    for (int run = 0; run < 2; ++run) {
        auto readOnly = RunTest(kBatchWav, TestFormat::Wav, {{a}, {b}, {c}}, Options(false, true));
        EXPECT_EQ(said(*readOnly),
                  QStringList({unwritable.arg(database, "It is marked read-only.")}));
        EXPECT_EQ(said(*readOnly).value(0),
                  "Sorry, but the results database " + database + " cannot be written: It is marked "
                  "read-only. Results found in it are used, but no new results are kept.");
        EXPECT_EQ(readOnly->job->Measured(), 2);
        ASSERT_EQ(readOnly->job->Results().size(), 3u);
        EXPECT_TRUE(readOnly->job->Results()[0].fromDatabase);
        EXPECT_EQ(StateOf(database), marked);
    }
    ASSERT_TRUE(QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    // A full disk at the first row written: said once; the later files are
    // measured and no byte of the database changes.
    const QByteArray full = ReadAll(database);
    {
        plenvo::test::FileSizeLimit limit(rlim_t(full.size()));
        ASSERT_TRUE(limit.ok());
        auto disk = RunTest(kBatchWav, TestFormat::Wav, {{b}, {a}, {c}}, Options(false, true));
        EXPECT_EQ(said(*disk), QStringList({unwritable.arg(database, "File too large.")}));
        EXPECT_EQ(disk->job->Measured(), 2);
        ASSERT_EQ(disk->job->Results().size(), 3u);
        EXPECT_TRUE(disk->job->Results()[1].fromDatabase);
    }
    EXPECT_EQ(ReadAll(database), full);

    // In a folder the user may not write: a database that is one is written in
    // place and nothing is said; a damaged one cannot be set aside, which is said.
    const QString folder = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString inside = folder + "/TestLog.csv";
    ASSERT_EQ(TestDatabase::Reset(inside), TestDatabase::Error::None);
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    TestOptions o = Options(false, true);
    o.databasePath = inside;
    EXPECT_EQ(test::InChildWithoutFileOverride([&] {
                  auto run = RunTest(kBatchWav, TestFormat::Wav, {{a}, {b}}, o);
                  return run->host.messages.empty() && run->job->Measured() == 2 ? 0 : 1;
              }),
              0);
    EXPECT_EQ(PythonRows(inside).size(), 3u);
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(WriteAll(inside, "not a database\n"));
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    const QString expected = unusable.arg(inside, "It is not a results database that can be read. It cannot "
                                                  "be set aside and started again: Permission denied.");
    EXPECT_EQ(test::InChildWithoutFileOverride([&] {
                  auto run = RunTest(kBatchWav, TestFormat::Wav, {{a}, {b}}, o);
                  const QStringList texts = said(*run);
                  if (texts != QStringList({expected})) {
                      fprintf(stderr, "said: %s\n", qPrintable(texts.join(" / ")));
                      return 1;
                  }
                  return run->job->Measured() == 2 ? 0 : 2;
              }),
              0);
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_EQ(ReadAll(inside), "not a database\n");
    EXPECT_EQ(Names(folder), QStringList({"TestLog.csv"}));
}

} // namespace
} // namespace plenvo::batch::testjob
