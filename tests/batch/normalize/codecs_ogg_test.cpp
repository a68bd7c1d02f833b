// Ogg Vorbis files through the batch normalization run, judged by ogginfo,
// vorbiscomment, ffmpeg and sox.
#include "batch/normalize/gain_decision.h"
#include "normalize_support.h"

#include <gtest/gtest.h>

namespace plenvo::batch::test {
namespace {

using plenvo::test::ScriptedJobHost;

// The lines of ogginfo naming the stream's bit rates.
QByteArrayList BitrateLines(const QString& ogg)
{
    QByteArrayList lines;
    for (const QByteArray& l : RunTool("ogginfo", {ogg}).out.split('\n'))
        if (l.contains("bitrate") && !l.contains("Average"))
            lines << l.trimmed();
    return lines;
}


struct OggCase {
    const char* name;
    QStringList encoderArgs;
    QByteArray nominal; // ogginfo's nominal rate of the new stream, when the rates decide it
};

class OggRuns : public ::testing::TestWithParam<OggCase> {};

// The result is a clean stream moved to the target: its RMS level moves by
// the gain that brings the decoded peak to the target (within 0.5 dB, being
// lossy). Every comment (many fields, a picture) stays as it was, and the
// stream's own rates decide the new one's.
TEST_P(OggRuns, LevelAtTargetAndEveryCommentKept)
{
    PLENVO_REQUIRE_TOOLS("sox", "oggenc", "ogginfo", "vorbiscomment", "ffmpeg");
    QTemporaryDir dir;
    const QString wav = dir.filePath("source.wav"), ogg = dir.filePath("song.ogg");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 1.5));
    ASSERT_TRUE(RunTool("oggenc", QStringList{"-Q"} + GetParam().encoderArgs
                                      + QStringList{"-o", ogg, wav})
                    .ok());
    QFile::remove(wav);
    const QByteArray picture =
        "METADATA_BLOCK_PICTURE=" + QByteArray(32 + 9 + 4, '\0').toBase64();
    QStringList set{"-w", "-t", "TITLE=Moon Song", "-t", "ARTIST=Night Band", "-t",
                    "ALBUMARTIST=Various", "-t", "DISCNUMBER=2", "-t", "LYRICS=la la la",
                    "-t", "MOOD=calm", "-t", "TITLE=Second title", "-t",
                    "CATALOG=X-1", "-t", "LABEL=Home", "-t", "ISRC=AA0000000001", "-t",
                    "COMPOSER=Someone", "-t", QString::fromLatin1(picture)};
    ASSERT_TRUE(RunTool("vorbiscomment", set + QStringList{ogg}).ok());
    const QByteArray commentsBefore = RunTool("vorbiscomment", {"-l", ogg}).out;
    ASSERT_GT(commentsBefore.count('\n'), 11);
    const ChannelLevels before = DecodedLevels(ogg, dir.filePath("check.wav"));

    NormalizeOptions o;
    o.targetLeft = o.targetRight = 84;
    ScriptedJobHost host;
    const RunReport r = RunBatchNormalization(*MakeOggHook(), {RowFor(ogg, 16)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);

    const ToolResult info = RunTool("ogginfo", {ogg});
    EXPECT_TRUE(info.ok()) << info.out.constData();
    EXPECT_FALSE(info.out.contains("WARNING")) << info.out.constData();
    EXPECT_EQ(RunTool("vorbiscomment", {"-l", ogg}).out, commentsBefore);
    if (!GetParam().nominal.isEmpty())
        EXPECT_TRUE(BitrateLines(ogg).contains("Nominal bitrate: " + GetParam().nominal + " kb/s"))
            << BitrateLines(ogg).join('|').constData();
    const double target = 20 * std::log10(TargetAmplitude(16, 84) / 32768.0);
    const ChannelLevels after = DecodedLevels(ogg, dir.filePath("check.wav"));
    EXPECT_EQ(MovedToPeakTarget(before, after, target), "");
    EXPECT_EQ(Names(dir.path()), QStringList{"song.ogg"});
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, OggRuns,
    ::testing::Values(OggCase{"quality", {"-q", "4"}, {}},
                      // Rates that are neither one nor unset: the nominal rate alone.
                      OggCase{"managed", {"--managed", "-b", "128", "-m", "96", "-M", "160"},
                              "128.000000"}),
    [](const auto& info) { return std::string(info.param.name); });

// More than two channels, and a file that is not Ogg at all: given up with a
// message, bytes unchanged, nothing left beside them.
TEST(OggRefusals, UnsupportedAndDamagedLeftAlone)
{
    PLENVO_REQUIRE_TOOLS("sox", "oggenc");
    QTemporaryDir dir;
    const QString wav = dir.filePath("a.wav"), three = dir.filePath("three.ogg");
    ASSERT_TRUE(RunTool("sox", {"-R", "-n", "-r", "22050", "-c", "3", "-b", "16", wav, "synth",
                                "0.5", "sine", "440", "vol", "0.5"})
                    .ok());
    ASSERT_TRUE(RunTool("oggenc", {"-Q", "-o", three, wav}).ok());
    QFile::remove(wav);
    const QString bad = dir.filePath("bad.ogg");
    ASSERT_TRUE(WriteAll(bad, "OggS" + QByteArray(5000, 'x')));
    const QByteArray threeSha = Sha(three), badSha = Sha(bad);
    NormalizeOptions o;
    ScriptedJobHost host;
    const RunReport r =
        RunBatchNormalization(*MakeOggHook(), {RowFor(three, 16), RowFor(bad, 16)}, o, &host);
    EXPECT_EQ(r.rows[0].outcome, RowOutcome::GivenUp);
    EXPECT_EQ(r.rows[1].outcome, RowOutcome::GivenUp);
    EXPECT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(Sha(three), threeSha);
    EXPECT_EQ(Sha(bad), badSha);
    EXPECT_EQ(Names(dir.path()), (QStringList{"bad.ogg", "three.ogg"}));
}

} // namespace
} // namespace plenvo::batch::test
