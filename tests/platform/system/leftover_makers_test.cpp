// Each maker of work files beside the user's files, run on a stick (FUSE exFAT:
// no unnamed files, numbers given anew at each mount) and killed once it has
// written bytes to its work file past what its record noted; the stick is pulled
// out and plugged in again before the next start. The next start leaves only the
// user's files, and keeps a file at the work file's name that is not the run's:
// the user's own file put there, or the work file changed after the kill.
#include <gtest/gtest.h>

#include "batch/batch_list_model.h"
#include "batch/convert/batch_convert.h"
#include "batch/jobs/batch_job_table.h"
#include "batch/normalize/normalize_support.h"
#include "codecs/encoders/aac_encoder.h"
#include "codecs/encoders/ape_encoder.h"
#include "codecs/encoders/ogg_encoder.h"
#include "platform/system/file_ops.h"
#include "platform/system/leftover_record.h"
#include "support/exfat_stick.h"
#include "support/killed_after_name.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <sys/wait.h>

using namespace plenvo;
using plenvo::test::ExfatStick;
using plenvo::test::Listed;
using plenvo::test::ReadAll;
using plenvo::test::RunKilledAfterName;
using plenvo::test::RunTool;
using plenvo::test::ScriptedJobHost;
using plenvo::test::WriteAll;

namespace {

// What is done between the kill and the next start, besides pulling the stick
// out and plugging it in again.
enum class After {
    Nothing,
    StickOutAtFirstStart, // a first start with the stick out, a second with it in
    UsersOwnFile,         // the user puts a file of the same name there (with its old time)
    ChangedAfterKill,     // the user writes to the work file after the run's time
};

struct Makers {
    QString music;   // the stick's folder of the user's files
    QString wav;     // the sound the encoders read (a working copy, off the stick)
};

using Maker = std::function<void(const Makers&, JobHost*)>;

struct MakerRow {
    const char* name;
    const char* source;   // the user's file in the music folder ("" none): its format
    const char* workFile; // the work file whose growth the kill waits for
    After after;
    Maker run;
};

void PrintTo(const MakerRow& row, std::ostream* os)
{
    *os << row.name;
}

void NormalizeOne(const QString& fixture, const QString& path, JobHost* host)
{
    batch::NormalizeOptions o;
    o.targetLeft = o.targetRight = 84;
    auto hook = batch::test::HookForFixture(fixture);
    batch::test::RunNormalizeJob(*hook, {batch::test::RowFor(path, 16)}, o, host);
}

void ConvertOne(int batchType, int outputType, const QString& path, JobHost* host)
{
    BatchListModel list(batchType);
    BatchRow row;
    row.info.path = path;
    row.info.fileSize = QFileInfo(path).size();
    row.info.fileType = batchType;
    row.checked = true;
    list.appendFile(row);
    batch::BatchConvertOptions o;
    o.batchType = batchType;
    o.outputType = outputType;
    o.settings.encoder.m_flac.m_nLevel = 5;
    batch::ConvertRowJob job(o);
    plenvo::test::RunInBatchFrame(kBatchConvert, job, list, host);
}

const MakerRow kMakers[] = {
    {"SaveAsOgg", "", "out.ogg.part", After::Nothing,
     [](const Makers& m, JobHost* host) {
         codecs::OggEncodeRequest r;
         r.sourcePath = m.wav;
         r.targetPath = m.music + "/out.ogg";
         codecs::EncodeWavToOggFile(r, host);
     }},
    {"SaveAsApe", "", ".out.ape.tmp", After::Nothing,
     [](const Makers& m, JobHost* host) {
         codecs::ApeEncodeInput in;
         in.inputPath = m.wav;
         in.outputPath = m.music + "/out.ape";
         in.reportedPath = in.outputPath;
         codecs::EncodeWavFileToApe(in, host);
     }},
    {"SaveAac", "m4a", "song.m4a.samples", After::Nothing,
     [](const Makers& m, JobHost* host) {
         codecs::AacEncodeJob job;
         job.wavPath = m.wav;
         job.outPath = m.music + "/song.m4a";
         codecs::EncodeWavToAac(job, host);
     }},
    {"NormalizeFlac", "flac", ".song.flac.flac", After::Nothing,
     [](const Makers& m, JobHost* host) { NormalizeOne("flac", m.music + "/song.flac", host); }},
    {"NormalizeOgg", "ogg", ".song.ogg.ogg", After::Nothing,
     [](const Makers& m, JobHost* host) { NormalizeOne("ogg", m.music + "/song.ogg", host); }},
    {"NormalizeApe", "ape", ".song.ape.wav", After::Nothing,
     [](const Makers& m, JobHost* host) { NormalizeOne("ape", m.music + "/song.ape", host); }},
    {"NormalizeAac", "m4a", ".song.m4a.m4a.samples", After::Nothing,
     [](const Makers& m, JobHost* host) { NormalizeOne("m4a", m.music + "/song.m4a", host); }},
    {"ConvertFlacToWav", "flac", "song.wav.part", After::Nothing,
     [](const Makers& m, JobHost* host) { ConvertOne(kBatchFlac, 0, m.music + "/song.flac", host); }},
    {"NormalizeOggStickOutAtFirstStart", "ogg", ".song.ogg.ogg", After::StickOutAtFirstStart,
     [](const Makers& m, JobHost* host) { NormalizeOne("ogg", m.music + "/song.ogg", host); }},
    {"NormalizeOggUsersOwnFileThere", "ogg", ".song.ogg.ogg", After::UsersOwnFile,
     [](const Makers& m, JobHost* host) { NormalizeOne("ogg", m.music + "/song.ogg", host); }},
    {"ConvertFlacToWavChangedAfterKill", "flac", "song.wav.part", After::ChangedAfterKill,
     [](const Makers& m, JobHost* host) { ConvertOne(kBatchFlac, 0, m.music + "/song.flac", host); }},
};

class StickMakersTest : public ::testing::TestWithParam<MakerRow> {
protected:
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "flac", "oggenc");
        ASSERT_TRUE(m_dir.isValid());
        const QString why = m_stick.make(m_dir.path());
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        m_makers.music = m_stick.root() + "/music";
        m_makers.wav = m_dir.filePath("sound.wav");
        ASSERT_TRUE(QDir().mkpath(m_makers.music));
        ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(m_makers.wav, 44100, 2, 3.0));
    }
    void TearDown() override
    {
        SetNameMadeHookForTests({});
        StopLeftoverRecordForTests();
    }

    void nextStart()
    {
        StartLeftoverRecordForTests(m_records, CurrentProcessStamp());
        RemoveLeftoversOfEndedProcesses(m_records);
        StopLeftoverRecordForTests();
    }

    QTemporaryDir m_dir;
    ExfatStick m_stick;
    Makers m_makers;
    QString m_records = m_dir.filePath("records");
};

} // namespace

TEST_P(StickMakersTest, AKillAfterTheWorkFileGrewLeavesOnlyTheUsersFiles)
{
    const MakerRow& row = GetParam();
    const QString music = m_makers.music;
    const QString song = *row.source ? music + "/song." + QString::fromLatin1(row.source) : QString();
    if (!song.isEmpty())
        ASSERT_TRUE(batch::test::MakeListFixture(m_makers.wav, song, QString::fromLatin1(row.source)));
    const QStringList users = Listed(music);
    const QByteArray original = song.isEmpty() ? QByteArray() : ReadAll(song);
    const QString work = music + "/" + QString::fromLatin1(row.workFile);

    QByteArray theirs;
    bool ready = false;
    const std::optional<int> ended = RunKilledAfterName(
        1 << 30, m_records,
        [&] {
            ScriptedJobHost host;
            // Killed at the first check point that finds bytes written past the record.
            host.onPump = [&](int) {
                const std::optional<qint64> noted = LeftoverNotedSizeForTests(work);
                if (noted && FileSizeAt(work) > *noted)
                    ::raise(SIGKILL);
            };
            row.run(m_makers, &host);
        },
        [&] {
            // The run left its work file, grown past its record.
            EXPECT_GT(FileSizeAt(work), 0) << row.workFile;
            if (!m_stick.unplug())
                return;
            // The first start comes with the stick out.
            if (row.after == After::StickOutAtFirstStart) {
                ready = true;
                return;
            }
            if (!m_stick.plugIn())
                return;
            if (row.after == After::UsersOwnFile) {
                // Another file at the name, as a copy keeps its time.
                theirs = "the user's own file of that name";
                if (!QFile::remove(work) || !WriteAll(work, theirs)
                    || RunTool("touch", {"-d", "2001-02-03 04:05:06", work}).exitCode != 0)
                    return;
            } else if (row.after == After::ChangedAfterKill) {
                // Written to well after the run's record last said it was alive.
                theirs = ReadAll(work) + "changed by the user";
                const QString later = "@" + QString::number(QDateTime::currentSecsSinceEpoch() + 3600);
                if (!WriteAll(work, theirs) || RunTool("touch", {"-d", later, work}).exitCode != 0)
                    return;
            }
            ready = true;
        });
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFSIGNALED(*ended)) << row.name << ": the maker ended before its work file grew";
    ASSERT_TRUE(ready) << "the stick could not be pulled out and plugged in, or the file not changed";
    if (row.after == After::StickOutAtFirstStart) {
        // Nothing could be matched with the stick out: it all waited.
        ASSERT_TRUE(m_stick.plugIn());
        EXPECT_TRUE(Listed(music).contains(QString::fromLatin1(row.workFile)));
        nextStart();
    }

    QStringList expected = users;
    if (!theirs.isEmpty())
        expected << QString::fromLatin1(row.workFile);
    expected.sort();
    QStringList now = Listed(music);
    now.sort();
    EXPECT_EQ(now.join(' ').toStdString(), expected.join(' ').toStdString());
    if (!song.isEmpty())
        EXPECT_EQ(ReadAll(song), original);
    if (!theirs.isEmpty())
        EXPECT_EQ(ReadAll(work), theirs);
    const QString own = QStringLiteral("%1.list").arg(::getpid());
    if (row.after != After::ChangedAfterKill) {
        // Every entry was settled: no record waits.
        EXPECT_EQ(QDir(m_records).entryList({"*.list"}, QDir::Files), QStringList({own}));
        return;
    }
    // The folder holds none of the run's files now: as a stick that is out, its
    // entries wait, and a later start too leaves the user's file alone.
    QStringList records = QDir(m_records).entryList({"*.list"}, QDir::Files);
    EXPECT_EQ(records.size(), 2) << records.join(' ').toStdString();
    EXPECT_TRUE(records.contains(own));
    nextStart();
    now = Listed(music);
    now.sort();
    EXPECT_EQ(now.join(' ').toStdString(), expected.join(' ').toStdString());
    EXPECT_EQ(ReadAll(work), theirs);
}

INSTANTIATE_TEST_SUITE_P(Leftovers, StickMakersTest, ::testing::ValuesIn(kMakers),
                         [](const ::testing::TestParamInfo<MakerRow>& info) { return std::string(info.param.name); });
