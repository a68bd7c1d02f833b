// The recommended level of a batch test counts every file on the row the
// Normalizing page shows, whatever the file's own bit depth; judged by ffmpeg's
// ReplayGain and sox's peaks, and by normalizing to it.
#include "batch/batch_adder.h"
#include "batch/jobs/batch_options.h"
#include "batch/normalize/formats.h"
#include "batch/normalize/normalize_row_job.h"
#include "batch/test/test_levels.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace plenvo::batch::testjob {
namespace {

using plenvo::test::FfmpegReplayGainLevels;
using plenvo::test::SoxStats;

class RecommendedScale : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QTemporaryDir scratch;

    // The same two tones at -12 dBFS in a file of the given sox format.
    QString Tone(const QString& name, const QStringList& format)
    {
        const QString path = dir.filePath(name);
        QStringList args{"-R", "-n", "-r", "44100", "-c", "2"};
        args << format << path << "synth" << "2" << "sine" << "440" << "sine" << "620" << "vol" << "0.25";
        EXPECT_TRUE(RunTool("sox", args).ok()) << name.toStdString();
        return path;
    }

    // The list as the window lists the files.
    void List(BatchListModel& list, const QStringList& files)
    {
        ScriptedJobHost host;
        BatchAdder adder(list, {}, &host);
        adder.AddFiles(files);
        ASSERT_EQ(list.fileRowCount(), files.size());
    }

    // The test as the window runs it, on the row of the batch's options.
    float Recommended(int batchType, TestFormat format, BatchListModel& list, bool average, int bitScale)
    {
        TestOptions o;
        o.averageMode = average;
        o.showDb = true;
        o.useDatabase = false;
        o.scratchFolder = scratch.path();
        o.rowScale = AverageRowScale(batchType, true, bitScale, average);
        TestRowJob job(format, o);
        ScriptedJobHost host;
        EXPECT_EQ(plenvo::test::RunInBatchFrame(kBatchTest, job, list, &host), BatchJobEnd::Finished);
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(int(job.Results().size()), list.fileRowCount());
        return job.Recommended();
    }

    // What an outside judge says a file can reach without clipping, on the
    // 16-bit scale: its ReplayGain level with its loudest peak at full scale.
    static double HighestLevel(const QString& file)
    {
        const std::vector<double> levels = FfmpegReplayGainLevels(file);
        const std::vector<double> peaks = SoxStats(file, "Pk lev dB");
        EXPECT_EQ(levels.size(), 2u);
        EXPECT_EQ(peaks.size(), 2u);
        if (levels.size() != 2 || peaks.size() != 2)
            return 0;
        return std::min(levels[0] - peaks[0], levels[1] - peaks[1]);
    }
};

// 16-, 24-, 8-bit and float files of one sound, average mode, 16-bit row: the
// recommended level is what the sound allows on that row (about 98 dB), not
// the 8-bit file's level on its own scale (about 50 dB); normalizing the
// 16-bit files to it (as the page then offers) clips nothing.
TEST_F(RecommendedScale, MixedDepthsAverageCountsOnTheRowsScale)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
    const QString w16 = Tone("w16.wav", {"-b", "16"});
    const QStringList files = {w16, Tone("w24.wav", {"-b", "24"}), Tone("w8.wav", {"-b", "8"}),
                               Tone("float.wav", {"-e", "floating-point", "-b", "32"})};
    double expected = 1000;
    for (const QString& f : files)
        expected = std::min(expected, HighestLevel(f));
    BatchListModel list(kBatchWav);
    List(list, files);
    const float recommended = Recommended(kBatchWav, TestFormat::Wav, list, true, 16);
    EXPECT_NEAR(recommended, expected, 0.5);
    // One file alone gives what it gives in the mixed list.
    BatchListModel alone(kBatchWav);
    List(alone, {w16});
    EXPECT_NEAR(Recommended(kBatchWav, TestFormat::Wav, alone, true, 16), recommended, 0.5);

    const auto level = NormalizationLevelFor(recommended, true, false);
    ASSERT_TRUE(level);
    NormalizeOptions o;
    o.averageMode = true;
    o.bitScale = 16;
    o.clippingProtection = true;
    o.targetLeft = o.targetRight = level->value;
    ScriptedJobHost host;
    NormalizeRowJob job(MakeWavHook(), o);
    EXPECT_EQ(plenvo::test::RunInBatchFrame(kBatchNormalize, job, list, &host), BatchJobEnd::Finished);
    // No clipping question: only the three files off the 16-bit row are named.
    ASSERT_EQ(host.messages.size(), 3u);
    for (const UserMessage& m : host.messages) {
        const QString text = UserMessageText(m).value_or(QString());
        EXPECT_TRUE(text.contains(" has a bit depth of ")) << text.toStdString();
        EXPECT_FALSE(text.contains(w16)) << text.toStdString();
    }
    const std::vector<double> levels = FfmpegReplayGainLevels(w16);
    ASSERT_EQ(levels.size(), 2u);
    for (double l : levels)
        EXPECT_NEAR(l, level->value, 0.3);
    for (double peak : SoxStats(w16, "Pk lev dB"))
        EXPECT_LE(peak, 0.0);
    for (double flat : SoxStats(w16, "Flat factor"))
        EXPECT_EQ(flat, 0.0);
}

// Peak mode: every file's full scale lies near 90 dB on the 16-bit row.
TEST_F(RecommendedScale, MixedDepthsPeakCountsOnTheRowsScale)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QStringList files = {Tone("w16.wav", {"-b", "16"}), Tone("w24.wav", {"-b", "24"}),
                               Tone("w8.wav", {"-b", "8"}), Tone("w32.wav", {"-b", "32"}),
                               Tone("float.wav", {"-e", "floating-point", "-b", "32"})};
    for (const int scale : {16, 24}) {
        SCOPED_TRACE(scale);
        BatchListModel list(kBatchWav);
        List(list, files);
        const float recommended = Recommended(kBatchWav, TestFormat::Wav, list, false, scale);
        // 8 bits: 42.14 dB (128) on its own scale, 48 dB above on the 16-bit row.
        const double fullScale8 = 20 * std::log10(128.0) + 48 + (scale - 16) * 6;
        EXPECT_NEAR(recommended, fullScale8, 0.05);
        const auto level = NormalizationLevelFor(recommended, true, false);
        ASSERT_TRUE(level);
        EXPECT_EQ(level->value, scale == 16 ? 90 : 138);
    }
}

// An ALAC batch reads average targets on its bit scale's row, as AAC, WAV and
// FLAC do: a list of 24-bit files is offered its level on the 24-bit row.
TEST_F(RecommendedScale, AlacAverageOnItsBitScale)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
    const QString wav = Tone("w24.wav", {"-b", "24"});
    const QString alac = dir.filePath("song.m4a");
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "alac", "-sample_fmt", "s32p", alac}).ok());
    const double expected = HighestLevel(wav) + 48;
    BatchListModel list(kBatchAlac);
    List(list, {alac});
    ASSERT_EQ(list.entry(0).bitsPerSample, 24);
    EXPECT_NEAR(Recommended(kBatchAlac, TestFormat::M4a, list, true, 24), expected, 0.5);
}

} // namespace
} // namespace plenvo::batch::testjob
