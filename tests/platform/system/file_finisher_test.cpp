// Outputs flushed and named on the finisher's thread: a name appears only with
// the whole content behind it, a failure leaves no temporary and is told, and
// ending the finisher (a stopped run) completes every file already handed over.
#include <gtest/gtest.h>

#include "platform/system/file_replacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <future>
#include <sys/stat.h>

using namespace plenvo;

namespace {

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Holds the finisher before the flush of one target until released.
class HeldTarget {
public:
    explicit HeldTarget(const QString& target) : m_release(m_gate.get_future().share())
    {
        const std::shared_future<void> release = m_release;
        FileFinisher::SetBeforeFlushHookForTests([target, release](const QString& t) {
            if (t == target)
                release.wait();
        });
    }
    ~HeldTarget()
    {
        Release();
        FileFinisher::SetBeforeFlushHookForTests({});
    }
    void Release()
    {
        if (!m_released) {
            m_released = true;
            m_gate.set_value();
        }
    }

private:
    std::promise<void> m_gate;
    std::shared_future<void> m_release;
    bool m_released = false;
};

QStringList Entries(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(FileFinisher, ATargetAppearsOnlyWholeWithTheModeOfTheFileItReplaces)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("out.flac");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);

    FileFinisher finisher;
    HeldTarget held(target);
    FileReplacement out;
    ASSERT_TRUE(out.begin(target, FileReplacement::Naming::Part));
    const QByteArray body(100000, 'x');
    ASSERT_TRUE(out.write(body.constData(), body.size()));
    ASSERT_TRUE(out.commitLater(finisher));
    // In hand, not yet flushed: the old content still stands under the name.
    EXPECT_EQ(Read(target), "old");
    held.Release();
    finisher.Wait();
    EXPECT_EQ(Read(target), body);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(dir), QStringList{"out.flac"});
    EXPECT_TRUE(finisher.TakeFailures().empty());
}

TEST(FileFinisher, EndingWithFilesInHandCompletesEachOfThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList targets = {dir.filePath("a.ogg"), dir.filePath("b.ogg")};
    HeldTarget held(targets[0]);
    {
        FileFinisher finisher(2);
        for (const QString& t : targets) {
            FileReplacement out;
            ASSERT_TRUE(out.begin(t, FileReplacement::Naming::Part));
            ASSERT_TRUE(out.write(QFileInfo(t).fileName().toLatin1(), 5));
            ASSERT_TRUE(out.commitLater(finisher));
        }
        // A stop now: neither is under its name yet, and both are whole after.
        EXPECT_FALSE(QFileInfo::exists(targets[0]));
        EXPECT_FALSE(QFileInfo::exists(targets[1]));
        held.Release();
    }
    EXPECT_EQ(Read(targets[0]), "a.ogg");
    EXPECT_EQ(Read(targets[1]), "b.ogg");
    EXPECT_EQ(Entries(dir), (QStringList{"a.ogg", "b.ogg"}));
}

TEST(FileFinisher, AFailedRenameRemovesTheTemporaryAndIsTold)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder that is not empty takes no file's name.
    const QString target = dir.filePath("busy");
    ASSERT_TRUE(QDir().mkpath(target + "/inside"));
    const QString good = dir.filePath("good.mp3");
    FileFinisher finisher;
    for (const QString& t : {target, good}) {
        // A temporary of the converter's kind: closed, handed over by name.
        const QString temp = t + ".part";
        QFile f(temp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("body");
        f.close();
        finisher.Finish(temp, t);
    }
    finisher.Wait();
    const std::vector<FileFinisher::Failure> failures = finisher.TakeFailures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].target, target);
    EXPECT_NE(failures[0].error, 0u);
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_EQ(Read(good), "body");
    EXPECT_EQ(Entries(dir), QStringList{"good.mp3"});
    EXPECT_TRUE(finisher.TakeFailures().empty());
}
