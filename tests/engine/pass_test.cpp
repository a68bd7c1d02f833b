// The level-and-gain pass: the rescaling rules on small hand-made files, the same
// result whole and in windows, stop/pause/exit at chosen check points, refusals.
#include "base/string_ids.h"
#include "engine/level_gain_pass.h"
#include "engine/level_tables.h"
#include "engine/truncate.h"
#include "engine/wav_file.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

using namespace plenvo;
using namespace plenvo::engine;
using namespace enginetest;

namespace {

struct PassRun {
    QByteArray before;
    QByteArray after;
    NormalizeResult result;
    qint64 dataOffset = 0;
    qint64 dataSize = 0;
};

class PassTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    int serial = 0;

    QString NewPath()
    {
        return dir.filePath(QStringLiteral("w%1.wav").arg(++serial));
    }

    // Writes the WAV, runs the pass on it as the working copy (with a ".old"
    // backup that the host restores from) and reads the result back.
    PassRun Run(const WavSpec& wav, const QByteArray& data, const LevelSettings& levels,
                ScriptedJobHost& host, qint64 granularity = 0, BatchPassProgress* batch = nullptr,
                const QByteArray* wholeFile = nullptr)
    {
        PassRun run;
        const QString path = NewPath();
        const QString backup = path + ".old";
        run.before = wholeFile ? *wholeFile : BuildWav(wav, data);
        EXPECT_TRUE(WriteWholeFile(path, run.before));
        EXPECT_TRUE(WriteWholeFile(backup, run.before));
        host.restore = [path, backup] { return CopyFileReplace(backup, path, false); };

        ScopedFile fd(OpenReadWrite(path));
        EXPECT_TRUE(fd.isValid());
        const WavOpenInfo info = AnalyzeWavFile(fd.get());
        NormalizeInput in;
        in.file = fd.get();
        in.dataOffset = info.dataOffset;
        in.dataSize = info.dataSize;
        in.format = {info.channels, info.bitsPerSample, info.formatTag};
        in.levels = levels;
        in.granularity = granularity;
        in.batchProgress = batch;
        run.dataOffset = info.dataOffset;
        run.dataSize = info.dataSize;
        {
            GranularityScope g(granularity > 0 ? granularity : kAllocationGranularity);
            run.result = NormalizePcmData(in, &host);
        }
        fd.reset();
        run.after = ReadWholeFile(path);
        return run;
    }
};


LevelSettings SingleFileSteps(int stepL, int stepR)
{
    LevelSettings s;
    s.showDb = true;
    s.levelStepL = stepL;
    s.levelStepR = stepR;
    return s;
}

QByteArray DataOf(const PassRun& run)
{
    return run.after.mid(int(run.dataOffset), int(run.dataSize));
}

} // namespace

// Worked examples of the rules, each a mono or stereo file and the samples the
// pass must leave.
struct ExampleCase {
    const char* name;
    SampleKind kind;
    int channels;
    std::vector<double> in;
    double targetL;
    double targetR;
    std::vector<double> expected;
};

class PassExamples : public PassTest, public ::testing::WithParamInterface<ExampleCase> {};

TEST_P(PassExamples, Rescales)
{
    const ExampleCase& c = GetParam();
    ScriptedJobHost host;
    const bool isFloat = c.kind == SampleKind::F32;
    const double scale = isFloat ? 2147483647.0 : 1.0;
    const PassRun run = Run(WavLayoutFor(c.kind, c.channels), Encode(c.kind, c.in),
                            TargetsAsGiven(c.targetL * scale, c.targetR * scale), host);
    ASSERT_EQ(run.result.code, 1) << c.name;
    const std::vector<double> out = Decode(c.kind, DataOf(run));
    ASSERT_EQ(out.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < out.size(); ++i) {
        if (std::isnan(c.expected[i]))
            EXPECT_TRUE(std::isnan(out[i])) << c.name << " sample " << i;
        else
            EXPECT_EQ(out[i], c.expected[i]) << c.name << " sample " << i;
    }
}

const double kNaN = std::nan("");

INSTANTIATE_TEST_SUITE_P(
    Rules, PassExamples,
    ::testing::Values(
        // Left reaches -32768 and +20000: positive half-waves over 32767, negative
        // over 32768; a target of 30000 maps -32768 to -30000. Right: silent.
        ExampleCase{"clip_limited_divisor", SampleKind::S16, 2,
                    {20000, 0, 0, 0, -32768, 0, 0, 0}, 30000, 1000,
                    {18311, 0, 0, 0, -30000, 0, 0, 0}},
        // Every sample of a half-wave follows the rounded anchor: 100 -> 150.
        ExampleCase{"anchor_factor", SampleKind::S16, 1, {100, 200, 150, 0, -50, 0}, 300, 0,
                    {150, 300, 225, 0, -75, 0}},
        // The rounded anchor value decides: 2 / 3 x 1 = 0.67 -> 1, where x / P x T
        // = 2 / 5 would give 0.
        ExampleCase{"rounded_anchor", SampleKind::S16, 1, {2, 3, 0, 5}, 1, 0, {1, 1, 0, 1}},
        // Two equal largest samples: the first is the anchor, both get y_a.
        ExampleCase{"equal_anchor", SampleKind::S16, 1, {7, 10, 10, 4}, 20, 0, {14, 20, 20, 8}},
        // Silence stays silence.
        ExampleCase{"silence", SampleKind::S16, 2, {0, 0, 0, 0}, 30000, 30000, {0, 0, 0, 0}},
        // 8-bit: run 130, 131 with P+ = 11 and T = 13 gives 132, 130 (the anchor's
        // unrounded 3.545 times 2/3 is 2.36 -> 2).
        ExampleCase{"u8_run", SampleKind::U8, 1, {130, 131, 128, 139, 128}, 13, 0,
                    {130, 132, 128, 141, 128}},
        // 8-bit rounding: magnitudes 3.5 -> 124, offsets 3.5 -> 132.
        ExampleCase{"u8_round_half", SampleKind::U8, 1, {124, 128, 120, 128, 132}, 7, 0,
                    {124, 128, 121, 128, 132}},
        // 8-bit with a byte 0: negative runs over 128, positive ones over 127.
        ExampleCase{"u8_byte_zero", SampleKind::U8, 1, {0, 128, 255, 128, 192}, 64, 0,
                    {64, 128, 192, 128, 160}},
        // 8-bit all 128: nothing moves.
        ExampleCase{"u8_silence", SampleKind::U8, 2, {128, 128, 128, 128}, 100, 100,
                    {128, 128, 128, 128}},
        // 24-bit: -8388608 is the peak, +8388607 is clip-limited (divided by 8388607).
        ExampleCase{"s24_peaks", SampleKind::S24, 1, {8388607, 0, -8388608, 0, -1}, 4194304, 0,
                    {4194304, 0, -4194304, 0, -1}},
        // 32-bit integer: a minimum of -2147483648 gives P = 2147483647 for both.
        ExampleCase{"s32_min", SampleKind::S32, 1, {-2147483647.0 - 1, 0, 1073741824, 0}, 1073741824,
                    0, {-1073741825, 0, 536870912, 0}},
        // Float: a peak of 2.0 with a target of 1.0 halves every sample; NaN and
        // zeros are passed over.
        ExampleCase{"f32_halves", SampleKind::F32, 1, {1.0, 2.0, 0.0, kNaN, -0.5, 0.0}, 1.0, 0,
                    {0.5, 1.0, 0.0, kNaN, -0.25, 0.0}},
        // Float results beyond full scale are stored as they are.
        ExampleCase{"f32_unclamped", SampleKind::F32, 2, {0.5, 0.25, -0.25, 0.0}, 1.5, 0.5,
                    {1.5, 0.5, -0.75, 0.0}}),
    [](const ::testing::TestParamInfo<ExampleCase>& i) { return std::string(i.param.name); });

TEST(PassRounding, HalvesGoAwayFromZero)
{
    const std::pair<double, double> cases[] = {{2.5, 3},   {2.4, 2},    {-2.5, -3}, {-2.4, -2},
                                               {-2.6, -3}, {7.0, 7},    {-2.3, -2}, {-2.7, -3},
                                               {0.5, 1},   {-0.5, -1},  {0.0, 0},   {1e12 + 0.5, 1e12 + 1}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(RoundHalfAway(in), out) << in;
}

TEST(PassSamples, TwentyFourBitCodec)
{
    const uchar a[3] = {0x00, 0x00, 0x80}, b[3] = {0xFF, 0xFF, 0xFF}, c[3] = {0xFF, 0xFF, 0x7F};
    EXPECT_EQ(samples::ReadS24(a), -8388608);
    EXPECT_EQ(samples::ReadS24(b), -1);
    EXPECT_EQ(samples::ReadS24(c), 8388607);
    uchar out[3];
    samples::WriteS24(out, -1);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0xFF);
}

// Targets above full scale saturate instead of wrapping.
TEST_F(PassTest, TargetsAboveFullScaleSaturate)
{
    struct Case {
        SampleKind kind;
        std::vector<double> in;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {SampleKind::S16, {30000, 15000, 0, -30000}, {32767, 30000, 0, -32768}},
        {SampleKind::U8, {228, 128, 28}, {255, 128, 0}},
        {SampleKind::S24, {8000000, 0, -8000000}, {8388607, 0, -8388608}},
        {SampleKind::S32, {2000000000, 0, -2000000000}, {2147483647, 0, -2147483648.0}},
    };
    for (const Case& c : cases) {
        ScriptedJobHost host;
        const double t = FullScale(c.kind) * 2;
        const double peak = c.kind == SampleKind::U8 ? 100 : c.in[0];
        const PassRun run = Run(WavLayoutFor(c.kind, 1), Encode(c.kind, c.in), TargetsAsGiven(t, 0), host);
        ASSERT_EQ(run.result.code, 1);
        std::vector<double> expected = c.expected;
        if (c.kind == SampleKind::S16)
            expected[1] = RoundHalfAway(15000.0 / 30000.0 * RoundHalfAway(30000.0 / peak * t));
        EXPECT_EQ(Decode(c.kind, DataOf(run)), expected) << int(c.kind);
    }
}

// Every layout, with and without windows: the windowed file equals the whole-file
// one byte for byte, and both follow the model, including data offsets that are
// odd, file sizes on and next to a window edge, chunks after the data and
// same-sign stretches longer than a window.
TEST_F(PassTest, WindowedEqualsWholeForEveryLayout)
{
    const SampleKind kinds[] = {SampleKind::U8, SampleKind::S16, SampleKind::S24, SampleKind::S32,
                                SampleKind::F32};
    const qint64 granularities[] = {64, 16, 4};
    int files = 0;
    for (SampleKind kind : kinds) {
        for (int channels : {1, 2}) {
            const qint64 frameBytes = BytesOf(kind) * channels;
            for (qint64 g : granularities) {
                const qint64 window = g * kPcmMapWindowFactor;
                for (int variant = 0; variant < 4; ++variant) {
                    WavSpec wav = WavLayoutFor(kind, channels);
                    // variant 1: an odd, unpadded chunk before "fmt " makes the data
                    // offset odd; variant 2: a chunk after the data; variant 3: a
                    // stretch of one sign longer than the window.
                    if (variant == 1)
                        wav.before = Chunk("junk", QByteArray(5, 'j'), false);
                    if (variant == 2)
                        wav.after = Chunk("LIST", QByteArray(30, 'x'));
                    const qint64 header = BuildWav(wav, {}).size() - wav.after.size();
                    // File sizes around the second window edge: -1, 0, +1 frame.
                    const qint64 target = 2 * window + (variant - 1) * frameBytes;
                    const qint64 frames = std::max<qint64>(1, (target - header) / frameBytes);
                    const qint64 longRun = variant == 3 ? window / frameBytes + 50 : 0;
                    const std::vector<double> signal =
                        MakeSignal(kind, channels, frames, unsigned(files + 1), 0.8, longRun);
                    const QByteArray data = Encode(kind, signal);
                    const LevelSettings levels = SingleFileSteps(2, -3);

                    ScriptedJobHost wholeHost, windowHost;
                    const PassRun whole = Run(wav, data, levels, wholeHost);
                    const PassRun windowed = Run(wav, data, levels, windowHost, g);
                    ASSERT_EQ(whole.result.code, 1);
                    ASSERT_EQ(windowed.result.code, 1);
                    ASSERT_EQ(whole.before.size(), windowed.after.size()) << "file length changed";
                    ASSERT_TRUE(whole.after == windowed.after)
                        << "kind " << int(kind) << " channels " << channels << " g " << g
                        << " variant " << variant;
                    EXPECT_EQ(whole.result.target[0], windowed.result.target[0]);
                    const QByteArray model =
                        ModelRescale(kind, channels, data, whole.result.target);
                    ASSERT_TRUE(DataOf(whole) == model)
                        << "kind " << int(kind) << " channels " << channels << " variant " << variant;
                    // Bytes outside the data are never touched.
                    EXPECT_EQ(whole.after.left(int(whole.dataOffset)),
                              whole.before.left(int(whole.dataOffset)));
                    EXPECT_EQ(whole.after.mid(int(whole.dataOffset + whole.dataSize)),
                              whole.before.mid(int(whole.dataOffset + whole.dataSize)));
                    ++files;
                }
            }
        }
    }
    EXPECT_EQ(files, 5 * 2 * 3 * 4);
}

// A file of exactly one window is mapped whole; a last window holding less than
// a frame past the carry adds nothing.
TEST_F(PassTest, FileOfExactlyOneWindow)
{
    const qint64 g = 16;
    const qint64 window = g * kPcmMapWindowFactor;
    WavSpec wav = WavLayoutFor(SampleKind::S24, 2);
    const qint64 header = BuildWav(wav, {}).size();
    for (qint64 size : {window, window + 5, window + 6, window + 11, window + 12}) {
        const qint64 frames = (size - header) / 6;
        QByteArray data = Encode(SampleKind::S24, MakeSignal(SampleKind::S24, 2, frames, 7));
        QByteArray file = BuildWav(wav, data);
        file.append(QByteArray(int(size - file.size()), '\x11')); // trailing bytes, not data
        ScriptedJobHost a, b;
        const PassRun whole = Run(wav, data, SingleFileSteps(1, 1), a, 0, nullptr, &file);
        const PassRun windowed = Run(wav, data, SingleFileSteps(1, 1), b, g, nullptr, &file);
        ASSERT_EQ(windowed.result.code, 1) << size;
        EXPECT_TRUE(whole.after == windowed.after) << size;
        const int dataEnd = int(windowed.dataOffset + windowed.dataSize);
        EXPECT_TRUE(windowed.after.mid(dataEnd) == file.mid(dataEnd)) << size;
    }
}

// Check points: a dry run tells which check point opens pass 2.
static int FirstPass2Check(PassTest& t, const WavSpec& wav, const QByteArray& data,
                           const LevelSettings& levels, qint64 g)
{
    for (int n = 1; n < 1000; ++n) {
        ScriptedJobHost host;
        host.stopAt = {n};
        const PassRun run = t.Run(wav, data, levels, host, g);
        if (run.result.pass == 2)
            return n;
    }
    return -1;
}

class PassStopTest : public PassTest {};

TEST_F(PassStopTest, StopInPassOneLeavesTheFileAlone)
{
    const WavSpec wav = WavLayoutFor(SampleKind::S16, 2);
    const QByteArray data = Encode(SampleKind::S16, MakeSignal(SampleKind::S16, 2, 20000, 3));
    for (int n : {1, 2, 5}) {
        ScriptedJobHost host;
        host.stopAt = {n};
        const PassRun run = Run(wav, data, SingleFileSteps(3, 3), host);
        EXPECT_EQ(run.result.code, 0);
        EXPECT_EQ(run.result.outcome, PassOutcome::Stopped);
        EXPECT_EQ(run.result.pass, 1);
        EXPECT_TRUE(run.result.endOperation);
        EXPECT_EQ(host.restores, 0);
        EXPECT_EQ(host.pumps, n);
        EXPECT_TRUE(run.after == run.before);
    }
}

TEST_F(PassStopTest, StopOrExitInPassTwoRestoresTheWorkingCopy)
{
    for (qint64 g : {qint64(0), qint64(16)}) {
        const WavSpec wav = WavLayoutFor(SampleKind::S24, 2);
        const QByteArray data = Encode(SampleKind::S24, MakeSignal(SampleKind::S24, 2, 20000, 4));
        const LevelSettings levels = SingleFileSteps(3, -2);
        const int first = FirstPass2Check(*this, wav, data, levels, g);
        ASSERT_GT(first, 1);
        for (int extra : {0, 1, 3}) {
            for (bool exitInstead : {false, true}) {
                ScriptedJobHost host;
                if (exitInstead)
                    host.exitFrom = first + extra;
                else
                    host.stopAt = {first + extra};
                const PassRun run = Run(wav, data, levels, host, g);
                EXPECT_EQ(run.result.code, 0);
                EXPECT_EQ(run.result.outcome, PassOutcome::Stopped);
                EXPECT_EQ(run.result.pass, 2);
                EXPECT_EQ(host.restores, 1);
                EXPECT_TRUE(run.result.restored);
                EXPECT_TRUE(run.after == run.before) << "g " << g << " extra " << extra;
            }
        }
    }
}

TEST_F(PassStopTest, PauseWaitsAndCancelDuringPauseStops)
{
    const WavSpec wav = WavLayoutFor(SampleKind::S16, 1);
    const QByteArray data = Encode(SampleKind::S16, MakeSignal(SampleKind::S16, 1, 30000, 5));
    const LevelSettings levels = SingleFileSteps(-4, 0);
    ScriptedJobHost plain;
    const PassRun reference = Run(wav, data, levels, plain);
    const int first = FirstPass2Check(*this, wav, data, levels, 0);

    // A pause in either pass: the pass waits inside the check point and then goes
    // on to the same result.
    for (int at : {2, first + 1}) {
        ScriptedJobHost host;
        host.pauseAt = {at};
        int checksWhenPaused = -1;
        host.onPause = [&] { checksWhenPaused = host.pumps; };
        const PassRun run = Run(wav, data, levels, host);
        EXPECT_EQ(host.pauses, 1);
        EXPECT_EQ(checksWhenPaused, at);
        EXPECT_EQ(run.result.code, 1);
        EXPECT_TRUE(run.after == reference.after);
    }
    // Cancel pressed during the pause: the next check point reports the stop.
    ScriptedJobHost host;
    host.pauseAt = {first + 1};
    host.stopAt = {first + 2};
    const PassRun run = Run(wav, data, levels, host);
    EXPECT_EQ(run.result.code, 0);
    EXPECT_EQ(host.restores, 1);
    EXPECT_TRUE(run.after == run.before);
}

TEST_F(PassStopTest, BatchPassTwoFinishesTheFileAfterAStop)
{
    const WavSpec wav = WavLayoutFor(SampleKind::S16, 2);
    const QByteArray data = Encode(SampleKind::S16, MakeSignal(SampleKind::S16, 2, 40000, 6));
    LevelSettings levels = TargetsAsGiven(30000, 20000);
    BatchPassProgress shares;
    shares.pass1StepShare = 10;
    shares.pass2StepShare = 40;
    ScriptedJobHost plain;
    plain.pending = 20;
    BatchPassProgress s0 = shares;
    const PassRun reference = Run(wav, data, levels, plain, 0, &s0);
    ASSERT_EQ(reference.result.code, 1);
    EXPECT_GT(plain.batchSteps, 0);
    const int first = FirstPass2Check(*this, wav, data, levels, 0);

    for (bool exitInstead : {false, true}) {
        ScriptedJobHost host;
        host.pending = 20;
        if (exitInstead)
            host.exitFrom = first + 1;
        else
            host.stopAt = {first + 1, first + 3};
        BatchPassProgress s = shares;
        const PassRun run = Run(wav, data, levels, host, 0, &s);
        EXPECT_EQ(run.result.code, 1);
        EXPECT_TRUE(run.result.batchStopSeen);
        EXPECT_EQ(host.restores, 0);
        EXPECT_GE(host.stopsSeen, exitInstead ? 2 : 2);
        EXPECT_LE(host.pending, 99);
        EXPECT_GE(host.pending, 1);
        EXPECT_TRUE(run.after == reference.after) << "the file is completed";
    }
    // A stop in a batch pass 1 abandons with the file untouched.
    ScriptedJobHost host;
    host.stopAt = {2};
    BatchPassProgress s = shares;
    const PassRun run = Run(wav, data, levels, host, 0, &s);
    EXPECT_EQ(run.result.code, 0);
    EXPECT_EQ(run.result.pass, 1);
    EXPECT_TRUE(run.after == run.before);
}

// The 32-bit search pumps; a stop it sees is kept and ends the pass at the first
// check of pass 2, before anything is written.
TEST_F(PassStopTest, StopSeenDuringThe32BitSearchIsNotLost)
{
    const WavSpec wav = WavLayoutFor(SampleKind::S32, 1);
    const QByteArray data = Encode(SampleKind::S32, {2000000000, -5, 7, 0, 100});
    // Percent display, average level: one step of 1.85 dB, a search of some
    // hundred thousand coarse steps.
    LevelSettings levels;
    levels.testLevelMode = 1;
    levels.levelStepL = 1;
    // A dry run finds the search's first pump: the first not followed by a pause
    // point (the check points of pass 1 are).
    ScriptedJobHost dry;
    int firstSearchPump = -1;
    dry.onPump = [&](int n) {
        if (firstSearchPump < 0 && n > 1 && dry.pausePoints < n - 1)
            firstSearchPump = n - 1;
    };
    Run(wav, data, levels, dry);
    ASSERT_GT(firstSearchPump, 0);

    ScriptedJobHost host;
    host.stopAt = {firstSearchPump};
    const PassRun run = Run(wav, data, levels, host);
    EXPECT_GT(host.pumps, firstSearchPump) << "the search goes on after the stop";
    EXPECT_EQ(run.result.code, 0);
    EXPECT_EQ(run.result.outcome, PassOutcome::Stopped);
    EXPECT_EQ(run.result.pass, 2);
    EXPECT_TRUE(run.after == run.before);
}

TEST_F(PassTest, RefusalsChangeNothing)
{
    struct Case {
        const char* name;
        int channels, bits, tag;
        qint64 dataSizeDelta; // added to the real data size given to the pass
        PassOutcome outcome;
        int code;
        int messageId;
    };
    const Case cases[] = {
        {"three_channels", 3, 16, 1, 0, PassOutcome::Unsupported, 0, plenvo::sid::kUnsupportedSelectOther},
        {"twelve_bits", 1, 12, 1, 0, PassOutcome::Unsupported, 0, plenvo::sid::kUnsupportedSelectOther},
        {"s32_extensible_tag", 2, 32, 0xFFFE, 0, PassOutcome::Unsupported, 0, plenvo::sid::kUnsupportedSelectOther},
        {"s32_other_tag", 1, 32, 2, 0, PassOutcome::Unsupported, 0, plenvo::sid::kUnsupportedSelectOther},
        {"data_past_end", 2, 16, 1, 2, PassOutcome::BadInput, 0, plenvo::sid::kHasErrors},
    };
    for (const Case& c : cases) {
        const QString path = NewPath();
        WavSpec wav;
        wav.channels = c.channels;
        wav.bits = c.bits;
        const QByteArray data(1200, '\x40');
        const QByteArray bytes = BuildWav(wav, data);
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        ScopedFile fd(OpenReadWrite(path));
        NormalizeInput in;
        in.file = fd.get();
        in.dataOffset = 44;
        in.dataSize = data.size() + c.dataSizeDelta;
        in.format = {c.channels, c.bits, c.tag};
        in.levels = SingleFileSteps(15, 15);
        ScriptedJobHost host;
        const NormalizeResult r = NormalizePcmData(in, &host);
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.message.id, c.messageId) << c.name;
        EXPECT_EQ(r.message.form, UserMessage::Form::FileText) << c.name;
        EXPECT_TRUE(r.endOperation) << c.name;
        EXPECT_EQ(host.pumps, 0) << c.name;
        fd.reset();
        EXPECT_TRUE(ReadWholeFile(path) == bytes) << c.name;
    }
    // No data: done, nothing to do.
    ScriptedJobHost host;
    const PassRun run = Run(WavLayoutFor(SampleKind::S16, 2), {}, SingleFileSteps(1, 1), host);
    EXPECT_EQ(run.result.code, 1);
    EXPECT_EQ(run.result.outcome, PassOutcome::NothingToDo);
}

TEST_F(PassTest, ExtensibleHeadersRunTheirVariant)
{
    for (SampleKind kind : {SampleKind::U8, SampleKind::S24, SampleKind::S32, SampleKind::F32}) {
        WavSpec wav = WavLayoutFor(kind, 2);
        wav.extensible = true;
        wav.subFormat = kind == SampleKind::F32 ? 3 : 1;
        const QByteArray data = Encode(kind, MakeSignal(kind, 2, 3000, 9));
        ScriptedJobHost host;
        const PassRun run = Run(wav, data, SingleFileSteps(2, 2), host);
        ASSERT_EQ(run.result.code, 1) << int(kind);
        EXPECT_TRUE(DataOf(run) == ModelRescale(kind, 2, data, run.result.target)) << int(kind);
    }
}

// The pass never lengthens the file; the truncation after it keeps every chunk
// that follows the data and only ever cuts what a mapping appended.
TEST_F(PassTest, FileKeepsItsLengthAndTrailingChunks)
{
    WavSpec wav = WavLayoutFor(SampleKind::S16, 2);
    wav.after = Chunk("id3 ", QByteArray(33, 't'));
    const QByteArray data = Encode(SampleKind::S16, MakeSignal(SampleKind::S16, 2, 5000, 10));
    ScriptedJobHost host;
    const PassRun run = Run(wav, data, SingleFileSteps(1, 1), host);
    ASSERT_EQ(run.result.code, 1);
    EXPECT_TRUE(run.result.lastMappingReadWrite);
    EXPECT_EQ(run.after.size(), run.before.size());
    EXPECT_EQ(run.result.fileSizeBefore, run.before.size());
    EXPECT_TRUE(run.after.endsWith(wav.after));
}

TEST_F(PassTest, TruncationCutsOnlyWhatAMappingAppended)
{
    const QString path = NewPath();
    const QByteArray body(1000, 'a');
    struct Case {
        const char* name;
        bool readWrite;
        qint64 dataOffset, dataSize, keep;
        qint64 fileLength;
        TruncateStatus status;
        qint64 lengthAfter;
    };
    const Case cases[] = {
        {"read_only_mapping", false, 44, 900, 0, 1000, TruncateStatus::NothingToCut, 1000},
        {"no_data", true, 44, 0, 0, 1000, TruncateStatus::NothingToCut, 1000},
        {"appended_bytes", true, 44, 900, 0, 1000, TruncateStatus::Cut, 944},
        {"keeps_trailing_chunks", true, 44, 900, 990, 1000, TruncateStatus::Cut, 990},
        {"never_lengthens", true, 44, 5000, 0, 1000, TruncateStatus::Cut, 1000},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteWholeFile(path, body.left(int(c.fileLength))));
        ScopedFile fd(OpenReadWrite(path));
        TruncateInput in;
        in.file = fd.get();
        in.lastMappingReadWrite = c.readWrite;
        in.dataOffset = c.dataOffset;
        in.dataSize = c.dataSize;
        in.keepLength = c.keep;
        const TruncateResult r = TruncateToData(in);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(GetFileSize64(fd.get()), c.lengthAfter) << c.name;
        if (c.status == TruncateStatus::Cut)
            EXPECT_EQ(r.lengthBefore, c.fileLength) << c.name;
    }
    // A file that cannot be cut (opened read-only) reports 393 with 388.
    ASSERT_TRUE(WriteWholeFile(path, body));
    ScopedFile fd(OpenRead(path));
    TruncateInput in;
    in.file = fd.get();
    in.lastMappingReadWrite = true;
    in.dataOffset = 44;
    in.dataSize = 100;
    const TruncateResult r = TruncateToData(in);
    EXPECT_EQ(r.status, TruncateStatus::Failed);
    EXPECT_NE(r.errorCode, 0u);
    EXPECT_EQ(r.message.form, UserMessage::Form::FileError);
    EXPECT_EQ(r.message.id, plenvo::sid::kChangeSize);
    EXPECT_EQ(r.message.tailId, plenvo::sid::kSavingWillBeStopped);
    EXPECT_EQ(GetFileSize64(fd.get()), 1000);
}

TEST_F(PassTest, ProgressStaysWithinTheBar)
{
    for (SampleKind kind : {SampleKind::S16, SampleKind::S24}) {
        const WavSpec wav = WavLayoutFor(kind, 2);
        const QByteArray data = Encode(kind, MakeSignal(kind, 2, 60000, 11));
        ScriptedJobHost host;
        const PassRun run = Run(wav, data, SingleFileSteps(1, 1), host, 16);
        ASSERT_EQ(run.result.code, 1);
        EXPECT_GT(host.steps, 10);
        EXPECT_LE(host.steps, 100);
        // Pass-2 steps count at 24 bits only.
        if (kind == SampleKind::S16)
            EXPECT_LT(host.countedSteps, host.steps);
        else
            EXPECT_EQ(host.countedSteps, host.steps);
    }
}
