/*
 * Runs the path-level file operations (move, copy, unique names, atomic write, removal) in a fresh
 * temporary folder for each test. A test puts files with known content there, calls one operation,
 * then reads back the content, the error code and often the whole folder listing. The listing
 * matters as much as the content, because a forgotten temporary shows up only there. Moves run
 * twice, by rename and by a forced copy, and must look the same from outside.
 */
#include <gtest/gtest.h>

#include "platform/system/file_ops.h"
#include "base/win_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace plenvo;

namespace {

class FileOpsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // The switch outlives a test, and a failed ASSERT leaves the test early, so it is reset here
    // rather than at the end of the test body.
    void TearDown() override { SetForceCopyOnMoveForTests(false); }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Returns void because the ASSERT macros need it; a failure inside ends put, not the test that
    // called it.
    static void put(const QString& p, const QByteArray& data)
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(data), data.size());
    }
    // The marker tells a file that cannot be opened from an empty one.
    static QByteArray get(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Names in the folder: no temporary may be left behind.
    QStringList entries() const
    {
        // Hidden and System bring in dot files and dangling links, which a plain listing would
        // leave out.
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                            | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(FileOpsTest, MoveReplacesTheTargetByRenameAndByCopy)
{
    for (bool forceCopy : {false, true}) {
        SCOPED_TRACE(forceCopy ? "copy path" : "rename");
        SetForceCopyOnMoveForTests(forceCopy);
        put(path("new.wav"), "new content");
        put(path("song.wav"), "old");
        ::chmod(QFile::encodeName(path("new.wav")).constData(), 0640);

        ASSERT_TRUE(MoveFileReplace(path("new.wav"), path("song.wav"))) << GetLastError();
        EXPECT_EQ(get(path("song.wav")), "new content");
        EXPECT_FALSE(QFileInfo::exists(path("new.wav")));
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(path("song.wav")).constData(), &st), 0);
        // The mode comes from the source, so the copy path has to carry over 0640 just as a rename
        // does by itself.
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        EXPECT_EQ(entries(), QStringList{"song.wav"});

        // A missing source leaves the target alone.
        EXPECT_FALSE(MoveFileReplace(path("gone.wav"), path("song.wav")));
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(get(path("song.wav")), "new content");
        // put only truncates an existing file and would keep its 0640; with the target removed,
        // the second round's mode check starts from a newly made file.
        QFile::remove(path("song.wav"));
    }
}

TEST_F(FileOpsTest, CopyNeverLeavesAPartialTarget)
{
    put(path("src.wav"), QByteArray(300000, 'x'));
    put(path("dst.wav"), "precious");

    // Unreadable sources: missing, a folder. The old target survives whole.
    EXPECT_FALSE(CopyFileReplace(path("missing.wav"), path("dst.wav"), false));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder.wav"));
    EXPECT_FALSE(CopyFileReplace(path("folder.wav"), path("dst.wav"), false));
    EXPECT_EQ(get(path("dst.wav")), "precious");

    // failIfExists keeps an existing target, whatever it is.
    EXPECT_FALSE(CopyFileReplace(path("src.wav"), path("dst.wav"), true));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(get(path("dst.wav")), "precious");

    ASSERT_TRUE(CopyFileReplace(path("src.wav"), path("dst.wav"), false));
    EXPECT_EQ(get(path("dst.wav")), QByteArray(300000, 'x'));
    // With failIfExists set, a free target name is still an ordinary copy.
    ASSERT_TRUE(CopyFileReplace(path("src.wav"), path("fresh.wav"), true));
    EXPECT_EQ(get(path("fresh.wav")), get(path("src.wav")));
    EXPECT_EQ(entries(), (QStringList{"dst.wav", "folder.wav", "fresh.wav", "src.wav"}));
}

TEST_F(FileOpsTest, CopyOfASourceRemovedWhileOpenIsStillWhole)
{
    // The copy reads through its own handle: once open, the source's name may go.
    put(path("src.wav"), QByteArray(2 << 20, 'y'));
    put(path("dst.wav"), "old");
    ASSERT_TRUE(CopyFileReplace(path("src.wav"), path("dst.wav"), false));
    ASSERT_TRUE(RemoveFile(path("src.wav")));
    // The source's name is gone by now, so all 2097152 bytes must be reachable through the target
    // alone.
    EXPECT_EQ(get(path("dst.wav")).size(), 2 << 20);
    EXPECT_FALSE(RemoveFile(path("src.wav")));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileOpsTest, UniqueSiblingNeverTouchesWhatHoldsTheName)
{
    // Free name: taken as is.
    FileHandle fd = kInvalidFile;
    // With a handle pointer the new file comes back open, and the caller has to close it.
    EXPECT_EQ(CreateUniqueSibling(path("a.old"), &fd), path("a.old"));
    EXPECT_NE(fd, kInvalidFile);
    CloseFile(fd);

    // A foreign file holds it: a variant, the foreign file unchanged.
    put(path("song.tmp"), "foreign");
    // Without a handle pointer the file is still created, so this name is taken too and the same
    // request next gives "song (3).tmp".
    const QString second = CreateUniqueSibling(path("song.tmp"));
    EXPECT_EQ(second, path("song (2).tmp"));
    EXPECT_EQ(CreateUniqueSibling(path("song.tmp")), path("song (3).tmp"));
    EXPECT_EQ(get(path("song.tmp")), "foreign");

    // A link planted at the name (to a victim, or dangling) is not followed.
    put(path("victim.wav"), "victim");
    ASSERT_TRUE(QFile::link(path("victim.wav"), path("x.bak")));
    ASSERT_TRUE(QFile::link(path("nowhere"), path("x (2).bak")));
    // Both links count as taken names, the dangling one as well, so the number goes on to 3. The
    // write that follows would reach the victim or create "nowhere" if a link had been followed.
    EXPECT_EQ(CreateUniqueSibling(path("x.bak"), &fd), path("x (3).bak"));
    ASSERT_TRUE(WriteAll(fd, QByteArray("mine")));
    CloseFile(fd);
    EXPECT_EQ(get(path("victim.wav")), "victim");
    EXPECT_FALSE(QFileInfo::exists(path("nowhere")));
    EXPECT_EQ(get(path("x (3).bak")), "mine");

    // Names without an extension, and a missing folder.
    put(path("README"), "r");
    // With no extension to stay in front of, the number goes at the end.
    EXPECT_EQ(CreateUniqueSibling(path("README")), path("README (2)"));
    EXPECT_EQ(CreateUniqueSibling(path("no/such.wav")), QString());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileOpsTest, AtomicWriteKeepsModeAndReadOnlyClears)
{
    put(path("TestLog.csv"), "old");
    ::chmod(QFile::encodeName(path("TestLog.csv")).constData(), 0444);
    EXPECT_TRUE(IsReadOnlyFile(path("TestLog.csv")));
    // The target is marked 0444 and still gets new content; the mark must survive, so the mode of
    // the old file has to reach the new one.
    ASSERT_TRUE(WriteFileAtomically(path("TestLog.csv"), "new"));
    EXPECT_EQ(get(path("TestLog.csv")), "new");
    EXPECT_TRUE(IsReadOnlyFile(path("TestLog.csv")));

    ASSERT_TRUE(ClearReadOnly(path("TestLog.csv")));
    EXPECT_FALSE(IsReadOnlyFile(path("TestLog.csv")));
    EXPECT_TRUE(FileExists(path("TestLog.csv")));
    // A folder does not count as an existing file.
    EXPECT_FALSE(FileExists(m_dir.path()));
    EXPECT_EQ(entries(), QStringList{"TestLog.csv"});

    // Two spellings of one path are the same file; a name that does not exist matches nothing.
    EXPECT_TRUE(IsSameFile(path("TestLog.csv"), m_dir.path() + "/./TestLog.csv"));
    EXPECT_FALSE(IsSameFile(path("TestLog.csv"), path("other.csv")));
}
