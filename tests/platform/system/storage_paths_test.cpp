#include <gtest/gtest.h>

#include "platform/system/paths.h"
#include "platform/system/storage.h"
#include "platform/system/taskbar.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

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
    // /proc/sys is mounted read-only where it exists: the program's "CD-ROM".
    if (IsOnReadOnlyFilesystem("/proc/sys"))
        EXPECT_EQ(DriveType("/proc/sys/kernel"), DRIVE_CDROM);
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
