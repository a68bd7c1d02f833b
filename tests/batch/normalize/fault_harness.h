#pragma once
// Stops, failures and a full disk at every stage of a format: every file is
// afterwards byte for byte as it was or fully normalized, and nothing but what
// the run made is ever removed. Each test binary instantiates it for its formats.
#include "codecs/common/ape_codec_test_support.h"
#include "engine/pcm_background_io.h"
#include "normalize_support.h"
#include "platform/mp3lib/mp3lib.h"
#include "platform/system/leftover_record.h"
#include "support/destination_faults.h"
#include "support/file_override.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plenvo::batch::test {
namespace {

using plenvo::test::DropFileOverride;
using plenvo::test::InChildOnTmpfs;
using plenvo::test::ScriptedJobHost;

struct FormatCase {
    const char* name;
    std::function<std::unique_ptr<FormatHook>()> hook;
    const char* ext;
    bool average;
    const char* encoder = nullptr; // EncodeFixture's format when not the extension
    bool stampedMp4 = false;       // a new MP4 carries the time it was written
    double seconds = 0.3;          // the first file's length; the second is twice as long
};

// The bytes with the MP4 time stamps (mvhd, tkhd, mdhd) blanked: two runs a
// second apart write the same file but for them.
QByteArray WithoutMp4Times(QByteArray b)
{
    for (const char* box : {"mvhd", "tkhd", "mdhd"}) {
        for (qsizetype at = b.indexOf(box); at >= 0; at = b.indexOf(box, at + 4)) {
            if (at + 4 + 4 + 16 > b.size())
                break;
            const int len = b[at + 4] == 1 ? 16 : 8;
            b.replace(at + 8, len, QByteArray(len, '\0'));
        }
    }
    return b;
}

// Two short files of the format in folder.
bool MakeFiles(const FormatCase& c, const QString& folder, QStringList& files)
{
    for (int i = 1; i <= 2; ++i) {
        const QString wav = folder + QString("/src%1.wav").arg(i);
        if (!plenvo::test::MakeSoxSweepWav(wav, 22050, 2, c.seconds * i))
            return false;
        const QString path = folder + QString("/song%1.").arg(i) + c.ext;
        if (QString(c.ext) == "wav") {
            if (!QFile::rename(wav, path))
                return false;
        } else if (QString(c.ext) == "mp3") {
            if (!RunTool("lame", {"--quiet", "-p", "--add-id3v2", "--tt", "T", wav, path}).ok())
                return false;
            QFile::remove(wav);
        } else if (QString(c.ext) == "ape") {
            if (!apecodectest::EncodeApeFixture(wav, path))
                return false;
            QFile::remove(wav);
        } else {
            if (!EncodeFixture(wav, path, c.encoder ? c.encoder : c.ext))
                return false;
            QFile::remove(wav);
        }
        files << path;
    }
    return true;
}

std::vector<NormalizeRow> Rows(const QStringList& files)
{
    std::vector<NormalizeRow> rows;
    for (const QString& f : files)
        rows.push_back(RowFor(f, 16));
    return rows;
}

NormalizeOptions Options(const FormatCase& c)
{
    NormalizeOptions o;
    o.averageMode = c.average;
    o.targetLeft = o.targetRight = 84;
    return o;
}

class Faults : public ::testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox", "lame");
        const FormatCase& c = GetParam();
        ASSERT_TRUE(MakeFiles(c, work.path(), files));
        for (const QString& f : files)
            originals << ReadAll(f);
        // Names of other programs' files beside the songs.
        for (const char* name : {"song1.tmp", "song1.baks", "song1_tmp.dat", ".song1.wav.tmp",
                                 ".song1.mp3.tmp", ".song1.ape.tmp", ".song1.ape.wav"})
            ASSERT_TRUE(WriteAll(work.filePath(name), QByteArray("keep me ") + name));
        names = Names(work.path());

        // The results of a run nothing disturbs.
        QStringList copies;
        for (int i = 0; i < files.size(); ++i) {
            copies << full.filePath(QFileInfo(files[i]).fileName());
            ASSERT_TRUE(WriteAll(copies.last(), originals[i]));
        }
        ScriptedJobHost host;
        std::atomic<int> made{0};
        SetNameMadeHookForTests([&made](const QString&) { ++made; });
        const JobReport r = RunNormalizeJob(*c.hook(), Rows(copies), Options(c), &host);
        SetNameMadeHookForTests({});
        namesMade = made.load();
        ASSERT_EQ(r.filesDone, 2);
        for (const QString& f : copies)
            normalized << ReadAll(f);
        pumps = host.pumps;
        checkPoints = host.libraryCheckPoints;
    }

    void Restore()
    {
        for (int i = 0; i < files.size(); ++i)
            ASSERT_TRUE(WriteAll(files[i], originals[i]));
    }

    // Every file as it was or as the undisturbed run made it; the folder holds
    // what it held, the other programs' files untouched.
    void ExpectWholeFiles(const std::string& when)
    {
        for (int i = 0; i < files.size(); ++i) {
            const QByteArray now = ReadAll(files[i]);
            const bool same = GetParam().stampedMp4
                ? WithoutMp4Times(now) == WithoutMp4Times(normalized[i])
                : now == normalized[i];
            EXPECT_TRUE(now == originals[i] || same) << when << ": " << files[i].toStdString();
        }
        EXPECT_EQ(Names(work.path()), names) << when;
        for (const QString& n : names)
            if (n.contains("tmp") || n.contains("baks") || n.endsWith(".ape.wav"))
                EXPECT_EQ(ReadAll(work.filePath(n)), "keep me " + n.toUtf8()) << when;
    }

    static std::vector<int> Points(int count)
    {
        std::vector<int> points;
        for (int k = 1; k <= count; k += k < 6 ? 1 : std::max(1, count / 24))
            points.push_back(k);
        points.push_back(count);
        return points;
    }

    QTemporaryDir work, full;
    QStringList files;
    QList<QByteArray> originals, normalized;
    QStringList names;
    int pumps = 0;
    int checkPoints = 0;
    int namesMade = 0; // names the undisturbed run made beside the files and in the temporary folder
};

TEST_P(Faults, StopAtEveryPump)
{
    const FormatCase& c = GetParam();
    ASSERT_GT(pumps, 2);
    for (int k : Points(pumps)) {
        Restore();
        ScriptedJobHost host;
        host.stopAt = {k};
        RunNormalizeJob(*c.hook(), Rows(files), Options(c), &host);
        ExpectWholeFiles("stop at pump " + std::to_string(k));
    }
}

TEST_P(Faults, StopInsideTheLevelAnalysis)
{
    const FormatCase& c = GetParam();
    if (checkPoints == 0)
        GTEST_SKIP() << "no analysis in this mode";
    for (int k : Points(checkPoints)) {
        Restore();
        ScriptedJobHost host;
        host.onLibraryCheckPoint = [k](int n) {
            if (n == k)
                beChangexitAnaliz();
        };
        const JobReport r = RunNormalizeJob(*c.hook(), Rows(files), Options(c), &host);
        EXPECT_EQ(r.end, BatchJobEnd::Stopped) << k;
        ExpectWholeFiles("stop at check point " + std::to_string(k));
    }
}

TEST_P(Faults, ReadOnlyFolder)
{
    const FormatCase& c = GetParam();
    Restore();
    QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::ExeOwner);
    QTemporaryDir log;
    const QString texts = log.filePath("texts");
    // The run goes to a child, which as root first gives up its right to
    // write where the mode forbids it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && !DropFileOverride())
            ::_exit(3);
        ScriptedJobHost host;
        const JobReport r = RunNormalizeJob(*c.hook(), Rows(files), Options(c), &host);
        bool allGivenUp = true;
        for (const RowResult& row : r.rows)
            allGivenUp = allGivenUp && row.outcome == RowOutcome::GivenUp;
        QStringList shown;
        for (const UserMessage& m : host.messages)
            shown << UserMessageText(m).value_or(QString());
        WriteAll(texts, shown.join('\n').toUtf8());
        ::_exit(!allGivenUp ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(WIFEXITED(status));
    // 1: a row was not given up; 3: no capabilities.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // One message per file, naming the folder as the cause: the files may be written.
    QStringList expected;
    for (const QString& f : files)
        expected << "Sorry, but the file " + f + " was left as it is: its folder " + work.path()
                + " cannot be written. Permission denied.";
    EXPECT_EQ(QString::fromUtf8(ReadAll(texts)).split('\n'), expected);
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(ReadAll(files[i]), originals[i]);
    EXPECT_EQ(Names(work.path()), names);
}

TEST_P(Faults, FullDisk)
{
    // A file-size limit stands in for a full disk: every write past it fails.
    const FormatCase& c = GetParam();
    for (qint64 limit : {qint64(100), qint64(originals[0].size() / 2), qint64(originals[1].size() - 10)}) {
        Restore();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit lim{rlim_t(limit), rlim_t(limit)};
            ::setrlimit(RLIMIT_FSIZE, &lim);
            ScriptedJobHost host;
            const JobReport r = RunNormalizeJob(*c.hook(), Rows(files), Options(c), &host);
            ::_exit(r.end == BatchJobEnd::Finished ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << limit;
        ExpectWholeFiles("file size limit " + std::to_string(limit));
    }
}

// A full disk (full to the last byte, or with room for half the file) and a
// file gone since it was listed are told as what they are, with the system's
// reason, and name the file.
TEST_P(Faults, FullDiskAndVanishedFileSayWhatHappened)
{
    const FormatCase& c = GetParam();
    // With room, the gain pass is what fails: its writes on the calling thread
    // and on a thread of their own.
    const struct {
        qint64 room;
        bool ioThread;
    } disks[] = {{0, false}, {originals[1].size() / 2, false}, {originals[1].size() / 2, true}};
    for (const auto& [room, ioThread] : disks) {
        SCOPED_TRACE(std::to_string(room) + (ioThread ? " threaded" : ""));
        QTemporaryDir mountPoint, log;
        const QString texts = log.filePath("texts");
        const int result = InChildOnTmpfs(mountPoint.path(), [&]() -> int {
            QStringList copies;
            for (int i = 0; i < files.size(); ++i) {
                copies << mountPoint.filePath(QFileInfo(files[i]).fileName());
                if (!WriteAll(copies.last(), originals[i]))
                    return 98;
            }
            const std::vector<NormalizeRow> rows = Rows(copies);
            // The first file goes after it was listed; the disk is filled to its
            // last byte, then given back the room asked for.
            QFile::remove(copies[0]);
            QFile filler(mountPoint.filePath("filler"));
            if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                return 98;
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size()) {
            }
            for (char byte = 'x'; filler.write(&byte, 1) == 1;) {
            }
            const qint64 full = filler.pos();
            filler.close();
            if (room > 0 && !QFile::resize(filler.fileName(), full - room))
                return 98;
            engine::IoThread::SetThreadFromForTests(ioThread ? 1 : 0);
            ScriptedJobHost host;
            RunNormalizeJob(*c.hook(), rows, Options(c), &host);
            QStringList shown;
            for (const UserMessage& m : host.messages)
                shown << UserMessageText(m).value_or(QString());
            WriteAll(texts, shown.join('\n').toUtf8());
            if (shown.size() != 2)
                return 1;
            if (!shown[0].contains(copies[0]) || !shown[0].contains("does not exist"))
                return 2;
            if (!shown[1].contains(copies[1]) || !shown[1].contains("No space left on device"))
                return 3;
            return ReadAll(copies[1]) == originals[1] ? 0 : 4;
        });
        if (result == 99)
            GTEST_SKIP() << "no private tmpfs here";
        // 1: not one message per file; 2: the vanished file; 3: the full disk;
        // 4: the file on the full disk was changed.
        EXPECT_EQ(result, 0) << ReadAll(texts).toStdString();
    }
}

TEST_P(Faults, KilledRun)
{
    // A run killed at a pump, or right after it made any name (a temporary,
    // a scratch file, a file renamed into place), leaves whole files; what it
    // made beside them is removed by the next start.
    const FormatCase& c = GetParam();
    ASSERT_GT(namesMade, 2);
    QTemporaryDir records;
    struct Kill {
        bool atName;
        int k;
    };
    std::vector<Kill> kills;
    for (int k : {1, pumps / 3, pumps / 2, pumps - 1})
        kills.push_back({false, k});
    for (int k = 1; k <= namesMade; ++k)
        kills.push_back({true, k});
    for (const Kill& kill : kills) {
        Restore();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            StartLeftoverRecord(records.path());
            ScriptedJobHost host;
            const int k = kill.k;
            if (kill.atName) {
                SetNameMadeHookForTests([k, n = std::make_shared<std::atomic<int>>(0)](const QString&) {
                    if (++*n == k)
                        ::raise(SIGKILL);
                });
            } else {
                host.onPump = [k](int n) {
                    if (n == k)
                        ::raise(SIGKILL);
                };
            }
            RunNormalizeJob(*c.hook(), Rows(files), Options(c), &host);
            ::_exit(0);
        }
        const std::string when = (kill.atName ? "killed after name " : "killed at pump ") + std::to_string(kill.k);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << when;
        RemoveLeftoversOfEndedProcesses(records.path());
        ExpectWholeFiles(when);
    }
}

} // namespace
} // namespace plenvo::batch::test
