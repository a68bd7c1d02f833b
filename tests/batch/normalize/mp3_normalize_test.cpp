// MP3 files through the batch normalization run, judged by mp3gain, mpg123 and
// mp3val.
#include "normalize_support.h"

#include <gtest/gtest.h>

namespace plenvo::batch::test {
namespace {

using plenvo::test::ScriptedJobHost;

class Mp3Run : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // lame with CRC and both ID3 versions, from a sox signal (the same in both
    // channels, so that mp3gain's track gain is each channel's).
    QString MakeMp3(const QString& name, int channels, bool crc = true)
    {
        const QString wav = dir.filePath(name + ".src.wav");
        const QString mp3 = dir.filePath(name);
        EXPECT_TRUE(RunTool("sox", {"-n", "-r", "44100", "-c", QString::number(channels), "-b", "16",
                                    wav, "synth", "2", "sine", "200-3000", "vol", "0.4"})
                        .ok());
        QStringList lame{"--quiet", "-b", "128", "--add-id3v2", "--tt", "Night Train", "--ta", "The Band",
                         wav, mp3};
        if (crc)
            lame.prepend("-p");
        EXPECT_TRUE(RunTool("lame", lame).ok());
        QFile::remove(wav);
        return mp3;
    }

    QTemporaryDir dir;
};

double DecodedRms(const QString& mp3, const QString& wav)
{
    if (!RunTool("mpg123", {"-q", "-w", wav, mp3}).ok())
        return NAN;
    const std::vector<double> v = SoxStats(wav, "RMS lev dB");
    return v.empty() ? NAN : v[0];
}

TEST_F(Mp3Run, StepsMatchMp3gainAndTheDecodedLevel)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "mp3gain", "mpg123", "mp3val");
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        const QString mp3 = MakeMp3(QString("song%1.mp3").arg(channels), channels);
        const QByteArray original = ReadAll(mp3);
        const QString copy = dir.filePath("copy.mp3");
        ASSERT_TRUE(WriteAll(copy, original));

        NormalizeOptions o;
        o.averageMode = true;
        o.keepChannelRatio = true;
        o.targetLeft = o.targetRight = 83;
        ScriptedJobHost host;
        auto hook = MakeMp3Hook();
        NormalizeRow row = RowFor(mp3, 16, channels);
        const JobReport r = RunNormalizeJob(*hook, {row}, o, &host);
        ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
        const int steps = r.rows[0].mp3StepsLeft;
        EXPECT_EQ(r.rows[0].mp3StepsRight, steps);
        ASSERT_NE(steps, 0);

        // The measured gain is mp3gain's track gain (of the same audio without
        // CRC, which its analysis does not read).
        const QString twin = MakeMp3(QString("twin%1.mp3").arg(channels), channels, false);
        const ToolResult gain = RunTool("mp3gain", {"-s", "s", "-o", twin});
        QFile::remove(twin);
        const QList<QByteArray> lines = gain.out.split('\n');
        ASSERT_GE(lines.size(), 2);
        const double track = lines[1].split('\t').value(2).toDouble();
        EXPECT_NEAR(r.rows[0].levels.gainLeft, track, 0.1);

        // The same global_gain changes as mp3gain's, byte for byte.
        ASSERT_TRUE(RunTool("mp3gain", {"-q", "-s", "s", "-g", QString::number(steps), copy}).ok());
        const QByteArray ours = ReadAll(mp3);
        EXPECT_EQ(ours.size(), original.size());
        // Every frame but the last as mp3gain changes it; the last one, which
        // the rewrite leaves alone, as it was.
        const QByteArray theirs = ReadAll(copy);
        int firstDiff = -1;
        for (int i = 0; i < std::min(ours.size(), theirs.size()) && firstDiff < 0; ++i)
            if (ours[i] != theirs[i])
                firstDiff = i;
        if (firstDiff >= 0) {
            EXPECT_GT(firstDiff, ours.size() - 128 - 420) << "differs from mp3gain -g " << steps;
            EXPECT_EQ(ours.mid(firstDiff), original.mid(firstDiff));
        }

        // Tags as they were: the ID3v2 tag in front and the ID3v1 tag behind.
        ASSERT_TRUE(original.startsWith("ID3"));
        const int v2 = 10 + ((original[6] << 21) | (original[7] << 14) | (original[8] << 7) | original[9]);
        EXPECT_EQ(ours.left(v2), original.left(v2));
        EXPECT_EQ(ours.right(128), original.right(128));
        EXPECT_TRUE(ours.right(128).startsWith("TAG"));

        const ToolResult val = RunTool("mp3val", {mp3});
        EXPECT_FALSE(val.out.contains("WARNING") || val.out.contains("PROBLEM")) << val.out.constData();

        const double before = DecodedRms(dir.filePath("copy.mp3"), dir.filePath("a.wav"));
        ASSERT_TRUE(WriteAll(copy, original));
        const double was = DecodedRms(copy, dir.filePath("a.wav"));
        const double now = DecodedRms(mp3, dir.filePath("b.wav"));
        EXPECT_NEAR(now - was, steps * 1.505, 0.1);
        (void)before;
        QFile::remove(copy);
    }
}

TEST_F(Mp3Run, NoStepsLeavesTheBytes)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    const QString mp3 = MakeMp3("quiet.mp3", 2);
    const QByteArray sha = Sha(mp3);
    QTemporaryDir other;
    const QString probe = other.filePath("probe.mp3");
    ASSERT_TRUE(WriteAll(probe, ReadAll(mp3)));
    NormalizeOptions o;
    o.averageMode = true;
    o.keepChannelRatio = true;
    ScriptedJobHost host;
    auto hook = MakeMp3Hook();
    // Learn the level on a copy, then ask for the level the file has.
    JobReport r = RunNormalizeJob(*hook, {RowFor(probe, 16)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    const float gain = std::min(r.rows[0].levels.gainLeft, r.rows[0].levels.gainRight);
    o.targetLeft = o.targetRight = int(std::ceil(89.0 - gain));
    r = RunNormalizeJob(*hook, {RowFor(mp3, 16)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    EXPECT_EQ(r.rows[0].mp3StepsLeft, 0);
    EXPECT_EQ(Sha(mp3), sha);
}

TEST_F(Mp3Run, UnlistedAndDamagedFiles)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    const QString good = MakeMp3("good.mp3", 2);
    const QString text = dir.filePath("letter.mp3");
    ASSERT_TRUE(WriteAll(text, QByteArray(5000, 'x')));
    const QString cut = dir.filePath("cut.mp3");
    ASSERT_TRUE(WriteAll(cut, ReadAll(good).left(700)));
    const QByteArray textSha = Sha(text), cutSha = Sha(cut);
    NormalizeRow unlisted = RowFor(good, 16);
    unlisted.listed = false;
    NormalizeOptions o;
    o.averageMode = true;
    ScriptedJobHost host;
    auto hook = MakeMp3Hook();
    const JobReport r = RunNormalizeJob(*hook, {unlisted, RowFor(text, 16), RowFor(cut, 16)}, o, &host);
    EXPECT_EQ(r.rows[0].outcome, RowOutcome::NotProcessed);
    EXPECT_NE(r.rows[1].outcome, RowOutcome::Normalized);
    EXPECT_EQ(Sha(text), textSha);
    EXPECT_EQ(Sha(cut), cutSha);
    EXPECT_EQ(Names(dir.path()), (QStringList{"cut.mp3", "good.mp3", "letter.mp3"}));
}

} // namespace
} // namespace plenvo::batch::test
