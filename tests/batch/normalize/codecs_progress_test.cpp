// The batch bar during a normalization job: each stage sends its steps as its
// data goes by, every step is announced by a saved percent, and a job's steps
// add up to exactly the bar's hundred percent, for every format.
#include "batch/batch_list_model.h"
#include "batch/jobs/batch_job_table.h"
#include "batch/jobs/batch_run.h"
#include "batch/normalize/normalize_row_job.h"
#include "normalize_support.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <set>

namespace plenvo::batch::test {
namespace {

// The progress window as the job sees it: a step first has the window save its
// percent, then moves the bar while the saved percent is below 99.
class ProgressWindowHost : public plenvo::test::ScriptedJobHost {
public:
    void BatchStep() override
    {
        ++batchSteps;
        BatchSend(kBatchMsgSavePercent, 0);
        if (pending < 99) {
            BatchSend(kBatchMsgStep, 1);
            ++pending;
            stepPumps.insert({pumps, libraryCheckPoints});
        }
    }
    // As the dialog: a stop asked for is reported by the next pump.
    void RequestStop() override
    {
        ++stopRequests;
        stopAt.insert(pumps + 1);
    }
    // The check points (pumps, the MP3 library's own) the stage steps came after.
    std::set<std::pair<int, int>> stepPumps;
};

struct FormatCase {
    const char* name;
    BatchFileType type;
    const char* encoded; // EncodeFixture's format ("" : the WAV itself, "mp3": lame)
    const char* suffix;
    std::function<std::unique_ptr<FormatHook>()> make;
};

const FormatCase kFormats[] = {
    {"wav", kBatchWav, "", ".wav", [] { return MakeWavHook(); }},
    {"mp3", kBatchMp3, "mp3", ".mp3", [] { return MakeMp3Hook(); }},
    {"flac", kBatchFlac, "flac", ".flac", [] { return MakeFlacHook(); }},
    {"ogg", kBatchOgg, "ogg", ".ogg", [] { return MakeOggHook(); }},
    {"aac", kBatchAac, "m4a", ".m4a", [] { return MakeM4aHook(); }},
    {"alac", kBatchAlac, "alac", ".m4a", [] { return MakeM4aHook(); }},
};

bool MakeSource(const FormatCase& f, const QString& wav, const QString& path)
{
    if (QString(f.encoded).isEmpty())
        return QFile::copy(wav, path);
    if (QString(f.encoded) == "mp3")
        return RunTool("lame", {"--quiet", "-b", "128", wav, path}).ok();
    return EncodeFixture(wav, path, f.encoded);
}

struct Mode {
    const char* name;
    bool average;
    bool clippingProtection; // peak mode: the peak scan runs
};

const Mode kModes[] = {
    {"average", true, false},
    {"peak with scan", false, true},
    {"peak", false, false},
};

TEST(NormalizeProgress, StagesSpreadTheirStepsAndTheJobFillsTheBar)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "oggenc", "ffmpeg", "lame");
    QTemporaryDir dir;
    const QString wav = dir.filePath("source.wav");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 6.0));
    for (const FormatCase& f : kFormats) {
        for (const Mode& m : kModes) {
            if (f.type == kBatchMp3 && !m.average)
                continue; // MP3 is always measured by its average level
            for (int files : {1, 3}) {
                const std::string what =
                    std::string(f.name) + ", " + m.name + ", " + std::to_string(files) + " files";
                const QString sub = dir.filePath(QString("%1-%2-%3").arg(f.name).arg(int(&m - kModes)).arg(files));
                ASSERT_TRUE(QDir().mkpath(sub));
                BatchListModel list(f.type);
                for (int i = 0; i < files; ++i) {
                    const QString path = QDir(sub).filePath(QString("f%1%2").arg(i).arg(f.suffix));
                    ASSERT_TRUE(MakeSource(f, wav, path)) << what;
                    AddStereoRow(list, path);
                }
                BatchNormalizeOptions options;
                options.bitScale = 16;
                options.averageMode = m.average;
                options.clippingProtection = m.clippingProtection;
                options.targetLeft = options.targetRight = m.average ? 86 : 80;
                options.useDatabase = false;
                NormalizeRowJob job(f.make(), NormalizeOptionsFrom(options));
                BatchJobInputs in;
                in.list = &list;
                ProgressWindowHost host;
                ASSERT_EQ(RunBatchJob(BatchJobFrame::For(kBatchNormalize), job, in, &host),
                          BatchJobEnd::Finished)
                    << what;
                for (const auto& [row, result] : job.Results())
                    EXPECT_EQ(result.outcome, RowOutcome::Normalized) << what << " row " << row;

                // The order: one step and the file count before the files; each
                // file announced before its steps; every stage step after a saved
                // percent; the end block's steps (wParam 0) last.
                const auto& log = host.batchLog;
                ASSERT_GE(log.size(), 4u) << what;
                EXPECT_EQ(log[0], std::make_pair(unsigned(kBatchMsgStep), 1)) << what;
                EXPECT_EQ(log[1].first, unsigned(kBatchMsgFileCount)) << what;
                int shown = 0, stageSteps = 0, fillSteps = 0;
                bool filling = false;
                for (size_t i = 2; i < log.size(); ++i) {
                    const auto [message, wParam] = log[i];
                    if (message == kBatchMsgShowFile) {
                        EXPECT_FALSE(filling) << what;
                        ++shown;
                    } else if (message == kBatchMsgStep && wParam == 1) {
                        EXPECT_FALSE(filling) << what;
                        EXPECT_GE(shown, 1) << what;
                        EXPECT_EQ(log[i - 1].first, unsigned(kBatchMsgSavePercent)) << what;
                        ++stageSteps;
                    } else if (message == kBatchMsgStep && wParam == 0) {
                        filling = true;
                        ++fillSteps;
                    }
                }
                EXPECT_EQ(shown, files) << what;
                EXPECT_EQ(log.back().first, unsigned(kBatchMsgFinished)) << what;
                // Exactly the hundred percent, the stages never past 99.
                EXPECT_EQ(1 + stageSteps + fillSteps, 100) << what;
                EXPECT_EQ(host.bar, 100) << what;
                // Every stage that runs spends its share; only rounding (and, in
                // plain peak mode, the measurement share nobody spends) is left
                // to the end block.
                EXPECT_LE(fillSteps, m.average || m.clippingProtection ? 4 + files : 8 + files)
                    << what;
                // Steps come while the data goes by, between many of the check
                // points, not in a few bursts at the stages' ends.
                const int checks = host.pumps + host.libraryCheckPoints;
                EXPECT_GE(host.stepPumps.size(), std::min<size_t>(20, size_t(checks) / 2))
                    << what << ", " << checks << " check points";
            }
        }
    }
}

TEST(NormalizeProgress, AStopInTheGainPassCountsTheBarDownWhileTheFileIsFinished)
{
    // A stop met in the gain pass: the stage steps of the file turn into steps
    // back; the file is finished (or put back) and the bar ends at 0.
    PLENVO_REQUIRE_TOOLS("sox", "flac", "oggenc", "ffmpeg", "lame");
    QTemporaryDir dir;
    const QString wav = dir.filePath("source.wav");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 6.0));
    for (const FormatCase& f : kFormats) {
        if (f.type == kBatchMp3)
            continue; // no gain pass
        const QString path = dir.filePath(QString("stop-%1%2").arg(f.name).arg(f.suffix));
        ASSERT_TRUE(MakeSource(f, wav, path)) << f.name;
        const QByteArray before = Sha(path);
        BatchListModel list(f.type);
        AddStereoRow(list, path);
        BatchNormalizeOptions options;
        options.bitScale = 16;
        options.averageMode = true;
        options.targetLeft = options.targetRight = 86;
        options.useDatabase = false;
        NormalizeRowJob job(f.make(), NormalizeOptionsFrom(options));
        BatchJobInputs in;
        in.list = &list;
        ProgressWindowHost host;
        // Stop at the first pump after the bar passed the first pass's share.
        int stopAt = 0;
        host.onPump = [&](int n) {
            if (stopAt == 0 && host.bar >= 30) {
                stopAt = n;
                host.stopAt.insert(n);
            }
        };
        EXPECT_EQ(RunBatchJob(BatchJobFrame::For(kBatchNormalize), job, in, &host),
                  BatchJobEnd::Stopped)
            << f.name;
        ASSERT_GT(stopAt, 0) << f.name;
        EXPECT_EQ(host.bar, 0) << f.name;
        EXPECT_GE(host.BatchCount(kBatchMsgStateError), 1) << f.name;
        EXPECT_EQ(host.BatchCount(kBatchMsgNormalizeCanceled), 1) << f.name;
        // Never half a file: as it was, or changed whole (a readable file).
        if (Sha(path) != before) {
            const ToolResult probe = RunTool("ffprobe", {"-v", "error", path});
            EXPECT_TRUE(probe.ok()) << f.name;
        }
        EXPECT_EQ(Names(dir.path()).filter(QRegularExpression("^\\.")).size(), 0) << f.name;
    }
}

} // namespace
} // namespace plenvo::batch::test
