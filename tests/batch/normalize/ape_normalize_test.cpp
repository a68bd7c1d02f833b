// APE files through the batch normalization run, judged by ffmpeg and mutagen.
#include "codecs/common/ape_codec_test_support.h"
#include "normalize_support.h"

#include <gtest/gtest.h>

namespace plenvo::batch::test {
namespace {

using plenvo::test::ScriptedJobHost;

// Builds a tag holding one TIT2 frame. The frame's size is a plain big-endian number, the tag's is
// split into 7-bit groups: "Moon Song" gives a 10-byte body, a 20-byte frame and a tag of 30 bytes
// in all.
QByteArray Id3v2(const QByteArray& title)
{
    QByteArray frame("TIT2");
    // The leading zero byte is the frame's text encoding, Latin-1.
    const QByteArray body = QByteArray(1, '\0') + title;
    uchar size[4];
    qToBigEndian<quint32>(quint32(body.size()), size);
    frame.append(reinterpret_cast<const char*>(size), 4).append(2, '\0').append(body);
    const int n = int(frame.size());
    // The length is given because the literal holds zero bytes, at which the array would otherwise
    // end.
    QByteArray tag("ID3\x03\x00\x00", 6);
    tag.append(char((n >> 21) & 0x7f)).append(char((n >> 14) & 0x7f)).append(char((n >> 7) & 0x7f)).append(char(n & 0x7f));
    return tag + frame;
}

// Writes each item as value size, four flag bytes, zero-ended key and value, then closes with a
// footer and no header.
QByteArray ApeV2(const QList<QPair<QByteArray, QByteArray>>& items)
{
    QByteArray body;
    for (const auto& [key, value] : items) {
        uchar n[4];
        qToLittleEndian<quint32>(quint32(value.size()), n);
        body.append(reinterpret_cast<const char*>(n), 4).append(4, '\0').append(key).append('\0').append(value);
    }
    QByteArray footer("APETAGEX");
    uchar f[16];
    qToLittleEndian<quint32>(2000, f);
    // The size counts the items and the 32-byte footer: for Title "Moon Song" and Artist "Night
    // Band", 23 + 25 + 32 = 80.
    qToLittleEndian<quint32>(quint32(body.size() + 32), f + 4);
    qToLittleEndian<quint32>(quint32(items.size()), f + 8);
    qToLittleEndian<quint32>(0, f + 12);
    footer.append(reinterpret_cast<const char*>(f), 16).append(8, '\0');
    return body + footer;
}

// Always 128 bytes, 3 + 30 + 95: a longer title is cut to 30, so index 127 is the last byte, the
// genre.
QByteArray Id3v1(const QByteArray& title)
{
    QByteArray t("TAG");
    t.append(title.leftJustified(30, '\0', true)).append(QByteArray(125 - 30, '\0'));
    t[127] = char(12);
    return t;
}

class ApeRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        wav = dir.filePath("source.wav");
        ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 0.8));
        ape = dir.filePath("song.ape");
        ASSERT_TRUE(apecodectest::EncodeApeFixture(wav, ape, 2000));
        front = Id3v2("Moon Song");
        back = ApeV2({{"Title", "Moon Song"}, {"Artist", "Night Band"}}) + Id3v1("Moon Song");
        // The ID3v1 tag must be the file's last 128 bytes, so the APEv2 tag goes before it.
        ASSERT_TRUE(WriteAll(ape, front + ReadAll(ape) + back));
    }
    QTemporaryDir dir;
    QString wav, ape;
    // The exact tag bytes around the audio, kept to compare with the file after a run.
    QByteArray front, back;
};

TEST_F(ApeRun, DecodesToTheGainedPcmWithTagsKept)
{
    PLENVO_REQUIRE_TOOLS("ffmpeg");
    NormalizeOptions o;
    o.targetLeft = o.targetRight = 85;
    ScriptedJobHost host;
    auto apeHook = MakeApeHook();
    JobReport r = RunNormalizeJob(*apeHook, {RowFor(ape, 16)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);

    // The same gain on the WAV the APE file was made from.
    auto wavHook = MakeWavHook();
    r = RunNormalizeJob(*wavHook, {RowFor(wav, 16)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    // Takes the samples to start at byte 44 and to run to the end of the file.
    const QByteArray gained = ReadAll(wav).mid(44);

    const ToolResult decoded = RunTool("ffmpeg", {"-v", "error", "-i", ape, "-f", "s16le", "-"});
    ASSERT_TRUE(decoded.ok()) << decoded.err.constData();
    EXPECT_EQ(decoded.out.size(), gained.size());
    // Compared as a bool, so that a mismatch doesn't print both buffers.
    EXPECT_TRUE(decoded.out == gained);

    const QByteArray bytes = ReadAll(ape);
    EXPECT_TRUE(bytes.startsWith(front));
    EXPECT_TRUE(bytes.endsWith(back));
    const ToolResult tags = RunTool(
        "/usr/bin/python3",
        {"-c", "import sys, mutagen.apev2 as a, mutagen.id3 as i; t = a.APEv2(sys.argv[1]); "
               "print(t['Title'], t['Artist'], i.ID3(sys.argv[1])['TIT2'])",
         ape});
    EXPECT_EQ(tags.out.trimmed(), QByteArray("Moon Song Night Band Moon Song")) << tags.err.constData();
    EXPECT_EQ(Names(dir.path()), (QStringList{"song.ape", "source.wav"}));
}

TEST_F(ApeRun, DamagedFileIsGivenUp)
{
    const QString cut = dir.filePath("cut.ape");
    // The first half keeps the ID3v2 tag in front but loses part of the audio and the tags at the
    // end.
    ASSERT_TRUE(WriteAll(cut, ReadAll(ape).left(ReadAll(ape).size() / 2)));
    const QString text = dir.filePath("letter.ape");
    ASSERT_TRUE(WriteAll(text, QByteArray(3000, 'y')));
    const QByteArray cutSha = Sha(cut), textSha = Sha(text);
    NormalizeOptions o;
    o.targetLeft = o.targetRight = 85;
    ScriptedJobHost host;
    auto hook = MakeApeHook();
    // The intact file comes last, to show that the run goes on after the two it gives up.
    const JobReport r = RunNormalizeJob(*hook, {RowFor(cut, 16), RowFor(text, 16), RowFor(ape, 16)}, o, &host);
    EXPECT_EQ(r.rows[0].outcome, RowOutcome::GivenUp);
    EXPECT_EQ(r.rows[1].outcome, RowOutcome::GivenUp);
    EXPECT_EQ(r.rows[2].outcome, RowOutcome::Normalized);
    EXPECT_EQ(Sha(cut), cutSha);
    EXPECT_EQ(Sha(text), textSha);
    // The exact list also shows that no temporary file stays behind.
    EXPECT_EQ(Names(dir.path()), (QStringList{"cut.ape", "letter.ape", "song.ape", "source.wav"}));
}

} // namespace
} // namespace plenvo::batch::test
