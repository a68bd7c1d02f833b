// What a run killed right after it made a name leaves on the file systems a
// user's files live on: a local disk, a memory file system, a stick (FUSE exFAT,
// no unnamed files, numbers given anew at each mount) and the same stick pulled
// out and plugged in again before the next start. The next start leaves only
// the user's files, and never removes a file the user has put at a name since.
#include <gtest/gtest.h>

#include "platform/system/file_ops.h"
#include "platform/system/file_replacement.h"
#include "platform/system/file_versions.h"
#include "platform/system/leftover_record.h"
#include "support/exfat_stick.h"
#include "support/killed_after_name.h"
#include "support/tools.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plenvo;
using plenvo::test::ExfatStick;
using plenvo::test::Listed;
using plenvo::test::NextStart;
using plenvo::test::ReadAll;
using plenvo::test::RunKilledAfterName;
using plenvo::test::RunTool;
using plenvo::test::RunToolOutput;
using plenvo::test::WriteAll;

namespace {

std::optional<std::pair<dev_t, ino_t>> NumbersOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

enum class Medium { LocalDisk, Memory, Stick, StickPlugged };

struct MediumRow {
    Medium medium;
    const char* name;
};

void PrintTo(const MediumRow& row, std::ostream* os)
{
    *os << row.name;
}

class LeftoverMediaTest : public ::testing::TestWithParam<MediumRow> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_records = m_dir.filePath("records");
        switch (GetParam().medium) {
        case Medium::LocalDisk:
            // The build folder: a disk file system with unnamed files.
            m_local.emplace(QCoreApplication::applicationDirPath() + "/leftover-XXXXXX");
            ASSERT_TRUE(m_local->isValid());
            m_music = m_local->filePath("music");
            break;
        case Medium::Memory:
            if (!QFileInfo(QStringLiteral("/dev/shm")).isDir())
                GTEST_SKIP() << "no /dev/shm";
            m_local.emplace(QStringLiteral("/dev/shm/leftover-XXXXXX"));
            ASSERT_TRUE(m_local->isValid());
            m_music = m_local->filePath("music");
            break;
        case Medium::Stick:
        case Medium::StickPlugged: {
            const QString why = m_stick.make(m_dir.path());
            if (!why.isEmpty())
                GTEST_SKIP() << why.toStdString();
            m_music = m_stick.root() + "/music";
            break;
        }
        }
        ASSERT_TRUE(QDir().mkpath(m_music));
    }
    void TearDown() override
    {
        SetNoUnnamedFilesForTests(false);
        SetNoLinkOrExchangeForTests(false);
        StopLeftoverRecordForTests();
    }

    QString music(const QString& name) const { return m_music + "/" + name; }

    QTemporaryDir m_dir;
    std::optional<QTemporaryDir> m_local;
    ExfatStick m_stick;
    QString m_records;
    QString m_music;
};

} // namespace

// Every kind of name a run makes beside the user's file, killed right after
// each create, with unnamed files used where the file system has them and
// forced off: `ls -A` shows only the user's file, whole, after the next start.
TEST_P(LeftoverMediaTest, AKillRightAfterEachCreateLeavesOnlyTheUsersFiles)
{
    const QByteArray audio = "the user's audio";
    struct Route {
        const char* name;
        std::function<void(const QString& song)> run;
    };
    const Route routes[] = {
        {"working copy",
         [&](const QString& song) {
             const QString working = CreateUniqueSibling(music("song.tmp"));
             CopyFileReplace(song, working, false);
         }},
        {"kept version", [&](const QString& song) { KeepPreviousVersion(song, music("song.bak")); }},
        {"partial output",
         [&](const QString& song) {
             FileReplacement out;
             out.begin(song, FileReplacement::Naming::Part);
             out.write("saved", 5);
             out.commit();
         }},
        {"hidden names",
         [&](const QString& song) {
             FileReplacement out;
             out.begin(song);
             out.write("saved", 5);
             out.commit();
             WriteFileAtomically(song, "saved");
         }},
    };
    const bool plugged = GetParam().medium == Medium::StickPlugged;
    for (const bool unnamed : {true, false}) {
        SetNoUnnamedFilesForTests(!unnamed);
        for (const Route& route : routes) {
            for (int k = 1;; ++k) {
                const QString song = music("song.wav");
                ASSERT_TRUE(WriteAll(song, audio));
                const std::optional<std::pair<dev_t, ino_t>> before = NumbersOf(song);
                bool replugged = true;
                const std::optional<int> killed = RunKilledAfterName(
                    k, m_records, [&] { route.run(song); },
                    [&] {
                        if (plugged)
                            replugged = m_stick.replug();
                    });
                ASSERT_TRUE(killed);
                ASSERT_TRUE(replugged);
                const std::string when = std::string(route.name) + (unnamed ? "" : ", no unnamed files")
                    + ", killed after create " + std::to_string(k);
                // The stick came back with other numbers.
                if (plugged)
                    ASSERT_NE(before, NumbersOf(song)) << when;
                EXPECT_EQ(Listed(m_music).join(' ').toStdString(), "song.wav") << when;
                const QByteArray now = ReadAll(song);
                EXPECT_TRUE(now == audio || now == "saved") << when << ": " << now.toStdString();
                for (const QString& n : QDir(m_music).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                    QFile::remove(music(n));
                const int status = *killed;
                // The route ran to its end without a k-th name: every create was a kill point.
                if (WIFEXITED(status)) {
                    EXPECT_GT(k, 1) << route.name;
                    break;
                }
                ASSERT_TRUE(WIFSIGNALED(status)) << when;
            }
        }
    }
}

// Undo's exchange of the user's file and its kept version without an atomic
// exchange (the stick has none; elsewhere it is forced off), the run killed
// right after each of its steps: the third name made, the user's file renamed
// to it, the kept version renamed to the user's name, the user's former file to
// the kept name. After the next start the user's name holds a whole version,
// the kept version is removed where the run's record names it and kept (with
// the other version at its name) where it is the user's, and no third name is left.
// On a stick, the same holds when another stick was mounted at its folder for
// one start (with a file at the user's name, or files of its own at every name
// the run recorded, which that start leaves alone) before the right one came back.
TEST_P(LeftoverMediaTest, AnExchangeKilledAfterEachStepLeavesAWholeVersionAtTheUsersName)
{
    const QByteArray saved = "the file as saved, the version undone";
    const QByteArray kept = "the kept version";
    const QByteArray theirs = "the other stick's own song";
    const bool stick = GetParam().medium == Medium::Stick || GetParam().medium == Medium::StickPlugged;
    const bool plugged = GetParam().medium == Medium::StickPlugged;
    SetNoLinkOrExchangeForTests(!stick);
    // The names the exchange makes, in order; the run is killed after the kill-th.
    constexpr int kDone = 5;
    struct Step {
        const char* after;
        int kill;
        bool swapped;        // the kept version is at the user's name
        bool otherStickFirst; // another stick at the folder for one start
        bool otherHasEveryName; // ... holding files at the run's names too
    };
    const Step steps[] = {
        {"the third name is made", 1, false, false, false},
        {"the user's file is renamed to the third name", 2, false, false, false},
        {"the kept version is renamed to the user's name", 3, true, false, false},
        {"the user's former file is renamed to the kept name", 4, true, false, false},
        {"the exchange is done", kDone, true, false, false},
        {"the user's file is renamed to the third name, another stick at the folder for one start", 2, false,
         true, false},
        {"the user's file is renamed to the third name, another stick with files at the run's names for one start",
         2, false, true, true},
    };
    const QString song = music("song.wav");
    const QString bak = music("song.bak");
    const QString third = music("song.wav.swap");
    // The other stick's own files, written long before the run.
    const auto writeTheirs = [](const QString& path, const QByteArray& data) {
        return WriteAll(path, data) && RunTool("touch", {"-d", "2001-02-03 04:05:06", path}).exitCode == 0;
    };
    ExfatStick other;
    bool otherMade = false;
    for (const bool keptForUser : {false, true}) {
        for (const Step& step : steps) {
            if (step.otherStickFirst && !stick)
                continue;
            const std::string when = std::string("killed after ") + step.after
                + (keptForUser ? ", the kept version the user's" : ", the kept version the run's");
            ASSERT_TRUE(WriteAll(song, saved));
            ASSERT_TRUE(WriteAll(bak, kept));
            bool replugged = true;
            const std::optional<int> status = RunKilledAfterName(
                step.kill, m_records,
                [&] {
                    if (!keptForUser)
                        RecordLeftover(bak);
                    if (!ExchangeFiles(song, bak))
                        ::_exit(3);
                },
                [&] {
                    if (step.otherStickFirst) {
                        replugged = m_stick.unplug();
                        if (!otherMade) {
                            const QString why = other.make(m_dir.filePath("other.img"), m_stick.root());
                            ASSERT_TRUE(why.isEmpty()) << why.toStdString();
                            otherMade = true;
                        } else {
                            replugged = replugged && other.plugIn();
                        }
                        ASSERT_TRUE(QDir().mkpath(m_music));
                        for (const QString& n : Listed(m_music))
                            ASSERT_TRUE(QFile::remove(music(n)));
                        ASSERT_TRUE(writeTheirs(song, theirs));
                        if (step.otherHasEveryName) {
                            // Of the sizes the run noted, too.
                            ASSERT_TRUE(writeTheirs(bak, QByteArray(kept.size(), 'b')));
                            ASSERT_TRUE(writeTheirs(third, QByteArray(saved.size(), 't')));
                        }
                    } else if (plugged) {
                        replugged = m_stick.replug();
                    }
                });
            ASSERT_TRUE(status) << when;
            ASSERT_TRUE(replugged) << when;
            if (step.otherStickFirst) {
                // That start touched nothing of the other stick's; the right one comes back.
                EXPECT_EQ(Listed(m_music).join(' ').toStdString(),
                          step.otherHasEveryName ? "song.bak song.wav song.wav.swap" : "song.wav")
                    << when;
                EXPECT_EQ(ReadAll(song), theirs) << when;
                if (step.otherHasEveryName) {
                    EXPECT_EQ(ReadAll(bak), QByteArray(kept.size(), 'b')) << when;
                    EXPECT_EQ(ReadAll(third), QByteArray(saved.size(), 't')) << when;
                }
                ASSERT_TRUE(other.unplug()) << when;
                ASSERT_TRUE(m_stick.plugIn()) << when;
                NextStart(m_records);
            }
            // Every step but the end is a kill point.
            if (step.kill < kDone)
                EXPECT_TRUE(WIFSIGNALED(*status)) << when;
            else
                EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << when;
            const QByteArray atSong = step.swapped ? kept : saved;
            const QByteArray atBak = step.swapped ? saved : kept;
            EXPECT_EQ(Listed(m_music).join(' ').toStdString(), keptForUser ? "song.bak song.wav" : "song.wav")
                << when;
            EXPECT_EQ(ReadAll(song), atSong) << when;
            if (keptForUser)
                EXPECT_EQ(ReadAll(bak), atBak) << when;
            for (const QString& n : QDir(m_music).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                QFile::remove(music(n));
        }
    }
    SetNoLinkOrExchangeForTests(false);
}

INSTANTIATE_TEST_SUITE_P(Media, LeftoverMediaTest,
                         ::testing::Values(MediumRow{Medium::LocalDisk, "LocalDisk"},
                                           MediumRow{Medium::Memory, "Memory"},
                                           MediumRow{Medium::Stick, "Stick"},
                                           MediumRow{Medium::StickPlugged, "StickPluggedInAgain"}),
                         [](const ::testing::TestParamInfo<MediumRow>& info) { return std::string(info.param.name); });

namespace {

class StickLeftoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString why = m_stick.make(m_dir.path());
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    void TearDown() override { StopLeftoverRecordForTests(); }

    QTemporaryDir m_dir;
    ExfatStick m_stick;
};

} // namespace

// A run ended without cleaning up; the next start finds the stick pulled out and
// keeps what it cannot match yet. Plugged in again (other numbers), the run's
// files go where they are as the run left them; the names the user has put
// files at since keep those files.
TEST_F(StickLeftoverTest, PluggedInAgainOnlyTheRunsUnchangedFilesGo)
{
    const QString records = m_dir.filePath("records");
    const QString root = m_stick.root();
    const QString song = root + "/song.wav";
    ASSERT_TRUE(WriteAll(song, "the user's audio"));
    ASSERT_TRUE(QDir().mkpath(root + "/sub"));
    const std::optional<int> ended = RunKilledAfterName(
        1000, records,
        [&] {
            const QString working = CreateUniqueSibling(root + "/song.tmp");
            WriteAll(working, "the working copy");
            CreateUniqueSibling(root + "/song.old");
            CreateUniqueSibling(root + "/sub/late.tmp");
            const QString mine = CreateUniqueSibling(root + "/mine.tmp");
            WriteAll(mine, "written by the run");
            // The kept version is written down as it is, with what was written before.
            KeepPreviousVersion(song, root + "/song.bak");
            // Killed between announcing a name and creating it.
            RecordLeftoverFileToCreate(root + "/song.wav.part");
        },
        [&] { EXPECT_TRUE(m_stick.unplug()); });
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(*ended));
    // Nothing matched with the stick out: the entries wait.
    const QStringList waiting = QDir(records).entryList({"*.list"}, QDir::Files);
    EXPECT_EQ(waiting.size(), 2) << waiting.join(' ').toStdString(); // its own and the waiting one

    ASSERT_TRUE(m_stick.plugIn());
    EXPECT_EQ(Listed(root).join(' ').toStdString(), "mine.tmp song.bak song.old song.tmp song.wav sub");
    // The user's own files at names of the run: another file of the kept
    // version's size written at another time, a partial output's name, and a
    // run's file written to since (an hour after the run said it was alive).
    const QByteArray theirs = "my own backup!!!";
    ASSERT_EQ(theirs.size(), QFileInfo(root + "/song.bak").size());
    ASSERT_TRUE(WriteAll(root + "/song.bak", theirs));
    ASSERT_EQ(RunTool("touch", {"-d", "2001-02-03 04:05:06", root + "/song.bak"}).exitCode, 0);
    ASSERT_TRUE(WriteAll(root + "/song.wav.part", "my part"));
    ASSERT_TRUE(WriteAll(root + "/mine.tmp", "changed by the user"));
    const QString later = "@" + QString::number(QDateTime::currentSecsSinceEpoch() + 3600);
    ASSERT_EQ(RunTool("touch", {"-d", later, root + "/mine.tmp"}).exitCode, 0);

    StartLeftoverRecordForTests(records, CurrentProcessStamp());
    const QStringList removed = RemoveLeftoversOfEndedProcesses(records);
    StopLeftoverRecordForTests();
    EXPECT_EQ(QSet<QString>(removed.begin(), removed.end()),
              QSet<QString>({root + "/song.tmp", root + "/song.old", root + "/sub/late.tmp"}));
    EXPECT_EQ(Listed(root).join(' ').toStdString(), "mine.tmp song.bak song.wav song.wav.part sub");
    EXPECT_TRUE(Listed(root + "/sub").isEmpty());
    EXPECT_EQ(ReadAll(song), "the user's audio");
    EXPECT_EQ(ReadAll(root + "/song.bak"), theirs);
    EXPECT_EQ(ReadAll(root + "/song.wav.part"), "my part");
    EXPECT_EQ(ReadAll(root + "/mine.tmp"), "changed by the user");
    // Every entry was settled: only this start's own record is left.
    EXPECT_EQ(QDir(records).entryList({"*.list"}, QDir::Files),
              QStringList({QStringLiteral("%1.list").arg(::getpid())}));
}

// A run that writes to its work file on the stick longer than one writing of
// its record vouches for (the record is written again while it lasts) and is
// killed then: the next start, the stick plugged in again, still knows the
// file as the run's.
TEST_F(StickLeftoverTest, ARunLongerThanOneVouchIsStillKnownByItsRecord)
{
    const QString records = m_dir.filePath("records");
    const QString root = m_stick.root();
    const QString work = root + "/song.wav.part";
    const std::optional<int> killed = RunKilledAfterName(
        1 << 30, records,
        [&] {
            const QString made = CreateUniqueSibling(work);
            WriteAll(made, "begun");
            // Past the first writing's vouch and the clock's slack: only the
            // record written again since tells this write from another's.
            const QDateTime late = QDateTime::currentDateTime().addSecs(20);
            while (QDateTime::currentDateTime() < late)
                ::usleep(100000);
            WriteAll(made, "begun and written on");
            ::raise(SIGKILL);
        },
        [&] { EXPECT_TRUE(m_stick.replug()); });
    ASSERT_TRUE(killed);
    ASSERT_TRUE(WIFSIGNALED(*killed));
    EXPECT_TRUE(Listed(root).isEmpty()) << Listed(root).join(' ').toStdString();
}

// A run ends (Exit) while another stick, with files of its own at the names of
// the run's work files, is mounted where the run's stick was: the other stick
// keeps its files, and the run's entries wait; the run's stick, plugged in again,
// is mended at the next start.
TEST_F(StickLeftoverTest, AnExitWithAnotherStickAtTheFolderLeavesItAloneAndTheRightStickIsMendedLater)
{
    const QString records = m_dir.filePath("records");
    const QString root = m_stick.root();
    const QString song = root + "/song.wav";
    ASSERT_TRUE(WriteAll(song, "the user's audio"));
    // A run that is over once it has ended: another start of this pid.
    ProcessStamp run = CurrentProcessStamp();
    run.startTicks += 1;
    StartLeftoverRecordForTests(records, run);
    const QString working = CreateUniqueSibling(root + "/song.tmp");
    ASSERT_EQ(working, root + "/song.tmp");
    ASSERT_TRUE(WriteAll(working, "the working copy"));

    ASSERT_TRUE(m_stick.unplug());
    ExfatStick other;
    const QString why = other.make(m_dir.filePath("other.img"), root);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    const QByteArray theirs = "the other stick's own copy";
    for (const QString& name : {QStringLiteral("song.wav"), QStringLiteral("song.tmp")}) {
        ASSERT_TRUE(WriteAll(root + "/" + name, theirs));
        ASSERT_EQ(RunTool("touch", {"-d", "2001-02-03 04:05:06", root + "/" + name}).exitCode, 0);
    }
    EndLeftoverRecord();
    EXPECT_EQ(Listed(root).join(' ').toStdString(), "song.tmp song.wav");
    EXPECT_EQ(ReadAll(root + "/song.tmp"), theirs);
    EXPECT_EQ(ReadAll(song), theirs);

    ASSERT_TRUE(other.unplug());
    ASSERT_TRUE(m_stick.plugIn());
    EXPECT_EQ(Listed(root).join(' ').toStdString(), "song.tmp song.wav");
    NextStart(records);
    EXPECT_EQ(Listed(root).join(' ').toStdString(), "song.wav");
    EXPECT_EQ(ReadAll(song), "the user's audio");
    EXPECT_EQ(QDir(records).entryList({"*.list"}, QDir::Files),
              QStringList({QStringLiteral("%1.list").arg(::getpid())}));
}

namespace {

// Where the run's stick is when the run gives up a file it made there.
enum class AtTheFolder {
    TheRunsStick,
    // Another stick with its own older files of the names the run used.
    AnotherStick,
    // Another stick in the slot this one was pulled out of, its files made in the
    // same order: the run's file and the other's share device and inode numbers.
    AnotherStickSameNumbers,
    // No stick: the folder of the mount point itself.
    NoStick,
};

struct GiveUpRow {
    const char* name;
    bool keptVersion; // the user's previous version kept at Save, else the working copy
    AtTheFolder at;
};

void PrintTo(const GiveUpRow& row, std::ostream* os)
{
    *os << row.name;
}

class GiveUpOnAStickTest : public StickLeftoverTest, public ::testing::WithParamInterface<GiveUpRow> {};

} // namespace

// A run gives up a working copy or a kept version it made on a stick (Close,
// Exit, another file opened), whatever is at the folder by then: only its own
// file goes, another stick's files of the same names stay byte for byte and
// with their times, and where the run's file is not at the name its entry waits,
// so that the run's stick, plugged in again, holds only the song after the
// next start.
TEST_P(GiveUpOnAStickTest, OnlyTheRunsOwnFileGoesAndTheRightStickIsMendedLater)
{
    const GiveUpRow row = GetParam();
    const QString records = m_dir.filePath("records");
    const QString root = m_stick.root();
    const QString song = root + "/song.wav";
    ProcessStamp run = CurrentProcessStamp();
    run.startTicks += 1; // over once it has ended: another start of this pid
    StartLeftoverRecordForTests(records, run);

    QString made;
    if (row.keptVersion) {
        ASSERT_TRUE(WriteAll(song, "the user's previous audio"));
        made = KeepPreviousVersion(song, root + "/song.bak");
        ASSERT_EQ(made, root + "/song.bak");
        ASSERT_TRUE(WriteAll(root + "/song.new", "the user's saved audio"));
        ASSERT_TRUE(MoveFileReplace(root + "/song.new", song));
    } else {
        made = CreateUniqueSibling(root + "/song.tmp");
        ASSERT_EQ(made, root + "/song.tmp");
        ASSERT_TRUE(WriteAll(made, "the working copy"));
        ASSERT_TRUE(WriteAll(song, "the user's audio"));
    }
    const QByteArray songBefore = ReadAll(song);
    const std::optional<std::pair<dev_t, ino_t>> numbers = NumbersOf(made);
    ASSERT_TRUE(numbers);

    ExfatStick other;
    const QByteArray theirs = "the other stick's own, older file";
    if (row.at == AtTheFolder::TheRunsStick) {
        EXPECT_EQ(RemoveMadeFile(made), MadeFileRemoval::Removed);
        EXPECT_FALSE(IsLeftoverRecorded(made));
        EXPECT_EQ(Listed(root), QStringList({"song.wav"}));
        EndLeftoverRecord();
        EXPECT_EQ(Listed(root), QStringList({"song.wav"}));
        EXPECT_EQ(ReadAll(song), songBefore);
        return;
    }
    ASSERT_TRUE(m_stick.unplug());
    if (row.at == AtTheFolder::NoStick) {
        ASSERT_TRUE(WriteAll(made, theirs));
    } else {
        const bool sameSlot = row.at == AtTheFolder::AnotherStickSameNumbers;
        const QString otherRoot = sameSlot ? m_dir.filePath("other") : root;
        const QString why = other.make(m_dir.filePath("other.img"), otherRoot);
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        for (const QString& name : {QStringLiteral("song.wav"), QFileInfo(made).fileName()}) {
            ASSERT_TRUE(WriteAll(otherRoot + "/" + name, theirs));
            ASSERT_EQ(RunTool("touch", {"-d", "1 hour ago", otherRoot + "/" + name}).exitCode, 0);
        }
        if (sameSlot) {
            ASSERT_TRUE(other.unplug());
            ASSERT_TRUE(m_stick.plugInOtherAtItsSlot(m_dir.filePath("other.img")));
            // Looked up in the order the run made its files, they get the numbers
            // the run's files had.
            for (const QString& path : row.keptVersion ? QStringList{song, made} : QStringList{made, song})
                ASSERT_TRUE(NumbersOf(path));
            ASSERT_EQ(NumbersOf(made), numbers) << "the other stick's file has numbers of its own";
        }
    }
    const QString stampsBefore = RunToolOutput("stat", {"-c", "%n %s %Y", made}).value_or("none");
    // The record is written again (as every second while the run lasts).
    ASSERT_TRUE(WriteAll(m_dir.filePath("elsewhere"), "x"));
    RecordLeftover(m_dir.filePath("elsewhere"));

    EXPECT_EQ(RemoveMadeFile(made), MadeFileRemoval::LeftAlone);
    EXPECT_TRUE(IsLeftoverRecorded(made));
    EXPECT_EQ(ReadAll(made), theirs);
    EXPECT_EQ(RunToolOutput("stat", {"-c", "%n %s %Y", made}).value_or("none"), stampsBefore);
    EndLeftoverRecord();
    EXPECT_EQ(ReadAll(made), theirs);
    if (row.at == AtTheFolder::NoStick) {
        ASSERT_TRUE(RemoveFile(made));
    } else {
        EXPECT_EQ(ReadAll(song), theirs);
        ASSERT_TRUE(row.at == AtTheFolder::AnotherStickSameNumbers ? m_stick.takeOtherOut() : other.unplug());
    }

    ASSERT_TRUE(m_stick.plugIn());
    EXPECT_EQ(Listed(root).size(), 2) << Listed(root).join(' ').toStdString();
    NextStart(records);
    EXPECT_EQ(Listed(root), QStringList({"song.wav"}));
    EXPECT_EQ(ReadAll(song), songBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Stick, GiveUpOnAStickTest,
    ::testing::Values(GiveUpRow{"WorkingCopyOnItsStick", false, AtTheFolder::TheRunsStick},
                      GiveUpRow{"KeptVersionOnItsStick", true, AtTheFolder::TheRunsStick},
                      GiveUpRow{"WorkingCopyAnotherStick", false, AtTheFolder::AnotherStick},
                      GiveUpRow{"KeptVersionAnotherStick", true, AtTheFolder::AnotherStick},
                      GiveUpRow{"WorkingCopyAnotherStickSameNumbers", false, AtTheFolder::AnotherStickSameNumbers},
                      GiveUpRow{"KeptVersionAnotherStickSameNumbers", true, AtTheFolder::AnotherStickSameNumbers},
                      GiveUpRow{"WorkingCopyNoStick", false, AtTheFolder::NoStick},
                      GiveUpRow{"KeptVersionNoStick", true, AtTheFolder::NoStick}),
    [](const ::testing::TestParamInfo<GiveUpRow>& info) { return std::string(info.param.name); });
