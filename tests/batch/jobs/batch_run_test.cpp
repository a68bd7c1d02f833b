// The frame of a batch job, driven with a test-only row job and the scripted
// host: every ticked row visited, the bar filled or emptied, pause and stop at
// every file, the requests cleared at the start and the end; and the arithmetic
// of a run (step spreading, listed sizes, the remaining-time schedule).
#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/win_error.h"
#include "batch/batch_list_model.h"
#include "batch/jobs/batch_job_table.h"
#include "batch/jobs/batch_run.h"
#include "support/scripted_job_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

using namespace plenvo;
using plenvo::test::ScriptedJobHost;

namespace {

BatchRow FileRow(const QString& path, qint64 bytes, bool checked = true)
{
    BatchRow row;
    row.info.path = path;
    row.info.fileSize = bytes;
    row.checked = checked;
    return row;
}

// Steps the bar like an engine: a fixed number of counted steps per file.
class FakeJob : public BatchRowJob {
public:
    int stepsPerFile = 10;
    std::vector<QString> visited;
    std::vector<BatchRowOutcome> outcomes; // per file; Done when missing
    int begins = 0;
    int ends = 0;
    bool endStopped = false;

    bool Begin(int, JobHost*) override { ++begins; return true; }
    BatchRowOutcome RunRow(const BatchRowRun& run, JobHost* host) override
    {
        visited.push_back(run.path);
        for (int i = 0; i < stepsPerFile; ++i)
            Step(host, ProgressTarget::Batch);
        const size_t k = visited.size() - 1;
        return k < outcomes.size() ? outcomes[k] : BatchRowOutcome::Done;
    }
    void End(bool stopped) override { ++ends; endStopped = stopped; }
    // Files (1-based) whose results were at hand.
    std::set<int> untimed;
    bool LastRowUntimed() const override { return untimed.count(int(visited.size())) != 0; }
};

struct Fixture {
    BatchListModel list{kBatchWav};
    int busy = 0;
    BatchRunState state;
    std::vector<int> reported;
    qint64 clock = 0;
    BatchJobInputs in;

    explicit Fixture(int files = 4, int unticked = 2)
    {
        for (int i = 0; i < files; ++i)
            list.appendFile(FileRow(QStringLiteral("/m/%1.wav").arg(i), 1024 * 1024, i != unticked));
        in.list = &list;
        in.busyFlag = &busy;
        in.state = &state;
        in.clockMs = [this] { return clock += 1000; };
        in.rowDone = [this](int row) { reported.push_back(row); };
    }
};

} // namespace

TEST(BatchRun, VisitsEveryTickedRowAndFillsTheBar)
{
    Fixture f;
    FakeJob job;
    ScriptedJobHost host;
    const BatchJobEnd end = RunBatchJob(BatchJobFrame::For(kBatchNormalize), job, f.in, &host);
    EXPECT_EQ(end, BatchJobEnd::Finished);
    EXPECT_EQ(job.visited, (std::vector<QString>{"/m/0.wav", "/m/1.wav", "/m/3.wav"}));
    EXPECT_EQ(f.reported, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(f.state.filesDone, 3);
    EXPECT_EQ(f.busy, 0);
    EXPECT_EQ(host.bar, 100);
    EXPECT_EQ(host.BatchCount(kBatchMsgShowFile), 3);
    EXPECT_EQ(host.BatchCount(kBatchMsgFinished), 1);
    EXPECT_EQ(host.BatchCount(kBatchMsgCancel), 0);
    // Opening: one step, then the count.
    ASSERT_GE(host.batchLog.size(), 2u);
    EXPECT_EQ(host.batchLog[0], std::make_pair(unsigned(kBatchMsgStep), 1));
    EXPECT_EQ(host.batchLog[1], std::make_pair(unsigned(kBatchMsgFileCount), 3));
    EXPECT_EQ(host.batchLog.back().first, unsigned(kBatchMsgFinished));
    // 1 + 30 engine steps, then the fill to 100.
    EXPECT_EQ(host.BatchCount(kBatchMsgStep), 1 + (100 - 30));
    EXPECT_EQ(job.begins, 1);
    EXPECT_EQ(job.ends, 1);
    EXPECT_FALSE(job.endStopped);
    EXPECT_EQ(host.requestClears, 2); // at the start and at the end
    EXPECT_EQ(host.endSounds, 1);
}

TEST(BatchRun, AStopAtEachFileEmptiesTheBarAndEndsTheJob)
{
    for (int stopAfter = 1; stopAfter <= 3; ++stopAfter) {
        SCOPED_TRACE(stopAfter);
        Fixture f;
        FakeJob job;
        ScriptedJobHost host;
        host.stopAt = {stopAfter};
        const BatchJobEnd end = RunBatchJob(BatchJobFrame::For(kBatchNormalize), job, f.in, &host);
        EXPECT_EQ(end, BatchJobEnd::Stopped);
        EXPECT_EQ(int(job.visited.size()), stopAfter);
        EXPECT_EQ(f.state.filesDone, stopAfter);
        EXPECT_EQ(f.busy, 0);
        EXPECT_TRUE(job.endStopped);
        EXPECT_EQ(host.bar, 0);
        EXPECT_EQ(host.pending, 0);
        // 1 + 10 per file: the stop sequence walks the bar back to 0.
        EXPECT_EQ(host.BatchCount(kBatchMsgUpdatePercent), 1 + 10 * stopAfter);
        EXPECT_EQ(host.BatchCount(kBatchMsgNormalizeCanceled), 1);
        EXPECT_EQ(host.BatchCount(kBatchMsgStateError), 1);
        EXPECT_EQ(host.BatchCount(kBatchMsgCancel), 1);
        EXPECT_EQ(host.batchLog.back().first, unsigned(kBatchMsgFinished));
        EXPECT_EQ(host.requestClears, 2);
        // One more pump after the cancelled text clears the stop the window raised.
        EXPECT_EQ(host.pumps, stopAfter + 1);
    }
}

TEST(BatchRun, StopSequenceOfEachOperation)
{
    struct Case { int op; unsigned cancelled; bool emptiesBar; };
    for (const Case c : {Case{kBatchNormalize, kBatchMsgNormalizeCanceled, true},
                         Case{kBatchTest, kBatchMsgTestCanceled, true},
                         Case{kBatchConvert, 0, false}}) {
        SCOPED_TRACE(c.op);
        Fixture f;
        FakeJob job;
        ScriptedJobHost host;
        host.stopAt = {2};
        EXPECT_EQ(RunBatchJob(BatchJobFrame::For(c.op), job, f.in, &host), BatchJobEnd::Stopped);
        EXPECT_EQ(host.BatchCount(kBatchMsgFinished), 1);
        if (c.emptiesBar) {
            EXPECT_EQ(host.BatchCount(c.cancelled), 1);
            EXPECT_EQ(host.bar, 0);
        } else {
            // A conversion stopped between files keeps what it made: no cancelled text.
            EXPECT_EQ(host.BatchCount(kBatchMsgConvertCanceled), 0);
            EXPECT_EQ(host.BatchCount(kBatchMsgUpdatePercent), 0);
            EXPECT_EQ(host.bar, 20);
        }
    }
}

TEST(BatchRun, RowOutcomes)
{
    // A fatal error on the second file ends the job with the stop sequence; a
    // skipped file is neither counted nor reported.
    {
        Fixture f;
        FakeJob job;
        job.outcomes = {BatchRowOutcome::Done, BatchRowOutcome::Stop};
        ScriptedJobHost host;
        EXPECT_EQ(RunBatchJob(BatchJobFrame::For(kBatchNormalize), job, f.in, &host),
                  BatchJobEnd::Stopped);
        EXPECT_EQ(f.reported, std::vector<int>{0});
        EXPECT_EQ(host.bar, 0);
    }
    {
        Fixture f;
        FakeJob job;
        job.outcomes = {BatchRowOutcome::Skipped, BatchRowOutcome::Done, BatchRowOutcome::Skipped};
        ScriptedJobHost host;
        EXPECT_EQ(RunBatchJob(BatchJobFrame::For(kBatchTest), job, f.in, &host),
                  BatchJobEnd::Finished);
        EXPECT_EQ(f.reported, std::vector<int>{1});
        EXPECT_EQ(f.state.filesDone, 1);
        EXPECT_EQ(host.bar, 100);
    }
}

// A job that gives every file up, after showing what `during` says mid-row.
class GiveUpJob : public BatchRowJob {
public:
    std::function<UserMessage(const QString&)> during;
    std::function<UserMessage(const QString&)> why;
    QString lastPath;
    BatchRowOutcome RunRow(const BatchRowRun& run, JobHost* host) override
    {
        lastPath = run.path;
        if (during) {
            const UserMessage m = during(run.path);
            if (!m.isNone())
                host->ShowMessage(m);
        }
        return BatchRowOutcome::GivenUp;
    }
    UserMessage TakeGiveUpMessage() override { return why ? why(lastPath) : UserMessage{}; }
};

TEST(BatchRun, AFileGivenUpIsNamedOnceInTheJobsWords)
{
    struct Case {
        const char* name;
        int operation;
        std::function<UserMessage(const QString&)> during, why;
        QString expected; // the one message per file, with %1 for its path
    };
    const QString unsupported = "Sorry, but the file %1 has unsupported by the program, format of sound data.";
    const std::vector<Case> cases = {
        {"no word at all", kBatchTest, {}, {},
         "Sorry, but the file %1 cannot be tested: it cannot be read, or it is not a valid WAV file."},
        {"a reason that names the file", kBatchNormalize, {},
         [](const QString& p) { return FileTextMessage(sid::kHasErrors, p); },
         UserMessageText(FileTextMessage(sid::kHasErrors, "%1")).value()},
        {"a reason shown on the way", kBatchConvert,
         [](const QString& p) { return FileTextMessage(sid::kHasErrors, p); },
         [](const QString& p) { return FileTextMessage(sid::kHasErrors, p); },
         UserMessageText(FileTextMessage(sid::kHasErrors, "%1")).value()},
        {"a message naming no file", kBatchNormalize,
         [](const QString&) { return PlainMessage(sid::kEncodingStreamOpenError); }, {},
         "Sorry, but the file %1 cannot be normalized: it cannot be read, or it is not a valid WAV file.\n"
         "Sorry, but an error in opening encoding stream has occurred."},
        {"the open dialog's question", kBatchTest,
         [](const QString& p) { return AnotherFileMessage(sid::kUnsupportedSelectOther, p); },
         [](const QString& p) { return FileTextMessage(sid::kUnsupportedSelectOther, p); }, unsupported},
        {"a test's reason in words of normalization", kBatchTest, {},
         [](const QString& p) { return TextPathTailMessage(sid::kNormalizationStoppedFile, p, sid::kEmptyFile); },
         "Sorry, but the file %1 cannot be tested: it cannot be read, or it is not a valid WAV file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(3, -1);
        GiveUpJob job;
        job.during = c.during;
        job.why = c.why;
        ScriptedJobHost host;
        EXPECT_EQ(RunBatchJob(BatchJobFrame::For(c.operation), job, f.in, &host), BatchJobEnd::Finished);
        ASSERT_EQ(host.messages.size(), 3u);
        for (int row = 0; row < 3; ++row) {
            const QString path = f.list.rowPath(row);
            EXPECT_EQ(UserMessageText(host.messages[size_t(row)]).value_or("").toStdString(),
                      QString(c.expected).replace("%1", path).toStdString());
            EXPECT_FALSE(host.messages[size_t(row)].yesNo);
            // The row shows that it was given up.
            EXPECT_FALSE(f.list.fileRow(row).checked);
            EXPECT_EQ(f.list.fileRow(row).text(BatchColumn::Errors), LoadString(sid::kYes));
        }
        EXPECT_EQ(f.state.filesDone, 0);
        EXPECT_TRUE(f.reported.empty());
    }
}

// Errors tells of a file's sound: a row given up because its file may not be
// written (marked read-only, unchangeable, its folder closed to new names)
// keeps what the listing found; one given up for its bytes says Yes.
TEST(BatchRun, ErrorsIsLeftForDamage)
{
    const struct {
        const char* name;
        uint32_t code; // of the refusal, 0: the file's bytes
        bool errors;
        int id = sid::kHasErrors; // the sentence of a refusal for the file's bytes
    } cases[] = {
        {"read-only", ERROR_FILE_READ_ONLY, false},
        {"immutable", FileUnchangeable(ERROR_ACCESS_DENIED), false},
        {"folder closed", FolderDenied(ERROR_ACCESS_DENIED), false},
        {"damaged", 0, true},
        // Whole sound beside another stream or track, which a write would lose.
        {"chained Ogg", 0, false, sid::kOggOtherStreams},
        {"second MP4 track", 0, false, sid::kMp4OtherTracks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(2, -1);
        for (int row = 0; row < 2; ++row)
            f.list.setRowText(row, BatchColumn::Errors, LoadString(sid::kNo));
        GiveUpJob job;
        job.why = [&c](const QString& p) {
            return c.code ? FileTextMessage(sid::kCannotBeCreated, p, c.code) : FileTextMessage(c.id, p);
        };
        ScriptedJobHost host;
        EXPECT_EQ(RunBatchJob(BatchJobFrame::For(kBatchNormalize), job, f.in, &host), BatchJobEnd::Finished);
        ASSERT_EQ(host.messages.size(), 2u);
        for (int row = 0; row < 2; ++row) {
            EXPECT_FALSE(f.list.fileRow(row).checked);
            EXPECT_EQ(f.list.fileRow(row).text(BatchColumn::Errors), LoadString(c.errors ? sid::kYes : sid::kNo));
        }
    }
}

TEST(BatchRun, PauseAtAFileWaitsAndGoesOn)
{
    Fixture f;
    FakeJob job;
    ScriptedJobHost host;
    host.pauseAt = {2};
    EXPECT_EQ(RunBatchJob(BatchJobFrame::For(kBatchNormalize), job, f.in, &host),
              BatchJobEnd::Finished);
    EXPECT_EQ(host.pauses, 1);
    EXPECT_EQ(host.pausePoints, 3);
    EXPECT_EQ(f.state.filesDone, 3);
}

TEST(BatchRun, ASecondStartOnlyRequestsAStop)
{
    Fixture f;
    f.busy = 1;
    FakeJob job;
    ScriptedJobHost host;
    EXPECT_EQ(RunBatchJob(BatchJobFrame::For(kBatchNormalize), job, f.in, &host),
              BatchJobEnd::Refused);
    EXPECT_EQ(host.stopRequests, 1);
    EXPECT_EQ(host.requestClears, 0);
    EXPECT_TRUE(host.batchLog.empty());
    EXPECT_TRUE(job.visited.empty());
    EXPECT_EQ(f.busy, 1);
}

TEST(BatchRun, NothingTickedClosesTheWindowWithTheJobsMessage)
{
    class Empty : public FakeJob {
    public:
        UserMessage NothingToDo() const override { return PlainMessage(531); }
        // Every row filtered out.
        bool AcceptRow(BatchListModel& list, int row) override
        {
            list.setChecked(row, false);
            return false;
        }
    } job;
    Fixture f;
    ScriptedJobHost host;
    EXPECT_EQ(RunBatchJob(BatchJobFrame::For(kBatchNormalize), job, f.in, &host),
              BatchJobEnd::NothingToDo);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].id, 531);
    EXPECT_EQ(host.batchLog, (std::vector<std::pair<unsigned, int>>{{kBatchMsgClose, 0}}));
    EXPECT_EQ(f.busy, 0);
    EXPECT_EQ(job.begins, 0);
    EXPECT_EQ(f.list.fileRow(0).checked, false);
}

TEST(BatchRun, TheEnginesStopAt99AndTheFillEndsAt100)
{
    Fixture f(2, -1);
    FakeJob job;
    job.stepsPerFile = 60;
    ScriptedJobHost host;
    RunBatchJob(BatchJobFrame::For(kBatchTest), job, f.in, &host);
    EXPECT_EQ(host.bar, 100);
    EXPECT_EQ(host.BatchCount(kBatchMsgStep), 1);
}

TEST(BatchRun, ABarAlreadyFullGetsNoFill)
{
    class Full : public FakeJob {
        BatchRowOutcome RunRow(const BatchRowRun&, JobHost* host) override
        {
            host->SetPendingSteps(100);
            return BatchRowOutcome::Done;
        }
    } job;
    Fixture f(1, -1);
    ScriptedJobHost host;
    RunBatchJob(BatchJobFrame::For(kBatchTest), job, f.in, &host);
    EXPECT_EQ(host.BatchCount(kBatchMsgStep), 0);
    EXPECT_EQ(host.BatchCount(kBatchMsgFinished), 1);
}

TEST(BatchRun, SpreadingRule)
{
    struct Case { double share; std::vector<int> steps; };
    const Case cases[] = {
        {1.0, {0, 2, 0, 2}},       // small shares gather until 2
        {0.5, {0, 0, 0, 2}},
        {2.5, {2, 2, 2, 4}},       // the carry is paid once it passes 1
        {10.0, {10, 10, 10}},
        {89.0 / 3, {29, 29, 31}},  // 89 in all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        double acc = c.share, carry = 0;
        std::vector<int> got;
        for (size_t i = 0; i < c.steps.size(); ++i)
            got.push_back(SpreadSteps(c.share, acc, carry));
        EXPECT_EQ(got, c.steps);
    }
    // Over a whole job the steps never pass the job's share of the bar.
    for (int n : {1, 3, 7, 13, 29, 100, 333}) {
        for (double total : {10.0, 79.0, 89.0}) {
            double acc = total / n, carry = 0;
            int sum = 0;
            for (int i = 0; i < n; ++i)
                sum += SpreadSteps(total / n, acc, carry);
            EXPECT_LE(sum, int(total)) << n << " " << total;
            EXPECT_GE(sum, int(total) - 3) << n << " " << total;
        }
    }
}

TEST(BatchRun, ListedSizes)
{
    EXPECT_DOUBLE_EQ(ListedSizeMb("1.5 MB"), 1.5);
    EXPECT_DOUBLE_EQ(ListedSizeMb("512 kB"), 0.5);
    EXPECT_DOUBLE_EQ(ListedSizeMb("524288 bytes"), 0.5);
    EXPECT_DOUBLE_EQ(ListedSizeMb("2 GB"), 2048.0);
    EXPECT_DOUBLE_EQ(ListedSizeMb("3 mb"), 0.0);
    EXPECT_DOUBLE_EQ(ListedSizeMb("3"), 0.0);
}

TEST(BatchRun, RemainingTimeSamplesFiles1_12_23)
{
    Fixture f(25, -1);
    FakeJob job;
    job.stepsPerFile = 1;
    ScriptedJobHost host;
    std::vector<int> timed;
    f.in.showFile = [&](const BatchRowRun& run) {
        if (f.state.timingFile)
            timed.push_back(run.index + 1);
    };
    RunBatchJob(BatchJobFrame::For(kBatchNormalize), job, f.in, &host);
    EXPECT_EQ(timed, (std::vector<int>{1, 12, 23}));
    EXPECT_EQ(host.BatchCount(kBatchMsgStartEta), 3);
}

// A file whose results were at hand is not timed: the sample passes to the next
// file; a job of such files gives no estimate at all.
TEST(BatchRun, FilesNotWorkedOnPassTheSampleOn)
{
    struct Case {
        const char* what;
        int files;
        std::set<int> untimed;
        std::vector<int> timed; // files whose clock ran
        int estimates;
    } cases[] = {
        {"none at hand", 14, {}, {1, 12}, 2},
        {"the first two at hand", 14, {1, 2}, {1, 2, 3, 14}, 2},
        {"the eleventh after an estimate at hand", 25, {12}, {1, 12, 13, 24}, 3},
        {"every file at hand", 5, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.files, -1);
        FakeJob job;
        job.stepsPerFile = 1;
        job.untimed = c.untimed;
        ScriptedJobHost host;
        std::vector<int> timed;
        f.in.showFile = [&](const BatchRowRun& run) {
            if (f.state.timingFile)
                timed.push_back(run.index + 1);
        };
        RunBatchJob(BatchJobFrame::For(kBatchTest), job, f.in, &host);
        EXPECT_EQ(timed, c.timed);
        EXPECT_EQ(host.BatchCount(kBatchMsgStartEta), c.estimates);
    }
}

TEST(BatchRun, EstimateFromTheTimedFile)
{
    BatchRunState st;
    st.timingFile = st.timingDeferred = true;
    BatchEtaSchedule eta(10.0);
    eta.FileBegins(st, 1000);
    EXPECT_TRUE(st.IsTiming());
    // Paused from 1.5 s to 3.5 s: two seconds of work for 2 MB.
    st.AddElapsedTime(1500);
    st.StartElapsedTime(3500);
    ASSERT_TRUE(eta.FileDone(st, 2.0, 5000));
    EXPECT_DOUBLE_EQ(st.etaSeconds, 8.0); // 8 MB left at 1 MB/s
    EXPECT_FALSE(st.timingFile);
    // An untimed file's pause leaves the clock alone.
    eta.FileBegins(st, 6000);
    st.AddElapsedTime(7000);
    EXPECT_EQ(st.timingAccumulatedMs, 0);

    EXPECT_FALSE(EstimateRemainingSeconds(0.0, 3.0, 5.0).has_value());
    EXPECT_FALSE(EstimateRemainingSeconds(1.0, 0.0, 5.0).has_value());
    EXPECT_DOUBLE_EQ(*EstimateRemainingSeconds(1.0, 2.0, 5.0), 10.0);
}

TEST(BatchRun, AFileOfNoTimeLeavesTheNextTimed)
{
    Fixture f(3, -1);
    f.in.clockMs = [] { return qint64(5000); }; // the clock stands still
    FakeJob job;
    ScriptedJobHost host;
    int timedCount = 0;
    f.in.showFile = [&](const BatchRowRun&) { timedCount += f.state.timingFile ? 1 : 0; };
    RunBatchJob(BatchJobFrame::For(kBatchNormalize), job, f.in, &host);
    EXPECT_EQ(timedCount, 3);
    EXPECT_EQ(host.BatchCount(kBatchMsgStartEta), 0);
}
