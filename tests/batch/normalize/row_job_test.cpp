// The normalization as a job of the batch job frame, over a batch list.
#include "support/batch_frame.h"
#include "batch/batch_adder.h"
#include "batch/batch_list_model.h"
#include "batch/jobs/batch_job_table.h"
#include "batch/jobs/batch_run.h"
#include "batch/normalize/normalize_row_job.h"
#include "normalize_support.h"

#include <gtest/gtest.h>

namespace plenvo::batch::test {
namespace {

using plenvo::test::ScriptedJobHost;

// Runs NormalizeRowJob over a batch list through the batch job frame and checks both the files and
// what the list shows afterwards. The tests fill a BatchListModel, have NormalizeOptionsFrom()
// turn the batch options into the job's own, and run with a scripted host that records the
// messages. The list is input and output at once: its ticks and depths decide which rows are
// taken, and the run writes ticks, sizes, lengths and cell texts back into it.
TEST(NormalizeRowJob, RunsInTheJobFrame)
{
    PLENVO_REQUIRE_TOOLS("sox");
    QTemporaryDir dir;
    const QString a = dir.filePath("a.wav"), b = dir.filePath("b.wav"), deep = dir.filePath("deep.wav");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(a, 44100, 2, 0.4));
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(b, 44100, 2, 0.4));
    // The same sound as a.wav in 24 bits, so that only the bit depth sets this row apart.
    ASSERT_TRUE(RunTool("sox", {a, "-b", "24", deep}).ok());
    const QByteArray deepSha = Sha(deep);

    BatchListModel list(kBatchWav);
    AddStereoRow(list, a, 16);
    // Placed between the two 16-bit rows: a run that stopped at the row it leaves out would never
    // reach b.wav.
    AddStereoRow(list, deep, 24);
    AddStereoRow(list, b, 16);

    BatchNormalizeOptions options;
    options.bitScale = 16;
    options.targetLeft = options.targetRight = 86;
    options.useDatabase = false;
    NormalizeRowJob job(MakeWavHook(), NormalizeOptionsFrom(options));
    ScriptedJobHost host;
    BatchRunState state;
    EXPECT_EQ(plenvo::test::RunInBatchFrame(kBatchNormalize, job, list, &host, &state), BatchJobEnd::Finished);

    // The 24-bit row is unticked in the list pass and never touched.
    EXPECT_FALSE(list.fileRow(1).checked);
    EXPECT_EQ(Sha(deep), deepSha);
    EXPECT_EQ(state.filesDone, 2);
    // The row left out has no entry at all here, rather than one with another outcome, so three
    // rows give two results.
    ASSERT_EQ(job.Results().size(), 2u);
    for (const auto& [row, result] : job.Results())
        EXPECT_EQ(result.outcome, RowOutcome::Normalized) << row;
    for (const QString& f : {a, b})
        for (double p : SoxStats(f, "Pk lev dB"))
            EXPECT_NEAR(p, 20 * std::log10(TargetAmplitude(16, 86) / 32768.0), 0.01);
    EXPECT_EQ(host.BatchCount(kBatchMsgFinished), 1);
}

// The nothing-to-normalize message names the bit depth only where ticked rows
// were left out for theirs.
TEST(NormalizeRowJob, NothingToDoNamesTheBitDepthOnlyWhereItIsTheReason)
{
    const QString plain =
        "Sorry, but You have not selected any files. Therefore, the batch normalization has stopped.";
    // Only a ticked row of the wrong depth brings the second sentence. Without a tick the depth
    // plays no part, so the unticked 24-bit row gets the same text as the unticked 16-bit one.
    const struct {
        const char* name;
        int bits;
        bool ticked;
        QString text;
    } cases[] = {
        {"a 24-bit row ticked", 24, true,
         plain + "\nNormalization is set only for files that have a bit depth of  16 bits. See the tab \"Batch Test\"."},
        {"a 24-bit row not ticked", 24, false, plain},
        {"a 16-bit row not ticked", 16, false, plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchListModel list(kBatchWav);
        // The path need not exist: the row drops out on its listed depth or its missing tick.
        AddStereoRow(list, "/nowhere/a.wav", c.bits);
        list.setChecked(0, c.ticked);
        BatchNormalizeOptions options;
        options.bitScale = 16;
        options.showDb = true;
        NormalizeRowJob job(MakeWavHook(), NormalizeOptionsFrom(options));
        BatchJobInputs in;
        in.list = &list;
        ScriptedJobHost host;
        EXPECT_EQ(RunBatchJob(BatchJobFrame::For(kBatchNormalize), job, in, &host), BatchJobEnd::NothingToDo);
        ASSERT_EQ(host.messages.size(), 1u);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(UserMessageText(host.messages[0]).value_or("").toStdString(), c.text.toStdString());
    }
}

TEST(NormalizeRowJob, ProcessedRowsShowTheirResults)
{
    PLENVO_REQUIRE_TOOLS("sox");
    for (const bool toFolder : {false, true}) {
        SCOPED_TRACE(toFolder ? "destination folder" : "in place");
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("out");
        const QString a = dir.filePath("a.wav");
        ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(a, 44100, 2, 0.4));
        // Taken before the run, because normalizing in place changes the file that is measured.
        const qint64 size = QFileInfo(a).size();

        BatchListModel list(kBatchWav);
        AddStereoRow(list, a, 16);
        // A listed size off by 100 bytes shows whether the real result is booked.
        list.entry(0).fileSize = size - 100;
        BatchNormalizeOptions options;
        options.targetLeft = options.targetRight = 86;
        options.toFolder = toFolder;
        options.destFolder = dir.filePath("out");
        NormalizeRowJob job(MakeWavHook(), NormalizeOptionsFrom(options));
        BatchJobInputs in;
        in.list = &list;
        ScriptedJobHost host;
        ASSERT_EQ(RunBatchJob(BatchJobFrame::For(kBatchNormalize), job, in, &host),
                  BatchJobEnd::Finished);

        // A column's position depends on the list format, so it is looked up for the WAV list; the
        // text comes from the model's data(), as a view would get it.
        auto cell = [&](BatchColumn c) {
            return list.data(list.index(0, BatchColumnIndex(kBatchWav, c))).toString();
        };
        EXPECT_EQ(list.headerData(BatchColumnIndex(kBatchWav, BatchColumn::Estimate), Qt::Horizontal)
                      .toString(),
                  "Change of Size");
        EXPECT_EQ(cell(BatchColumn::Status), " normalized");
        EXPECT_EQ(cell(BatchColumn::VolumeLevel), " tested");
        if (toFolder) {
            // The listed file is untouched; the row names the new one.
            EXPECT_EQ(cell(BatchColumn::OutputFileName), dir.filePath("out/a.wav"));
            // The listed size keeps its deliberate error, since the new file in the other folder
            // is not the one the row lists.
            EXPECT_EQ(list.entry(0).fileSize, size - 100);
            // The change is the new file's size against the listed one.
            EXPECT_EQ(cell(BatchColumn::Estimate),
                      BatchSizeChangeText(QFileInfo(dir.filePath("out/a.wav")).size() - size + 100));
        } else {
            EXPECT_EQ(cell(BatchColumn::OutputFileName), a);
            EXPECT_EQ(list.entry(0).fileSize, QFileInfo(a).size());
            EXPECT_EQ(cell(BatchColumn::Size), BatchSizeText(double(QFileInfo(a).size())));
            // The change counts from the listed size, not the real old one: if the file keeps its
            // size, size - (size - 100) gives 100 bytes, where a comparison with the real size
            // would give 0.
            EXPECT_EQ(cell(BatchColumn::Estimate), BatchSizeChangeText(QFileInfo(a).size() - size + 100));
            // With a single row the total must equal that row's change.
            EXPECT_EQ(list.totals().estimateBytes, double(QFileInfo(a).size() - size + 100));
        }
    }
}


// A compressed WAV's header does not tell its length: the listing leaves the
// Duration empty, and the decode of the normalization fills it and the totals.
TEST(NormalizeRowJob, CompressedWavRowsTakeTheDecodedLength)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffprobe");
    QTemporaryDir dir;
    const QString pcm = dir.filePath("pcm.wav"), gsm = dir.filePath("gsm.wav");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(pcm, 8000, 1, 0.3));
    // Stored as GSM at the same 8000 Hz and one channel, so sample counts still convert to time
    // with 8000.
    ASSERT_TRUE(RunTool("sox", {pcm, "-r", "8000", "-c", "1", "-e", "gsm-full-rate", gsm}).ok());
    ASSERT_TRUE(QFile::remove(pcm));
    // The length the file's fact chunk gives, as ffprobe reads it (a decoder
    // also gives the silence that fills the last GSM block).
    const qint64 samples =
        RunTool("ffprobe", {"-v", "error", "-show_entries", "stream=duration_ts", "-of", "csv=p=0", gsm})
            .out.trimmed()
            .toLongLong();
    // toLongLong() gives 0 for output that is not a number, so a failed ffprobe call stops the
    // test here.
    ASSERT_GT(samples, 0);
    // Multiplied before dividing, as these are integers: 2400 samples give 2400 * 1000 / 8000 =
    // 300 ms, while 2400 / 8000 would already be 0.
    const qint64 ms = samples * 1000 / 8000;

    BatchListModel list(kBatchWav);
    ScriptedJobHost host;
    BatchAdder adder(list, {}, &host);
    // Listed through BatchAdder rather than with a ready-made row, because the length that the
    // listing finds is part of the check.
    ASSERT_EQ(adder.AddFiles({gsm}).added, 1);
    const int column = BatchColumnIndex(kBatchWav, BatchColumn::Duration);
    auto durationCell = [&] { return list.data(list.index(0, column)).toString(); };
    // The starting point has to be zero, or the totals below would not show that the run filled
    // them in.
    ASSERT_EQ(list.totals().durationMs, 0u) << durationCell().toStdString();

    BatchNormalizeOptions options;
    options.showDb = false;
    options.targetLeft = options.targetRight = 30;
    options.useDatabase = false;
    NormalizeRowJob job(MakeWavHook(), NormalizeOptionsFrom(options));
    ASSERT_EQ(plenvo::test::RunInBatchFrame(kBatchNormalize, job, list, &host), BatchJobEnd::Finished);
    ASSERT_EQ(job.Results().size(), 1u);
    EXPECT_EQ(job.Results()[0].second.outcome, RowOutcome::Normalized);
    EXPECT_EQ(durationCell(), BatchDurationText(quint64(ms)));
    // The cell must match exactly, but the totals may be 1 ms off, which leaves room for rounding.
    EXPECT_NEAR(double(list.totals().durationMs), double(ms), 1.0);
    // The row is still ticked after the run, so the total of the ticked rows has to take in the
    // new length as well.
    EXPECT_NEAR(double(list.totals().checkedDurationMs), double(ms), 1.0);
}

} // namespace
} // namespace plenvo::batch::test
