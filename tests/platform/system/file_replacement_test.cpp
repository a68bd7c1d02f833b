// The one replacement every writer takes: a file marked read-only is left as it
// is, and a folder that takes no new file is told as the folder's denial.
#include <gtest/gtest.h>

#include "base/win_error.h"
#include "platform/system/file_ops.h"
#include "platform/system/file_replacement.h"
#include "support/file_override.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace plenvo;

namespace {

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

TEST(FileReplacementRules, AReadOnlyFileIsLeftAsItIs)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("song.wav");
    ASSERT_TRUE(Write(file, "old sound"));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    for (FileReplacement::Naming naming : {FileReplacement::Naming::HiddenTmp, FileReplacement::Naming::Part}) {
        FileReplacement out;
        EXPECT_FALSE(out.begin(file, naming));
        EXPECT_EQ(GetLastError(), ERROR_FILE_READ_ONLY);
    }
    EXPECT_EQ(Read(file), "old sound");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"song.wav"});
    // Writable again, it is replaced.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    FileReplacement out;
    ASSERT_TRUE(out.begin(file));
    ASSERT_TRUE(out.write("new", 3));
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(Read(file), "new");
}

// In a folder of mode 555 (root gives up its power over modes in a child): a
// replacement of an existing file is the folder's denial, and so is a new file,
// marked as one to be made.
TEST(FileReplacementRules, AFolderThatTakesNoNewFileIsTheCause)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("song.wav");
    ASSERT_TRUE(Write(file, "old sound"));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
    const int status = test::InChildWithoutFileOverride([&] {
        FileReplacement out;
        if (out.begin(file) || GetLastError() != FolderDenied(ERROR_ACCESS_DENIED))
            return 1;
        FileReplacement fresh;
        if (fresh.begin(dir.filePath("new.wav"), FileReplacement::Naming::Part)
            || GetLastError() != FolderDeniedNewFile(ERROR_ACCESS_DENIED))
            return 2;
        return 0;
    });
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // 1: the existing file's replacement; 2: a new file; 99: no capabilities.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Read(file), "old sound");
}

} // namespace
