/*
 * Checks the string table through its free functions: a base table of numbered texts, and a
 * language table laid over it that is asked first and falls back to the base. The flag of
 * LoadStringTableFile picks the layer, false for the base and true for the language. Both layers
 * and the language folder outlive a test, so the fixture's TearDown puts the program's own English
 * back; without it a later test would read texts loaded from a temporary file.
 */
#include <gtest/gtest.h>

#include "base/string_table.h"
#include "ui/ui_test_support.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

using namespace plenvo;

namespace {

class StringTable : public ::testing::Test {
protected:
    void TearDown() override
    {
        UnloadLanguage();
        SetLanguageFolder(QString());
        ASSERT_TRUE(LoadStringTableFile(":/strings/en.txt", false));
    }

    // The QFile closes and flushes when the function returns, so the caller can load the path at
    // once. A failed open is an EXPECT because ASSERT cannot be used in a function that returns a
    // value. A subfolder in the name must exist already.
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(StringTable, EnglishComesWithTheProgram)
{
    EXPECT_EQ(LoadString(57344), "Plenvo 8.8");
    // Above the signed 32-bit range: an unknown id gives an empty text.
    EXPECT_TRUE(LoadString(4000000000u).isEmpty());
}

TEST_F(StringTable, FileFormat)
{
    const QString path = write("en.txt",
                               "\xEF\xBB\xBF# comment line\r\n"
                               "\r\n"
                               "1\tline one\\nline two\r\n"
                               "2\ta\\tb \\\\ c\\\\n\n"
                               "3\t impossible. \n"
                               "4\tsay \\\"hi\\\" \\q\n"
                               "#5\tcommented out\n"
                               "x6\tbad id\n"
                               "7 no tab\n"
                               "8\tfirst\n"
                               "8\tsecond\n"
                               "9\tkeeps\ttabs\n"
                               "10\tlast line without newline");
    ASSERT_TRUE(LoadStringTableFile(path, false));
    EXPECT_EQ(LoadString(1), "line one\nline two");
    // The file holds two backslashes and an n after the c. Read from left to right, the pair
    // becomes one backslash and the n stays a letter; replacing the newline escape first would
    // break the line there.
    EXPECT_EQ(LoadString(2), "a\tb \\ c\\n");
    EXPECT_EQ(LoadString(3), " impossible. "); // blanks are part of the text
    EXPECT_EQ(LoadString(4), "say \"hi\" \\q"); // not an escape: kept
    // Ids 5 to 7 are passed over without failing the load.
    EXPECT_TRUE(LoadString(5).isEmpty());
    EXPECT_TRUE(LoadString(6).isEmpty());
    EXPECT_TRUE(LoadString(7).isEmpty());
    EXPECT_EQ(LoadString(8), "second");
    // The first tab ends the id, later ones belong to the text.
    EXPECT_EQ(LoadString(9), "keeps\ttabs");
    EXPECT_EQ(LoadString(10), "last line without newline");
    // A load that fails leaves the earlier table in place.
    EXPECT_FALSE(LoadStringTableFile(m_dir.filePath("missing.txt"), false));
    EXPECT_EQ(LoadString(1), "line one\nline two");
}

TEST_F(StringTable, LanguageFallsBackToEnglish)
{
    ASSERT_TRUE(LoadStringTableFile(write("en.txt", "1\tOpen\n2\tClose\n"), false));
    ASSERT_TRUE(LoadStringTableFile(write("de.txt", "1\tÖffnen\n"), true));
    EXPECT_EQ(LoadString(1), "Öffnen");
    EXPECT_EQ(LoadString(2), "Close");
    EXPECT_TRUE(LoadString(3).isEmpty());
    UnloadLanguage();
    EXPECT_EQ(LoadString(1), "Open");
}

TEST_F(StringTable, OnlyTheFixedLanguageNamesAreLoaded)
{
    write("german.txt", "57344\tPlenvo 8.8 (Deutsch)\n");
    write("evil.txt", "57344\tevil\n");
    QDir(m_dir.path()).mkdir("sub");
    write("sub/german.txt", "57344\tsub\n");
    SetLanguageFolder(m_dir.path());

    // The files for "evil" and "sub/german" exist, so those two are refused for their names and
    // not for want of a file. Case, ending and a trailing blank count too.
    const char* refused[] = {"evil", "english", "German", "german.txt", "../german", "sub/german",
                             "", "/etc/passwd", "german ", "ru"};
    for (const char* name : refused) {
        EXPECT_FALSE(LoadLanguageFile(QString::fromUtf8(name))) << name;
        EXPECT_EQ(LoadString(57344), "Plenvo 8.8") << name;
    }
    EXPECT_FALSE(LoadLanguageFile("polish")) << "a fixed name without a file";
    EXPECT_EQ(LoadString(57344), "Plenvo 8.8");

    EXPECT_TRUE(LoadLanguageFile("german"));
    EXPECT_EQ(LoadString(57344), "Plenvo 8.8 (Deutsch)");
}

TEST_F(StringTable, ReadsFromWorkersWhileLanguagesChange)
{
    // The assertion comes before the threads start: leaving the test early with joinable threads
    // would end the program.
    ASSERT_TRUE(LoadStringTableFile(write("en.txt", "1\tOpen\n"), false));
    const QString de = write("de.txt", "1\tÖffnen\n");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                const QString s = LoadString(1);
                // Either text is right at a given moment; an empty or mixed one is not.
                if (s != "Open" && s != "Öffnen")
                    ++bad;
            }
        });
    for (int i = 0; i < 300; ++i) {
        LoadStringTableFile(de, true);
        UnloadLanguage();
    }
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

// Two texts under one id: the table keeps the last, so the other place shows a
// stranger's words. Each id of the program's own table is given once.
TEST_F(StringTable, EachIdOfTheProgramsTableIsGivenOnce)
{
    LoadString(1); // makes the program's resources available
    QFile f(QStringLiteral(":/strings/en.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QMap<QByteArray, int> lineOf;
    int lineNo = 0;
    // Reads the raw lines, since a loaded table has already dropped the earlier duplicate.
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        ++lineNo;
        const int tab = line.indexOf('\t');
        // -1 is a line without a tab, 0 one with an empty id.
        if (tab <= 0 || line.startsWith('#'))
            continue;
        const QByteArray id = line.left(tab);
        EXPECT_FALSE(lineOf.contains(id))
            << "id " << id.constData() << " on lines " << lineOf.value(id) << " and " << lineNo;
        lineOf.insert(id, lineNo);
    }
    // An empty file would pass the loop with nothing compared.
    EXPECT_GT(lineOf.size(), 400);
}
