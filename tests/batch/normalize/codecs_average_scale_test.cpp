// Average levels in dB are measured on each file's own bit scale; the targets
// the window shows are read on the scale it shows them on. The same number on
// the window's scale gives the same loudness whatever the file's depth.
#include "batch/normalize/normalize_row_job.h"
#include "codecs/common/ape_codec_test_support.h"
#include "normalize_support.h"

#include <gtest/gtest.h>

namespace plenvo::batch::test {
namespace {

struct ScaleCase {
    const char* name;
    std::function<std::unique_ptr<FormatHook>()> make;
    QStringList encode; // ffmpeg output options; empty: sox writes the file
    const char* ext;
    int bits;
    int scale;          // the run's bit scale (the listed depth)
    int shownTarget;    // what the window offers for 80 dB on the 16-bit scale
    int averageScale;   // the row the window shows (0: the run's scale)
};

const ScaleCase kCases[] = {
    {"wav 16", [] { return MakeWavHook(); }, {}, "wav", 16, 16, 80, 0},
    {"wav 24", [] { return MakeWavHook(); }, {}, "wav", 24, 24, 128, 0},
    {"flac 24", [] { return MakeFlacHook(); }, {}, "flac", 24, 24, 128, 0},
    // An ALAC batch is shown the 16-bit row in average mode whatever the depth;
    // one opened as an MP4 batch, its depth's row.
    {"alac 16", [] { return MakeM4aHook(); }, {"-c:a", "alac"}, "m4a", 16, 16, 80, 16},
    {"alac 24", [] { return MakeM4aHook(); }, {"-c:a", "alac", "-sample_fmt", "s32p"}, "m4a", 24, 24, 80, 16},
    {"alac 24 as mp4", [] { return MakeM4aHook(); }, {"-c:a", "alac", "-sample_fmt", "s32p"}, "m4a", 24, 24, 128, 0},
};

bool MakeTone(const QString& path, const ScaleCase& c, const char* volume, const char* frequency = "1000",
              const char* seconds = "1")
{
    const QString wav = c.encode.isEmpty() ? path : path + ".src.wav";
    if (!RunTool("sox", {"-n", "-b", QString::number(c.bits), "-r", "44100", "-c", "2", wav, "synth",
                         seconds, "sine", frequency, "vol", volume})
             .ok())
        return false;
    if (c.encode.isEmpty())
        return true;
    return RunTool("ffmpeg", QStringList{"-v", "error", "-y", "-i", wav} + c.encode + QStringList{path}).ok();
}

// The file decoded by ffmpeg to a 32-bit WAV beside it, for the outside judges.
QString DecodedForJudging(const QString& path)
{
    const QString wav = path + ".out.wav";
    return RunTool("ffmpeg", {"-v", "error", "-y", "-i", path, "-c:a", "pcm_s32le", wav}).ok() ? wav : QString();
}

// ffmpeg's ReplayGain level of the first channel (16-bit scale) and sox's peak
// level (dBFS) of a file, decoded by ffmpeg.
bool Levels(const QString& path, double& level, double& peak)
{
    const QString wav = DecodedForJudging(path);
    if (wav.isEmpty())
        return false;
    const std::vector<double> r = FfmpegReplayGainLevels(wav);
    const std::vector<double> p = SoxStats(wav, "Pk lev dB");
    if (r.empty() || p.empty())
        return false;
    level = r.front();
    peak = p.front();
    return true;
}

// Average mode at target: bitScale the run's scale, averageScale the row the
// window shows (0: the run's scale).
NormalizeOptions AverageOptions(int bitScale, int averageScale, int target)
{
    NormalizeOptions o;
    o.averageMode = true;
    o.bitScale = bitScale;
    o.averageScale = averageScale;
    o.targetLeft = o.targetRight = target;
    return o;
}

// How far a depth's own scale lies above the 16-bit one.
double ScaleDb(int bits)
{
    return 20.0 * std::log10(std::ldexp(1.0, bits - 16));
}

TEST(AverageScale, OneNumberIsOneLoudnessAtEveryDepth)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
    QTemporaryDir dir;
    for (const ScaleCase& c : kCases) {
        const QString path = dir.filePath(QString("tone %1.%2").arg(c.name, c.ext));
        ASSERT_TRUE(MakeTone(path, c, "-30dB")) << c.name;
        const NormalizeOptions o = AverageOptions(c.scale, c.averageScale, c.shownTarget);
        auto hook = c.make();
        plenvo::test::ScriptedJobHost host;
        const JobReport r = RunNormalizeJob(*hook, {RowFor(path, c.bits)}, o, &host);
        ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized) << c.name;
        double level = 0, peak = 0;
        ASSERT_TRUE(Levels(path, level, peak)) << c.name;
        // 80 dB on the 16-bit scale; its 24-bit counterpart is 128 dB on the
        // 24-bit scale, 0.16 dB quieter (the rows lie 48 dB apart, the scales 48.16).
        EXPECT_NEAR(level + ScaleDb(c.bits), c.bits == 16 ? 80.0 : 128.0, 0.3) << c.name;
        EXPECT_LT(peak, -6.0) << c.name;
    }
}

// Every lossless format normalized in average mode to the reset target of the
// row the window shows lands on it by ffmpeg's ReplayGain, each channel, and
// clips nothing: quiet pink noise and a quiet tone, whose peaks leave room.
TEST(AverageScale, LosslessFilesLandOnTheResetTargetUnclipped)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "flac");
    struct Lossless {
        const char* name;
        std::function<std::unique_ptr<FormatHook>()> make;
        std::function<bool(const QString& wav, const QString& out)> encode;
        const char* ext;
        int bits;
        int averageScale;   // the row the window shows (0: the file's depth)
        int target;         // that row's reset target
    };
    const auto sox = [](const QStringList& args) { return RunTool("sox", QStringList{"-R", "-V1"} + args).ok(); };
    const auto ffmpegTo = [](QStringList options) {
        return [options](const QString& wav, const QString& out) {
            return RunTool("ffmpeg", QStringList{"-v", "error", "-y", "-i", wav} + options + QStringList{out}).ok();
        };
    };
    const Lossless formats[] = {
        {"wav 16", [] { return MakeWavHook(); }, [](const QString& w, const QString& o) { return QFile::copy(w, o); },
         "wav", 16, 0, 89},
        {"wav 24", [] { return MakeWavHook(); }, [&](const QString& w, const QString& o) { return sox({w, "-b", "24", o}); },
         "wav", 24, 0, 137},
        {"flac", [] { return MakeFlacHook(); },
         [](const QString& w, const QString& o) { return RunTool("flac", {"--silent", "-o", o, w}).ok(); }, "flac", 16,
         0, 89},
        {"ape", [] { return MakeApeHook(); },
         [](const QString& w, const QString& o) { return apecodectest::EncodeApeFixture(w, o, 2000); }, "ape", 16, 0,
         89},
        {"alac", [] { return MakeM4aHook(); }, ffmpegTo({"-c:a", "alac"}), "m4a", 16, 16, 89},
    };
    QTemporaryDir dir;
    const QString pink = dir.filePath("pink.wav");
    ASSERT_TRUE(sox({"-n", "-r", "44100", "-c", "2", "-b", "16", pink, "synth", "3", "pinknoise", "vol", "0.1"}));
    const QString tone = dir.filePath("tone.wav");
    ASSERT_TRUE(sox({"-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "3", "sine", "1000", "vol", "0.05"}));
    for (const QString& pcm : {pink, tone}) {
        for (const Lossless& f : formats) {
            const QString name = QFileInfo(pcm).baseName() + " " + f.name;
            SCOPED_TRACE(name.toStdString());
            const QString path = dir.filePath(QString(name).replace(' ', '_') + "." + f.ext);
            ASSERT_TRUE(f.encode(pcm, path));
            const NormalizeOptions o = AverageOptions(f.bits, f.averageScale, f.target);
            auto hook = f.make();
            plenvo::test::ScriptedJobHost host;
            const JobReport r = RunNormalizeJob(*hook, {RowFor(path, f.bits)}, o, &host);
            ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
            EXPECT_TRUE(host.messages.empty());
            const QString wav = DecodedForJudging(path);
            ASSERT_FALSE(wav.isEmpty());
            const std::vector<double> levels = FfmpegReplayGainLevels(wav);
            ASSERT_EQ(levels.size(), 2u);
            // The 24-bit row's target counts on the 24-bit scale.
            for (double level : levels)
                EXPECT_NEAR(level + ScaleDb(f.bits), f.target, 0.5);
            const std::vector<double> flat = SoxStats(wav, "Flat factor");
            ASSERT_FALSE(flat.empty());
            for (double v : flat)
                EXPECT_EQ(v, 0.0);
        }
    }
}

TEST(AverageScale, TheClippingQuestionSpeaksTheWindowsScale)
{
    // A -10 dBFS 30 Hz tone, which the ear hardly hears, cannot reach 89 dB on
    // the 16-bit scale: every depth asks, with the same maximum, and a Yes leaves
    // the file as it was.
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
    QTemporaryDir dir;
    for (const ScaleCase& c : kCases) {
        const QString path = dir.filePath(QString("loud %1.%2").arg(c.name, c.ext));
        // Long enough that the filter's start is not among its loudest 5 %.
        ASSERT_TRUE(MakeTone(path, c, "-10dB", "30", "4")) << c.name;
        double level = 0, peak = 0;
        ASSERT_TRUE(Levels(path, level, peak)) << c.name;
        const QByteArray before = Sha(path);
        NormalizeOptions o = AverageOptions(c.scale, c.averageScale, c.shownTarget + 9);
        o.clippingProtection = true;
        auto hook = c.make();
        plenvo::test::ScriptedJobHost host;
        host.answer = [](const UserMessage&) { return kIdYes; };
        const JobReport r = RunNormalizeJob(*hook, {RowFor(path, c.bits)}, o, &host);
        ASSERT_FALSE(host.messages.empty()) << c.name;
        // The question names the target as shown and the file's maximum on that scale.
        QString text = host.messages.front().path;
        text.replace(path, QString());
        EXPECT_TRUE(text.contains(QString("level to %1 dB").arg(c.shownTarget + 9))) << c.name << " " << qPrintable(text);
        const int at = text.indexOf(QLatin1String("for this file "));
        ASSERT_GE(at, 0) << qPrintable(text);
        const QString maximum = text.mid(at).section(' ', 3, 3);
        const double shown = maximum.toDouble() - (c.shownTarget - 80);
        // Its level with the peak at full scale, on the 16-bit row.
        EXPECT_NEAR(shown, level - peak, 0.3) << c.name << " " << qPrintable(text);
        EXPECT_NE(r.rows[0].outcome, RowOutcome::Normalized) << c.name;
        EXPECT_EQ(Sha(path), before) << c.name;
    }
}

} // namespace
} // namespace plenvo::batch::test

namespace plenvo::batch::test {
namespace {

TEST(AverageScale, TheRunReadsTargetsOnTheRowTheWindowShows)
{
    struct Case { int type; bool db; bool average; int bits; int want; };
    const Case cases[] = {
        {kBatchAlac, true, true, 24, 24}, {kBatchOgg, true, true, 24, 16}, {kBatchMp3, true, true, 16, 16},
        {kBatchAac, true, true, 24, 24},  {kBatchFlac, true, true, 24, 24}, {kBatchWav, true, true, 32, 32},
        {kBatchAlac, false, true, 24, 24}, {kBatchAlac, true, false, 24, 24},
    };
    for (const Case& c : cases) {
        BatchNormalizeOptions b;
        b.batchType = c.type;
        b.showDb = c.db;
        b.averageMode = c.average;
        b.bitScale = c.bits;
        const NormalizeOptions o = NormalizeOptionsFrom(b);
        EXPECT_EQ(o.averageScale ? o.averageScale : o.bitScale, c.want) << c.type << " " << c.db << c.average;
        // The same row the sliders show.
        if (c.db && c.average)
            EXPECT_EQ(LevelScaleFor(true, c.want, true).reset, ModeScaleFor(c.type, true, c.bits, true).reset)
                << c.type;
    }
}

} // namespace
} // namespace plenvo::batch::test
