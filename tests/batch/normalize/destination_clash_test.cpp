// A normalization into a destination folder that already holds files: a file
// the run did not write is replaced only on the user's Yes, and two rows of one
// run never share a result's name, for every format of the batch list.
#include "base/string_ids.h"
#include "batch/batch_list_model.h"
#include "batch/jobs/batch_job_table.h"
#include "batch/jobs/batch_run.h"
#include "batch/normalize/normalize_row_job.h"
#include "normalize_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace plenvo::batch::test {
namespace {

using plenvo::test::ScriptedJobHost;

// Normalizes files into a folder that already holds files under the names the results would take,
// then checks the questions asked, the names used and the bytes left. NormalizeClashes calls
// RunNormalizeJob directly, once per entry of kListFormats; NormalizeClashFrame sends WAV rows of
// a list model through RunBatchJob. In both, SetUp plants sources of equal name in different
// folders, Run scripts the user's answer before starting the job, and the test then reads the
// host's recorded messages and the folder. The planted files hold plain text instead of audio, so
// their bytes tell an untouched file from a result.
constexpr const char* kForeign = "the user's own file";

class NormalizeClashes : public ::testing::TestWithParam<ListFormat> {
protected:
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "flac", "oggenc", "lame");
        ASSERT_TRUE(dir.isValid());
        const QString wav = dir.filePath("base.wav");
        ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 0.6));
        // The equal file names make the two results clash with each other as well as with the
        // planted file.
        for (const char* album : {"Album A", "Album B"}) {
            ASSERT_TRUE(QDir(dir.path()).mkpath(album));
            const QString path = dir.filePath(QString::fromLatin1(album) + "/01 Intro." + Ext());
            ASSERT_TRUE(Make(wav, path)) << album;
            sources << path;
        }
        ASSERT_TRUE(QDir(dir.path()).mkpath("out"));
        foreign = Out("01 Intro." + Ext());
        ASSERT_TRUE(WriteAll(foreign, kForeign));
        o.targetLeft = o.targetRight = 84;
        o.toFolder = true;
        o.destinationFolder = dir.filePath("out");
    }
    QString Ext() const { return QString::fromLatin1(GetParam().ext); }
    QString Out(const QString& name) const { return dir.filePath("out/" + name); }
    bool Make(const QString& wav, const QString& path) const
    {
        return MakeListFixture(wav, path, QString::fromLatin1(GetParam().fixture));
    }
    // Only the question about an existing file gets the given answer. Other messages get kIdOk, so
    // they cannot change how the clash is decided.
    JobReport Run(int answer)
    {
        host.answer = [answer](const UserMessage& m) {
            return m.id == sid::kOutputAlreadyExists ? answer : kIdOk;
        };
        auto hook = HookForFixture(QString::fromLatin1(GetParam().fixture));
        return RunNormalizeJob(*hook, {RowFor(sources[0], 16), RowFor(sources[1], 16)}, o, &host);
    }
    int Asked() const
    {
        return int(std::count_if(host.messages.begin(), host.messages.end(),
                                 [](const UserMessage& m) { return m.id == sid::kOutputAlreadyExists; }));
    }
    // The exit code alone is not enough, as ffmpeg can report decoding errors and still return 0.
    // At this log level a file without errors prints nothing.
    static bool Decodes(const QString& path)
    {
        const ToolResult r = RunTool("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
        return r.ok() && r.err.trimmed().isEmpty();
    }

    QTemporaryDir dir;
    QStringList sources;
    QString foreign;
    NormalizeOptions o;
    ScriptedJobHost host;
};

// A refused row leaves the name with the user's file, so the second row meets the same file and
// asks again: two questions for two rows.
TEST_P(NormalizeClashes, NoKeepsTheUsersFile)
{
    const QByteArray a = Sha(sources[0]), b = Sha(sources[1]);
    const JobReport r = Run(kIdNo);
    EXPECT_EQ(r.filesDone, 0);
    for (const RowResult& row : r.rows)
        EXPECT_EQ(row.outcome, RowOutcome::GivenUp);
    EXPECT_EQ(ReadAll(foreign), kForeign);
    EXPECT_EQ(Names(dir.filePath("out")), QStringList{"01 Intro." + Ext()});
    EXPECT_EQ(Sha(sources[0]), a);
    EXPECT_EQ(Sha(sources[1]), b);
    // An assertion that ends the test here, because the next lines index the first message.
    ASSERT_EQ(Asked(), 2);
    EXPECT_TRUE(host.messages[0].yesNo && host.messages[0].yesToAll);
    EXPECT_EQ(UserMessageText(host.messages[0]).value_or(""),
              "Sorry, but the file " + foreign
                  + " already exists and was not written by this run. Do You want to replace it?");
}

// Row 0 asks and takes over the planted name. Row 1 then finds that name held by a result of its
// own run, so it moves on to "(2)" without a second question.
TEST_P(NormalizeClashes, YesReplacesItAndEveryRowGetsItsOwnResult)
{
    const JobReport r = Run(kIdYes);
    EXPECT_EQ(Asked(), 1);
    ASSERT_EQ(r.filesDone, 2);
    EXPECT_EQ(r.rows[0].outputPath, foreign);
    EXPECT_EQ(r.rows[1].outputPath, Out("01 Intro (2)." + Ext()));
    // The comparison depends on order: the numbered name comes first because a space sorts before
    // a dot.
    EXPECT_EQ(Names(dir.filePath("out")), (QStringList{"01 Intro (2)." + Ext(), "01 Intro." + Ext()}));
    for (const RowResult& row : r.rows) {
        SCOPED_TRACE(row.outputPath.toStdString());
        EXPECT_EQ(row.outcome, RowOutcome::Normalized);
        EXPECT_NE(ReadAll(row.outputPath), kForeign);
        EXPECT_TRUE(Decodes(row.outputPath));
    }
}

INSTANTIATE_TEST_SUITE_P(BatchNormalize, NormalizeClashes, ::testing::ValuesIn(kListFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// In the job frame: Yes to All asks once for the run, a numbered name held by
// the user is passed over, No unticks the row, Cancel ends the run as a Cancel.
class NormalizeClashFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox");
        ASSERT_TRUE(dir.isValid());
        for (const char* p : {"A/01 Intro.wav", "B/01 Intro.wav", "A/02 Outro.wav"}) {
            const QString path = dir.filePath(p);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(path, 44100, 2, 0.3));
            AddStereoRow(list, path);
        }
        ASSERT_TRUE(QDir(dir.path()).mkpath("out"));
        // Each planted file contains its own name, so a later read shows both that it survived and
        // that it was not swapped with another.
        for (const char* name : {"01 Intro.wav", "01 Intro (2).wav", "02 Outro.wav"})
            ASSERT_TRUE(WriteAll(Out(name), name));
    }
    QString Out(const QString& name) const { return dir.filePath("out/" + name); }
    // Every message gets the same answer here, whatever it asks. The list and the state are
    // members so that the tests can read them after the run; the job and the busy flag need to
    // last only for the call.
    BatchJobEnd Run(int answer)
    {
        host.answer = [answer](const UserMessage&) { return answer; };
        BatchNormalizeOptions options;
        options.bitScale = 16;
        options.targetLeft = options.targetRight = 86;
        options.toFolder = true;
        options.destFolder = dir.filePath("out");
        NormalizeRowJob job(MakeWavHook(), NormalizeOptionsFrom(options));
        int busy = 0;
        BatchJobInputs in;
        in.list = &list;
        in.busyFlag = &busy;
        in.state = &state;
        return RunBatchJob(BatchJobFrame::For(kBatchNormalize), job, in, &host);
    }
    QTemporaryDir dir;
    BatchListModel list{kBatchWav};
    BatchRunState state;
    ScriptedJobHost host;
};

// Row 0 asks and replaces "01 Intro.wav". Row 1 cannot reuse that name, skips "(2)" because the
// user holds it, and takes "(3)". Row 2 replaces "02 Outro.wav" under the answer already given.
TEST_F(NormalizeClashFrame, YesToAllAsksOnceForTheRun)
{
    ASSERT_EQ(Run(kIdYesToAll), BatchJobEnd::Finished);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].path, Out("01 Intro.wav"));
    EXPECT_EQ(state.filesDone, 3);
    EXPECT_EQ(Names(dir.filePath("out")),
              (QStringList{"01 Intro (2).wav", "01 Intro (3).wav", "01 Intro.wav", "02 Outro.wav"}));
    // Yes to All covers a result's own name only; a user's file under a numbered name keeps its
    // bytes.
    EXPECT_EQ(ReadAll(Out("01 Intro (2).wav")), "01 Intro (2).wav");
    for (const char* name : {"01 Intro.wav", "01 Intro (3).wav", "02 Outro.wav"})
        EXPECT_TRUE(RunTool("sox", {"--i", Out(name)}).ok()) << name;
    EXPECT_EQ(list.fileRow(1).text(BatchColumn::OutputFileName), Out("01 Intro (3).wav"));
}

// Refusing every row still counts as a finished run, unlike Cancel, which ends it as Stopped.
TEST_F(NormalizeClashFrame, NoUnticksTheRowAndCountsItOut)
{
    ASSERT_EQ(Run(kIdNo), BatchJobEnd::Finished);
    // Row B's name is free again once row A left it: it asks too.
    EXPECT_EQ(host.messages.size(), 3u);
    EXPECT_EQ(state.filesDone, 0);
    for (int row = 0; row < 3; ++row) {
        EXPECT_FALSE(list.fileRow(row).checked) << row;
        EXPECT_TRUE(list.fileRow(row).text(BatchColumn::Status).isEmpty()) << row;
    }
    for (const char* name : {"01 Intro.wav", "01 Intro (2).wav", "02 Outro.wav"})
        EXPECT_EQ(ReadAll(Out(name)), name);
}

// The first question ends the run, so rows 1 and 2 never get to ask and the folder keeps its three
// planted files.
TEST_F(NormalizeClashFrame, CancelEndsTheRunAsACancelDoes)
{
    ASSERT_EQ(Run(kIdCancel), BatchJobEnd::Stopped);
    EXPECT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(state.filesDone, 0);
    EXPECT_EQ(host.BatchCount(kBatchMsgNormalizeCanceled), 1);
    for (const char* name : {"01 Intro.wav", "01 Intro (2).wav", "02 Outro.wav"})
        EXPECT_EQ(ReadAll(Out(name)), name);
    EXPECT_EQ(Names(dir.filePath("out")).size(), 3);
}

} // namespace
} // namespace plenvo::batch::test
