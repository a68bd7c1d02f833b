// WAV files through the batch normalization run, judged by sox and exiftool.
#include "batch/normalize/gain_decision.h"
#include "normalize_support.h"

#include <gtest/gtest.h>

namespace plenvo::batch::test {
namespace {

using plenvo::test::ScriptedJobHost;

// One row of the format table. Its soxFormat arguments go in front of the output name, where sox
// takes them as the encoding to write, and bits sets both the row's depth and the run's scale.
struct WavCase {
    const char* name;
    QStringList soxFormat;
    int channels;
    int bits;     // the bit scale of the run
    int target;   // dB
    // The amplitude sox reports as 0 dB, on the run's bit scale: 128 for 8 bits, 32768 for 16. The
    // float row runs on the 32-bit scale, so its sample value 1.0 counts as 2147483648.
    double fullScale;
};

class WavPeak : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavPeak, PeakLandsOnTheTarget)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const WavCase& c = GetParam();
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    QStringList args{"-n", "-r", "44100", "-c", QString::number(c.channels)};
    // A volume of 0.3 puts the peak near -10.5 dB, well off each row's target, so a run that
    // changed nothing would fail.
    args << c.soxFormat << wav << "synth" << "0.5" << "sine" << "440" << "sine" << "620" << "vol" << "0.3";
    ASSERT_TRUE(RunTool("sox", args).ok());

    NormalizeOptions o;
    o.bitScale = c.bits;
    o.targetLeft = o.targetRight = c.target;
    ScriptedJobHost host;
    auto hook = MakeWavHook();
    const JobReport report = RunNormalizeJob(*hook, {RowFor(wav, c.bits, c.channels)}, o, &host);
    ASSERT_EQ(report.end, BatchJobEnd::Finished);
    ASSERT_EQ(report.rows[0].outcome, RowOutcome::Normalized);

    // Scale dB become dB below full scale. Sixteen bits reach 20*log10(32768) = 90.3 dB, so a
    // target of 86 should read about -4.3 in sox.
    const double expected = 20 * std::log10(TargetAmplitude(c.bits, c.target) / c.fullScale);
    const std::vector<double> peaks = SoxStats(wav, "Pk lev dB");
    // Without this count an empty result would skip the loop below and pass.
    ASSERT_EQ(int(peaks.size()), c.channels == 1 ? 1 : 2);
    // At 38 dB an 8-bit peak is only about 79 steps high, so rounding by half a step already moves
    // it by some 0.05 dB.
    const double tolerance = c.bits == 8 ? 0.1 : 0.01;
    for (double p : peaks)
        EXPECT_NEAR(p, expected, tolerance) << c.name;
    // An in-place run may leave no working file beside the input.
    EXPECT_EQ(Names(dir.path()), QStringList{"tone.wav"});
}

// CaseName is needed because gtest takes only letters, digits and underscores in a case name, and
// "s16 mono" has a space.
INSTANTIATE_TEST_SUITE_P(
    Formats, WavPeak,
    ::testing::Values(WavCase{"u8", {"-b", "8"}, 2, 8, 38, 128.0},
                      WavCase{"s16", {"-b", "16"}, 2, 16, 86, 32768.0},
                      WavCase{"s16 mono", {"-b", "16"}, 1, 16, 80, 32768.0},
                      WavCase{"s24 extensible", {"-b", "24"}, 2, 24, 130, 8388608.0},
                      WavCase{"s32", {"-b", "32"}, 2, 32, 180, 2147483648.0},
                      WavCase{"float", {"-e", "floating-point", "-b", "32"}, 2, 32, 180, 2147483648.0}),
    [](const auto& info) { return plenvo::test::CaseName(info.param.name); });

// Gives each test its own folder with a fresh 16-bit stereo song.wav, so a test may rewrite it
// freely.
class WavRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        wav = dir.filePath("song.wav");
        ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 0.6));
    }
    // Builds a new hook for each call, so successive runs in one test share only the files on
    // disk. The caller keeps the host and can read its messages afterwards.
    JobReport Run(const NormalizeOptions& o, ScriptedJobHost& host)
    {
        auto hook = MakeWavHook();
        return RunNormalizeJob(*hook, {RowFor(wav, 16)}, o, &host);
    }
    QTemporaryDir dir;
    QString wav;
};

TEST_F(WavRun, ChunksAfterTheDataStayAsTheyWere)
{
    PLENVO_REQUIRE_TOOLS("sox", "exiftool");
    const QByteArray before = ReadAll(wav);
    // The last chunk holds 3 bytes, an odd length, which is where RIFF asks for a pad byte.
    const QByteArray trailing = InfoChunk("Evening Song") + Chunk("cue ", QByteArray(28, '\x01'))
        + Chunk("junk", QByteArray("odd", 3));
    ASSERT_TRUE(AppendChunks(wav, trailing));
    NormalizeOptions o;
    o.targetLeft = o.targetRight = 84;
    ScriptedJobHost host;
    ASSERT_EQ(Run(o, host).rows[0].outcome, RowOutcome::Normalized);

    const QByteArray after = ReadAll(wav);
    ASSERT_EQ(after.size(), before.size() + trailing.size());
    EXPECT_EQ(after.right(trailing.size()), trailing);
    // The RIFF size field at offset 4 counts everything after its own first 8 bytes, the appended
    // chunks included.
    EXPECT_EQ(qFromLittleEndian<quint32>(after.constData() + 4), quint32(after.size() - 8));
    // Shows that the samples did change; an untouched file would pass the other size and tail
    // checks.
    EXPECT_NE(after.left(before.size()), before);
    const ToolResult info = RunTool("exiftool", {"-s3", "-Title", wav});
    EXPECT_EQ(info.out.trimmed(), QByteArray("Evening Song"));
}

TEST_F(WavRun, AverageLevelReachesTheTarget)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
    NormalizeOptions o;
    o.averageMode = true;
    o.targetLeft = o.targetRight = 80;
    ScriptedJobHost host;
    ASSERT_EQ(Run(o, host).rows[0].outcome, RowOutcome::Normalized);
    // Each channel's ReplayGain level, 16-bit file: on the 16-bit scale.
    const std::vector<double> levels = FfmpegReplayGainLevels(wav);
    // An empty list would make the loop below pass without checking a level.
    ASSERT_FALSE(levels.empty());
    for (double level : levels)
        EXPECT_NEAR(level, 80.0, 0.3);
}

TEST_F(WavRun, DestinationFolderLeavesTheSource)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QByteArray sha = Sha(wav);
    QTemporaryDir dest;
    NormalizeOptions o;
    o.toFolder = true;
    o.destinationFolder = dest.path();
    o.targetLeft = o.targetRight = 86;
    ScriptedJobHost host;
    const JobReport r = Run(o, host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    EXPECT_EQ(Sha(wav), sha);
    const QString out = dest.filePath("song.wav");
    EXPECT_EQ(r.rows[0].outputPath, out);
    for (double p : SoxStats(out, "Pk lev dB"))
        EXPECT_NEAR(p, 20 * std::log10(TargetAmplitude(16, 86) / 32768.0), 0.01);

    // The destination being the file's own folder is in place.
    o.destinationFolder = dir.path() + "/../" + QFileInfo(dir.path()).fileName();
    // The folder is spelled through its parent, as in x/../x, so comparing the two paths as plain
    // text would miss that they are the same.
    const JobReport same = Run(o, host);
    EXPECT_EQ(same.rows[0].outputPath, wav);
    // The first run left the source at its old level, so this one still has a gain to apply and
    // the hash must change.
    EXPECT_NE(Sha(wav), sha);
    EXPECT_EQ(Names(dir.path()), QStringList{"song.wav"});
}

TEST_F(WavRun, ClippingQuestion)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QByteArray sha = Sha(wav);
    NormalizeOptions o;
    o.clippingProtection = true;
    o.targetLeft = o.targetRight = 91; // above full scale (90.3 dB)
    ScriptedJobHost yes;
    // Yes to the question stops the run with the file untouched. It has to come before the No run,
    // which rewrites the file and would spoil the hash check.
    yes.answer = [](const UserMessage&) { return kIdYes; };
    JobReport r = Run(o, yes);
    EXPECT_EQ(r.end, BatchJobEnd::Stopped);
    ASSERT_EQ(yes.messages.size(), 1u);
    EXPECT_TRUE(yes.messages[0].yesNo);
    EXPECT_EQ(Sha(wav), sha);

    ScriptedJobHost no;
    no.answer = [](const UserMessage&) { return kIdNo; };
    r = Run(o, no);
    EXPECT_EQ(r.end, BatchJobEnd::Finished);
    EXPECT_EQ(r.rows[0].outcome, RowOutcome::Normalized);

    ScriptedJobHost quiet;
    // Just under the 90.3 dB of full scale, so no question may come up.
    o.targetLeft = o.targetRight = 90;
    r = Run(o, quiet);
    EXPECT_TRUE(quiet.messages.empty());
}

TEST_F(WavRun, NothingTickedOrOfTheScale)
{
    NormalizeOptions o;
    // The only row is 16-bit, so a 24-bit run has nothing to work on.
    o.bitScale = 24;
    ScriptedJobHost host;
    const JobReport r = Run(o, host);
    EXPECT_EQ(r.end, BatchJobEnd::NothingToDo);
    EXPECT_EQ(r.nothingText,
              "Sorry, but You have not selected any files. Therefore, the batch normalization has "
              "stopped.\nNormalization is set only for files that have a bit depth of  24 bits. "
              "See the tab \"Batch Test\".");
    ASSERT_EQ(host.messages.size(), 1u);
}

TEST_F(WavRun, BadInputIsGivenUp)
{
    PLENVO_REQUIRE_TOOLS("sox");
    // A truncated header, a text file named .wav, an empty file; the good file
    // after them is still normalized.
    const QString cut = dir.filePath("cut.wav");
    // Thirty bytes end inside the fmt chunk: 12 of RIFF header and 8 of chunk header leave 10 of
    // the 16 it needs at least.
    ASSERT_TRUE(WriteAll(cut, ReadAll(wav).left(30)));
    const QString text = dir.filePath("notes.wav");
    ASSERT_TRUE(WriteAll(text, "these are not samples"));
    const QString empty = dir.filePath("empty.wav");
    ASSERT_TRUE(WriteAll(empty, {}));
    const QByteArray cutSha = Sha(cut), textSha = Sha(text);
    NormalizeOptions o;
    o.targetLeft = o.targetRight = 86;
    ScriptedJobHost host;
    auto hook = MakeWavHook();
    // Called directly because Run passes a single row. The good file comes last, so it is reached
    // only if the three failures do not end the job.
    const JobReport r = RunNormalizeJob(
        *hook, {RowFor(cut, 16), RowFor(text, 16), RowFor(empty, 16), RowFor(wav, 16)}, o, &host);
    EXPECT_EQ(r.end, BatchJobEnd::Finished);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r.rows[size_t(i)].outcome, RowOutcome::GivenUp) << i;
    EXPECT_EQ(r.rows[3].outcome, RowOutcome::Normalized);
    EXPECT_EQ(Sha(cut), cutSha);
    EXPECT_EQ(Sha(text), textSha);
    EXPECT_EQ(Names(dir.path()), (QStringList{"cut.wav", "empty.wav", "notes.wav", "song.wav"}));
}

} // namespace
} // namespace plenvo::batch::test
