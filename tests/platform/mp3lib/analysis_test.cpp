// Radio gain and average level analyses: agreement with mp3gain, ffmpeg and sox,
// progress, stop, pause and bad input.

#include "mp3lib_test_util.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <limits>

using namespace plenvo;
using namespace plenvo::test;

namespace {

struct Gains {
    int result = -1;
    float gl = 0, gr = 0, nl = 0, nr = 0;
};

Gains radioGain(const QString& mp3, JobHost* notify = nullptr, JobHost* batchWnd = nullptr,
                int* steps = nullptr, int batch = 1)
{
    Gains g;
    g.result = beGetRadioGain(mp3, notify, batchWnd, &g.gl, &g.gr, &g.nl, &g.nr, steps, batch, 3);
    return g;
}

Gains rms(const QString& wav, int channels, int bits, int tag, JobHost* notify = nullptr,
          JobHost* batchWnd = nullptr, int* steps = nullptr, int batch = 1)
{
    Gains g;
    g.result = RMS(wav, 0, notify, batchWnd, static_cast<std::uint16_t>(channels),
                   static_cast<std::uint16_t>(bits), &g.gl, &g.gr, &g.nl, &g.nr, steps,
                   static_cast<std::uint16_t>(tag), batch);
    return g;
}

// mp3gain's track gain and maximum amplitude (16-bit scale).
bool mp3gainTrack(const QString& mp3, double* gain, double* maxAmplitude)
{
    const ToolResult r = RunTool("mp3gain", {"-s", "s", "-o", mp3});
    const QList<QByteArray> lines = r.out.split('\n');
    if (r.exitCode != 0 || lines.size() < 2)
        return false;
    const QList<QByteArray> f = lines[1].split('\t');
    if (f.size() < 4)
        return false;
    *gain = f[2].toDouble();
    *maxAmplitude = f[3].toDouble();
    return true;
}

class Mp3LibAnalysis : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

    QString writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    // A few seconds of a sox signal encoded by lame.
    QString makeMp3(const QString& name, int rate, int channels, const QStringList& synth,
                    double volume, const QStringList& lameOptions, double seconds = 4.0)
    {
        const QString wav = path(name + ".wav");
        const QString mp3 = path(name + ".mp3");
        if (!soxSynth(wav, rate, channels, 16, seconds, synth, volume)
            || !lameEncode(wav, mp3, lameOptions))
            return {};
        return mp3;
    }
};

TEST_F(Mp3LibAnalysis, RadioGainAgreesWithMp3gainAcrossRatesAndModes)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "mp3gain");
    const struct {
        const char* name;
        int rate;
        int channels;
        QStringList synth;
        double volume;
        QStringList lame;
    } cases[] = {
        {"pink44cbr", 44100, 2, {"pinknoise"}, 0.4, {"-b", "192"}},
        {"tone48vbr", 48000, 2, {"sine", "1000"}, 0.5, {"-V", "2"}},
        {"white32mono", 32000, 1, {"whitenoise"}, 0.2, {"-b", "96"}},
        {"pink22abr", 22050, 2, {"pinknoise"}, 0.3, {"--abr", "64"}},
        {"tone24", 24000, 2, {"sine", "300"}, 0.3, {"-b", "64"}},
        {"pink16mono", 16000, 1, {"pinknoise"}, 0.6, {"-b", "32"}},
        {"brown12", 12000, 2, {"brownnoise"}, 0.5, {"-b", "32"}},
        {"pink11mono", 11025, 1, {"pinknoise"}, 0.3, {"-b", "24"}},
        {"tone8", 8000, 1, {"sine", "700"}, 0.1, {"-b", "16"}},
        {"sweep44quiet", 44100, 2, {"sine", "100-8000"}, 0.03, {"-b", "128"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString mp3 = makeMp3(c.name, c.rate, c.channels, c.synth, c.volume, c.lame);
        ASSERT_FALSE(mp3.isEmpty());
        double expected = 0, maxAmplitude = 0;
        // mp3gain reads the file: give it a copy so ours stays untouched.
        const QString copy = path(QString(c.name) + "_g.mp3");
        ASSERT_TRUE(QFile::copy(mp3, copy));
        ASSERT_TRUE(mp3gainTrack(copy, &expected, &maxAmplitude));

        const Gains g = radioGain(mp3);
        ASSERT_EQ(g.result, kMp3LibOk);
        EXPECT_NEAR(g.gl, expected, 0.2);
        EXPECT_NEAR(g.gr, expected, 0.2);
        EXPECT_NEAR(g.nl, 20.0 * std::log10(maxAmplitude / 32768.0), 0.2);
        if (c.channels == 1) {
            EXPECT_EQ(g.gl, g.gr);
            EXPECT_EQ(g.nl, g.nr);
        }
    }
}

// Music-like and noise MP3s, the same bytes on every run (sox -R): the gains and
// no-clipping values stay what this analysis has always given, and near mp3gain's.
TEST_F(Mp3LibAnalysis, RadioGainResultsStayTheSameOnMusicAndNoise)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "mp3gain");
    const auto sox = [](const QStringList& args) { return RunTool("sox", QStringList{"-R", "-V1"} + args).ok(); };
    // Eight seconds of plucked chords through reverb with a noise-burst beat.
    const QStringList f{"-r", "44100", "-b", "16"};
    const char* chords[2][3] = {{"C3", "E3", "G3"}, {"A3", "C4", "E4"}};
    QStringList bars;
    for (int i = 0; i < 2; ++i) {
        const QString chord = path(QStringLiteral("chord%1.wav").arg(i));
        QStringList args = QStringList{"-n"} + f + QStringList{"-c", "1", chord, "synth", "2"};
        for (const char* note : chords[i])
            args << "pluck" << note;
        args << "remix" << "-";
        ASSERT_TRUE(sox(args));
        bars << chord;
    }
    const QString prog = path("prog.wav"), beat = path("beat.wav"), bar = path("bar.wav");
    ASSERT_TRUE(sox(bars + QStringList{prog, "remix", "1", "1v0.7", "reverb", "50", "50", "100"}));
    ASSERT_TRUE(sox(QStringList{"-n"} + f
                    + QStringList{"-c", "2", beat, "synth", "0.08", "whitenoise", "fade", "0", "0.08", "0.07",
                                  "vol", "0.5", "pad", "0", "0.42", "repeat", "7"}));
    ASSERT_TRUE(sox({"-m", prog, beat, bar}));
    const QString musicWav = path("music.wav"), noiseWav = path("noise.wav");
    ASSERT_TRUE(sox({bar, musicWav, "repeat", "1", "norm", "-1"}));
    ASSERT_TRUE(sox(QStringList{"-n"} + f + QStringList{"-c", "2", noiseWav, "synth", "8", "pinknoise", "norm", "-3"}));

    const struct {
        const char* name;
        QString wav;
        QStringList lame;
        float gl, gr, nl, nr;
    } cases[] = {
        {"music", musicWav, {"-b", "192"}, -2.21f, 0.79f, -1.033167f, -2.616287f},
        {"noise", noiseWav, {"-b", "192"}, -0.77f, -0.77f, -2.391178f, -2.390936f},
        // Resampled, it passes full scale.
        {"musicvbr", musicWav, {"-V", "4", "--resample", "32"}, -1.95f, 0.59f, 0.281318f, -1.672144f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString mp3 = path(QString(c.name) + ".mp3");
        ASSERT_TRUE(lameEncode(c.wav, mp3, c.lame));
        const Gains g = radioGain(mp3);
        ASSERT_EQ(g.result, kMp3LibOk);
        // Gains come in 0.01 dB steps: the same step; the peak to a rounding error.
        EXPECT_NEAR(g.gl, c.gl, 0.004);
        EXPECT_NEAR(g.gr, c.gr, 0.004);
        EXPECT_NEAR(g.nl, c.nl, 1e-4);
        EXPECT_NEAR(g.nr, c.nr, 1e-4);

        double expected = 0, maxAmplitude = 0;
        const QString copy = path(QString(c.name) + "_g.mp3");
        ASSERT_TRUE(QFile::copy(mp3, copy));
        ASSERT_TRUE(mp3gainTrack(copy, &expected, &maxAmplitude));
        // mp3gain's track gain takes both channels together.
        EXPECT_NEAR(expected, (g.gl + g.gr) / 2, 0.5);
        EXPECT_NEAR(std::max(g.nl, g.nr), 20.0 * std::log10(maxAmplitude / 32768.0), 0.05);
    }
}

TEST_F(Mp3LibAnalysis, RadioGainMeasuresChannelsApartAndSeesClipping)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    // Left loud, right 12 dB quieter.
    const QString wav = path("lr.wav");
    ASSERT_TRUE(soxSynth(wav, 44100, 2, 16, 3, {"pinknoise"}, 0.4));
    const QString quieter = path("lr2.wav");
    ASSERT_EQ(RunTool("sox", {wav, quieter, "remix", "1", "2v0.25"}).exitCode, 0);
    const QString mp3 = path("lr.mp3");
    ASSERT_TRUE(lameEncode(quieter, mp3, {"-b", "192", "-m", "s"}));
    const Gains g = radioGain(mp3);
    ASSERT_EQ(g.result, kMp3LibOk);
    EXPECT_NEAR(g.gr - g.gl, 12.04, 0.3);
    EXPECT_NEAR(g.nr - g.nl, -12.04, 0.5);

    // Scaled up inside the encoder, the decoded samples pass full scale: it clips.
    const QString loud = makeMp3("loud", 44100, 2, {"sine", "440"}, 0.9, {"-b", "128", "--scale", "1.5"});
    ASSERT_FALSE(loud.isEmpty());
    const Gains s = radioGain(loud);
    ASSERT_EQ(s.result, kMp3LibOk);
    EXPECT_GT(s.nl, 0.0f);
    // Its highest level without clipping lies below its level.
    EXPECT_LT(89.0f - s.gl - s.nl, 89.0f - s.gl);
}

// The file's own scale: the same audio at n bits reads 20·log10(2^(n−16)) dB
// above its 16-bit copy; float counts as 32 bits.
double scaleDb(int bits, int tag)
{
    return 20.0 * std::log10(std::ldexp(1.0, (tag == 3 ? 32 : bits) - 16));
}

TEST_F(Mp3LibAnalysis, AverageIsFfmpegsReplayGainForEveryPcmLayoutAndRate)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
    // judgeAt: ffmpeg measures a copy at that rate (sox), where it has no table
    // for the file's rate, or where its table reads the same audio about 1 dB
    // louder than at 48 kHz (176.4 and 192 kHz); 0: the file itself.
    const struct {
        const char* name;
        int rate;
        int channels;
        int bits;
        int tag;
        QStringList encoding;
        QStringList synth;
        double volume;
        int judgeAt;
        double tolerance;
    } cases[] = {
        {"u8", 44100, 2, 8, 1, {"-e", "unsigned-integer"}, {"sine", "440"}, 0.5, 0, 0.3},
        {"s16", 44100, 2, 16, 1, {}, {"pinknoise"}, 0.3, 0, 0.3},
        {"s16mono", 44100, 1, 16, 1, {}, {"sine", "1000"}, 0.9, 0, 0.3},
        {"s24", 44100, 2, 24, 1, {}, {"whitenoise"}, 0.1, 0, 0.3},
        {"s32", 44100, 2, 32, 1, {}, {"sine", "50"}, 0.7, 0, 0.3},
        {"f32", 44100, 2, 32, 3, {"-e", "floating-point"}, {"pinknoise"}, 0.5, 0, 0.3},
        {"f64", 44100, 1, 64, 3, {"-e", "floating-point"}, {"sine", "3000"}, 0.25, 0, 0.3},
        {"s16 8k", 8000, 2, 16, 1, {}, {"pinknoise"}, 0.3, 0, 0.3},
        // Rates without filter tables of their own: resampled.
        {"s24 96k", 96000, 2, 24, 1, {}, {"pinknoise"}, 0.2, 0, 0.5},
        {"s16 88.2k", 88200, 2, 16, 1, {}, {"sine", "700"}, 0.3, 0, 0.5},
        {"s16 64k", 64000, 1, 16, 1, {}, {"pinknoise"}, 0.4, 0, 0.5},
        {"s16 37.8k", 37800, 2, 16, 1, {}, {"pinknoise"}, 0.5, 0, 0.5},
        {"s16 18.9k", 18900, 2, 16, 1, {}, {"pinknoise"}, 0.3, 0, 0.5},
        {"s16 192k", 192000, 2, 16, 1, {}, {"pinknoise"}, 0.3, 48000, 0.5},
        {"s24 176.4k", 176400, 2, 24, 1, {}, {"sine", "1000"}, 0.5, 48000, 0.5},
        {"s16 384k", 384000, 2, 16, 1, {}, {"pinknoise"}, 0.3, 48000, 0.5},
        {"s16 6k", 6000, 2, 16, 1, {}, {"pinknoise"}, 0.5, 8000, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString wav = path(QString(c.name).replace(' ', '_') + ".wav");
        ASSERT_TRUE(soxSynth(wav, c.rate, c.channels, c.bits, 2, c.synth, c.volume, c.encoding));
        QString judged = wav;
        if (c.judgeAt) {
            judged = path(QString(c.name).replace(' ', '_') + ".judged.wav");
            ASSERT_EQ(RunTool("sox", {wav, "-r", QString::number(c.judgeAt), judged}).exitCode, 0);
        }
        const std::vector<double> theirs = FfmpegReplayGainLevels(judged);
        const std::vector<double> soxPeak = SoxStats(wav, "Pk lev dB");
        ASSERT_EQ(theirs.size(), static_cast<size_t>(c.channels));
        ASSERT_EQ(soxPeak.size(), static_cast<size_t>(c.channels));
        // The arguments are deliberately wrong: the file's own fmt chunk decides.
        const Gains g = rms(wav, 2, 16, 1);
        ASSERT_EQ(g.result, kMp3LibOk);
        const double scale = scaleDb(c.bits, c.tag);
        EXPECT_NEAR(89.0 - g.gl, theirs[0] + scale, c.tolerance);
        EXPECT_NEAR(89.0 - g.gr, theirs[c.channels == 1 ? 0 : 1] + scale, c.tolerance);
        EXPECT_NEAR(g.nl, soxPeak[0], 0.01);
        EXPECT_NEAR(g.nr, soxPeak[c.channels == 1 ? 0 : 1], 0.01);
    }
}

TEST_F(Mp3LibAnalysis, AverageLeavesOutInfiniteAndNanFloatSamples)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
    // ffmpeg measures the clean file; the copy gets broken samples in both channels:
    // infinities, NaN and, in 64-bit data, a finite value whose square overflows.
    for (const int bits : {32, 64}) {
        SCOPED_TRACE(bits);
        const QString clean = path(QStringLiteral("clean_f%1.wav").arg(bits));
        ASSERT_TRUE(soxSynth(clean, 44100, 2, bits, 2, {"sine", "440"}, 0.5, {"-e", "floating-point"}));
        const std::vector<double> theirs = FfmpegReplayGainLevels(clean);
        const std::vector<double> soxPeak = SoxStats(clean, "Pk lev dB");
        ASSERT_EQ(theirs.size(), 2u);
        ASSERT_EQ(soxPeak.size(), 2u);
        QFile f(clean);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        const int data = bytes.indexOf("data") + 8;
        ASSERT_GT(data, 8);
        const double broken[] = {std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(), bits == 64 ? 1e300 : 0.25};
        const int width = bits / 8;
        for (int i = 0; i < (bits == 64 ? 4 : 3); ++i) {
            for (int c = 0; c < 2; ++c) {
                char* at = bytes.data() + data + (1000 * (i + 1)) * 2 * width + width * c;
                const double v = broken[(i + c) % (bits == 64 ? 4 : 3)];
                if (bits == 64) {
                    std::memcpy(at, &v, 8);
                } else {
                    const float fv = static_cast<float>(v);
                    std::memcpy(at, &fv, 4);
                }
            }
        }
        const Gains g = rms(writeFile(QStringLiteral("broken_f%1.wav").arg(bits), bytes), 2, 32, 3);
        ASSERT_EQ(g.result, kMp3LibOk);
        EXPECT_NEAR(89.0 - g.gl, theirs[0] + scaleDb(32, 3), 0.1);
        EXPECT_NEAR(89.0 - g.gr, theirs[1] + scaleDb(32, 3), 0.1);
        EXPECT_NEAR(g.nl, soxPeak[0], 0.01);
        EXPECT_NEAR(g.nr, soxPeak[1], 0.01);
    }
}

TEST_F(Mp3LibAnalysis, AverageTakesTheCallersLayoutWhenTheFileHasNoFmtChunk)
{
    PLENVO_REQUIRE_TOOLS("sox");
    // RIFF/WAVE with only a data chunk: a 16-bit stereo square of ±16384; it reads
    // as the same data with a fmt chunk of that layout at 44100 Hz does.
    QByteArray wav("RIFF\0\0\0\0WAVEdata", 16);
    QByteArray data;
    for (int i = 0; i < 8000; ++i) {
        const qint16 v = (i / 50) % 2 ? 16384 : -16384;
        const qint16 r = v / 4;
        data.append(reinterpret_cast<const char*>(&v), 2);
        data.append(reinterpret_cast<const char*>(&r), 2);
    }
    const quint32 size = static_cast<quint32>(data.size());
    wav.append(reinterpret_cast<const char*>(&size), 4);
    wav.append(data);
    const QString raw = writeFile("square.raw", data);
    const QString described = path("square.wav");
    ASSERT_EQ(RunTool("sox", {"-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2", raw, described})
                  .exitCode,
              0);
    const Gains ref = rms(described, 1, 8, 1);
    const Gains g = rms(writeFile("nofmt.wav", wav), 2, 16, 1);
    ASSERT_EQ(g.result, kMp3LibOk);
    ASSERT_EQ(ref.result, kMp3LibOk);
    EXPECT_FLOAT_EQ(g.gl, ref.gl);
    EXPECT_FLOAT_EQ(g.gr, ref.gr);
    // The right channel is the left at a quarter.
    EXPECT_NEAR(g.gr - g.gl, 20.0 * std::log10(4.0), 0.02);
    EXPECT_NEAR(g.nl, -6.0206, 1e-3);
    EXPECT_NEAR(g.nr, -18.0618, 1e-3);
}

TEST_F(Mp3LibAnalysis, SilenceHasLevelZeroAtEveryDepth)
{
    PLENVO_REQUIRE_TOOLS("sox");
    // Digital silence has no level: gain 89, as the callers take it.
    const struct {
        const char* name;
        int bits;
        int tag;
        QStringList encoding;
        QStringList synth;
        double volume;
    } cases[] = {
        {"s16 silence", 16, 1, {}, {"sine", "440"}, 0.0},
        {"s24 silence", 24, 1, {}, {"sine", "440"}, 0.0},
        {"f32 silence", 32, 3, {"-e", "floating-point"}, {"sine", "440"}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString wav = path(QString(c.name).replace(' ', '_') + ".wav");
        ASSERT_TRUE(soxSynth(wav, 44100, 2, c.bits, 1, c.synth, c.volume, c.encoding));
        const Gains g = rms(wav, 2, 16, 1);
        ASSERT_EQ(g.result, kMp3LibOk);
        EXPECT_FLOAT_EQ(g.gl, 89.0f);
        EXPECT_FLOAT_EQ(g.gr, 89.0f);
    }
}

TEST_F(Mp3LibAnalysis, BadInputCannotBeAnalysed)
{
    QFile text(path("text.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray("this is not audio at all\n").repeated(200));
    text.close();
    QFile empty(path("empty.wav"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile adpcm(path("adpcm.wav"));
    ASSERT_TRUE(adpcm.open(QIODevice::WriteOnly));
    QByteArray h("RIFF\x24\x10\0\0WAVEfmt \x10\0\0\0\x02\0\x01\0\x44\xac\0\0\x88\x58\x01\0\x02\0\x04\0data\0\x10\0\0", 44);
    adpcm.write(h + QByteArray(4096, '\x11'));
    adpcm.close();

    Gains untouched;
    untouched.gl = untouched.gr = untouched.nl = untouched.nr = 0.0f;
    for (const QString& p : {path("missing.mp3"), text.fileName(), empty.fileName(), dir.path()}) {
        SCOPED_TRACE(p.toStdString());
        const Gains g = radioGain(p);
        EXPECT_EQ(g.result, kMp3LibFailed);
        EXPECT_EQ(g.gl, 0.0f);
    }
    for (const QString& p : {path("missing.wav"), text.fileName(), empty.fileName(), adpcm.fileName()}) {
        SCOPED_TRACE(p.toStdString());
        EXPECT_EQ(rms(p, 2, 16, 1).result, kMp3LibFailed);
    }
}

TEST_F(Mp3LibAnalysis, BatchProgressSendsExactlyTheFilesSteps)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    const QString mp3 = makeMp3("steps", 44100, 2, {"pinknoise"}, 0.3, {"-b", "128"});
    ASSERT_FALSE(mp3.isEmpty());
    const QString wav = path("steps.wav");

    for (int n : {0, 1, 7, 250}) {
        SCOPED_TRACE(n);
        ScriptedJobHost main, batchWnd;
        std::vector<int> stepsAtNotify;
        main.onLibraryCheckPoint = [&](int) { stepsAtNotify.push_back(batchWnd.batchSteps); };
        int steps = n;
        ASSERT_EQ(radioGain(mp3, &main, &batchWnd, &steps, 1).result, kMp3LibOk);
        EXPECT_EQ(batchWnd.batchSteps, n);
        EXPECT_EQ(main.steps, 0);
        EXPECT_EQ(steps, n);
        EXPECT_GT(main.libraryCheckPoints, 5);
        // Spread over the work, not all at the end.
        if (n >= 7)
            EXPECT_GT(stepsAtNotify[stepsAtNotify.size() / 2], 0);

        ScriptedJobHost main2, batchWnd2;
        int steps2 = n;
        ASSERT_EQ(rms(wav, 2, 16, 1, &main2, &batchWnd2, &steps2, 1).result, kMp3LibOk);
        EXPECT_EQ(batchWnd2.batchSteps, n);
    }
    // No batch window or no count: no steps, no harm.
    ScriptedJobHost main;
    EXPECT_EQ(radioGain(mp3, &main, nullptr, nullptr, 1).result, kMp3LibOk);
    int steps = 5;
    EXPECT_EQ(radioGain(mp3, &main, nullptr, &steps, 1).result, kMp3LibOk);
    EXPECT_EQ(main.batchSteps + main.steps, 0);
}

TEST_F(Mp3LibAnalysis, TestProgressFillsTheStatusBarTo99)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    const QString mp3 = makeMp3("bar", 44100, 2, {"pinknoise"}, 0.3, {"-b", "128"});
    ASSERT_FALSE(mp3.isEmpty());
    for (int already : {0, 30, 99, 120}) {
        SCOPED_TRACE(already);
        ScriptedJobHost main;
        int steps = already;
        ASSERT_EQ(radioGain(mp3, &main, nullptr, &steps, 0).result, kMp3LibOk);
        EXPECT_EQ(main.steps, std::max(0, 99 - already));
        EXPECT_EQ(steps, std::max(99, already));
    }
}

TEST_F(Mp3LibAnalysis, StopFromTheNotificationEndsWithResult6)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    const QString mp3 = makeMp3("stop", 44100, 2, {"pinknoise"}, 0.3, {"-b", "128"});
    ASSERT_FALSE(mp3.isEmpty());
    const QString wav = path("stop.wav");

    for (int at : {1, 4}) {
        SCOPED_TRACE(at);
        ScriptedJobHost main, batchWnd;
        main.onLibraryCheckPoint = [at](int n) {
            if (n == at)
                beChangexitAnaliz();
        };
        int steps = 100;
        const Gains g = radioGain(mp3, &main, &batchWnd, &steps, 1);
        EXPECT_EQ(g.result, kMp3LibStopped);
        EXPECT_EQ(main.libraryCheckPoints, at);
        EXPECT_EQ(g.gl, 0.0f);
        EXPECT_LT(batchWnd.batchSteps, 100);

        ScriptedJobHost main2;
        main2.onLibraryCheckPoint = main.onLibraryCheckPoint;
        EXPECT_EQ(rms(wav, 2, 16, 1, &main2).result, kMp3LibStopped);
        EXPECT_EQ(main2.libraryCheckPoints, at);
    }
    // The switch does not outlive its analysis.
    EXPECT_EQ(radioGain(mp3).result, kMp3LibOk);
}

TEST_F(Mp3LibAnalysis, PauseTogglesAndKeepsNotifyingUntilResumedOrStopped)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    const QString mp3 = makeMp3("pause", 44100, 2, {"pinknoise"}, 0.3, {"-b", "128"});
    ASSERT_FALSE(mp3.isEmpty());
    const Gains reference = radioGain(mp3);
    ASSERT_EQ(reference.result, kMp3LibOk);

    // Pause at the 3rd check point, resume 5 notifications later.
    ScriptedJobHost host;
    int pausedAt = 0;
    host.onLibraryCheckPoint = [&](int n) {
        if (n == 3) {
            beChangePause();
            pausedAt = n;
        } else if (pausedAt && n == pausedAt + 5) {
            beChangePause();
        }
    };
    const Gains g = radioGain(mp3, &host);
    EXPECT_EQ(g.result, kMp3LibOk);
    EXPECT_EQ(g.gl, reference.gl);
    EXPECT_GT(host.libraryCheckPoints, 8);

    // A stop while paused ends the wait.
    ScriptedJobHost stopper;
    stopper.onLibraryCheckPoint = [](int n) {
        if (n == 2)
            beChangePause();
        if (n == 6)
            beChangexitAnaliz();
    };
    EXPECT_EQ(rms(path("pause.wav"), 2, 16, 1, &stopper).result, kMp3LibStopped);
    EXPECT_EQ(stopper.libraryCheckPoints, 6);
}

} // namespace
