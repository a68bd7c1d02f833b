// MP3 files through the batch normalization run, judged by mp3gain, mpg123 and
// mp3val.
#include "normalize_support.h"

#include "codecs/mp3gain/mp3gain_compare.h"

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

    // One run to an average level of 83 dB with the channels kept in ratio; the
    // row it reports.
    static RowResult RunToAverage83(const QString& mp3, int channels)
    {
        NormalizeOptions o;
        o.averageMode = true;
        o.keepChannelRatio = true;
        o.targetLeft = o.targetRight = 83;
        ScriptedJobHost host;
        auto hook = MakeMp3Hook();
        const JobReport r = RunNormalizeJob(*hook, {RowFor(mp3, 16, channels)}, o, &host);
        EXPECT_EQ(r.rows.size(), 1u);
        return r.rows.empty() ? RowResult{} : r.rows[0];
    }

    QTemporaryDir dir;
};

// Layer III frames of an MPEG-1 file, and how many of them are joint stereo coded
// mid/side (mode 1, mode extension bit 2), by a walk over the frame headers.
struct MidSideCount {
    int total = 0;
    int midSide = 0;
};
MidSideCount CountMidSideFrames(const QByteArray& d)
{
    static const int kbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    MidSideCount c;
    qsizetype i = 0;
    if (d.startsWith("ID3") && d.size() > 10)
        i = 10 + ((d[6] << 21) | (d[7] << 14) | (d[8] << 7) | d[9]);
    while (i + 4 <= d.size()) {
        const uchar b1 = uchar(d[i + 1]), b2 = uchar(d[i + 2]), b3 = uchar(d[i + 3]);
        const int index = b2 >> 4;
        if (uchar(d[i]) != 0xFF || (b1 & 0xFE) != 0xFA || index == 0 || index == 15 || (b2 & 0x0C) != 0) {
            ++i;
            continue;
        }
        ++c.total;
        if ((b3 >> 6) == 1 && ((b3 >> 4) & 2))
            ++c.midSide;
        i += 144000 * kbps[index] / 44100 + ((b2 >> 1) & 1);
    }
    return c;
}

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

        const RowResult row = RunToAverage83(mp3, channels);
        ASSERT_EQ(row.outcome, RowOutcome::Normalized);
        const int steps = row.mp3StepsLeft;
        EXPECT_EQ(row.mp3StepsRight, steps);
        ASSERT_NE(steps, 0);

        // The measured gain is mp3gain's track gain (of the same audio without
        // CRC, which its analysis does not read).
        const QString twin = MakeMp3(QString("twin%1.mp3").arg(channels), channels, false);
        const ToolResult gain = RunTool("mp3gain", {"-s", "s", "-o", twin});
        QFile::remove(twin);
        const QList<QByteArray> lines = gain.out.split('\n');
        ASSERT_GE(lines.size(), 2);
        const double track = lines[1].split('\t').value(2).toDouble();
        EXPECT_NEAR(row.levels.gainLeft, track, 0.1);

        // The same global_gain changes as mp3gain's, byte for byte.
        ASSERT_TRUE(RunTool("mp3gain", {"-q", "-s", "s", "-g", QString::number(steps), copy}).ok());
        const QByteArray ours = ReadAll(mp3);
        EXPECT_EQ(ours.size(), original.size());
        // Every frame as mp3gain changes it, the last one too.
        EXPECT_TRUE(mp3gaintest::SameFramesAsMp3gain(ours, ReadAll(copy))) << "mp3gain -g " << steps;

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

// A joint-stereo file whose frames are coded mid/side, its right channel 1.9 dB
// above its left (the same signal, so lame codes it mid/side), normalized channel
// by channel: each frame's two gains scale mid and side, so both channels get the
// lower of the two steps. The channel that needs the larger cut lands on its
// target, the other one up to a step (and the channels' difference) below its
// own: judged by mp3gain on each channel, split with sox, no channel is above its
// target. (With the left step on mid, the right channel ended a step too loud.)
TEST_F(Mp3Run, MidSideFramesLeaveNoChannelAboveItsTarget)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "mp3gain", "mpg123");
    const QString wav = dir.filePath("ms.wav");
    const QString mono = dir.filePath("mono.wav");
    ASSERT_TRUE(RunTool("sox", {"-R", "-n", "-r", "44100", "-c", "1", "-b", "16", mono, "synth", "12",
                                "pinknoise", "vol", "0.5"})
                    .ok());
    ASSERT_TRUE(RunTool("sox", {mono, wav, "remix", "1v0.8", "1v1.0"}).ok());
    const QString mp3 = dir.filePath("ms.mp3");
    ASSERT_TRUE(RunTool("lame", {"--quiet", "-m", "j", "-V", "2", wav, mp3}).ok());
    const MidSideCount frames = CountMidSideFrames(ReadAll(mp3));
    ASSERT_GT(frames.total, 400);
    ASSERT_EQ(frames.midSide, frames.total); // every frame mid/side

    // mp3gain's track gain of each channel: decoded, split with sox, encoded mono.
    auto channelGains = [&](const QString& file) {
        std::vector<double> gains;
        const QString decoded = dir.filePath("dec.wav");
        if (!RunTool("mpg123", {"-q", "-w", decoded, file}).ok())
            return gains;
        for (int ch : {1, 2}) {
            const QString one = dir.filePath(QString("ch%1.wav").arg(ch));
            const QString oneMp3 = dir.filePath(QString("ch%1.mp3").arg(ch));
            if (!RunTool("sox", {decoded, one, "remix", QString::number(ch)}).ok()
                || !RunTool("lame", {"--quiet", "-m", "m", "-b", "320", one, oneMp3}).ok())
                return std::vector<double>{};
            const ToolResult r = RunTool("mp3gain", {"-s", "s", "-o", oneMp3});
            const QList<QByteArray> lines = r.out.split('\n');
            if (lines.size() < 2)
                return std::vector<double>{};
            gains.push_back(lines[1].split('\t').value(2).toDouble());
        }
        return gains;
    };
    const std::vector<double> before = channelGains(mp3);
    ASSERT_EQ(before.size(), 2u);
    ASSERT_GT(before[0] - before[1], 1.5); // the right channel is louder
    ASSERT_LT(before[0] - before[1], 2.5);

    NormalizeOptions o;
    o.averageMode = true;
    o.keepChannelRatio = false;
    // Learn the levels on a copy, then choose a target that gives the channels
    // different steps and leaves the channel that decides a clear margin.
    QTemporaryDir other;
    const QString probe = other.filePath("probe.mp3");
    ASSERT_TRUE(WriteAll(probe, ReadAll(mp3)));
    ScriptedJobHost host;
    auto hook = MakeMp3Hook();
    o.targetLeft = o.targetRight = 89;
    JobReport r = RunNormalizeJob(*hook, {RowFor(probe, 16)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    const double levelL = 89.0 - r.rows[0].levels.gainLeft;
    const double levelR = 89.0 - r.rows[0].levels.gainRight;
    int target = 0;
    for (int t = 88; t > 60 && target == 0; --t) {
        const double dl = t - levelL, dr = t - levelR;
        const int sl = int(std::floor(dl / 1.5)), sr = int(std::floor(dr / 1.5));
        const double margin = std::min(dl - 1.5 * sl, dr - 1.5 * sr);
        if (sl != sr && margin > 0.4 && sl < 0 && sr < 0)
            target = t;
    }
    ASSERT_NE(target, 0) << levelL << " " << levelR;
    o.targetLeft = o.targetRight = target;

    r = RunNormalizeJob(*hook, {RowFor(mp3, 16)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    const int stepL = r.rows[0].mp3StepsLeft, stepR = r.rows[0].mp3StepsRight;
    ASSERT_NE(stepL, stepR);

    const std::vector<double> after = channelGains(mp3);
    ASSERT_EQ(after.size(), 2u);
    for (int ch = 0; ch < 2; ++ch) {
        // mp3gain's level of the channel: 89 dB minus its gain.
        EXPECT_LE(89.0 - after[size_t(ch)], target + 0.15) << "channel " << ch;
        // Both channels moved by the lower step.
        EXPECT_NEAR(before[size_t(ch)] - after[size_t(ch)], std::min(stepL, stepR) * 1.505, 0.2)
            << "channel " << ch;
    }
}

namespace {

struct Mp3BatchCase {
    const char* name;
    QStringList lameArgs;
    int keepOfLastFrame; // 0: the file as lame wrote it; else its last frame cut to so many bytes
};

class Mp3BatchVsMp3gain : public Mp3Run, public ::testing::WithParamInterface<Mp3BatchCase> {};

} // namespace

// The steps the run decides on, given to mp3gain -g on a copy: the audio frames
// come out the same, the last frame too (one cut short stays as it was, with
// mp3gain as without), and the tags at both ends stay as they were.
TEST_P(Mp3BatchVsMp3gain, EveryFrameAsMp3gainChangesIt)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "mp3gain");
    const Mp3BatchCase& c = GetParam();
    const QString wav = dir.filePath("loud.wav");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, 2, 3.0));
    const QString mp3 = dir.filePath("song.mp3");
    ASSERT_TRUE(RunTool("lame", QStringList{"--quiet"} + c.lameArgs + QStringList{wav, mp3}).ok());
    QByteArray original = ReadAll(mp3);
    const qint64 lastFrame = mp3gaintest::LastFrameOffset(original);
    ASSERT_GT(lastFrame, 0);
    if (c.keepOfLastFrame > 0) {
        original.truncate(lastFrame + c.keepOfLastFrame);
        ASSERT_TRUE(WriteAll(mp3, original));
    }

    const RowResult row = RunToAverage83(mp3, 2);
    ASSERT_EQ(row.outcome, RowOutcome::Normalized);
    const int steps = row.mp3StepsLeft;
    ASSERT_EQ(row.mp3StepsRight, steps);
    ASSERT_NE(steps, 0);

    const QString theirs = dir.filePath("theirs.mp3");
    ASSERT_TRUE(WriteAll(theirs, original));
    ASSERT_TRUE(RunTool("mp3gain", {"-q", "-s", "s", "-c", "-g", QString::number(steps), theirs}).ok());
    const QByteArray expected = ReadAll(theirs);
    ASSERT_EQ(expected.mid(lastFrame) == original.mid(lastFrame), c.keepOfLastFrame > 0);

    const QByteArray ours = ReadAll(mp3);
    ASSERT_EQ(ours.size(), original.size());
    EXPECT_TRUE(mp3gaintest::SameFramesAsMp3gain(ours, expected)) << "mp3gain -g " << steps;
    const mp3gaintest::Region audio = mp3gaintest::AudioRegion(original);
    EXPECT_EQ(ours.left(audio.begin), original.left(audio.begin));
    EXPECT_EQ(ours.mid(audio.end), original.mid(audio.end));
    EXPECT_EQ(ours.mid(lastFrame) == original.mid(lastFrame), c.keepOfLastFrame > 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lame, Mp3BatchVsMp3gain,
    ::testing::Values(
        Mp3BatchCase{"Cbr", {"-b", "192"}, 0},
        Mp3BatchCase{"CbrId3v2AndV1", {"-b", "192", "--add-id3v2", "--tt", "Tune", "--ta", "Band"}, 0},
        Mp3BatchCase{"CbrId3v1", {"-b", "128", "--id3v1-only", "--tt", "Tune"}, 0},
        Mp3BatchCase{"Vbr", {"-V", "4"}, 0},
        Mp3BatchCase{"VbrId3v2AndV1", {"-V", "2", "--add-id3v2", "--tt", "Tune", "--ta", "Band"}, 0},
        Mp3BatchCase{"VbrId3v2", {"-V", "6", "--id3v2-only", "--tt", "Tune"}, 0},
        Mp3BatchCase{"CbrLastFrameCut", {"-b", "192"}, 20},
        Mp3BatchCase{"VbrLastFrameCutWithId3v2", {"-V", "4", "--id3v2-only", "--tt", "Tune"}, 100}),
    [](const auto& info) { return std::string(info.param.name); });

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
