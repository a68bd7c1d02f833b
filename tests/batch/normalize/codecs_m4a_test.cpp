// AAC (MP4 and raw ADTS) and ALAC files through the batch normalization run,
// judged by ffmpeg, ffprobe, sox, mutagen and AtomicParsley.
#include "batch/normalize/gain_decision.h"
#include "normalize_support.h"

#include <gtest/gtest.h>

namespace plenvo::batch::test {
namespace {

using plenvo::test::ScriptedJobHost;

// The MP4 items as mutagen reads them, one "key=value" a line (the cover as a
// digest), leaving out the encoding tool.
QByteArray Items(const QString& m4a)
{
    const char* script =
        "import sys, hashlib, mutagen.mp4 as m\n"
        "t = m.MP4(sys.argv[1]).tags or {}\n"
        "for k in sorted(t.keys()):\n"
        "    if k == '\\xa9too': continue\n"
        "    v = t[k]\n"
        "    if k == 'covr': v = [hashlib.sha1(bytes(c)).hexdigest() for c in v]\n"
        "    print(k, '=', v)\n";
    const ToolResult r = RunTool("/usr/bin/python3", {"-c", script, m4a});
    return r.ok() ? r.out : QByteArray("mutagen failed: ") + r.err;
}

// AtomicParsley's listing of the items in name order, without the tool (the
// listing starts with a byte-order mark).
QByteArrayList ParsleyItems(const QString& m4a)
{
    QByteArrayList out;
    QByteArray text = RunTool("AtomicParsley", {m4a, "-t"}).out;
    if (text.startsWith("\xef\xbb\xbf"))
        text.remove(0, 3);
    for (const QByteArray& l : text.split('\n'))
        if (l.startsWith("Atom") && !l.contains("\xc2\xa9too"))
            out << l;
    std::sort(out.begin(), out.end());
    return out;
}


class M4aRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "AtomicParsley");
        ASSERT_TRUE(dir.isValid());
        cover = dir.filePath("cover.png");
        ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=red:s=8x8",
                                       "-frames:v", "1", cover})
                        .ok());
    }

    // A tagged MP4 with a cover from a WAV of the given depth, by codec.
    QString Make(const QString& name, const QString& codec, int bits)
    {
        const QString wav = dir.filePath(name + ".wav");
        const QString out = dir.filePath(name + ".m4a");
        if (!RunTool("sox", {"-R", "-n", "-r", "44100", "-c", "2", "-b", QString::number(bits),
                             wav, "synth", "1.2", "sine", "220-3000", "sine", "330-900", "vol",
                             "0.5"})
                 .ok())
            return {};
        const QStringList args{"-v", "error", "-y", "-i", wav, "-i", cover, "-map", "0:a",
                               "-map", "1", "-c:a", codec, "-c:v", "copy",
                               "-disposition:v:0", "attached_pic",
                               "-metadata", "title=Moon Song", "-metadata", "artist=Night Band",
                               "-metadata", "album=Nights", "-metadata", "composer=Someone",
                               "-metadata", "date=2003", "-metadata", "genre=Jazz",
                               "-metadata", "comment=calm", "-metadata", "track=3/9",
                               "-metadata", "disc=1/2", out};
        if (!RunTool("ffmpeg", args).ok())
            return {};
        wavs[out] = wav;
        return out;
    }

    QTemporaryDir dir;
    QString cover;
    QMap<QString, QString> wavs;
};

// ALAC at 16 and 24 bits: the result decodes (by ffmpeg) to exactly what the
// WAV run makes of the same samples, with every item and the cover kept.
TEST_F(M4aRun, AlacDecodesToTheGainedPcmWithItemsKept)
{
    for (int bits : {16, 24}) {
        const QString m4a = Make(QString("alac%1").arg(bits), "alac", bits);
        ASSERT_FALSE(m4a.isEmpty());
        const QByteArray items = Items(m4a);
    const QByteArrayList parsley = ParsleyItems(m4a);
        ASSERT_TRUE(items.contains("covr")) << items.constData();
        NormalizeOptions o;
        o.bitScale = bits;
        o.targetLeft = o.targetRight = bits == 16 ? 85 : 130;
        ScriptedJobHost host;
        JobReport r = RunNormalizeJob(*MakeM4aHook(), {RowFor(m4a, bits)}, o, &host);
        ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized) << bits;
        const QString wav = wavs[m4a];
        r = RunNormalizeJob(*MakeWavHook(), {RowFor(wav, bits)}, o, &host);
        ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
        const QByteArray w = ReadAll(wav);
        const QByteArray gained = w.mid(w.indexOf("data") + 8);
        const ToolResult decoded = RunTool(
            "ffmpeg", {"-v", "error", "-i", m4a, "-f", bits == 16 ? "s16le" : "s24le", "-"});
        ASSERT_TRUE(decoded.ok()) << decoded.err.constData();
        EXPECT_EQ(decoded.out.size(), gained.size()) << bits;
        EXPECT_TRUE(decoded.out == gained) << bits;
        EXPECT_EQ(Items(m4a), items) << bits;
        EXPECT_EQ(ParsleyItems(m4a), parsley) << bits;
    }
}

// AAC in MP4: moved to the target (the RMS level moves by the gain that brings
// the decoded peak there, within 0.5 dB), items and cover kept.
TEST_F(M4aRun, AacMp4AtTargetWithItemsKept)
{
    const QString m4a = Make("aac", "aac", 16);
    ASSERT_FALSE(m4a.isEmpty());
    const QByteArray items = Items(m4a);
    const QByteArrayList parsley = ParsleyItems(m4a);
    ASSERT_TRUE(items.contains("covr")) << items.constData();
    const ChannelLevels before = DecodedLevels(m4a, dir.filePath("check.wav"));
    NormalizeOptions o;
    o.targetLeft = o.targetRight = 84;
    ScriptedJobHost host;
    const JobReport r = RunNormalizeJob(*MakeM4aHook(), {RowFor(m4a, 16)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    const double target = 20 * std::log10(TargetAmplitude(16, 84) / 32768.0);
    const ChannelLevels after = DecodedLevels(m4a, dir.filePath("check.wav"));
    EXPECT_EQ(MovedToPeakTarget(before, after, target), "");
    EXPECT_EQ(Items(m4a), items);
    EXPECT_EQ(ParsleyItems(m4a), parsley);
}

// Raw ADTS stays ADTS, its ID3v2 tag in front byte for byte.
TEST_F(M4aRun, AdtsStaysAdtsWithItsId3)
{
    const QString wav = dir.filePath("a.wav"), aac = dir.filePath("song.aac");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 1.0));
    ASSERT_TRUE(EncodeFixture(wav, aac, "aac"));
    const ToolResult tag = RunTool(
        "/usr/bin/python3",
        {"-c", "import sys, mutagen.id3 as i; t = i.ID3(); t.add(i.TIT2(encoding=3, text='Moon Song')); "
               "t.add(i.TPE1(encoding=3, text='Night Band')); t.save(sys.argv[1])",
         aac});
    ASSERT_TRUE(tag.ok()) << tag.err.constData();
    const QByteArray before = ReadAll(aac);
    ASSERT_TRUE(before.startsWith("ID3"));
    const int tagSize = 10 + ((before[6] << 21) | (before[7] << 14) | (before[8] << 7) | before[9]);
    NormalizeOptions o;
    o.averageMode = true;
    o.targetLeft = o.targetRight = 85;
    ScriptedJobHost host;
    const JobReport r = RunNormalizeJob(*MakeM4aHook(), {RowFor(aac, 16)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    const QByteArray after = ReadAll(aac);
    EXPECT_NE(after, before);
    EXPECT_EQ(after.left(tagSize), before.left(tagSize));
    EXPECT_EQ(uchar(after[tagSize]), 0xFF); // an ADTS sync follows the tag
    const ToolResult probe = RunTool("ffprobe", {"-v", "error", "-show_entries", "format=format_name",
                                                 "-of", "csv=p=0", aac});
    EXPECT_EQ(probe.out.trimmed(), QByteArray("aac"));
    const ToolResult read = RunTool(
        "/usr/bin/python3",
        {"-c", "import sys, mutagen.id3 as i; t = i.ID3(sys.argv[1]); print(t['TIT2'], t['TPE1'])", aac});
    EXPECT_EQ(read.out.trimmed(), QByteArray("Moon Song Night Band"));
}

// In a destination folder an ALAC row makes its copy there; the source keeps
// its bytes. A row the list knows nothing of is given up untouched.
TEST_F(M4aRun, DestinationAndUnlistedRows)
{
    const QString m4a = Make("song", "alac", 16);
    ASSERT_FALSE(m4a.isEmpty());
    const QByteArray before = ReadAll(m4a);
    QTemporaryDir dest;
    NormalizeOptions o;
    o.targetLeft = o.targetRight = 85;
    o.toFolder = true;
    o.destinationFolder = dest.path();
    ScriptedJobHost host;
    JobReport r = RunNormalizeJob(*MakeM4aHook(), {RowFor(m4a, 16)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    EXPECT_EQ(ReadAll(m4a), before);
    EXPECT_EQ(Names(dest.path()), QStringList{"song.m4a"});
    EXPECT_TRUE(RunTool("ffmpeg", {"-v", "error", "-i", dest.filePath("song.m4a"), "-f", "null", "-"}).ok());

    NormalizeRow unlisted = RowFor(m4a, 16);
    unlisted.listed = false;
    o.toFolder = false;
    r = RunNormalizeJob(*MakeM4aHook(), {unlisted}, o, &host);
    EXPECT_EQ(r.rows[0].outcome, RowOutcome::GivenUp);
    EXPECT_EQ(ReadAll(m4a), before);
}

} // namespace
} // namespace plenvo::batch::test
