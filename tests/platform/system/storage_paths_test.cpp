#include <gtest/gtest.h>

#include "platform/system/paths.h"
#include "platform/system/storage.h"
#include "platform/system/taskbar.h"
#include "support/tools.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <string>

#include <sys/stat.h>

using namespace plenvo;

TEST(Storage, AnswersForPathsNotYetCreated)
{
    QTemporaryDir dir;
    const QString future = dir.filePath("a/b/c.wav");
    EXPECT_GT(FreeBytes(future), 0);
    // A path not yet created is answered for its nearest existing folder: checked on a
    // filesystem whose free space does not change while other tests write.
    EXPECT_EQ(FreeBytes("/proc/no/such/folder/c.wav"), FreeBytes("/proc"));
    EXPECT_EQ(DriveType(future), DRIVE_FIXED);
    EXPECT_FALSE(IsOnReadOnlyFilesystem(future));
    EXPECT_EQ(FixedDriveWithMostFreeSpace(), QDir::homePath());
}

// A read-only filesystem is the program's "CD-ROM". It is mounted in a private
// user and mount namespace, so nothing outside this test sees it.
TEST(Storage, ReadOnlyFilesystemIsTheCdRom)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const test::ToolResult r = test::RunTool(
        "unshare", {"--user", "--map-root-user", "--mount", "sh", "-c",
                    "mount -t tmpfs -o ro plenvo-ro \"$1\" && exec \"$2\" \"$1/a/song.wav\"", "sh",
                    dir.path(), QStringLiteral(PLENVO_DRIVE_TYPE_PROBE)});
    ASSERT_TRUE(r.ok()) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed().toStdString(), std::to_string(DRIVE_CDROM) + " 1");
    // Outside the namespace the same folder is an ordinary one.
    EXPECT_EQ(DriveType(dir.filePath("a/song.wav")), DRIVE_FIXED);
    EXPECT_FALSE(IsOnReadOnlyFilesystem(dir.path()));
}

TEST(Paths, ScratchFolderIsPrivateAndStable)
{
    const QString scratch = ScratchFolder();
    ASSERT_FALSE(scratch.isEmpty());
    EXPECT_EQ(ScratchFolder(), scratch);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(scratch).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_TRUE(QFileInfo(UserDataFolder()).isDir());
    EXPECT_TRUE(QFileInfo(InstallFolder()).isDir()) << InstallFolder().toStdString();

    auto taskbar = CreateTaskbarList();
    ASSERT_TRUE(taskbar);
    taskbar->SetProgressState(TBPF_NORMAL);
    taskbar->SetProgressValue(5, 100);
}
