#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <string>

#include "platform/csv/csv_file.h"

using plenvo::CsvFile;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Reads every row of a file (header first) as field lists.
QList<QStringList> readRows(const QString& path)
{
    CsvFile csv;
    QList<QStringList> rows;
    if (!csv.Open(path, CsvFile::OpenMode::ReadOnly))
        return rows;
    while (csv.ReadRow())
        rows.append(csv.Fields());
    return rows;
}

} // namespace

TEST(CsvQuoting, FieldIsQuotedOnlyWhenNeeded)
{
    const struct {
        QString text;
        QString written;
    } cases[] = {
        {"/music/plain name.wav", "/music/plain name.wav"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {" lead", "\" lead\""},
        {"trail ", "\"trail \""},
        {"\ttab", "\"\ttab\""},
        {"line\nend", "\"line\nend\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"=SUM(A1)", "=SUM(A1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvFile::QuoteField(c.text), c.written) << c.text.toStdString();
    EXPECT_EQ(CsvFile::QuoteField("Year", true), "\"Year\"");
}

TEST(CsvParsing, LinesSplitIntoFields)
{
    const struct {
        QByteArray line;
        QStringList fields;
    } cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"  a  ,\tb c ,", {"a", "b c", ""}},
        {",,", {"", "", ""}},
        {"\" a \",b", {" a ", "b"}},
        {"\"x\"\"y\"", {"x\"y"}},
        {"\"a,b\" , c", {"a,b", "c"}},
        {"ab\"c,d\"e", {"abc,de"}},
        {QByteArray(100, ' '), {""}},
        {"", {""}},
        {"\xC3\xBC,\xE6\x97\xA5", {QString::fromUtf8("\xC3\xBC"), QString::fromUtf8("\xE6\x97\xA5")}},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString path = dir.filePath("p.csv");
        writeAll(path, c.line + "\r\n");
        const auto rows = readRows(path);
        ASSERT_EQ(rows.size(), 1) << c.line.constData();
        EXPECT_EQ(rows.front(), c.fields) << c.line.constData();
    }
}

TEST(CsvParsing, QuotedFieldContinuesOverLineEnds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("m.csv");
    writeAll(path, "\"first\r\nsecond\",x\r\nnext,y\n");
    CsvFile csv;
    ASSERT_TRUE(csv.Open(path, CsvFile::OpenMode::ReadOnly));
    ASSERT_TRUE(csv.ReadRow());
    EXPECT_EQ(csv.Fields(), QStringList({"first\r\nsecond", "x"}));
    EXPECT_EQ(csv.LastRowOffset(), 0);
    EXPECT_EQ(csv.LastRowLength(), 19);
    ASSERT_TRUE(csv.ReadRow());
    EXPECT_EQ(csv.Fields(), QStringList({"next", "y"}));
    EXPECT_EQ(csv.LastRowOffset(), 19);
    EXPECT_EQ(csv.LastRowLength(), 7);
    EXPECT_FALSE(csv.ReadRow());
    EXPECT_FALSE(csv.AtError());
}

TEST(CsvFile, HeaderRowsAndPositionsRoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.csv");
    const QStringList tricky = {"a,b", "q\"uote", " lead", "trail\t", "multi\nline", "plain"};
    {
        CsvFile csv;
        ASSERT_TRUE(csv.Open(path, CsvFile::OpenMode::Create));
        csv.SetColumns({"Name", "Count", "Level"});
        ASSERT_TRUE(csv.WriteHeader());
        for (int i = 0; i < tricky.size(); ++i) {
            csv.SetText(0, tricky[i]);
            csv.SetInt(1, i - 2);
            csv.SetFloat(2, 0.25f * i);
            csv.SetText(7, "ignored");
            ASSERT_TRUE(csv.WriteRow());
        }
        // A written row leaves the next one empty.
        ASSERT_TRUE(csv.WriteRow());
        ASSERT_TRUE(csv.Flush());
    }
    const QByteArray bytes = readAll(path);
    ASSERT_TRUE(bytes.startsWith(CsvFile::Utf8Bom() + "\"Name\",\"Count\",\"Level\"\r\n"));
    EXPECT_TRUE(bytes.contains("\r\nplain,3,1.250000\r\n,,\r\n"));

    CsvFile csv;
    ASSERT_TRUE(csv.Open(path, CsvFile::OpenMode::ReadOnly));
    ASSERT_TRUE(csv.ReadHeader());
    EXPECT_EQ(csv.Columns(), QStringList({"Name", "Count", "Level"}));
    EXPECT_EQ(csv.ColumnIndex("LEVEL"), 2);
    EXPECT_EQ(csv.ColumnIndex("Missing"), -1);
    const qint64 firstRow = csv.Pos();
    EXPECT_EQ(firstRow, 3 + 22 + 2);
    qint64 expectedOffset = firstRow;
    QList<qint64> offsets;
    for (int i = 0; i < tricky.size(); ++i) {
        offsets.append(expectedOffset);
        ASSERT_TRUE(csv.ReadRow(true));
        EXPECT_EQ(csv.GetText("name"), tricky[i]);
        bool ok = false;
        EXPECT_EQ(csv.GetInt("Count", &ok), i - 2);
        EXPECT_TRUE(ok);
        EXPECT_FLOAT_EQ(csv.GetFloat("Level", &ok), 0.25f * i);
        EXPECT_EQ(csv.GetText("Missing"), QString());
        EXPECT_EQ(csv.LastRowOffset(), expectedOffset);
        expectedOffset += csv.LastRowLength();
    }
    // Without tracking the offset is not reported; seeking back re-reads a row.
    ASSERT_TRUE(csv.ReadRow(false));
    EXPECT_EQ(csv.LastRowOffset(), -1);
    ASSERT_TRUE(csv.Seek(firstRow));
    ASSERT_TRUE(csv.ReadRow());
    EXPECT_EQ(csv.GetText("Name"), "a,b");
    // A needle passes over rows that cannot hold it, still counting their bytes.
    ASSERT_TRUE(csv.Seek(firstRow));
    ASSERT_TRUE(csv.ReadRow(true, "multi\nline"));
    EXPECT_EQ(csv.GetText("Name"), "multi\nline");
    EXPECT_EQ(csv.LastRowOffset(), offsets[4]);
    EXPECT_FALSE(csv.ReadRow(true, "nowhere"));
    EXPECT_FALSE(csv.AtError());
    ASSERT_TRUE(csv.SeekToEnd());
    EXPECT_FALSE(csv.ReadRow());
}

TEST(CsvFile, ReadsFilesWithoutBomAndWithLfOnly)
{
    QTemporaryDir dir;
    const struct {
        QByteArray bom;
        QByteArray eol;
    } cases[] = {{"", "\n"}, {"\xEF\xBB\xBF", "\n"}, {"", "\r\n"}};
    for (const auto& c : cases) {
        const QString path = dir.filePath("x.csv");
        writeAll(path, c.bom + "\"FileName\",Year" + c.eol + "/a b.wav,2020" + c.eol);
        CsvFile csv;
        ASSERT_TRUE(csv.Open(path, CsvFile::OpenMode::ReadOnly));
        ASSERT_TRUE(csv.ReadHeader());
        EXPECT_EQ(csv.Columns(), QStringList({"FileName", "Year"}));
        EXPECT_EQ(csv.Pos(), c.bom.size() + 15 + c.eol.size());
        ASSERT_TRUE(csv.ReadRow());
        EXPECT_EQ(csv.GetText("filename"), "/a b.wav");
        EXPECT_EQ(csv.GetInt("YEAR"), 2020);
    }
}

TEST(CsvNumbers, IntegersOnlyInside32Bits)
{
    const struct {
        QString text;
        int value;
        bool ok;
    } cases[] = {
        {"12", 12, true},           {"-5", -5, true},
        {"2147483647", 2147483647, true}, {"-2147483648", -2147483647 - 1, true},
        {"2147483648", 0, false},   {"-2147483649", 0, false},
        {"99999999999999999999", 0, false}, {"", 0, false},
        {"12abc", 0, false},        {"1.5", 0, false},
    };
    for (const auto& c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(CsvFile::ParseInt(c.text, &ok), c.value) << c.text.toStdString();
        EXPECT_EQ(ok, c.ok) << c.text.toStdString();
    }
}

TEST(CsvNumbers, FloatsOnlyInsideFloatRange)
{
    const struct {
        QString text;
        float value;
        bool ok;
    } cases[] = {
        {"400.000000", 400.0f, true}, {"-1.000000", -1.0f, true}, {"0", 0.0f, true},
        {"3.4e38", 3.4e38f, true},    {"1e39", 0.0f, false},      {"-1e39", 0.0f, false},
        {"nan", 0.0f, false},         {"inf", 0.0f, false},       {"", 0.0f, false},
        {"1,5", 0.0f, false},         {"abc", 0.0f, false},
    };
    for (const auto& c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(CsvFile::ParseFloat(c.text, &ok), c.value) << c.text.toStdString();
        EXPECT_EQ(ok, c.ok) << c.text.toStdString();
    }
}

TEST(CsvNumbers, FloatsFormattedLikePrintfInTheCLocale)
{
    const float values[] = {400.0f, -1.0f, 0.0f, -0.0f, 89.123456f, -12.3456789f, 1e-7f, 3.0e20f};
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "C");
    for (float v : values) {
        char expected[400];
        std::snprintf(expected, sizeof expected, "%f", static_cast<double>(v));
        EXPECT_EQ(CsvFile::FormatFloat(v), QString::fromLatin1(expected));
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(CsvFile, OpenFailsCleanly)
{
    QTemporaryDir dir;
    CsvFile csv;
    EXPECT_FALSE(csv.Open(dir.filePath("missing.csv"), CsvFile::OpenMode::ReadWrite));
    EXPECT_FALSE(QFile::exists(dir.filePath("missing.csv")));
    EXPECT_FALSE(csv.Open(dir.path(), CsvFile::OpenMode::ReadOnly));
    EXPECT_FALSE(csv.IsOpen());
    EXPECT_FALSE(csv.ReadRow());
    EXPECT_FALSE(csv.WriteRaw(QByteArray("x")));
}
