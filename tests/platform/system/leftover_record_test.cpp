// The record of what a run makes beside the user's files, and the removal of
// what a run that was killed left there: only names that still hold what was
// made go, and nothing of a run that still goes on.
#include <gtest/gtest.h>

#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "platform/system/file_replacement.h"
#include "platform/system/file_versions.h"
#include "platform/system/leftover_record.h"
#include "platform/system/paths.h"
#include "platform/system/termination_signals.h"
#include "support/killed_after_name.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace plenvo;
using plenvo::test::RunKilledAfterName;

namespace {

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList Names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A process that has ended: the pid of a child that was waited for.
ProcessStamp EndedProcess()
{
    QProcess child;
    child.start(QStringLiteral("/bin/true"), {});
    EXPECT_TRUE(child.waitForFinished(30000));
    ProcessStamp s = CurrentProcessStamp();
    s.pid = child.processId() > 0 ? child.processId() : 0x7ffffff0;
    return s;
}

class LeftoverRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_records = m_dir.filePath("records");
        m_music = m_dir.filePath("music");
        ASSERT_TRUE(QDir().mkpath(m_music));
    }
    void TearDown() override { StopLeftoverRecordForTests(); }

    QString music(const QString& name) const { return m_music + "/" + name; }

    QTemporaryDir m_dir;
    QString m_records;
    QString m_music;
};

} // namespace

// A run recorded its working copy, a kept version, a partial output, a moved
// working copy and a scratch folder, and was killed. The next start removes those,
// and leaves the user's file, a kept name another program has since put its own
// file at, a file the run gave to the user, and everything of a run still going.
TEST_F(LeftoverRecordTest, ANewStartRemovesOnlyWhatAnEndedRunMade)
{
    const QString song = music("song.wav");
    ASSERT_TRUE(Write(song, "the user's audio"));
    const QString running = m_dir.filePath("running.tmp");

    // A run that still goes on (the process that started this one) made one file.
    const ProcessStamp parent = StampOfProcess(::getppid());
    ASSERT_TRUE(IsProcessRunning(parent));
    StartLeftoverRecordForTests(m_records, parent);
    ASSERT_TRUE(Write(running, "in use"));
    RecordLeftover(running);
    StopLeftoverRecordForTests();

    const ProcessStamp ended = EndedProcess();
    ASSERT_FALSE(IsProcessRunning(ended));
    StartLeftoverRecordForTests(m_records, ended);
    const QString working = CreateUniqueSibling(music("song.tmp"));
    RecordLeftover(working);
    const QString kept = KeepPreviousVersion(song, music("song.bak"));
    ASSERT_EQ(kept, music("song.bak"));
    RecordLeftover(kept);
    std::optional<FileReplacement> output(std::in_place);
    ASSERT_TRUE(output->begin(song, FileReplacement::Naming::Part));
    ASSERT_TRUE(output->write("half", 4));
    const QString old = CreateUniqueSibling(music("song.old"));
    RecordLeftover(old);
    const QString given = CreateUniqueSibling(music("song (2).bak"));
    RecordLeftover(given);
    ForgetLeftover(given);
    const QString movedFrom = CreateUniqueSibling(music("other.tmp"));
    RecordLeftover(movedFrom);
    const QString moved = MoveToFreeName(movedFrom, music("renamed.tmp"));
    ASSERT_FALSE(moved.isEmpty());
    QByteArray scratchPattern = QFile::encodeName(m_dir.filePath("plenvo-XXXXXX"));
    ASSERT_NE(::mkdtemp(scratchPattern.data()), nullptr);
    const QString scratch = QFile::decodeName(scratchPattern);
    RecordLeftover(scratch);
    ASSERT_TRUE(Write(scratch + "/Temp.tmp", "scratch"));
    // Another program renames its own file over the ".old" name.
    ASSERT_TRUE(Write(music("theirs"), "another program's file"));
    ASSERT_EQ(std::rename(QFile::encodeName(music("theirs")).constData(), QFile::encodeName(old).constData()), 0);
    // Killed here: nothing is cleaned up, the record stays.
    StopLeftoverRecordForTests();

    // A record this program cannot read names nothing it may remove.
    ASSERT_TRUE(Write(m_records + "/77.list", "f 1 2 3 " + QFile::encodeName(song) + "\n"));

    StartLeftoverRecordForTests(m_records, CurrentProcessStamp());
    const QStringList removed = RemoveLeftoversOfEndedProcesses(m_records);
    EXPECT_EQ(QSet<QString>(removed.begin(), removed.end()),
              QSet<QString>({working, kept, output->temporaryPath(), moved, scratch}));
    EXPECT_EQ(Names(m_music), QStringList({"song (2).bak", "song.old", "song.wav"}));
    EXPECT_EQ(Read(song), "the user's audio");
    EXPECT_EQ(Read(old), "another program's file");
    EXPECT_FALSE(QFileInfo::exists(scratch));
    EXPECT_EQ(Read(running), "in use");
    // The ended run's record went; the running one's and the unreadable one stay.
    EXPECT_TRUE(QFileInfo::exists(m_records + "/77.list"));
    EXPECT_TRUE(QFileInfo::exists(m_records + QStringLiteral("/%1.list").arg(parent.pid)));
    EXPECT_FALSE(QFileInfo::exists(m_records + QStringLiteral("/%1.list").arg(ended.pid)));
}

// The names the program renames its own files to and replaces stay recorded with
// what they hold; a file it renames over the user's file is no longer its own.
TEST_F(LeftoverRecordTest, RecordFollowsRenamesAndReplacements)
{
    const QString song = music("song.wav");
    ASSERT_TRUE(Write(song, "the user's audio"));
    StartLeftoverRecordForTests(m_records, EndedProcess());

    // The working copy rewritten through a temporary renamed over it.
    const QString working = CreateUniqueSibling(music("song.tmp"));
    RecordLeftover(working);
    ASSERT_TRUE(WriteFileAtomically(working, "rewritten"));
    // A rebuilt copy moved over the working copy.
    const QString rebuilt = CreateUniqueSibling(working + ".part");
    RecordLeftover(rebuilt);
    ASSERT_TRUE(Write(rebuilt, "rebuilt"));
    ASSERT_TRUE(MoveFileReplace(rebuilt, working));
    // A kept version exchanged with the user's file (Undo).
    const QString kept = KeepPreviousVersion(song, music("song.bak"));
    RecordLeftover(kept);
    ASSERT_TRUE(ReplaceWithCopyOf(working, song));
    ASSERT_TRUE(ExchangeFiles(song, kept));
    // A partial output that became the user's file, and files moved over a
    // user's file and onto a new output name: neither is the program's to remove.
    FileReplacement output;
    ASSERT_TRUE(output.begin(song, FileReplacement::Naming::Part));
    ASSERT_TRUE(output.write("saved", 5));
    ASSERT_TRUE(output.commit());
    ASSERT_TRUE(Write(music("user.wav"), "another file of the user's"));
    const QString spare = CreateUniqueSibling(music("spare.tmp"));
    RecordLeftover(spare);
    ASSERT_TRUE(Write(spare, "moved over the user's file"));
    ASSERT_TRUE(MoveFileReplace(spare, music("user.wav")));
    const QString part = CreateUniqueSibling(music("out.m4a.part"));
    RecordLeftover(part);
    ASSERT_TRUE(MoveFileReplace(part, music("out.m4a")));
    StopLeftoverRecordForTests();

    StartLeftoverRecordForTests(m_records, CurrentProcessStamp());
    RemoveLeftoversOfEndedProcesses(m_records);
    EXPECT_EQ(Names(m_music), QStringList({"out.m4a", "song.wav", "user.wav"}));
    EXPECT_EQ(Read(song), "saved");
}

// The end of a run removes what is still recorded and the record itself.
TEST_F(LeftoverRecordTest, TheEndOfARunLeavesNothing)
{
    StartLeftoverRecordForTests(m_records, CurrentProcessStamp());
    const QString working = CreateUniqueSibling(music("song.tmp"));
    RecordLeftover(working);
    const QString given = CreateUniqueSibling(music("song.bak"));
    RecordLeftover(given);
    ForgetLeftover(given);
    EndLeftoverRecord();
    EXPECT_EQ(Names(m_music), QStringList({"song.bak"}));
    EXPECT_TRUE(Names(m_records).isEmpty());
}

// Every way a run makes a name beside the user's files or in the temporary
// folder, killed right after each name appears (before anything else of the
// run happens): the next start leaves only the user's files, each whole.
TEST_F(LeftoverRecordTest, AKillRightAfterANameIsMadeLeavesOnlyTheUsersFiles)
{
    const QString tmp = m_dir.filePath("tmp");
    ASSERT_TRUE(QDir().mkpath(tmp));
    struct Route {
        const char* name;
        QStringList users; // the user's names that may be there afterwards
        std::function<void(const QString& song)> run;
    };
    const auto music = [this](const QString& n) { return this->music(n); };
    const Route routes[] = {
        {"working copy and its rewrite", {"song.wav"},
         [&](const QString& song) {
             const QString working = CreateUniqueSibling(music("song.tmp"));
             WriteFileAtomically(working, "normalized");
             const QString old = CreateUniqueSibling(music("song.old"));
             CopyFileReplace(working, old, false);
             (void)song;
         }},
        {"save: kept version and partial output", {"song.wav"},
         [&](const QString& song) {
             KeepPreviousVersion(song, music("song.bak"));
             FileReplacement out;
             out.begin(song, FileReplacement::Naming::Part);
             out.write("saved", 5);
             out.commit();
         }},
        {"save as: kept version beside the new name", {"song.wav", "new.wav"},
         [&](const QString& song) {
             const QString working = CreateUniqueSibling(music("song.tmp"));
             Write(working, "normalized");
             KeepPreviousVersion(song, music("new.bak"));
             FileReplacement out;
             out.begin(music("new.wav"), FileReplacement::Naming::Part);
             out.write("saved", 5);
             out.commit();
             MoveToFreeName(working, music("new.tmp"));
         }},
        {"undo: rebuilt copy and exchange", {"song.wav"},
         [&](const QString& song) {
             const QString working = CreateUniqueSibling(music("song.tmp"));
             Write(working, "normalized");
             const QString kept = KeepPreviousVersion(song, music("song.bak"));
             ReplaceWithCopyOf(working, song);
             const QString rebuilt = CreateUniqueSibling(working + ".part");
             Write(rebuilt, "rebuilt");
             ExchangeFiles(song, kept);
             MoveFileReplace(rebuilt, working);
         }},
        {"batch output finished later", {"song.wav"},
         [&](const QString& song) {
             FileFinisher finisher(1);
             FileReplacement out;
             out.begin(song);
             out.write("normalized", 10);
             out.commitLater(finisher);
             finisher.Wait();
         }},
        {"scratch folder", {"song.wav"},
         [&](const QString&) {
             qputenv("TMPDIR", QFile::encodeName(tmp));
             const QString scratch = ScratchFolder();
             CreateUniqueSibling(scratch + "/song.tmp");
         }},
    };
    for (const Route& route : routes) {
        for (int k = 1;; ++k) {
            const QString song = music("song.wav");
            ASSERT_TRUE(Write(song, "the user's audio"));
            const std::optional<int> killed = RunKilledAfterName(k, m_records, [&] { route.run(song); });
            ASSERT_TRUE(killed);
            const int status = *killed;
            const std::string when = std::string(route.name) + ", killed after name " + std::to_string(k);
            for (const QString& n : Names(m_music)) {
                EXPECT_TRUE(route.users.contains(n)) << when << ": " << n.toStdString() << " left";
                EXPECT_TRUE(QList<QByteArray>({"the user's audio", "saved", "normalized", "rebuilt"})
                                .contains(Read(music(n))))
                    << when << ": " << n.toStdString();
            }
            EXPECT_TRUE(Names(tmp).isEmpty()) << when;
            for (const QString& n : Names(m_music))
                QFile::remove(music(n));
            // The route ran to its end without a k-th name: every name was tried.
            if (WIFEXITED(status)) {
                EXPECT_GT(k, 2) << route.name;
                break;
            }
            ASSERT_TRUE(WIFSIGNALED(status)) << when;
        }
    }
}

// SIGTERM and SIGHUP reach the main loop as a call on it.
TEST(TerminationSignals, ArriveAsACallOnTheMainLoop)
{
    int calls = 0;
    ASSERT_TRUE(WatchTerminationSignals([&calls] { ++calls; }));
    for (int signo : {SIGTERM, SIGHUP}) {
        const int before = calls;
        ASSERT_EQ(::raise(signo), 0);
        // The byte is in the pipe once raise returns; the loop delivers it.
        for (int i = 0; i < 100 && calls == before; ++i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        EXPECT_EQ(calls, before + 1) << signo;
    }
}
