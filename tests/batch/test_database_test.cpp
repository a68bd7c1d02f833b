/*
 * Drives the CSV cache of measured levels through its public calls and checks the file byte by
 * byte. TestDatabaseFile starts each test from a header-only file; put() and find() each open a
 * TestDatabase of their own, so only the file carries over between them, while tests that keep a
 * TestDatabase open check its index as well. Expected bytes come from line() and the padding
 * constant, and names() reads the rows back through CsvFile. TestDatabaseStartup covers
 * StartupCheck(), which takes the path, the size limit and the state of the one-time average
 * rewrite from a Profile.
 */
#include <gtest/gtest.h>

#include "support/file_size_limit.h"
#include "support/tools.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>

#include <memory>
#include <string>
#include <csignal>
#include <sys/resource.h>

#include "batch/test_database.h"
#include "platform/csv/csv_file.h"
#include "platform/system/profile.h"

using plenvo::CsvFile;
using plenvo::FileTimeFields;
using plenvo::Profile;
using plenvo::TestDatabase;
using plenvo::TestDatabaseLookup;
using plenvo::TestDatabaseRecord;
using plenvo::TestDatabaseState;
using Error = TestDatabase::Error;
using RowFormat = TestDatabase::RowFormat;

namespace {

// Eighteen quoted column names, 221 bytes. With the 3-byte mark before them and the line end after
// them they make the 226 bytes at which the first row of a new file starts.
const QByteArray kHeaderLine =
    "\"FileName\",\"Year\",\"Month\",\"Day\",\"Hour\",\"Minute\",\"Second\",\"DayOfWeek\","
    "\"GainLeft\",\"GainRight\",\"NoClippingLeft\",\"NoClippingRight\",\"WavLeft\",\"WavRight\","
    "\"WavPikLeft\",\"WavPikRight\",\"WavPikNoClippingLeft\",\"WavPikNoClippingRight\"";
const QByteArray kBom("\xEF\xBB\xBF", 3);
// A hundred spaces and a line end, 102 bytes, follow each appended row. They are the room a later,
// longer version of the row can grow into without shifting what comes after it.
const QByteArray kPadding = QByteArray(100, ' ') + "\r\n";
// The last field counts weekdays from Sunday as 1, so Tuesday, 5 March 2024, is 3. find() asks
// with this time unless told otherwise.
const FileTimeFields kTime{2024, 3, 5, 14, 7, 9, 3};

// A file that cannot be opened reads as empty bytes, so this alone does not tell a missing file
// from an empty one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates and refills the file under the same name, so a handle opened earlier sees the new
// bytes. The return type has to stay void, because the ASSERT_ macros leave the function with a
// plain return.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

using plenvo::test::FileSizeLimit;

// Fills the time and the four average values. The other six floats keep their not-measured
// markers, -1 for WavLeft and WavRight and 400 for the four WavPik fields.
TestDatabaseRecord record(const QString& name, float gainLeft = 1.5f)
{
    TestDatabaseRecord r;
    r.FileName = name;
    r.SetTime(kTime);
    r.GainLeft = gainLeft;
    r.GainRight = -2.25f;
    r.NoClippingLeft = 3.0f;
    r.NoClippingRight = 4.0f;
    return r;
}

// A record whose numbers are all long: its line is over 100 bytes longer than record()'s.
TestDatabaseRecord wideRecord(const QString& name)
{
    // As a float, -1.0e15 prints as -999999986991104.000000, 23 characters. For /m/a.wav the line
    // comes to 268 bytes against 129 from record(), more than the 129 + 102 bytes that a row and
    // its padding take up.
    TestDatabaseRecord r = record(name);
    for (float* v : {&r.GainLeft, &r.GainRight, &r.NoClippingLeft, &r.NoClippingRight, &r.WavLeft,
                     &r.WavRight, &r.WavPikLeft, &r.WavPikRight, &r.WavPikNoClippingLeft,
                     &r.WavPikNoClippingRight})
        *v = -1.0e15f;
    return r;
}

// Compares exactly, without a tolerance: a value must come back from its printed text as it was
// stored.
void expectSameValues(const TestDatabaseRecord& a, const TestDatabaseRecord& b)
{
    EXPECT_EQ(a.FileName, b.FileName);
    EXPECT_EQ(a.Time(), b.Time());
    EXPECT_EQ(a.GainLeft, b.GainLeft);
    EXPECT_EQ(a.GainRight, b.GainRight);
    EXPECT_EQ(a.NoClippingLeft, b.NoClippingLeft);
    EXPECT_EQ(a.NoClippingRight, b.NoClippingRight);
    EXPECT_EQ(a.WavLeft, b.WavLeft);
    EXPECT_EQ(a.WavRight, b.WavRight);
    EXPECT_EQ(a.WavPikLeft, b.WavPikLeft);
    EXPECT_EQ(a.WavPikRight, b.WavPikRight);
    EXPECT_EQ(a.WavPikNoClippingLeft, b.WavPikNoClippingLeft);
    EXPECT_EQ(a.WavPikNoClippingRight, b.WavPikNoClippingRight);
}

class TestDatabaseFile : public ::testing::Test {
protected:
    // Reset() leaves just the header, so the first row put into the file starts at byte 226, which
    // the tests below use as a literal.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("TestLog.csv");
        ASSERT_EQ(TestDatabase::Reset(path), Error::None);
    }

    // One job: look the row up and write it.
    Error put(const TestDatabaseRecord& r, RowFormat format = RowFormat::Pcm)
    {
        // A failure is handed back as a code, not asserted, so a test can judge it later. The
        // lookup has to come before the write, since WriteRow() learns from hit whether there is
        // an old row and where it stands.
        TestDatabase db;
        if (const Error e = db.Open(path); e != Error::None)
            return e;
        TestDatabaseLookup hit;
        if (const Error e = db.Lookup(r.FileName, r.Time(), hit); e != Error::None)
            return e;
        return db.WriteRow(r, hit, format);
    }

    // Looks the row up as a new job would. EXPECT_ is used because ASSERT_ cannot stand in a
    // function that returns a value, so a failed open still goes on to the lookup.
    TestDatabaseLookup find(const QString& name, const FileTimeFields& t = kTime)
    {
        TestDatabase db;
        TestDatabaseLookup hit;
        EXPECT_EQ(db.Open(path), Error::None);
        EXPECT_EQ(db.Lookup(name, t, hit), Error::None);
        return hit;
    }

    // Every row with a name, in file order: padding and blanked lines are not rows.
    QStringList names()
    {
        // Goes through CsvFile and not through a lookup by path, so duplicates and the order in
        // the file stay visible. An unreadable file or header gives an empty list.
        QStringList out;
        CsvFile csv;
        if (!csv.Open(path, CsvFile::OpenMode::ReadOnly) || !csv.ReadHeader())
            return out;
        while (csv.ReadRow()) {
            const QString name = csv.GetText("FileName");
            if (!name.isEmpty())
                out.append(name);
        }
        return out;
    }

    // The bytes a PCM row is expected to have: the name in column 0, seven whole numbers in
    // columns 1 to 7 and ten floats in 8 to 17, with the line end but without padding. The order
    // in both arrays must follow ColumnNames().
    static QByteArray line(const TestDatabaseRecord& r)
    {
        CsvFile csv;
        csv.SetColumns(TestDatabase::ColumnNames());
        csv.SetText(0, r.FileName);
        const int ints[] = {r.Year, r.Month, r.Day, r.Hour, r.Minute, r.Second, r.DayOfWeek};
        for (int i = 0; i < 7; ++i)
            csv.SetInt(1 + i, ints[i]);
        const float floats[] = {r.GainLeft, r.GainRight, r.NoClippingLeft, r.NoClippingRight,
                                r.WavLeft, r.WavRight, r.WavPikLeft, r.WavPikRight,
                                r.WavPikNoClippingLeft, r.WavPikNoClippingRight};
        for (int i = 0; i < 10; ++i)
            csv.SetFloat(8 + i, floats[i]);
        return csv.CurrentRowLine();
    }

    QTemporaryDir dir;
    QString path;
};

} // namespace

// Resetting a used file must give the same bytes as making a new one, and no helper file may stay
// behind in the folder.
TEST_F(TestDatabaseFile, NewFileIsTheHeaderOnly226Bytes)
{
    const QByteArray expected = kBom + kHeaderLine + "\r\n";
    ASSERT_EQ(expected.size(), TestDatabase::DatabaseHeaderSize);
    EXPECT_EQ(TestDatabase::HeaderBytes(), expected);
    EXPECT_EQ(readAll(path), expected);

    ASSERT_EQ(put(record("/music/a.wav")), Error::None);
    ASSERT_EQ(TestDatabase::Reset(path), Error::None);
    EXPECT_EQ(readAll(path), expected);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"TestLog.csv"}));
}

// A reset that fails must leave the old rows and the folder as they were. A row write that fails
// must leave the rows before it readable and must not block the next append.
TEST_F(TestDatabaseFile, FailedResetLeavesTheOldFile)
{
    ASSERT_EQ(put(record("/m/a.wav")), Error::None);
    ASSERT_EQ(put(record("/m/b.wav")), Error::None);
    const QByteArray before = readAll(path);

    // A file-size limit below the header makes every write of the new file fail.
    TestDatabase db;
    TestDatabaseLookup hit;
    // The codes are gathered while the limit holds and judged after its scope has ended, so a
    // failure report is not itself written under the limit.
    Error e, openError, rowError;
    {
        FileSizeLimit limit(100);
        ASSERT_TRUE(limit.ok());
        e = TestDatabase::Reset(path);
        // A row that cannot be written whole is reported too.
        openError = db.Open(path);
        // Raised to ten bytes past the present end while the row needs 129, so the append has room
        // to start but not to finish.
        limit.set(before.size() + 10);
        rowError = db.WriteRow(record("/m/c.wav"), hit);
    }
    db.Close();

    EXPECT_EQ(e, Error::WriteFailed);
    EXPECT_EQ(openError, Error::None);
    EXPECT_EQ(rowError, Error::WriteFailed);
    // Just the old length is compared, because a failed append may leave a few bytes behind it.
    // The put() and find() that follow show that such a rest does not spoil the next row.
    EXPECT_EQ(readAll(path).left(before.size()), before);
    ASSERT_EQ(put(record("/m/c.wav", 5.0f)), Error::None);
    EXPECT_EQ(find("/m/c.wav").Record.GainLeft, 5.0f);
    EXPECT_EQ(find("/m/b.wav").State, TestDatabaseState::Current);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"TestLog.csv"}));
    // Two kinds of missing target are told apart: an empty path gives NoPath, a folder that does
    // not exist gives CannotOpen. Reset() does not make the folder.
    EXPECT_EQ(TestDatabase::Reset(QString()), Error::NoPath);
    EXPECT_EQ(TestDatabase::Reset(dir.filePath("no/such/folder/TestLog.csv")), Error::CannotOpen);
}

// Pins the form on disk: floats with six decimals, unmeasured values written as their markers, a
// plain path without quotes, and padding after the row.
TEST_F(TestDatabaseFile, AppendsEachRowWithAPaddingLine)
{
    const TestDatabaseRecord a = record("/music/a.wav");
    const TestDatabaseRecord b = record("/music/b.wav", -7.0f);
    const QByteArray lineA =
        "/music/a.wav,2024,3,5,14,7,9,3,1.500000,-2.250000,3.000000,4.000000,-1.000000,-1.000000,"
        "400.000000,400.000000,400.000000,400.000000\r\n";
    ASSERT_EQ(line(a), lineA);

    ASSERT_EQ(put(a), Error::None);
    EXPECT_EQ(readAll(path), TestDatabase::HeaderBytes() + lineA + kPadding);
    ASSERT_EQ(put(b), Error::None);
    EXPECT_EQ(readAll(path), TestDatabase::HeaderBytes() + lineA + kPadding + line(b) + kPadding);

    const TestDatabaseLookup hitA = find(a.FileName);
    const TestDatabaseLookup hitB = find(b.FileName);
    EXPECT_EQ(hitA.State, TestDatabaseState::Current);
    EXPECT_EQ(hitA.RowOffset, 226);
    // The first line has 133 bytes, so the second row starts at 226 + 133 + 102 = 461.
    EXPECT_EQ(hitB.RowOffset, 226 + lineA.size() + kPadding.size());
    expectSameValues(hitB.Record, b);
}

// Each path is quoted on write and unquoted on lookup and must come back unchanged, including
// outer spaces and a line break inside the name. names() then shows that the break did not split
// one row into two.
TEST_F(TestDatabaseFile, AwkwardPathsRoundTrip)
{
    const QStringList paths = {
        "/music/plain.wav",    "/music/a,b.wav",       "/music/say \"hi\".mp3",
        " /music/lead.wav",    "/music/trail.wav ",    "/music/line\nbreak.flac",
        QString::fromUtf8("/musik/M\xC3\xBCller \xE6\x97\xA5\xE6\x9C\xAC.ogg"),
        "=cmd|' /C calc'!A0",
    };
    // The index doubles as GainLeft, so a lookup that landed on a neighbour's row would show the
    // wrong number.
    for (int i = 0; i < paths.size(); ++i)
        ASSERT_EQ(put(record(paths[i], float(i))), Error::None) << paths[i].toStdString();
    EXPECT_EQ(names(), paths);
    for (int i = 0; i < paths.size(); ++i) {
        const TestDatabaseLookup hit = find(paths[i]);
        EXPECT_EQ(hit.State, TestDatabaseState::Current) << paths[i].toStdString();
        expectSameValues(hit.Record, record(paths[i], float(i)));
    }
    const QByteArray bytes = readAll(path);
    // A comma, a quote or a leading space brings quotes around the field, with inner quotes
    // doubled, while the plain path stays bare. Each pattern begins with the line end before the
    // row, so it pins the very start of the field.
    EXPECT_TRUE(bytes.contains("\r\n/music/plain.wav,"));
    EXPECT_TRUE(bytes.contains("\r\n\"/music/a,b.wav\","));
    EXPECT_TRUE(bytes.contains("\r\n\"/music/say \"\"hi\"\".mp3\","));
    EXPECT_TRUE(bytes.contains("\r\n\" /music/lead.wav\","));
}

// Two rows share a path and both times match; the one nearer the start of the file must win.
TEST_F(TestDatabaseFile, FirstRowWithTheExactPathDecides)
{
    writeAll(path, TestDatabase::HeaderBytes() + line(record("/m/x.wav", 1.0f)) + kPadding
                       + line(record("/m/x.wav", 2.0f)) + kPadding);
    const TestDatabaseLookup hit = find("/m/x.wav");
    EXPECT_EQ(hit.State, TestDatabaseState::Current);
    EXPECT_EQ(hit.RowOffset, 226);
    EXPECT_EQ(hit.Record.GainLeft, 1.0f);

    // Paths match whole and case-sensitively: neither another letter case nor a shorter prefix
    // finds the row.
    EXPECT_EQ(find("/M/X.wav").State, TestDatabaseState::Absent);
    EXPECT_EQ(find("/m/x.wa").State, TestDatabaseState::Absent);
    TestDatabase db;
    TestDatabaseLookup none;
    ASSERT_EQ(db.Open(path), Error::None);
    EXPECT_EQ(db.Lookup("", kTime, none), Error::NoPath); // never matches a padding line
    EXPECT_EQ(none.State, TestDatabaseState::Absent);
}

// All seven fields count, the weekday too. A stale answer still reports offset 226, because the
// next write needs the old row's place to replace it and not add a second row for the same file.
TEST_F(TestDatabaseFile, AnyTimeFieldDifferentMakesTheRowStale)
{
    ASSERT_EQ(put(record("/m/t.wav")), Error::None);
    EXPECT_EQ(find("/m/t.wav", kTime).State, TestDatabaseState::Current);
    for (int field = 0; field < 7; ++field) {
        FileTimeFields t = kTime;
        // Pointers into t let one loop raise each field in turn: field 0 asks for the year 2025,
        // field 6 for weekday 4, with the other six unchanged.
        int* parts[] = {&t.Year, &t.Month, &t.Day, &t.Hour, &t.Minute, &t.Second, &t.DayOfWeek};
        *parts[field] += 1;
        const TestDatabaseLookup hit = find("/m/t.wav", t);
        EXPECT_EQ(hit.State, TestDatabaseState::Stale) << "field " << field;
        EXPECT_EQ(hit.RowOffset, 226);
    }
}

// Ties each of the ten floats to one of three groups: gain and no-clipping values are the average,
// WavLeft and WavRight the peak in percent, the WavPik values the peak in dB. One measured value
// is enough for its group to count as present.
TEST(TestDatabaseRecordGroups, PresentWhenAnyValueDiffersFromItsMarker)
{
    using R = TestDatabaseRecord;
    const struct {
        float R::*member;
        bool average, peakDb, peakPercent;
    } cases[] = {
        {&R::GainLeft, true, false, false},
        {&R::GainRight, true, false, false},
        {&R::NoClippingLeft, true, false, false},
        {&R::NoClippingRight, true, false, false},
        {&R::WavLeft, false, false, true},
        {&R::WavRight, false, false, true},
        {&R::WavPikLeft, false, true, false},
        {&R::WavPikRight, false, true, false},
        {&R::WavPikNoClippingLeft, false, true, false},
        {&R::WavPikNoClippingRight, false, true, false},
    };
    const R empty;
    EXPECT_FALSE(empty.HasAverage());
    EXPECT_FALSE(empty.HasPeakDb());
    EXPECT_FALSE(empty.HasPeakPercent());
    for (const auto& c : cases) {
        R r;
        // 0 is neither 400 nor -1, so it counts as measured. A check against zero in place of the
        // marker would take a real 0 for a missing value.
        r.*c.member = 0.0f;
        EXPECT_EQ(r.HasAverage(), c.average);
        EXPECT_EQ(r.HasPeakDb(), c.peakDb);
        EXPECT_EQ(r.HasPeakPercent(), c.peakPercent);
    }
    R swapped; // 400 in a percent column and -1 in a dB column are measured values there
    swapped.WavLeft = 400.0f;
    swapped.WavPikLeft = -1.0f;
    EXPECT_TRUE(swapped.HasPeakPercent());
    EXPECT_TRUE(swapped.HasPeakDb());
}

// Covers where a new version of a row goes. It stays if it fits into the old line plus its 102
// bytes of padding; otherwise the old line is blanked and the row is appended at the end. Nothing
// shifts in either case, so the offsets of other rows stay valid.
TEST_F(TestDatabaseFile, RewriteInPlaceOrMoveWithoutTouchingOtherRows)
{
    const auto grown = [] {
        TestDatabaseRecord r = record("/m/a.wav");
        // The five-digit year, two-digit fields and longer numbers bring the line from 129 to 144
        // bytes, past the old line's end but well inside its padding.
        r.SetTime({12024, 11, 25, 14, 17, 19, 3});
        r.WavLeft = r.WavRight = 100.0f;
        r.WavPikLeft = r.WavPikRight = -1400.0f;
        r.WavPikNoClippingLeft = r.WavPikNoClippingRight = -1400.0f;
        return r;
    };
    const struct {
        const char* what;
        TestDatabaseRecord before, after;
        bool moves;
    } cases[] = {
        {"same length", record("/m/a.wav", 1.5f), record("/m/a.wav", 2.5f), false},
        {"shorter", record("/m/a.wav", 12.5f), record("/m/a.wav", 2.5f), false},
        {"more than 10 bytes longer", record("/m/a.wav"), grown(), false},
        {"much shorter", wideRecord("/m/a.wav"), record("/m/a.wav"), false},
        {"over 100 bytes longer", record("/m/a.wav"), wideRecord("/m/a.wav"), true},
    };
    const TestDatabaseRecord b = record("/m/b.wav", 8.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(TestDatabase::Reset(path), Error::None);
        ASSERT_EQ(put(c.before), Error::None);
        ASSERT_EQ(put(b), Error::None);
        const QByteArray before = readAll(path);
        const QByteArray oldLine = line(c.before), newLine = line(c.after);

        TestDatabase db;
        ASSERT_EQ(db.Open(path), Error::None);
        TestDatabaseLookup hit;
        // The grown record has another time than the stored row, so its lookup is stale while the
        // others are current. The offset is reported in both states, and the write depends on it.
        ASSERT_EQ(db.Lookup("/m/a.wav", c.after.Time(), hit), Error::None);
        ASSERT_EQ(hit.RowOffset, 226);
        ASSERT_EQ(db.WriteRow(c.after, hit), Error::None);
        db.Close();

        const QByteArray after = readAll(path);
        // The old slot without its final line end, 129 + 100 = 229 for the plain row. The next row
        // then starts at 226 + 229 + 2 = 457.
        const qint64 room = oldLine.size() + 100;
        if (!c.moves) {
            EXPECT_EQ(hit.RowOffset, 226);
            EXPECT_EQ(after.size(), before.size());
            // The row, then spaces up to the old padding line's end.
            EXPECT_EQ(after.mid(226, room + 2),
                      newLine + QByteArray(room - newLine.size(), ' ') + "\r\n");
            // At equal length the padding line is left exactly as it was. Otherwise it takes up
            // the difference: going from 12.5 to 2.5 saves one byte and leaves 101 spaces.
            if (newLine.size() == oldLine.size())
                EXPECT_EQ(after.mid(226 + newLine.size(), 102), kPadding);
        } else {
            // WriteRow() moves the lookup along with the row. Without that, the second write
            // through the same hit would aim at the blanked place.
            EXPECT_EQ(hit.RowOffset, before.size());
            // The blanked line keeps its length and its line end, so readers pass over it as a
            // line without a name.
            EXPECT_EQ(after.mid(226, oldLine.size()),
                      QByteArray(oldLine.size() - 2, ' ') + "\r\n");
            EXPECT_EQ(after.mid(before.size()), newLine + kPadding);
        }
        // The next row is untouched, and the file still reads as two rows.
        EXPECT_EQ(after.mid(226 + room + 2, line(b).size() + 102), line(b) + kPadding);
        EXPECT_EQ(names(), c.moves ? QStringList({"/m/b.wav", "/m/a.wav"})
                                   : QStringList({"/m/a.wav", "/m/b.wav"}));
        TestDatabaseLookup again = find("/m/a.wav", c.after.Time());
        EXPECT_EQ(again.State, TestDatabaseState::Current);
        EXPECT_EQ(again.RowOffset, hit.RowOffset);
        expectSameValues(again.Record, c.after);
        expectSameValues(find("/m/b.wav").Record, b);

        // Writing the same row again through the updated lookup stays in place.
        ASSERT_EQ(db.Open(path), Error::None);
        // The database was closed and opened again in between, so hit has to stay usable beyond
        // the session that filled it.
        ASSERT_EQ(db.WriteRow(c.after, hit), Error::None);
        db.Close();
        EXPECT_EQ(readAll(path), after);

        // A new file still goes to the end.
        ASSERT_EQ(put(record("/m/c.wav")), Error::None);
        // Space freed by a blanked row is not given to another file: the new row starts exactly
        // where the file ended.
        EXPECT_EQ(find("/m/c.wav").RowOffset, after.size());
    }
}

TEST_F(TestDatabaseFile, KeptValuesAndMp3Rows)
{
    // A peak test on a row holding only the average keeps the average values.
    ASSERT_EQ(put(record("/m/p.wav")), Error::None);
    TestDatabase db;
    ASSERT_EQ(db.Open(path), Error::None);
    TestDatabaseLookup hit;
    ASSERT_EQ(db.Lookup("/m/p.wav", kTime, hit), Error::None);
    ASSERT_EQ(hit.State, TestDatabaseState::Current);
    EXPECT_TRUE(hit.Record.HasAverage());
    EXPECT_FALSE(hit.Record.HasPeakDb());
    // Starting from the record that was found carries the average along. A fresh record would
    // write the markers over it.
    TestDatabaseRecord r = hit.Record;
    r.WavPikLeft = -0.5f;
    r.WavPikRight = -0.75f;
    ASSERT_EQ(db.WriteRow(r, hit), Error::None);
    db.Close();
    const TestDatabaseLookup peak = find("/m/p.wav");
    EXPECT_TRUE(peak.Record.HasAverage());
    // Two of the four WavPik values are enough for the dB group, while both percent columns still
    // hold their marker.
    EXPECT_TRUE(peak.Record.HasPeakDb());
    EXPECT_FALSE(peak.Record.HasPeakPercent());
    EXPECT_EQ(peak.Record.GainLeft, 1.5f);
    EXPECT_EQ(peak.Record.WavPikRight, -0.75f);

    // The MP3 format writes a bare 0 into the six peak columns although the record holds its
    // markers there, and they read back as 0, not as -1 or 400.
    ASSERT_EQ(put(record("/m/song.mp3"), RowFormat::Mp3), Error::None);
    EXPECT_TRUE(readAll(path).contains(
        "/m/song.mp3,2024,3,5,14,7,9,3,1.500000,-2.250000,3.000000,4.000000,0,0,0,0,0,0\r\n"));
    const TestDatabaseLookup mp3 = find("/m/song.mp3");
    EXPECT_EQ(mp3.State, TestDatabaseState::Current);
    EXPECT_EQ(mp3.Record.GainRight, -2.25f);
    for (float v : {mp3.Record.WavLeft, mp3.Record.WavRight, mp3.Record.WavPikLeft,
                    mp3.Record.WavPikRight, mp3.Record.WavPikNoClippingLeft,
                    mp3.Record.WavPikNoClippingRight})
        EXPECT_EQ(v, 0.0f);
}

TEST_F(TestDatabaseFile, UnreadableNumbersCountAsNotMeasured)
{
    // In the first row abc, the empty field, nan and inf are no usable numbers and 1e50 is beyond
    // a float, so each reads as the marker of its column: 400, or -1 for zz in WavLeft. The good
    // numbers among them, 5 and 1.5, keep their columns.
    writeAll(path, TestDatabase::HeaderBytes()
                       + "/m/bad.wav,2024,3,5,14,7,9,3,abc,1e50,,5,zz,-1.000000,nan,1.5,inf,400\r\n"
                       + "/m/badtime.wav,2024,3,5,x,7,9,3,1,2,3,4,5,6,7,8,9,10\r\n"
                       + "/m/huge.wav,99999999999,3,5,14,7,9,3\r\n"
                       + "/m/short.wav,2024,3\r\n");
    const TestDatabaseLookup bad = find("/m/bad.wav");
    EXPECT_EQ(bad.State, TestDatabaseState::Current);
    EXPECT_EQ(bad.Record.GainLeft, 400.0f);
    EXPECT_EQ(bad.Record.GainRight, 400.0f);
    EXPECT_EQ(bad.Record.NoClippingLeft, 400.0f);
    EXPECT_EQ(bad.Record.NoClippingRight, 5.0f);
    EXPECT_EQ(bad.Record.WavLeft, -1.0f);
    EXPECT_EQ(bad.Record.WavPikLeft, 400.0f);
    EXPECT_EQ(bad.Record.WavPikRight, 1.5f);
    EXPECT_EQ(bad.Record.WavPikNoClippingLeft, 400.0f);
    // WavLeft fell back to -1 and WavRight is -1 as written, so the percent group is absent. The
    // 1.5 alone makes the dB group present.
    EXPECT_FALSE(bad.Record.HasPeakPercent());
    EXPECT_TRUE(bad.Record.HasPeakDb());

    // A time that cannot be read does not match: x for the hour, a year too large for an int, or
    // fields that are not there. The row is still found, so it can be replaced.
    EXPECT_EQ(find("/m/badtime.wav").State, TestDatabaseState::Stale);
    EXPECT_EQ(find("/m/huge.wav").State, TestDatabaseState::Stale);
    const TestDatabaseLookup shortRow = find("/m/short.wav");
    EXPECT_EQ(shortRow.State, TestDatabaseState::Stale);
    EXPECT_FALSE(shortRow.Record.HasAverage());

    // The short row is rewritten without harm to the rows around it.
    ASSERT_EQ(put(record("/m/short.wav")), Error::None);
    EXPECT_EQ(find("/m/short.wav").State, TestDatabaseState::Current);
    EXPECT_EQ(names(), QStringList({"/m/bad.wav", "/m/badtime.wav", "/m/huge.wav", "/m/short.wav"}));
}

// A row with fewer or more fields than the header names has its values under
// other columns: it is no result. It counts as stale, with no values (the file
// is measured again), and the next write puts the whole row where it stood;
// the rows around it stay as they were.
TEST_F(TestDatabaseFile, RowsWithoutAFieldForEveryColumnAreNoResult)
{
    const TestDatabaseRecord a = record("/m/a.wav"), b = record("/m/b.wav", 7.0f);
    const struct {
        const char* what;
        QByteArray from, to;
    } cases[] = {
        {"two fields taken out", ",-1.000000,-1.000000,", ","},
        {"one field taken out", ",-1.000000,-1.000000,", ",-1.000000,"},
        {"the last field taken out", ",400.000000\r\n", "\r\n"},
        {"one field more", ",-1.000000,-1.000000,", ",-1.000000,-1.000000,-1.000000,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(TestDatabase::Reset(path), Error::None);
        ASSERT_EQ(put(a), Error::None);
        ASSERT_EQ(put(b), Error::None);
        QByteArray rowA = line(a);
        const QByteArray whole = readAll(path);
        ASSERT_TRUE(whole.mid(226).startsWith(rowA));
        // In the first case the fields behind the cut slide two columns to the left. The dB marker
        // 400 would then stand in WavLeft, where it counts as a measured percentage, if the fields
        // were taken as they stand.
        rowA.replace(rowA.indexOf(c.from), c.from.size(), c.to);
        // Just the first row is altered; its padding and all of b's row are copied from the good
        // file.
        const QByteArray damaged = TestDatabase::HeaderBytes() + rowA + whole.mid(226 + line(a).size());
        writeAll(path, damaged);

        const TestDatabaseLookup cut = find("/m/a.wav");
        EXPECT_EQ(cut.State, TestDatabaseState::Stale);
        EXPECT_EQ(cut.RowOffset, 226);
        // The average columns stand before the damage and still hold readable numbers, yet the row
        // as a whole gives no values.
        EXPECT_FALSE(cut.Record.HasAverage());
        EXPECT_FALSE(cut.Record.HasPeakDb());
        EXPECT_FALSE(cut.Record.HasPeakPercent());
        expectSameValues(find("/m/b.wav").Record, b);
        {
            TestDatabase db;
            QHash<QString, qint64> index;
            ASSERT_EQ(db.Open(path, true), Error::None);
            ASSERT_EQ(db.ReadIndex(index), Error::None);
            TestDatabaseRecord read;
            // Set to true beforehand, so the false below must come from ReadRowAt(). The call
            // itself succeeds: a damaged row is a row without a usable time, not an error.
            bool timeOk = true;
            ASSERT_EQ(db.ReadRowAt(index.value("/m/a.wav"), read, timeOk), Error::None);
            EXPECT_FALSE(timeOk);
            EXPECT_FALSE(read.HasAverage());
        }

        ASSERT_EQ(put(a), Error::None);
        const TestDatabaseLookup again = find("/m/a.wav");
        EXPECT_EQ(again.State, TestDatabaseState::Current);
        // The whole row fits at its old place again. With two fields gone the damaged line has 109
        // bytes, and 102 of padding make 211, against the 129 needed.
        EXPECT_EQ(again.RowOffset, 226);
        expectSameValues(again.Record, a);
        expectSameValues(find("/m/b.wav").Record, b);
        const QByteArray now = readAll(path);
        EXPECT_TRUE(now.mid(226).startsWith(line(a)));
        // Exactly one copy of b with its full padding shows that the rewrite neither ran into that
        // row nor doubled it.
        EXPECT_EQ(now.count(line(b) + kPadding), 1);
        EXPECT_EQ(names(), QStringList({"/m/a.wav", "/m/b.wav"}));
    }
}

// A database marked read-only is read, never written: not by a job (for root
// either, as audio files), nor by the start-up rewrite of old averages.
TEST_F(TestDatabaseFile, AFileMarkedReadOnlyIsReadButNeverWritten)
{
    ASSERT_EQ(put(record("/m/a.wav")), Error::None);
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = readAll(path);
    TestDatabase db;
    // The refusal leaves the object closed but still able to give the reason, and the same object
    // can then open the file for reading.
    EXPECT_EQ(db.Open(path), Error::NotWritable);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(db.Reason(Error::NotWritable), "It is marked read-only.");
    ASSERT_EQ(db.Open(path, true), Error::None);
    TestDatabaseLookup hit;
    ASSERT_EQ(db.Lookup("/m/a.wav", kTime, hit), Error::None);
    EXPECT_EQ(hit.State, TestDatabaseState::Current);
    EXPECT_EQ(hit.Record.GainLeft, 1.5f);
    db.Close();
    QString why;
    // The rewrite of old averages obeys the same mark. It hands its reason out through why, since
    // a static call leaves no object to ask for one.
    EXPECT_EQ(TestDatabase::ForgetPcmAverages(path, &why), Error::NotWritable);
    EXPECT_EQ(why, "It is marked read-only.");
    EXPECT_EQ(readAll(path), before);
    // The mode is checked besides the bytes: a file replaced by a new one could hold the same
    // content and still have lost its mark.
    EXPECT_FALSE(QFile::permissions(path) & QFile::WriteOwner);

    // A folder at the path: the system's own reason.
    EXPECT_EQ(db.Open(dir.path()), Error::CannotOpen);
    EXPECT_EQ(db.Reason(Error::CannotOpen), "Is a directory.");
    EXPECT_EQ(TestDatabase::Reset(dir.path(), &why), Error::CannotOpen);
    EXPECT_EQ(why, "Is a directory.");
}

TEST_F(TestDatabaseFile, FilesWithoutBomOrWithLfLineEndsAreUsed)
{
    const struct {
        QByteArray bom, eol;
    } cases[] = {{"", "\r\n"}, {kBom, "\n"}, {"", "\n"}};
    for (const auto& c : cases) {
        QByteArray rowA = line(record("/m/a.wav"));
        rowA.replace("\r\n", c.eol);
        const QByteArray head = c.bom + kHeaderLine + c.eol;
        // Rows written by another program, without padding; the last one without a line end.
        writeAll(path, head + rowA + "/m/b.wav,2024,3,5,14,7,9,3,1,2,3,4,5,6,7,8,9,10");
        const TestDatabaseLookup hit = find("/m/a.wav");
        EXPECT_EQ(hit.State, TestDatabaseState::Current);
        // Without the mark the first row starts at 223, with bare line feeds at 225 and with both
        // at 222, so 226 must not be taken for granted here.
        EXPECT_EQ(hit.RowOffset, head.size());
        expectSameValues(hit.Record, record("/m/a.wav"));
        EXPECT_EQ(find("/m/b.wav").Record.WavPikNoClippingRight, 10.0f);

        // 33.000000 is one byte longer than 1.500000 and there is no padding to take it, so the
        // row cannot stay without running into b. It goes behind b's line, which has no line end,
        // and must not become part of b's last field.
        ASSERT_EQ(put(record("/m/a.wav", 33.0f)), Error::None);
        EXPECT_EQ(find("/m/b.wav").Record.WavPikNoClippingRight, 10.0f); // b untouched
        ASSERT_EQ(put(record("/m/b.wav", 44.0f)), Error::None);
        ASSERT_EQ(put(record("/m/c.wav", 55.0f)), Error::None);
        EXPECT_EQ(find("/m/a.wav").Record.GainLeft, 33.0f);
        EXPECT_EQ(find("/m/b.wav").Record.GainLeft, 44.0f);
        EXPECT_EQ(find("/m/c.wav").Record.GainLeft, 55.0f);
        // Every file once: rows that did not fit were moved, none was damaged.
        QStringList sorted = names();
        sorted.sort();
        EXPECT_EQ(sorted, QStringList({"/m/a.wav", "/m/b.wav", "/m/c.wav"}));
        // The file keeps its own header: no mark is added and its line end is not converted.
        EXPECT_TRUE(readAll(path).startsWith(head));
    }
}

TEST_F(TestDatabaseFile, OpenRefusesWhatIsNotADatabase)
{
    TestDatabase db;
    EXPECT_EQ(db.Open(dir.filePath("missing.csv")), Error::CannotOpen);
    // Opening must not create the file; making one is the work of Reset() and StartupCheck().
    EXPECT_FALSE(QFile::exists(dir.filePath("missing.csv")));
    EXPECT_EQ(db.Open(QString()), Error::NoPath);
    EXPECT_EQ(db.Open(dir.path()), Error::CannotOpen);

    // An empty file and one with foreign columns are both refused at the header and left as they
    // are, since the path may name some quite different file.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("hello,world\r\n/m/a.wav,1\r\n")}) {
        writeAll(path, bytes);
        EXPECT_EQ(db.Open(path), Error::BadHeader);
        EXPECT_FALSE(db.IsOpen());
        EXPECT_EQ(readAll(path), bytes);
    }

    // Some columns missing: rows can be found but none is written.
    writeAll(path, "\"FileName\",\"Year\"\r\n/m/a.wav,2024\r\n");
    // FileName and Year are enough to open the file and find rows. With the other time columns
    // missing no time can match, hence stale, and a write would have no columns for its values.
    ASSERT_EQ(db.Open(path), Error::None);
    TestDatabaseLookup hit;
    ASSERT_EQ(db.Lookup("/m/a.wav", kTime, hit), Error::None);
    EXPECT_EQ(hit.State, TestDatabaseState::Stale);
    EXPECT_EQ(db.WriteRow(record("/m/a.wav"), hit), Error::BadHeader);
    db.Close();
    // A lookup filled earlier does not help after Close(): both calls answer NotOpen.
    EXPECT_EQ(db.Lookup("/m/a.wav", kTime, hit), Error::NotOpen);
    EXPECT_EQ(db.WriteRow(record("/m/a.wav"), hit), Error::NotOpen);
}

TEST_F(TestDatabaseFile, ReadOnlyJobsNeverWrite)
{
    ASSERT_EQ(put(record("/m/a.wav")), Error::None);
    const QByteArray before = readAll(path);
    TestDatabase db;
    ASSERT_EQ(db.Open(path, true), Error::None);
    TestDatabaseLookup hit;
    ASSERT_EQ(db.Lookup("/m/a.wav", kTime, hit), Error::None);
    EXPECT_EQ(hit.State, TestDatabaseState::Current);
    // The refusal comes from the way the file was opened. Its mode still allows writing, as the
    // put() above shows.
    EXPECT_EQ(db.WriteRow(record("/m/a.wav", 9.0f), hit), Error::WriteFailed);
    db.Close();
    EXPECT_EQ(readAll(path), before);
}

TEST_F(TestDatabaseFile, LastWriteTimeOfTheAudioFileDecides)
{
    // Wall-clock times with the fields expected for them. Weekdays run from Sunday as 1 to
    // Saturday as 7, so 31 December 1999, a Friday, gives 6.
    const struct {
        QDateTime when;
        FileTimeFields fields;
    } cases[] = {
        {QDateTime(QDate(2021, 3, 6), QTime(14, 5, 9)), {2021, 3, 6, 14, 5, 9, 7}},  // Saturday
        {QDateTime(QDate(2021, 3, 7), QTime(0, 0, 0)), {2021, 3, 7, 0, 0, 0, 1}},    // Sunday
        {QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)), {1999, 12, 31, 23, 59, 59, 6}},
    };
    const QString audio = dir.filePath("song.wav");
    writeAll(audio, "RIFF");
    for (const auto& c : cases) {
        QFile f(audio);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Qt sets a file's time through an open file. The last case stays in force after the loop,
        // and the checks below count on its 1999 time.
        ASSERT_TRUE(f.setFileTime(c.when, QFileDevice::FileModificationTime));
        f.close();
        const auto t = plenvo::FileLastWriteTime(audio);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(*t, c.fields);
    }
    EXPECT_FALSE(plenvo::FileLastWriteTime(dir.filePath("none.wav")).has_value());

    TestDatabase db;
    ASSERT_EQ(db.Open(path), Error::None);
    TestDatabaseLookup hit;
    // This form of Lookup() takes the time from the audio file itself and not from a parameter.
    ASSERT_EQ(db.Lookup(audio, hit), Error::None);
    EXPECT_EQ(hit.State, TestDatabaseState::Absent);
    // For an absent row RowForWrite() gives a record with the file's time and no values. For a
    // current one, as below, it brings the stored values along.
    TestDatabaseRecord r = TestDatabase::RowForWrite(audio, hit);
    EXPECT_EQ(r.Time(), cases[2].fields);
    EXPECT_FALSE(r.HasAverage());
    r.GainLeft = 6.0f;
    ASSERT_EQ(db.WriteRow(r, hit), Error::None);
    ASSERT_EQ(db.Lookup(audio, hit), Error::None);
    EXPECT_EQ(hit.State, TestDatabaseState::Current);
    EXPECT_EQ(TestDatabase::RowForWrite(audio, hit).GainLeft, 6.0f);

    // Touched since: stale, and measured values are not carried over.
    QFile f(audio);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // One second more turns 1999-12-31 23:59:59 into 2000-01-01 00:00:00. Levels measured before
    // the change must not be written back under the new time.
    ASSERT_TRUE(f.setFileTime(cases[2].when.addSecs(1), QFileDevice::FileModificationTime));
    f.close();
    ASSERT_EQ(db.Lookup(audio, hit), Error::None);
    EXPECT_EQ(hit.State, TestDatabaseState::Stale);
    EXPECT_FALSE(TestDatabase::RowForWrite(audio, hit).HasAverage());
    // A vanished file can never be current.
    QFile::remove(audio);
    // With the file gone there is no time to compare. The lookup still succeeds and finds the row,
    // but as stale.
    ASSERT_EQ(db.Lookup(audio, hit), Error::None);
    EXPECT_EQ(hit.State, TestDatabaseState::Stale);
}

TEST_F(TestDatabaseFile, NumbersUseAPointWhateverTheLocale)
{
    Error e;
    TestDatabaseLookup hit;
    {
        // With a German decimal sign 1.5 would be written as 1,500000, and the comma would split
        // the value over two columns and shift the rest. Both writing and reading happen inside
        // this scope.
        PLENVO_GERMAN_LOCALE(german);
        e = put(record("/m/de.wav", 1.5f));
        hit = find("/m/de.wav");
    }
    ASSERT_EQ(e, Error::None);
    EXPECT_TRUE(readAll(path).contains(",1.500000,-2.250000,3.000000,4.000000,-1.000000,"));
    EXPECT_EQ(hit.Record.GainLeft, 1.5f);
    EXPECT_EQ(hit.Record.GainRight, -2.25f);
}

// ------------------------------------------------------------ start-up check

class TestDatabaseStartup : public ::testing::Test {
protected:
    // The data folder is only named here, not created, so StartupCheck() has to make it when it
    // needs it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        profile = std::make_unique<Profile>(dir.filePath("profile.ini"));
        dataFolder = dir.filePath("data/Plenvo");
        defaultPath = dataFolder + "/TestLog.csv";
    }

    QTemporaryDir dir;
    std::unique_ptr<Profile> profile;
    QString dataFolder, defaultPath;
};

TEST_F(TestDatabaseStartup, FreshProfileCreatesTheFileInTheDataFolder)
{
    // The empty profile gets filled in as well: the chosen path and a limit of 1 are stored, so
    // PathFromProfile() and Clear() can go by the profile alone.
    EXPECT_TRUE(TestDatabase::StartupCheck(*profile, dataFolder));
    EXPECT_EQ(profile->GetProfileString("Settings", "PatchLog"), defaultPath);
    EXPECT_EQ(profile->GetProfileInt("Settings", "DataBaseSize", 0), 1);
    EXPECT_EQ(readAll(defaultPath), TestDatabase::HeaderBytes());
    EXPECT_EQ(TestDatabase::PathFromProfile(*profile), defaultPath);

    // Clear Database empties the file the profile names.
    TestDatabase db;
    ASSERT_EQ(db.Open(defaultPath), Error::None);
    TestDatabaseLookup hit;
    // No Lookup() has filled hit; WriteRow() takes it as naming no old row.
    ASSERT_EQ(db.WriteRow(record("/m/a.wav"), hit), Error::None);
    db.Close();
    EXPECT_EQ(TestDatabase::Clear(*profile), Error::None);
    EXPECT_EQ(readAll(defaultPath), TestDatabase::HeaderBytes());
}

TEST_F(TestDatabaseStartup, SizeLimitIsAtLeastOneMegabyte)
{
    // Limits below 1 are raised to 1 and stored back in the profile, while the 7 further down
    // stays as it was set.
    for (int stored : {0, -3}) {
        profile->WriteProfileInt("Settings", "DataBaseSize", stored);
        EXPECT_TRUE(TestDatabase::StartupCheck(*profile, dataFolder));
        EXPECT_EQ(profile->GetProfileInt("Settings", "DataBaseSize", 0), 1);
    }
    profile->WriteProfileInt("Settings", "DataBaseSize", 7);
    EXPECT_TRUE(TestDatabase::StartupCheck(*profile, dataFolder));
    EXPECT_EQ(profile->GetProfileInt("Settings", "DataBaseSize", 0), 7);
}

TEST_F(TestDatabaseStartup, FileOverTheLimitIsEmptied)
{
    // A megabyte is 1048576 bytes, and a file of exactly the limit is still allowed: 1048576 bytes
    // stay under a limit of 1, while 1048577 are cut down to the 226-byte header. Rows are not
    // dropped one by one.
    const struct {
        int megabytes;
        qint64 extra;
        bool emptied;
    } cases[] = {{1, 0, false}, {1, 1, true}, {3, 0, false}, {3, 1, true}, {2, -1000, false}};
    QDir().mkpath(dataFolder);
    for (const auto& c : cases) {
        profile->WriteProfileString("Settings", "PatchLog", defaultPath);
        profile->WriteProfileInt("Settings", "DataBaseSize", c.megabytes);
        const qint64 size = qint64(c.megabytes) * 1048576 + c.extra;
        writeAll(defaultPath, TestDatabase::HeaderBytes());
        // resize() fills the file up with zero bytes behind a valid header, which gives an exact
        // size without real rows.
        ASSERT_TRUE(QFile::resize(defaultPath, size));
        EXPECT_TRUE(TestDatabase::StartupCheck(*profile, dataFolder));
        EXPECT_EQ(QFileInfo(defaultPath).size(), c.emptied ? 226 : size)
            << c.megabytes << " MB " << c.extra;
    }
}

TEST_F(TestDatabaseStartup, PatchLogPointingElsewhere)
{
    // A missing file where the user pointed is made there.
    const QString own = dir.filePath("elsewhere/Log.csv");
    QDir().mkpath(dir.filePath("elsewhere"));
    profile->WriteProfileString("Settings", "PatchLog", own);
    EXPECT_TRUE(TestDatabase::StartupCheck(*profile, dataFolder));
    EXPECT_EQ(readAll(own), TestDatabase::HeaderBytes());
    EXPECT_EQ(profile->GetProfileString("Settings", "PatchLog"), own);

    // An existing file is kept as it is.
    writeAll(own, TestDatabase::HeaderBytes() + "/m/a.wav,1\r\n");
    // The row has one value where seventeen belong, yet the start-up check neither mends nor drops
    // it.
    EXPECT_TRUE(TestDatabase::StartupCheck(*profile, dataFolder));
    EXPECT_EQ(readAll(own), TestDatabase::HeaderBytes() + "/m/a.wav,1\r\n");

    // Where nothing can be made, our own file is used instead.
    writeAll(dir.filePath("plainfile"), "x");
    // A plain file stands where the folder would have to be, so neither the folder nor the log can
    // be made, not even by root.
    profile->WriteProfileString("Settings", "PatchLog", dir.filePath("plainfile/Log.csv"));
    EXPECT_TRUE(TestDatabase::StartupCheck(*profile, dataFolder));
    // The profile itself is switched to the default path, so later readers of PatchLog follow the
    // fallback too.
    EXPECT_EQ(profile->GetProfileString("Settings", "PatchLog"), defaultPath);
    EXPECT_EQ(readAll(defaultPath), TestDatabase::HeaderBytes());

    // Nowhere to make it at all.
    profile->WriteProfileString("Settings", "PatchLog", dir.filePath("plainfile/Log.csv"));
    // The profile's path and the data folder now both lie under the plain file, so the fallback
    // fails as well and the result is false.
    EXPECT_FALSE(TestDatabase::StartupCheck(*profile, dir.filePath("plainfile/sub")));
}

// A damaged row with a quote that never closes must not hide the rows written
// after it: each new file's row is found again, and testing it again appends
// nothing.
TEST_F(TestDatabaseFile, RowWithAnUnbalancedQuoteHidesNothingAfterIt)
{
    // A quoted field may hold line breaks, so a reader that trusts an open quote would swallow the
    // lines behind it up to the next quote. The damage sits in three places: before the name,
    // within it and in a number.
    const struct {
        const char* name;
        QByteArray damaged;
    } cases[] = {
        {"quote opening the name", "\"/m/broken.wav,2024,1,2,3,4,5,3,1,1,1,1,-1,-1,400,400,400,400\r\n"},
        {"quote inside the name", "/m/bro\"ken.wav,2024,1,2,3,4,5,3,1,1,1,1,-1,-1,400,400,400,400\r\n"},
        {"quote in a number", "/m/x.wav,\"2024,1,2,3\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(path, kBom + kHeaderLine + "\r\n" + line(record("/m/before.wav")) + c.damaged + kPadding);
        // The second name needs quotes of its own, and these must not pair up with the stray one
        // before it.
        for (const QString& name : {QStringLiteral("/m/new.wav"), QStringLiteral("/m/say \"hi\", again.wav")}) {
            ASSERT_EQ(put(record(name, 7.0f)), Error::None);
            const TestDatabaseLookup hit = find(name);
            ASSERT_EQ(hit.State, TestDatabaseState::Current) << name.toStdString();
            expectSameValues(hit.Record, record(name, 7.0f));
            // 7.0 and 8.0 print at the same length, so any growth after the next put() would mean
            // that the row was missed and added a second time.
            const qint64 size = readAll(path).size();
            ASSERT_EQ(put(record(name, 8.0f)), Error::None);
            EXPECT_EQ(readAll(path).size(), size) << "the row is rewritten in place";
            EXPECT_EQ(find(name).Record.GainLeft, 8.0f);
        }
        EXPECT_EQ(find("/m/before.wav").State, TestDatabaseState::Current);
    }
}

// The batch list's one-pass index must find the same first row as Lookup() for
// every path, whatever the file's layout, and read the same values from it.
TEST_F(TestDatabaseFile, IndexFindsTheRowsLookupFinds)
{
    const QStringList paths = {
        "/music/plain.wav", "/music/a,b.wav", "/music/say \"hi\".wav", " /music/lead.wav",
        "/music/line\nbreak.wav", QString::fromUtf8("/musik/M\xC3\xBCller \xE6\x97\xA5.wav"),
    };
    // Day comes first and FileName fourth after the swap, so code that expects the name in column
    // 0 would index the wrong text.
    QStringList reordered = TestDatabase::ColumnNames();
    reordered.swapItemsAt(0, 3); // FileName fourth
    const struct {
        QByteArray bom, eol;
        QStringList columns;
    } cases[] = {
        {kBom, "\r\n", TestDatabase::ColumnNames()},
        {"", "\r\n", TestDatabase::ColumnNames()},
        {kBom, "\n", TestDatabase::ColumnNames()},
        {"", "\n", TestDatabase::ColumnNames()},
        {kBom, "\r\n", reordered},
    };
    for (const auto& c : cases) {
        CsvFile csv;
        csv.SetColumns(c.columns);
        // Places values by column name, so it serves both column orders. CurrentRowLine() ends in
        // CRLF; those two bytes are cut off, and the case's own line end goes after the row and
        // after its padding.
        auto row = [&](const TestDatabaseRecord& r) {
            csv.SetText(csv.ColumnIndex("FileName"), r.FileName);
            const int ints[] = {r.Year, r.Month, r.Day, r.Hour, r.Minute, r.Second, r.DayOfWeek};
            for (int i = 0; i < 7; ++i)
                csv.SetInt(csv.ColumnIndex(TestDatabase::ColumnNames().at(1 + i)), ints[i]);
            csv.SetFloat(csv.ColumnIndex("GainLeft"), r.GainLeft);
            QByteArray bytes = csv.CurrentRowLine();
            bytes.chop(2);
            return bytes + c.eol + QByteArray(100, ' ') + c.eol;
        };
        QStringList quoted;
        for (const QString& name : c.columns)
            quoted.append(CsvFile::QuoteField(name, true));
        QByteArray bytes = c.bom + quoted.join(u',').toUtf8() + c.eol;
        for (int i = 0; i < paths.size(); ++i)
            bytes += row(record(paths[i], float(i)));
        bytes += row(record(paths[1], 99.0f)); // a later row of the same path is not the one
        writeAll(path, bytes);

        TestDatabase db;
        ASSERT_EQ(db.Open(path, true), Error::None);
        QHash<QString, qint64> index;
        ASSERT_EQ(db.ReadIndex(index), Error::None);
        // Seven rows give six entries, since the second row for paths[1] adds none.
        EXPECT_EQ(index.size(), paths.size()); // padding lines are no rows
        for (int i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(paths[i].toStdString() + (c.bom.isEmpty() ? " no BOM" : " BOM") + " eol "
                         + std::to_string(c.eol.size()));
            const TestDatabaseLookup hit = find(paths[i]);
            ASSERT_EQ(hit.State, TestDatabaseState::Current);
            ASSERT_TRUE(index.contains(paths[i]));
            // Comparing offsets, not just presence, makes the index count the mark, both kinds of
            // line end and the break inside a name as Lookup() does.
            EXPECT_EQ(index.value(paths[i]), hit.RowOffset);
            TestDatabaseRecord read;
            // Starts as false, so the true below must come from the call.
            bool timeOk = false;
            ASSERT_EQ(db.ReadRowAt(index.value(paths[i]), read, timeOk), Error::None);
            EXPECT_TRUE(timeOk);
            EXPECT_EQ(read.FileName, paths[i]);
            EXPECT_EQ(read.Time(), kTime);
            EXPECT_EQ(read.GainLeft, float(i));
        }
    }
}

// One job's index follows its own appends, in-place rewrites, moved rows and
// stale rows: after every step each file's lookup in the job gives what a new
// reader of the file finds (a walk from a fresh index).
TEST_F(TestDatabaseFile, IndexFollowsTheJobsOwnWrites)
{
    // This one stays open throughout, so its index has to keep step with its own writes, while
    // find() inside agree() opens the file anew each time.
    TestDatabase job;
    ASSERT_EQ(job.Open(path), Error::None);
    const QStringList files = {"/m/a.wav", "/m/b,c.wav", "/m/d \"e\".wav"};
    // One second after kTime. Asking with both times makes a row current for one and stale for the
    // other, so stale answers are compared too.
    const FileTimeFields later{2024, 3, 5, 14, 7, 10, 3};
    auto write = [&](const TestDatabaseRecord& r) {
        TestDatabaseLookup hit;
        ASSERT_EQ(job.Lookup(r.FileName, r.Time(), hit), Error::None);
        ASSERT_EQ(job.WriteRow(r, hit), Error::None);
    };
    auto agree = [&](const char* step) {
        SCOPED_TRACE(step);
        for (const QString& name : files) {
            for (const FileTimeFields& t : {kTime, later}) {
                TestDatabaseLookup mine;
                ASSERT_EQ(job.Lookup(name, t, mine), Error::None);
                const TestDatabaseLookup fresh = find(name, t);
                EXPECT_EQ(mine.State, fresh.State) << name.toStdString();
                EXPECT_EQ(mine.RowOffset, fresh.RowOffset) << name.toStdString();
                EXPECT_EQ(mine.RowLength, fresh.RowLength) << name.toStdString();
                expectSameValues(mine.Record, fresh.Record);
            }
        }
    };
    agree("empty");
    for (int i = 0; i < files.size(); ++i)
        write(record(files[i], float(i)));
    agree("appended");
    write(record(files[1], 7.0f));
    agree("rewritten in place");
    // 268 bytes against a slot of 231: the old line is blanked, and the index must drop its offset
    // and take the one at the end.
    write(wideRecord(files[0]));
    agree("moved to the end");
    EXPECT_EQ(find(files[0]).Record.GainLeft, -1.0e15f);
    // Second 10 in place of 9 adds one byte, which the padding takes up, so the row stays where it
    // is and only its time and gain change.
    TestDatabaseRecord touched = record(files[2], 9.0f);
    touched.SetTime(later);
    write(touched);
    agree("stale row rewritten");
    EXPECT_EQ(find(files[2], later).Record.GainLeft, 9.0f);
    EXPECT_EQ(find(files[2], kTime).State, TestDatabaseState::Stale);
    write(record(files[0], 3.0f)); // the moved row, rewritten where it now is
    agree("moved row rewritten");
    // files[0] stands last since its move. The smaller rewrite later on leaves it there and does
    // not return it to the blanked place.
    EXPECT_EQ(names(), QStringList({files[1], files[2], files[0]}));
}

// A later row of the same path is never the one used, also when the fitting
// walk passes over the first; both stay in the index in file order.
TEST_F(TestDatabaseFile, IndexKeepsEveryRowOfAPathInFileOrder)
{
    TestDatabaseRecord first = record("/m/x.wav", 1.0f);
    // One measured dB value is what lets the predicate below tell the first row from the second;
    // their times are equal.
    first.WavPikLeft = 5.0f;
    const TestDatabaseRecord second = record("/m/x.wav", 2.0f);
    writeAll(path, TestDatabase::HeaderBytes() + line(first) + kPadding + line(record("/m/y.wav")) + kPadding
                       + line(second) + kPadding);
    TestDatabase db;
    ASSERT_EQ(db.Open(path), Error::None);
    TestDatabaseLookup hit;
    ASSERT_EQ(db.Lookup("/m/x.wav", kTime, hit), Error::None);
    EXPECT_EQ(hit.Record.GainLeft, 1.0f);
    const auto noPeaks = [](const TestDatabaseRecord& r) { return !r.HasPeakDb(); };
    // The predicate is asked about the record, and a row it refuses is passed over in favour of a
    // later one with the same path.
    ASSERT_EQ(db.Lookup("/m/x.wav", kTime, noPeaks, hit), Error::None);
    EXPECT_EQ(hit.State, TestDatabaseState::Current);
    EXPECT_EQ(hit.Record.GainLeft, 2.0f);
    // The first row moves behind the second: now the second decides.
    ASSERT_EQ(db.Lookup("/m/x.wav", kTime, hit), Error::None);
    // hit names the first row. Its slot of 127 + 102 = 229 bytes is too small for the 268-byte
    // record, which therefore goes behind the second row.
    ASSERT_EQ(db.WriteRow(wideRecord("/m/x.wav"), hit), Error::None);
    ASSERT_EQ(db.Lookup("/m/x.wav", kTime, hit), Error::None);
    EXPECT_EQ(hit.Record.GainLeft, 2.0f);
    EXPECT_EQ(find("/m/x.wav").Record.GainLeft, 2.0f);
    QHash<QString, qint64> firsts;
    ASSERT_EQ(db.ReadIndex(firsts), Error::None);
    // ReadIndex() reports the first row of each path, so after the move it must name the same row
    // as the lookup.
    EXPECT_EQ(firsts.value("/m/x.wav"), hit.RowOffset);
}

// Another writer changes the file while a job holds it open: the job never
// takes a row that is not the file's, and its write after such a change never
// lands on another file's row.
TEST_F(TestDatabaseFile, IndexIsMadeAgainWhenAnotherWriterChangesTheFile)
{
    for (const char* name : {"/m/a.wav", "/m/b.wav", "/m/c.wav"})
        ASSERT_EQ(put(record(name, 1.0f)), Error::None);
    TestDatabase job;
    ASSERT_EQ(job.Open(path), Error::None);
    TestDatabaseLookup hit;
    // Rows here take 129 bytes plus 102 of padding, 231 in all, so c starts at 226 + 2 * 231 =
    // 688. hit keeps that offset until the last write of this test.
    ASSERT_EQ(job.Lookup("/m/c.wav", kTime, hit), Error::None);
    ASSERT_EQ(hit.State, TestDatabaseState::Current);

    // A second program appends a row and rewrites one in place.
    ASSERT_EQ(put(record("/m/d.wav", 4.0f)), Error::None);
    // 2.0 prints as long as 1.0, so this rewrite by itself does not change the file's size.
    ASSERT_EQ(put(record("/m/b.wav", 2.0f)), Error::None);
    TestDatabaseLookup seen;
    ASSERT_EQ(job.Lookup("/m/d.wav", kTime, seen), Error::None);
    EXPECT_EQ(seen.State, TestDatabaseState::Current);
    EXPECT_EQ(seen.Record.GainLeft, 4.0f);
    ASSERT_EQ(job.Lookup("/m/b.wav", kTime, seen), Error::None);
    EXPECT_EQ(seen.Record.GainLeft, 2.0f);

    // Another writes the file anew with its rows in another order (same size):
    // every row stands where another one stood.
    const QByteArray body = readAll(path).mid(226);
    const qsizetype rowSize = line(record("/m/a.wav", 1.0f)).size() + kPadding.size();
    // Cutting the body into pieces of rowSize is right only while the four rows are equally long,
    // so that is checked first.
    ASSERT_EQ(body.size(), 4 * rowSize);
    QByteArray reversed = TestDatabase::HeaderBytes();
    // The order a, b, c, d becomes d, c, b, a. With four rows none keeps its place, and each
    // remembered offset points at a complete row of another file.
    for (int i = 3; i >= 0; --i)
        reversed += body.mid(i * rowSize, rowSize);
    writeAll(path, reversed);
    for (const char* name : {"/m/a.wav", "/m/b.wav", "/m/c.wav", "/m/d.wav"}) {
        ASSERT_EQ(job.Lookup(name, kTime, seen), Error::None);
        // The name read from the row is compared too, since a well-formed row at an outdated
        // offset would otherwise go unnoticed.
        EXPECT_EQ(seen.Record.FileName, name);
        EXPECT_EQ(seen.RowOffset, find(name).RowOffset) << name;
    }

    // The row the job found before the change is elsewhere now: the job's row
    // goes to its own place, and no other file's row is touched.
    writeAll(path, TestDatabase::HeaderBytes() + line(record("/m/new.wav", 5.0f)) + kPadding + body);
    // hit still says 688, but the 233 bytes put in front have moved c to 921, and 688 now lies on
    // the line end of a's padding. A write there would run over b, which starts at 690, so
    // WriteRow() has to find the row's present place first.
    ASSERT_EQ(job.WriteRow(record("/m/c.wav", 3.0f), hit), Error::None);
    job.Close();
    EXPECT_EQ(find("/m/new.wav").Record.GainLeft, 5.0f);
    EXPECT_EQ(find("/m/a.wav").Record.GainLeft, 1.0f);
    EXPECT_EQ(find("/m/b.wav").Record.GainLeft, 2.0f);
    EXPECT_EQ(find("/m/c.wav").Record.GainLeft, 3.0f);
    EXPECT_EQ(find("/m/d.wav").Record.GainLeft, 4.0f);
    // Sorted because the order is free here; what counts is that each file has one row and no
    // second c is left behind.
    QStringList sorted = names();
    sorted.sort();
    EXPECT_EQ(sorted, QStringList({"/m/a.wav", "/m/b.wav", "/m/c.wav", "/m/d.wav", "/m/new.wav"}));
}

// A database from a build whose PCM average was plain RMS: at the first start
// of this build every PCM row's average values read as not measured, once; the
// peak values, MP3 rows (their average has always been radio gain), padding,
// moved rows, quoting and line ends stay byte for byte.
TEST_F(TestDatabaseStartup, OldPcmAveragesAreForgottenOnce)
{
    // An empty second text means that the row must stay as it is. In a changed row all four
    // average values turn to 400, also where just one was measured, and a measured 0 is forgotten
    // like any other value.
    const QByteArray rows[][2] = {
        // {as an old build wrote it, as it must read now}
        {"/m/a.wav,2024,3,5,14,7,9,3,65.812500,67.500000,24.250000,23.000000,-1.000000,-1.000000,"
         "84.250000,83.000000,-6.000000,-7.250000\r\n",
         "/m/a.wav,2024,3,5,14,7,9,3,400.000000,400.000000,400.000000,400.000000,-1.000000,-1.000000,"
         "84.250000,83.000000,-6.000000,-7.250000\r\n"},
        {"/m/peaks only.flac,2024,3,5,14,7,9,3,400.000000,400.000000,400.000000,400.000000,61.000000,55.000000,"
         "400.000000,400.000000,400.000000,400.000000\r\n",
         ""},
        {"/m/song.mp3,2024,3,5,14,7,9,3,81.000000,84.200000,3.500000,2.750000,0,0,0,0,0,0\r\n", ""},
        {"\"/m/a, \"\"b\"\".ogg\",2024,3,5,14,7,9,3,400.000000,70.500000,400.000000,400.000000,"
         "-1.000000,-1.000000,400.000000,400.000000,400.000000,400.000000\n",
         "\"/m/a, \"\"b\"\".ogg\",2024,3,5,14,7,9,3,400.000000,400.000000,400.000000,400.000000,"
         "-1.000000,-1.000000,400.000000,400.000000,400.000000,400.000000\n"},
        // Quoted numbers, as a spreadsheet saves them: the quotes stay.
        {"/m/q.wav,2024,3,5,14,7,9,3,\"65.8\", \"1\" ,3,4,-1,-1,400,400,400,400\r\n",
         "/m/q.wav,2024,3,5,14,7,9,3,\"400.000000\", \"400.000000\" ,400.000000,400.000000,-1,-1,400,400,400,400\r\n"},
        {"/m/silent.wav,2024,3,5,14,7,9,3,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,"
         "400.000000,400.000000,400.000000,400.000000\r\n",
         "/m/silent.wav,2024,3,5,14,7,9,3,400.000000,400.000000,400.000000,400.000000,0.000000,0.000000,"
         "400.000000,400.000000,400.000000,400.000000\r\n"},
    };
    const QByteArray blanked = QByteArray(120, ' ') + "\r\n"; // a row moved to the end
    QByteArray old = TestDatabase::HeaderBytes() + blanked, now = old;
    for (const auto& r : rows) {
        old += r[0] + kPadding;
        now += (r[1].isEmpty() ? r[0] : r[1]) + kPadding;
    }
    // The last row of a file cut short, without its line end.
    old += rows[0][0].chopped(2);
    // The row is rewritten although its line end is missing, and none may be added.
    now += rows[0][1].chopped(2);
    QDir().mkpath(dataFolder);
    writeAll(defaultPath, old);
    profile->WriteProfileString("Settings", "PatchLog", defaultPath);
    profile->WriteProfileInt("Settings", "DataBaseSize", 1);

    EXPECT_TRUE(TestDatabase::StartupCheck(*profile, dataFolder));
    // 400.000000 is one byte longer than 65.812500, so rows behind it move. The file has to grow
    // by these bytes, with each padding line still at its full length.
    EXPECT_EQ(readAll(defaultPath), now);
    // This entry is what limits the rewrite to one start: with it at 1, the same old bytes pass
    // through the next StartupCheck() untouched.
    EXPECT_EQ(profile->GetProfileInt("Settings", "DataBaseAverageScale", 0), 1);
    EXPECT_EQ(QDir(dataFolder).entryList(QDir::Files), QStringList({"TestLog.csv"}));

    // Rows measured since are of the new measure: later starts leave them.
    writeAll(defaultPath, old);
    EXPECT_TRUE(TestDatabase::StartupCheck(*profile, dataFolder));
    EXPECT_EQ(readAll(defaultPath), old);

    // A value whose quotes do not close where they should cannot be changed
    // alone without changing how the rows around it read: the cache starts again.
    writeAll(defaultPath, TestDatabase::HeaderBytes() + "/m/x.wav,2024,3,5,14,7,9,3,6\"5\",1,1,1\r\n");
    // Called directly, because StartupCheck() would skip the rewrite now. In 6"5" the quotes open
    // inside the value; the file goes back to its header, and the call still counts as a success.
    EXPECT_EQ(TestDatabase::ForgetPcmAverages(defaultPath), Error::None);
    EXPECT_EQ(readAll(defaultPath), TestDatabase::HeaderBytes());
}

// While the old rows cannot be rewritten the database is not used, and the next
// start tries again.
TEST_F(TestDatabaseStartup, OldPcmAveragesThatCannotBeForgottenKeepTheDatabaseUnused)
{
    const QByteArray old = TestDatabase::HeaderBytes()
        + "/m/a.wav,2024,3,5,14,7,9,3,65.812500,67.500000,24.250000,23.000000,-1.000000,-1.000000,"
          "84.250000,83.000000,-6.000000,-7.250000\r\n"
        + kPadding;
    QDir().mkpath(dataFolder);
    writeAll(defaultPath, old);
    profile->WriteProfileString("Settings", "PatchLog", defaultPath);

    // A file-size limit below the file's size makes the new file's write fail.
    bool ready = true;
    {
        // Even a bare header of 226 bytes would not fit under 100, so neither a rewrite nor a
        // fresh start can succeed, and the old file has to outlast the attempt.
        FileSizeLimit limit(100);
        ASSERT_TRUE(limit.ok());
        ready = TestDatabase::StartupCheck(*profile, dataFolder);
    }

    EXPECT_FALSE(ready);
    EXPECT_EQ(readAll(defaultPath), old);
    // The entry may be set only after a rewrite that worked. Set any earlier, it would make the
    // next start skip the old rows, and their averages would be taken for new ones.
    EXPECT_EQ(profile->GetProfileInt("Settings", "DataBaseAverageScale", 0), 0);
    EXPECT_EQ(QDir(dataFolder).entryList(QDir::Files), QStringList({"TestLog.csv"}));

    EXPECT_TRUE(TestDatabase::StartupCheck(*profile, dataFolder));
    TestDatabase db;
    TestDatabaseLookup hit;
    ASSERT_EQ(db.Open(defaultPath), Error::None);
    ASSERT_EQ(db.Lookup("/m/a.wav", kTime, hit), Error::None);
    // Forgetting leaves the row's time alone, so the row is still current and its peak values need
    // no new measurement.
    EXPECT_EQ(hit.State, TestDatabaseState::Current);
    EXPECT_FALSE(hit.Record.HasAverage());
    EXPECT_EQ(hit.Record.WavPikLeft, 84.25f);
}
