// Average levels in dB are measured on each file's own bit scale; the targets
// the window shows are read on the scale it shows them on. The same number on
// the window's scale gives the same loudness whatever the file's depth.
#include "batch/normalize/normalize_row_job.h"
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

bool MakeTone(const QString& path, const ScaleCase& c, const char* volume)
{
    const QString wav = c.encode.isEmpty() ? path : path + ".src.wav";
    if (!RunTool("sox", {"-n", "-b", QString::number(c.bits), "-r", "44100", "-c", "2", wav, "synth",
                         "1", "sine", "1000", "vol", volume})
             .ok())
        return false;
    if (c.encode.isEmpty())
        return true;
    return RunTool("ffmpeg", QStringList{"-v", "error", "-y", "-i", wav} + c.encode + QStringList{path}).ok();
}

// sox's RMS and peak levels (dBFS) of a file, decoded by ffmpeg.
bool Levels(const QString& path, double& rms, double& peak)
{
    const QString wav = path + ".out.wav";
    if (!RunTool("ffmpeg", {"-v", "error", "-y", "-i", path, "-c:a", "pcm_s32le", wav}).ok())
        return false;
    const std::vector<double> r = SoxStats(wav, "RMS lev dB");
    const std::vector<double> p = SoxStats(wav, "Pk lev dB");
    if (r.empty() || p.empty())
        return false;
    rms = r.front();
    peak = p.front();
    return true;
}

TEST(AverageScale, OneNumberIsOneLoudnessAtEveryDepth)
{
    QTemporaryDir dir;
    for (const ScaleCase& c : kCases) {
        const QString path = dir.filePath(QString("tone %1.%2").arg(c.name, c.ext));
        ASSERT_TRUE(MakeTone(path, c, "-30dB")) << c.name;
        NormalizeOptions o;
        o.averageMode = true;
        o.bitScale = c.scale;
        o.averageScale = c.averageScale;
        o.targetLeft = o.targetRight = c.shownTarget;
        auto hook = c.make();
        plenvo::test::ScriptedJobHost host;
        const JobReport r = RunNormalizeJob(*hook, {RowFor(path, c.bits)}, o, &host);
        ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized) << c.name;
        double rms = 0, peak = 0;
        ASSERT_TRUE(Levels(path, rms, peak)) << c.name;
        // 80 dB on the 16-bit scale is 10.31 dB below full scale; its 24-bit
        // counterpart, 128 dB counted from a 24-bit step, 10.47 dB.
        EXPECT_NEAR(rms, c.bits == 16 ? 80.0 - 90.309 : 128.0 - 138.474, 0.1) << c.name;
        EXPECT_LT(peak, -6.0) << c.name;
    }
}

TEST(AverageScale, TheClippingQuestionSpeaksTheWindowsScale)
{
    // A -10 dBFS tone cannot reach 89 dB on the 16-bit scale: every depth asks,
    // with the same maximum, and a Yes leaves the file as it was.
    QTemporaryDir dir;
    for (const ScaleCase& c : kCases) {
        const QString path = dir.filePath(QString("loud %1.%2").arg(c.name, c.ext));
        ASSERT_TRUE(MakeTone(path, c, "-10dB")) << c.name;
        const QByteArray before = Sha(path);
        NormalizeOptions o;
        o.averageMode = true;
        o.clippingProtection = true;
        o.bitScale = c.scale;
        o.averageScale = c.averageScale;
        o.targetLeft = o.targetRight = c.shownTarget + 9;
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
        // Full scale less the sine's crest factor.
        EXPECT_NEAR(shown, 90.31 - 3.01, 0.25) << c.name << " " << qPrintable(text);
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
        {kBatchAlac, true, true, 24, 16}, {kBatchOgg, true, true, 24, 16}, {kBatchMp3, true, true, 16, 16},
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
