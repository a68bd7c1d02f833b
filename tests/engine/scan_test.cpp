// The peak scanner: extremes and levels, windows, stops and refusals.
#include "base/string_ids.h"
#include "engine/peak_scan.h"
#include "engine/wav_file.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

using namespace plenvo;
using namespace plenvo::engine;
using namespace enginetest;

namespace {

class ScanTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    int serial = 0;

    PeakScanResult Scan(const QByteArray& file, bool showDb, ScriptedJobHost& host, qint64 g = 0,
                        qint64 sizeDelta = 0, PeakScanInput* tweak = nullptr)
    {
        const QString path = dir.filePath(QStringLiteral("s%1.wav").arg(++serial));
        EXPECT_TRUE(WriteWholeFile(path, file));
        ScopedFile fd(OpenRead(path));
        const WavOpenInfo info = AnalyzeWavFile(fd.get());
        PeakScanInput in = tweak ? *tweak : PeakScanInput();
        in.file = fd.get();
        in.dataOffset = info.dataOffset;
        in.dataSize = info.dataSize + sizeDelta;
        in.format = {info.channels, info.bitsPerSample, info.formatTag};
        in.showDb = showDb;
        in.granularity = g;
        GranularityScope scope(g > 0 ? g : kAllocationGranularity);
        const PeakScanResult r = ScanPcmPeaks(in, &host);
        EXPECT_TRUE(ReadWholeFile(path) == file) << "the scanner never writes";
        return r;
    }
};

} // namespace

struct LevelCase {
    const char* name;
    SampleKind kind;
    int channels;
    std::vector<double> samples;
    bool showDb;
    float levelL;
    float noClipL; // dB mode only
    float levelR;  // stereo only
};

class ScanLevels : public ScanTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(ScanLevels, DerivesThePeakLevel)
{
    const LevelCase& c = GetParam();
    ScriptedJobHost host;
    const PeakScanResult r = Scan(BuildWav(WavLayoutFor(c.kind, c.channels), Encode(c.kind, c.samples)),
                                  c.showDb, host);
    ASSERT_EQ(r.code, 0) << c.name;
    ASSERT_TRUE(r.levelsDerived);
    EXPECT_FLOAT_EQ(r.level[0], c.levelL) << c.name;
    if (c.showDb)
        EXPECT_NEAR(r.peakNoClip[0], c.noClipL, 1e-5) << c.name;
    EXPECT_EQ(r.peakNoClipSet, c.showDb);
    if (c.channels == 2)
        EXPECT_FLOAT_EQ(r.level[1], c.levelR) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Levels, ScanLevels,
    ::testing::Values(
        LevelCase{"s16_min_percent", SampleKind::S16, 1, {-32768, 100}, false, 100, 0, 0},
        LevelCase{"s16_min_db", SampleKind::S16, 1, {-32768, 100}, true, 90.3089987f, 0, 0},
        LevelCase{"s16_rounds_up", SampleKind::S16, 2, {16383, 16000, -163, 0}, false, 50, 0, 49},
        LevelCase{"s16_rounds_down", SampleKind::S16, 1, {163}, false, 0, 0, 0},
        LevelCase{"u8_zero_byte", SampleKind::U8, 1, {0, 128}, false, 100, 0, 0},
        LevelCase{"u8_max_byte", SampleKind::U8, 1, {255, 128}, false, 100, 0, 0},
        LevelCase{"u8_silence", SampleKind::U8, 2, {128, 128, 128, 128}, false, 0, 0, 0},
        LevelCase{"u8_silence_db", SampleKind::U8, 1, {128, 128}, true, 0, 0, 0},
        LevelCase{"u8_half_db", SampleKind::U8, 1, {192}, true, float(20 * std::log10(64.0)),
                  float(20 * std::log10(0.5)), 0},
        LevelCase{"s24_full", SampleKind::S24, 2, {8388607, -4194304, 0, 0}, false, 100, 0, 50},
        LevelCase{"s32_min", SampleKind::S32, 1, {-2147483648.0, 5}, false, 100, 0, 0},
        LevelCase{"s32_min_db", SampleKind::S32, 1, {-2147483648.0, 5}, true,
                  float(20 * std::log10(2147483647.0)), 0, 0},
        LevelCase{"f32_beyond_one", SampleKind::F32, 1, {1.5, -0.2}, false, 100, 0, 0},
        LevelCase{"f32_half", SampleKind::F32, 2, {0.5, std::nan(""), -0.25, 0.0}, false, 50, 0, 0}),
    [](const ::testing::TestParamInfo<LevelCase>& i) { return std::string(i.param.name); });

TEST_F(ScanTest, ExtremesOfEachLayout)
{
    ScriptedJobHost host;
    PeakScanResult r = Scan(BuildWav(WavLayoutFor(SampleKind::U8, 2), Encode(SampleKind::U8, {10, 200, 140, 128})),
                            false, host);
    EXPECT_EQ(r.byteMin[0], 10);
    EXPECT_EQ(r.byteMax[0], 140);
    EXPECT_EQ(r.byteMin[1], 128);
    EXPECT_EQ(r.byteMax[1], 200);
    r = Scan(BuildWav(WavLayoutFor(SampleKind::F32, 1), Encode(SampleKind::F32, {-1.0, 0.25, std::nan("")})),
             false, host);
    EXPECT_EQ(r.floatMin[0], -1.0f);
    EXPECT_EQ(r.floatMax[0], 0.25f);
    EXPECT_EQ(r.peakMin[0], -2147483647);
    EXPECT_EQ(r.peakMax[0], 536870912);
    r = Scan(BuildWav(WavLayoutFor(SampleKind::F32, 1), Encode(SampleKind::F32, {1.0, -3.0})), false, host);
    EXPECT_EQ(r.peakMax[0], 2147483647);
    EXPECT_EQ(r.peakMin[0], -2147483647);
    r = Scan(BuildWav(WavLayoutFor(SampleKind::S16, 2), Encode(SampleKind::S16, {5, 7, 9, -3})), false, host);
    EXPECT_EQ(r.peakMin[0], 0); // no negative sample in the left channel
    EXPECT_EQ(r.peakMax[0], 9);
    EXPECT_EQ(r.peakMin[1], -3);
    EXPECT_EQ(r.peakMax[1], 7);
}

// Windows of a tiny granularity find what the whole file gives, for every
// layout, odd data offsets and trailing chunks whose bytes must not count.
TEST_F(ScanTest, WindowedEqualsWhole)
{
    const SampleKind kinds[] = {SampleKind::U8, SampleKind::S16, SampleKind::S24, SampleKind::S32,
                                SampleKind::F32};
    for (SampleKind kind : kinds) {
        for (int channels : {1, 2}) {
            for (qint64 g : {4, 16}) {
                WavSpec wav = WavLayoutFor(kind, channels);
                wav.before = Chunk("odd ", QByteArray(3, 'o'), false);
                wav.after = Chunk("junk", QByteArray(200, '\x7f'));
                const qint64 frames = (3 * g * 1600) / (BytesOf(kind) * channels) + 7;
                const QByteArray file =
                    BuildWav(wav, Encode(kind, MakeSignal(kind, channels, frames, 21, 0.3)));
                ScriptedJobHost a, b;
                const PeakScanResult whole = Scan(file, true, a);
                const PeakScanResult windowed = Scan(file, true, b, g);
                ASSERT_EQ(whole.code, 0);
                ASSERT_EQ(windowed.code, 0);
                for (int c = 0; c < channels; ++c) {
                    EXPECT_EQ(whole.peakMin[c], windowed.peakMin[c]);
                    EXPECT_EQ(whole.peakMax[c], windowed.peakMax[c]);
                    EXPECT_EQ(whole.byteMin[c], windowed.byteMin[c]);
                    EXPECT_EQ(whole.byteMax[c], windowed.byteMax[c]);
                    EXPECT_EQ(whole.floatMax[c], windowed.floatMax[c]);
                    EXPECT_EQ(whole.level[c], windowed.level[c]);
                }
                EXPECT_GT(b.pumps, a.pumps) << "checked after every window";
                // The trailing 0x7f bytes would read as a near full-scale peak.
                if (kind == SampleKind::S16)
                    EXPECT_LT(whole.peakMax[0], 0x7f7f);
            }
        }
    }
}

TEST_F(ScanTest, DataBoundsAndRefusals)
{
    ScriptedJobHost host;
    const QByteArray data = Encode(SampleKind::S16, {1, 2, 3, -4, 5, 6});
    // A size past the end means "to the end"; only whole frames count.
    PeakScanResult r = Scan(BuildWav(WavLayoutFor(SampleKind::S16, 2), data), false, host, 0, 1000);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.peakMax[0], 5);
    EXPECT_EQ(r.peakMin[1], -4);

    // Data beyond the end of the file: no sound data.
    PeakScanInput in;
    const QString path = dir.filePath("bounds.wav");
    ASSERT_TRUE(WriteWholeFile(path, BuildWav(WavLayoutFor(SampleKind::S16, 2), data)));
    ScopedFile fd(OpenRead(path));
    in.file = fd.get();
    in.dataOffset = 4000;
    in.dataSize = 12;
    in.format = {2, 16, 1};
    r = ScanPcmPeaks(in, &host);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.outcome, ScanOutcome::NoSoundData);
    EXPECT_EQ(r.message.id, plenvo::sid::kNoSoundData);
    EXPECT_TRUE(r.endOperation);

    // Layouts without a variant: the unsupported-format text, result 1.
    for (PcmFormat f : {PcmFormat{3, 16, 1}, PcmFormat{2, 32, 0xFFFE}, PcmFormat{1, 20, 1}}) {
        in.dataOffset = 44;
        in.format = f;
        r = ScanPcmPeaks(in, &host);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.outcome, ScanOutcome::Unsupported);
        EXPECT_EQ(r.message.id, plenvo::sid::kUnsupportedSelectOther);
        EXPECT_FALSE(r.levelsDerived);
    }
}

TEST_F(ScanTest, StopPauseAndProgress)
{
    const QByteArray file =
        BuildWav(WavLayoutFor(SampleKind::S16, 2), Encode(SampleKind::S16, MakeSignal(SampleKind::S16, 2, 50000, 4)));
    ScriptedJobHost plain;
    const PeakScanResult reference = Scan(file, false, plain, 16);
    ASSERT_GT(plain.pumps, 4);
    EXPECT_GT(plain.steps, 50);
    EXPECT_LE(plain.steps, 100);

    for (int n : {1, 3, plain.pumps}) {
        ScriptedJobHost host;
        host.stopAt = {n};
        const PeakScanResult r = Scan(file, false, host, 16);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.outcome, ScanOutcome::Stopped);
        EXPECT_TRUE(r.endOperation);
        EXPECT_FALSE(r.levelsDerived);
        EXPECT_EQ(host.pumps, n);
    }
    ScriptedJobHost paused;
    paused.pauseAt = {2};
    paused.stopAt = {3}; // Cancel pressed during the pause
    EXPECT_EQ(Scan(file, false, paused, 16).code, 1);
    EXPECT_EQ(paused.pauses, 1);

    ScriptedJobHost pauseOnly;
    pauseOnly.pauseAt = {2, 4};
    const PeakScanResult r = Scan(file, false, pauseOnly, 16);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.level[0], reference.level[0]);

    // A batch test spreads the file's budget over the windows, carrying fractions.
    PeakScanInput batch;
    double fraction = 0.5;
    batch.batchTest = true;
    batch.batchFileSteps = 10.25;
    batch.batchStepFraction = &fraction;
    ScriptedJobHost host;
    host.pending = 40;
    ASSERT_EQ(Scan(file, false, host, 16, 0, &batch).code, 0);
    EXPECT_GE(host.batchSteps, 9);
    EXPECT_LE(host.batchSteps, 11);
    EXPECT_EQ(host.steps, 0);
    EXPECT_GE(fraction, 0.0);
    EXPECT_LT(fraction, 1.0);
}
