#include <gtest/gtest.h>

#include "app/services/output_names.h"
#include "service_strings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace plenvo;

TEST(OutputNames, ReplaceExtensionCutsOnlyInsideTheFileName)
{
    struct Case {
        const char* path;
        const char* extension;
        const char* expected;
    } cases[] = {
        {"/m/song.flac", ".mp3", "/m/song.mp3"},
        {"/m/song", ".mp3", "/m/song.mp3"},
        // A dot in a folder name must not cut into the folder.
        {"/m/My.Music/song", ".mp3", "/m/My.Music/song.mp3"},
        {"/m/My.Music/song.wav", ".ogg", "/m/My.Music/song.ogg"},
        {"/m/a.b.wav", ".tmp", "/m/a.b.tmp"},
        {"/m/song.MP3", ".mp31", "/m/song.mp31"},
        {"/m/song.", ".old", "/m/song.old"},
        {"song.wav", ".wav1", "song.wav1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceExtension(c.path, c.extension), c.expected) << c.path;
}

TEST(OutputNames, AacExtensionByCodeAndAlacRule)
{
    const char* byCode[] = {".m4a", ".mp4", ".aac", ".m4b", ".m4p", ".m4r"};
    for (int code = 0; code < 6; ++code) {
        EXPECT_EQ(AacExtension(code), byCode[code]) << code;
        EXPECT_EQ(AacOutputExtension(code, 5), byCode[code]) << code;
        // An ALAC source always gets .m4a.
        EXPECT_EQ(AacOutputExtension(code, 6), ".m4a") << code;
    }
    EXPECT_EQ(AacExtension(2) + "1", ".aac1");
    // Codes outside the table still give an extension, so the source name changes.
    for (int code : {-1, 6, 99}) {
        EXPECT_EQ(AacExtension(code), ".m4a") << code;
        EXPECT_EQ(ReplaceExtension("/m/song.flac", AacOutputExtension(code, 2)),
                  "/m/song.m4a")
            << code;
    }
}

TEST(OutputNames, StripFolderFolderOfPathAndJoin)
{
    EXPECT_EQ(StripFolder("/x/y.mp3"), "y.mp3");
    EXPECT_EQ(StripFolder("y.mp3"), "y.mp3");
    EXPECT_EQ(StripFolder("/x/"), "");

    EXPECT_EQ(FolderOfPath("/m/Music/a.wav"), "/m/Music");
    EXPECT_EQ(FolderOfPath("/a.wav"), "/");
    EXPECT_EQ(FolderOfPath(""), "");
    EXPECT_EQ(FolderOfPath("a.wav"), "");

    // Folder and bare name put back together give the path again, in the root too.
    for (const char* path : {"/m/Music/a.wav", "/a.wav"})
        EXPECT_EQ(JoinFolderAndName(FolderOfPath(path), StripFolder(path)), path) << path;
}

TEST(OutputNames, TitleIsTheBareNameAndTheProduct)
{
    ASSERT_TRUE(test::LoadServiceStrings());
    EXPECT_EQ(TitleWithFileName("/Music/song.wav"), "song.wav - Plenvo 8.8");
    EXPECT_EQ(TitleWithFileName("song.wav"), "song.wav - Plenvo 8.8");
}

class CreateFolderTreeTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString Path(const QString& rel) const { return root.path() + "/" + rel; }
};

TEST_F(CreateFolderTreeTest, CreatesEveryMissingLevel)
{
    ASSERT_TRUE(root.isValid());
    EXPECT_TRUE(CreateFolderTree(Path("Output Folder/")));
    EXPECT_TRUE(QFileInfo(Path("Output Folder")).isDir());

    EXPECT_TRUE(CreateFolderTree(Path("A/B/C/")));
    EXPECT_TRUE(QFileInfo(Path("A/B/C")).isDir());
    // Existing levels are fine.
    EXPECT_TRUE(CreateFolderTree(Path("A/B/C/")));
}

TEST_F(CreateFolderTreeTest, TextAfterTheLastSlashIsNoFolder)
{
    ASSERT_TRUE(root.isValid());
    EXPECT_TRUE(CreateFolderTree(Path("A/name")));
    EXPECT_TRUE(QFileInfo(Path("A")).isDir());
    EXPECT_FALSE(QFileInfo::exists(Path("A/name")));
}

TEST_F(CreateFolderTreeTest, RefusesRelativePathsAndReportsBlockedLevels)
{
    ASSERT_TRUE(root.isValid());
    const QString relative =
        QStringLiteral("plenvo-relative-%1/").arg(QCoreApplication::applicationPid());
    EXPECT_FALSE(CreateFolderTree(relative));
    EXPECT_FALSE(QFileInfo::exists(relative));
    EXPECT_FALSE(CreateFolderTree(""));

    // A regular file where a folder should be: failure, and the levels created
    // before it (Y, Y/X2, reached again through "..") stay.
    ASSERT_TRUE(QDir().mkpath(Path("X")));
    QFile blocker(Path("X/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(CreateFolderTree(Path("Y/X2/../../X/file/sub/")));
    EXPECT_TRUE(QFileInfo(Path("Y/X2")).isDir());
    EXPECT_FALSE(QFileInfo::exists(Path("X/file/sub")));
}
