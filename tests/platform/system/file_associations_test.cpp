// File associations in a private XDG tree, read back by the desktop's own tools
// (xdg-mime, desktop-file-validate).
#include <gtest/gtest.h>

#include "platform/system/file_associations.h"
#include "support/tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace plenvo;

namespace {

// Keeps all files a test writes inside one temporary tree. SetUp only names the data and config
// folders; they do not exist until the registration or the test itself creates them.
class Associations : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        data = dir.filePath("data");
        config = dir.filePath("config");
    }

    // xdg-mime answers only for entries whose program exists and may run.
    QString makeProgram(const QString& relative) const
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // A missing file reads as empty. A check that some text is absent therefore also passes when
    // the file was not written at all, so it needs a positive check beside it.
    QByteArray read(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // `xdg-mime query default` as a user whose folders are the private tree.
    QString queryDefault(const QString& mimeType) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data);
        env.insert("XDG_CONFIG_HOME", config);
        // This folder is not created, so entries and defaults installed on the machine cannot
        // answer the query in place of the private tree.
        env.insert("XDG_DATA_DIRS", dir.filePath("none"));
        env.insert("XDG_CONFIG_DIRS", dir.filePath("none"));
        // xdg-mime picks a desktop's own tools from these variables. Without them it takes its
        // generic route, and the answer does not depend on the session the tests run in.
        env.remove("XDG_CURRENT_DESKTOP");
        env.remove("DESKTOP_SESSION");
        env.remove("KDE_FULL_SESSION");
        env.remove("GNOME_DESKTOP_SESSION_ID");
        p.setProcessEnvironment(env);
        p.start("xdg-mime", {"query", "default", mimeType});
        // A failed run returns a text that matches no expected answer. An empty string would not
        // do, because the empty answer is a valid result that one test expects.
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return QStringLiteral("<xdg-mime failed: %1>").arg(QString::fromLocal8Bit(p.readAllStandardError()));
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // No blank in the folder: xdg-mime reads an Exec line up to its first blank.
    QTemporaryDir dir{QDir::tempPath() + "/plenvo-assoc-XXXXXX"};
    QString data;
    QString config;
};

} // namespace

TEST(DesktopExec, PathsAreQuotedByTheDesktopEntryRules)
{
    // Escaping happens in two steps. A quote in the path first becomes backslash quote, then the
    // doubling makes it two backslashes and a quote; a backslash ends up as four. A blank, a
    // semicolon or a tilde brings in the quotes, whereas a percent sign is just doubled, as a
    // single one would start a field code. A line break gives an empty result.
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/plenvo", "/usr/bin/plenvo"},
        {"/opt/My Apps/plenvo", "\"/opt/My Apps/plenvo\""},
        // Inside quotes ", `, $ and \ get a backslash; the value then doubles each backslash.
        {"/opt/a\"b/plenvo", "\"/opt/a\\\\\"b/plenvo\""},
        {"/opt/$HOME/`x`/plenvo", "\"/opt/\\\\$HOME/\\\\`x\\\\`/plenvo\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
        {"/opt/100%/plenvo", "/opt/100%%/plenvo"},
        {"/opt/x;rm -rf ~/p", "\"/opt/x;rm -rf ~/p\""},
        {"/opt/new\nline", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopExecArgument(QString::fromUtf8(c.path)).toStdString(), c.exec) << c.path;
}

TEST_F(Associations, Mp3BecomesOursForTheDesktop)
{
    PLENVO_REQUIRE_TOOLS("xdg-mime", "desktop-file-validate");
    const QString exe = makeProgram("bin/plenvo");
    ASSERT_FALSE(exe.isEmpty());
    // Lookup is by command number and yields null for an unknown one, so the pointer is checked
    // before it is dereferenced.
    const AssociationType* mp3 = FindAssociationType(32994);
    ASSERT_NE(mp3, nullptr);
    // Both folders are passed in, so the registration writes to the private tree and not to the
    // settings of whoever runs the tests. Neither folder exists yet at this point.
    const AssociationResult r = RegisterFileAssociation(*mp3, exe, data, config);
    ASSERT_TRUE(r.ok) << r.failedPath.toStdString();

    const QString entry = data + "/applications/plenvo.desktop";
    const test::ToolResult valid = test::RunTool("desktop-file-validate", {entry});
    EXPECT_TRUE(valid.ok()) << valid.out.toStdString() << valid.err.toStdString();
    // The line breaks at both ends pin the whole line, so text added before or after the command
    // would fail the check. The program path needs no quotes here.
    EXPECT_TRUE(read(entry).contains("\nExec=" + exe.toUtf8() + " %f\n")) << read(entry).toStdString();
    EXPECT_EQ(queryDefault("audio/mpeg"), "plenvo.desktop");
    // Only the chosen type gets a default.
    EXPECT_FALSE(read(config + "/mimeapps.list").contains("audio/flac"));
}

// A program path that needs quoting still gives an entry the validator accepts.
TEST_F(Associations, QuotedProgramPathIsAValidEntry)
{
    PLENVO_REQUIRE_TOOLS("desktop-file-validate");
    // The program is not created: registering does not need it to exist, and the validator is
    // given only the entry. The folder names bring in a blank, a dollar sign and quotes.
    const QString exe = dir.filePath("My Apps/$x \"beta\"/plenvo");
    ASSERT_TRUE(RegisterFileAssociation(*FindAssociationType(32995), exe, data, config).ok);
    const QString entry = data + "/applications/plenvo.desktop";
    const test::ToolResult valid = test::RunTool("desktop-file-validate", {entry});
    EXPECT_TRUE(valid.ok()) << valid.out.toStdString() << valid.err.toStdString();
    // In the file itself the dollar sign and the inner quotes each follow two backslashes. The
    // closing quote comes before %f, because a field code inside quotes would not be expanded.
    EXPECT_TRUE(read(entry).contains("\nExec=\"" + dir.path().toUtf8() + "/My Apps/\\\\$x \\\\\"beta\\\\\"/plenvo\" %f\n"))
        << read(entry).toStdString();
}

TEST_F(Associations, TheAacFamilyAndOtherDefaultsKept)
{
    PLENVO_REQUIRE_TOOLS("xdg-mime");
    // Opening a file for writing does not create its folder, so the test has to make it first.
    ASSERT_TRUE(QDir().mkpath(config));
    QFile old(config + "/mimeapps.list");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Films given to the program by an earlier run of the command.
    old.write("[Default Applications]\ntext/plain=editor.desktop;\naudio/mp4=other.desktop;\nvideo/mp4=plenvo.desktop;\n\n"
              "[Added Associations]\naudio/mp4=other.desktop;\n\n[Removed Associations]\nimage/png=x.desktop;\n");
    // Closing flushes the text to disk; the registration opens the file by its path and must find
    // all of it.
    old.close();

    const AssociationType* aac = FindAssociationType(32819);
    ASSERT_NE(aac, nullptr);
    const QString exe = makeProgram("bin/plenvo");
    ASSERT_TRUE(RegisterFileAssociation(*aac, exe, data, config).ok);
    // This snapshot serves both the content checks and the comparison after the second run.
    const QByteArray once = read(config + "/mimeapps.list");
    for (const char* type : {"audio/aac", "audio/mp4", "audio/x-m4a", "audio/x-m4b"})
        EXPECT_EQ(queryDefault(type), "plenvo.desktop") << type;
    // Films stay with whatever played them: the program claims the sound types only.
    EXPECT_EQ(queryDefault("video/mp4"), "");
    EXPECT_FALSE(once.contains("video/")) << once.toStdString();
    EXPECT_FALSE(read(data + "/applications/plenvo.desktop").contains("video/"));
    EXPECT_TRUE(once.contains("[Default Applications]\ntext/plain=editor.desktop;\n"));
    // The program goes in front and the former choice stays behind it, so the user can still pick
    // the other one. The text may stand in either section that lists audio/mp4.
    EXPECT_TRUE(once.contains("\naudio/mp4=plenvo.desktop;other.desktop;\n")) << once.toStdString();
    EXPECT_TRUE(once.contains("[Removed Associations]\nimage/png=x.desktop;\n"));

    // The same command again leaves the same files.
    ASSERT_TRUE(RegisterFileAssociation(*aac, exe, data, config).ok);
    // Registering must be repeatable. If the program were put in front without first being looked
    // for, the line would grow to plenvo.desktop;plenvo.desktop;other.desktop on the second run.
    EXPECT_EQ(read(config + "/mimeapps.list"), once);
}

// A video default an earlier run of the command gave the program is taken back
// (another program's stays); no other line changes.
TEST(MimeApps, AGivenBackTypeNoLongerNamesTheProgram)
{
    // The rows go from text to text, with no files. A claimed type is added at the end of its
    // section, and a section that is missing is appended after a blank line. In the second row one
    // name leaves a shared line and the other stays; in the third, the blanks around the equals
    // sign survive and the removed list is left alone.
    const struct {
        const char* what;
        const char* before;
        const char* after;
    } cases[] = {
        {"ours alone: the lines go",
         "[Default Applications]\nvideo/mp4=plenvo.desktop;\n\n[Added Associations]\nvideo/mp4=plenvo.desktop;\n",
         "[Default Applications]\naudio/mp4=plenvo.desktop;\n\n[Added Associations]\naudio/mp4=plenvo.desktop;\n"},
        {"ours first among others: the others stay",
         "[Added Associations]\nvideo/mp4=plenvo.desktop;vlc.desktop;\n",
         "[Added Associations]\nvideo/mp4=vlc.desktop;\naudio/mp4=plenvo.desktop;\n\n"
         "[Default Applications]\naudio/mp4=plenvo.desktop;\n"},
        {"another program's, as the user wrote it",
         "[Default Applications]\nvideo/mp4 = vlc.desktop\n\n[Removed Associations]\nvideo/mp4=plenvo.desktop;\n",
         "[Default Applications]\nvideo/mp4 = vlc.desktop\naudio/mp4=plenvo.desktop;\n\n"
         "[Removed Associations]\nvideo/mp4=plenvo.desktop;\n\n[Added Associations]\naudio/mp4=plenvo.desktop;\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SetDefaultsInMimeApps(c.before, {"audio/mp4"}, "plenvo.desktop", {"video/mp4"}).toStdString(),
                  c.after)
            << c.what;
    }
    // Ties the rows above to the real table: the AAC command is the one that hands video/mp4 back.
    EXPECT_EQ(FindAssociationType(32819)->givenBack, QStringList{"video/mp4"});
}

TEST_F(Associations, AnApplicationsFolderThatCannotBeMadeChangesNothing)
{
    // A file where the folder should be: no one, not even root, can create it.
    ASSERT_TRUE(QDir().mkpath(data));
    QFile blocker(data + "/applications");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The folder for the entry comes first. When it cannot be made, the default list is left
    // unwritten, so no default points to an entry that does not exist.
    const AssociationResult r = RegisterFileAssociation(*FindAssociationType(32995), "/usr/bin/plenvo", data, config);
    EXPECT_FALSE(r.ok);
    // The result names the folder that could not be made, which tells the caller where the problem
    // lies.
    EXPECT_EQ(r.failedPath, data + "/applications");
    EXPECT_FALSE(QFile::exists(config + "/mimeapps.list"));
}

TEST(AssociationTypes, SixCommandsWithTheirExtensions)
{
    ASSERT_EQ(AssociationTypes().size(), 6u);
    EXPECT_EQ(FindAssociationType(32819)->extensions,
              QStringList({"aac", "mp4", "m4a", "m4b", "m4p", "m4r"}));
    // The C++ escape stands for a single backslash in the text.
    EXPECT_EQ(FindAssociationType(32819)->description, "AAC\\ALAC Audio Formats");
    EXPECT_EQ(FindAssociationType(32798)->doneMessageId, 86);
    // An unknown number gives null and not a default row, so callers that dereference the result
    // directly must pass a number from the table.
    EXPECT_EQ(FindAssociationType(1), nullptr);
}
