// The two versions of a user's file: kept under a free name, moved to a free name,
// replaced whole and exchanged, on filesystems with hard links and an atomic
// exchange and (forced) on those without.
#include "platform/system/file_versions.h"
#include "support/tools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace plenvo;
using plenvo::test::ReadAll;
using plenvo::test::WriteAll;

namespace {

// Includes the set-id and sticky bits. If stat fails, the zeroed struct gives 0, which matches
// none of the modes expected here.
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// The parameter true forces the ways that work without hard links and atomic exchange, so each
// test body runs once per way and must see the same results from both.
class FileVersions : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetNoLinkOrExchangeForTests(GetParam());
    }
    // Put back so that the forced setting does not reach later tests in the same process.
    void TearDown() override { SetNoLinkOrExchangeForTests(false); }
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }
    // Hidden files are listed too, so a dot-named temporary left behind fails the comparison.
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_P(FileVersions, KeepsTheVersionUnderAFreeNameNeverReplacingOne)
{
    ASSERT_TRUE(WriteAll(path("a.wav"), "version 1"));
    ASSERT_EQ(::chmod(QFile::encodeName(path("a.wav")).constData(), 0640), 0);
    ASSERT_TRUE(WriteAll(path("a.bak"), "foreign"));
    ASSERT_TRUE(WriteAll(path("a (2).bak"), "foreign 2"));

    // The second argument is only the wished name: "a.bak" and "a (2).bak" are taken, so the
    // returned path, not the wished one, says where the version went.
    const QString kept = KeepPreviousVersion(path("a.wav"), path("a.bak"));
    EXPECT_EQ(kept, path("a (3).bak"));
    EXPECT_EQ(ReadAll(kept), "version 1");
    EXPECT_EQ(ModeOf(kept), 0640u);
    EXPECT_EQ(ReadAll(path("a.bak")), "foreign");
    EXPECT_EQ(ReadAll(path("a (2).bak")), "foreign 2");

    // The file replaced whole afterwards leaves the kept version as it was.
    ASSERT_TRUE(WriteAll(path("new"), "version 2"));
    ASSERT_TRUE(ReplaceWithCopyOf(path("new"), path("a.wav")));
    EXPECT_EQ(ReadAll(path("a.wav")), "version 2");
    // "new" was made with the default mode, so 0640 can only come from the target that was
    // replaced.
    EXPECT_EQ(ModeOf(path("a.wav")), 0640u);
    // A version kept as a hard link shares its data with "a.wav"; writing into that file in place
    // would change both, so the replacement has to be a new file under the name.
    EXPECT_EQ(ReadAll(kept), "version 1");
}

TEST_P(FileVersions, MovesToAFreeNameNeverReplacingOne)
{
    ASSERT_TRUE(WriteAll(path("a.tmp"), "working"));
    ASSERT_TRUE(WriteAll(path("b.tmp"), "foreign"));
    const QString moved = MoveToFreeName(path("a.tmp"), path("b.tmp"));
    EXPECT_EQ(moved, path("b (2).tmp"));
    EXPECT_EQ(ReadAll(moved), "working");
    EXPECT_EQ(ReadAll(path("b.tmp")), "foreign");
    EXPECT_FALSE(QFile::exists(path("a.tmp")));
}

TEST_P(FileVersions, ExchangesOrLeavesBothAsTheyWere)
{
    ASSERT_TRUE(WriteAll(path("a.wav"), "current"));
    ASSERT_TRUE(WriteAll(path("a.bak"), "kept"));
    ASSERT_TRUE(ExchangeFiles(path("a.wav"), path("a.bak")));
    EXPECT_EQ(ReadAll(path("a.wav")), "kept");
    EXPECT_EQ(ReadAll(path("a.bak")), "current");
    // No third name may remain, which matters most where the exchange takes several steps.
    EXPECT_EQ(files(), QStringList({"a.bak", "a.wav"}));

    // A missing partner: nothing moves.
    EXPECT_FALSE(ExchangeFiles(path("a.wav"), path("missing.bak")));
    EXPECT_EQ(ReadAll(path("a.wav")), "kept");
    EXPECT_EQ(files(), QStringList({"a.bak", "a.wav"}));
}

TEST_P(FileVersions, AFailedReplacementLeavesTheTarget)
{
    ASSERT_TRUE(WriteAll(path("a.wav"), "current"));
    EXPECT_FALSE(ReplaceWithCopyOf(path("missing.wav"), path("a.wav")));
    EXPECT_EQ(ReadAll(path("a.wav")), "current");
    // The failed copy must not leave a temporary beside the target either.
    EXPECT_EQ(files(), QStringList({"a.wav"}));
}

// The names read the opposite way to the flag: false gives "WithLinks", true "WithoutLinks".
INSTANTIATE_TEST_SUITE_P(Filesystems, FileVersions, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithoutLinks" : "WithLinks"; });
