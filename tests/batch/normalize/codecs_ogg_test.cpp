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
    const JobReport r = RunNormalizeJob(*MakeOggHook(), {RowFor(ogg, 16)}, o, &host);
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

struct TagsAroundCase {
    const char* name;
    int v1; // mutagen's v1 argument: 0 no ID3v1, 2 an ID3v1 tag behind the stream
    bool v2; // an ID3v2 tag in front (else the ID3v2 part is stripped again)
};

class OggTagsAround : public ::testing::TestWithParam<TagsAroundCase> {};

// ID3 tags around the Ogg stream (an ID3v2 tag in front, an ID3v1 tag behind)
// travel byte for byte; mutagen still reads them, and the stream between them
// is clean for ogginfo with its comments kept.
TEST_P(OggTagsAround, CarriedByteForByte)
{
    PLENVO_REQUIRE_TOOLS("sox", "oggenc", "ogginfo", "vorbiscomment");
    const TagsAroundCase& c = GetParam();
    QTemporaryDir dir;
    const QString wav = dir.filePath("source.wav"), ogg = dir.filePath("song.ogg");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 1.5));
    ASSERT_TRUE(RunTool("oggenc", {"-Q", "-q", "3", "-t", "Stream Title", "-o", ogg, wav}).ok());
    QFile::remove(wav);
    const QByteArray plain = ReadAll(ogg);
    const ToolResult tag = RunTool(
        "/usr/bin/python3",
        {"-c",
         "import sys, mutagen.id3 as i; t = i.ID3(); t.add(i.TIT2(encoding=3, text='Moon Song')); "
         "t.add(i.TPE1(encoding=3, text='Night Band')); t.save(sys.argv[1], v1=int(sys.argv[2]))",
         ogg, QString::number(c.v1)});
    ASSERT_TRUE(tag.ok()) << tag.err.constData();
    QByteArray before = ReadAll(ogg);
    if (!c.v2) {
        before = before.mid(before.indexOf("OggS"));
        ASSERT_TRUE(WriteAll(ogg, before));
    }
    const qsizetype front = before.indexOf("OggS");
    const qsizetype back = before.size() - front - plain.size();
    ASSERT_EQ(back, c.v1 ? 128 : 0);
    ASSERT_EQ(front > 0, c.v2);

    NormalizeOptions o;
    o.targetLeft = o.targetRight = 84;
    ScriptedJobHost host;
    const JobReport r = RunNormalizeJob(*MakeOggHook(), {RowFor(ogg, 16)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);

    const QByteArray after = ReadAll(ogg);
    EXPECT_EQ(after.left(front), before.left(front));
    EXPECT_EQ(after.right(back), before.right(back));
    const QString stream = dir.filePath("stream.ogg");
    ASSERT_TRUE(WriteAll(stream, after.mid(front, after.size() - front - back)));
    const ToolResult info = RunTool("ogginfo", {stream});
    EXPECT_TRUE(info.ok() && !info.out.contains("WARNING")) << info.out.constData();
    EXPECT_EQ(RunTool("vorbiscomment", {"-l", stream}).out, QByteArray("title=Stream Title\n"));
    if (c.v1 || c.v2) {
        const ToolResult read = RunTool(
            "/usr/bin/python3",
            {"-c", "import sys, mutagen.id3 as i; t = i.ID3(sys.argv[1]); print(t['TIT2'], t['TPE1'])", ogg});
        EXPECT_EQ(read.out.trimmed(), QByteArray("Moon Song Night Band")) << read.err.constData();
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, OggTagsAround,
                         ::testing::Values(TagsAroundCase{"front", 0, true}, TagsAroundCase{"behind", 2, false},
                                           TagsAroundCase{"both", 2, true}),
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
    const JobReport r =
        RunNormalizeJob(*MakeOggHook(), {RowFor(three, 16), RowFor(bad, 16)}, o, &host);
    EXPECT_EQ(r.rows[0].outcome, RowOutcome::GivenUp);
    EXPECT_EQ(r.rows[1].outcome, RowOutcome::GivenUp);
    EXPECT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(Sha(three), threeSha);
    EXPECT_EQ(Sha(bad), badSha);
    EXPECT_EQ(Names(dir.path()), (QStringList{"bad.ogg", "three.ogg"}));
}

} // namespace
} // namespace plenvo::batch::test
