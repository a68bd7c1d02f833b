// The 16-bit copy of 24- and 32-bit WAV data.
#include "engine/wav16_copy.h"
#include "engine/wav_file.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

using namespace plenvo;
using namespace plenvo::engine;
using namespace enginetest;

// Expected values pin the rounding: positive input rounds to nearest with halves going up,
// negative input goes down to the next lower step, and results past the 16-bit range are clamped.
TEST(Wav16Copy, SampleValues)
{
    // One 16-bit step is 256 here: 127 gives 0 and 128 gives 1, but -1 already gives -1 and -257
    // gives -2. 8388480 is 32767.5 steps, so rounding up would leave the range without the clamp.
    const std::pair<int32_t, int16_t> s24[] = {{8388607, 32767}, {128, 1},  {8388480, 32767},
                                               {-1, -1},         {-128, -1}, {-8388608, -32768},
                                               {0, 0},           {127, 0},   {-257, -2}};
    for (const auto& [in, out] : s24)
        EXPECT_EQ(S24To16(in), out) << in;
    // The same rule with a step of 65536: 32768 is half a step and gives 1, while -32768 gives -1.
    const std::pair<int32_t, int16_t> s32[] = {
        {2147483647, 32767}, {32768, 1}, {-32768, -1}, {INT32_MIN, -32768}, {0, 0}};
    for (const auto& [in, out] : s32)
        EXPECT_EQ(S32To16(in), out) << in;
    // Full scale is 32768, so 0.5 gives 16384 and 1.0 has to be clamped to 32767. -0.00001 is
    // about -0.33 of a step and goes down to -1.
    const std::pair<float, int16_t> f32[] = {{1.0f, 32767}, {-1.0f, -32768}, {0.5f, 16384},
                                             {-0.25f, -8192}, {1.5f, 32767},  {-0.00001f, -1},
                                             {-2.0f, -32768}, {0.0f, 0}};
    for (const auto& [in, out] : f32)
        EXPECT_EQ(F32To16(in), out) << in;
    // NaN compares false with every bound, so a range clamp alone does not settle it; the result
    // has to be silence.
    EXPECT_EQ(F32To16(std::nanf("")), 0);
}

namespace {

class CopyTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    // Incremented by each Copy call, so that source and default output names do not collide within
    // one test.
    int serial = 0;

    Wav16CopyResult Copy(const QByteArray& file, PcmFormat format, ScriptedJobHost& host, qint64 g = 0,
                         QString* wanted = nullptr, Wav16CopyInput* tweak = nullptr)
    {
        const QString path = dir.filePath(QStringLiteral("src%1.wav").arg(++serial));
        EXPECT_TRUE(WriteWholeFile(path, file));
        ScopedFile fd(OpenRead(path));
        // Only fields not assigned below survive from the tweak, such as the progress settings;
        // source, format, rate, path and granularity are always overwritten.
        Wav16CopyInput in = tweak ? *tweak : Wav16CopyInput();
        in.source = fd.get();
        in.format = format;
        in.sampleRate = 48000;
        in.wantedPath = wanted ? *wanted : dir.filePath(QStringLiteral("32_24_%1.wav").arg(serial));
        in.granularity = g;
        // Must stay alive until the conversion returns, so that the scope and the input agree on a
        // non-zero g. With g at 0 the scope takes the normal granularity.
        GranularityScope scope(g > 0 ? g : kAllocationGranularity);
        return ConvertWavTo16Bit(in, &host);
    }
};

WavSpec MakeWavLayout(int channels, int bits, int tag)
{
    WavSpec s;
    s.channels = channels;
    s.bits = bits;
    s.formatTag = tag;
    s.rate = 48000;
    return s;
}

// Uses the converters under test, so it proves order and completeness of the copy; the sample
// values themselves are pinned by SampleValues.
std::vector<int16_t> Expected(SampleKind kind, const std::vector<double>& in)
{
    std::vector<int16_t> out;
    for (double v : in)
        out.push_back(kind == SampleKind::S24 ? S24To16(int32_t(v))
                      : kind == SampleKind::S32 ? S32To16(int32_t(v))
                                                : F32To16(float(v)));
    return out;
}

} // namespace

TEST_F(CopyTest, WindowedCopiesEqualWholeOnesForEachFormat)
{
    struct Case {
        SampleKind kind;
        int channels;
        int tag;
    };
    const Case cases[] = {{SampleKind::S24, 2, 1}, {SampleKind::S24, 1, 1}, {SampleKind::S32, 2, 1},
                          {SampleKind::S32, 1, 1}, {SampleKind::F32, 2, 3}, {SampleKind::F32, 1, 3},
                          {SampleKind::S24, 6, 1}};
    for (const Case& c : cases) {
        WavSpec wav = MakeWavLayout(c.channels, BytesOf(c.kind) * 8, c.tag);
        // The comment text inside this chunk spells "data", which must not be taken for the real
        // data chunk. The explicit length of 18 keeps the embedded zero bytes.
        wav.before = Chunk("LIST", QByteArray("INFOICMT\x06\0\0\0data!\0", 18));
        wav.after = Chunk("junk", QByteArray(100, '\x7f'));
        // Slightly more than 51200 bytes of samples: 24-bit stereo gives 8533 + 11 = 8544 frames,
        // or 51264 bytes, so the length is no multiple of 16 * 1600.
        const qint64 frames = 2 * 16 * 1600 / (BytesOf(c.kind) * c.channels) + 11;
        std::vector<double> samples;
        if (c.channels <= 2) {
            samples = MakeSignal(c.kind, c.channels, frames, 5, 0.9);
        } else {
            // Six channels are put together from three stereo signals, made with 5, 7 and 9 as the
            // fourth argument; sample k of a pair lands in channel ch + k of the same frame.
            for (int ch = 0; ch < c.channels; ch += 2) {
                const std::vector<double> pair = MakeSignal(c.kind, 2, frames, 5 + ch, 0.9);
                samples.resize(size_t(frames * c.channels));
                for (qint64 i = 0; i < frames; ++i)
                    for (int k = 0; k < 2 && ch + k < c.channels; ++k)
                        samples[size_t(i * c.channels + ch + k)] = pair[size_t(i * 2 + k)];
            }
        }
        const QByteArray file = BuildWav(wav, Encode(c.kind, samples));
        const PcmFormat format{c.channels, BytesOf(c.kind) * 8, c.tag};
        ScriptedJobHost a, b;
        const Wav16CopyResult whole = Copy(file, format, a);
        const Wav16CopyResult windowed = Copy(file, format, b, 16);
        ASSERT_EQ(whole.code, 0);
        ASSERT_EQ(windowed.code, 0);
        const QByteArray out = ReadWholeFile(whole.outputPath);
        EXPECT_TRUE(out == ReadWholeFile(windowed.outputPath)) << int(c.kind) << " " << c.channels;

        CanonicalHeaderFields f;
        f.channels = c.channels;
        f.sampleRate = 48000;
        f.bitsPerSample = 16;
        const std::vector<int16_t> expected = Expected(c.kind, samples);
        // Exactly a 44-byte header plus two bytes per sample: neither the LIST chunk before the
        // data nor the junk chunk after it may be carried over.
        ASSERT_EQ(out.size(), 44 + qint64(expected.size()) * 2);
        EXPECT_TRUE(out.left(44) == MakeCanonicalWavHeader(f, expected.size() * 2));
        EXPECT_EQ(std::memcmp(out.constData() + 44, expected.data(), expected.size() * 2), 0);
        EXPECT_EQ(whole.samplesWritten, expected.size());
        // The header of a 6-channel copy keeps 6 channels and a block align of 12.
        if (c.channels == 6)
            EXPECT_EQ(qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(out.constData()) + 32), 12);
    }
}

TEST_F(CopyTest, NameTakenStopAndRefusal)
{
    const QByteArray file = BuildWav(MakeWavLayout(2, 24, 1), Encode(SampleKind::S24, MakeSignal(SampleKind::S24, 2, 30000, 8)));
    // A name someone else holds is left alone; a free variant is used.
    QString wanted = dir.filePath("32_24.wav");
    ASSERT_TRUE(WriteWholeFile(wanted, "foreign"));
    ScriptedJobHost host;
    Wav16CopyResult r = Copy(file, {2, 24, 1}, host, 0, &wanted);
    ASSERT_EQ(r.code, 0);
    EXPECT_NE(r.outputPath, wanted);
    EXPECT_EQ(ReadWholeFile(wanted), "foreign");

    // A stop: result 1, the partial copy is gone.
    ScriptedJobHost stopping;
    stopping.stopAt = {3};
    QString wanted2 = dir.filePath("stop.wav");
    r = Copy(file, {2, 24, 1}, stopping, 0, &wanted2);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.outcome, CopyOutcome::Stopped);
    EXPECT_TRUE(r.outputPath.isEmpty());
    EXPECT_FALSE(QFile::exists(wanted2));

    // 16-bit data is not this function's.
    r = Copy(file, {2, 16, 1}, host);
    // No wanted path is passed, so the refusal comes from the format and not from a taken name.
    EXPECT_EQ(r.code, 2);

    // The main-window progress of a normalization: at most the steps left.
    Wav16CopyInput progress;
    progress.progress = ProgressTarget::Status;
    // With 60 steps already sent, 40 of 100 remain. The lower bound below also catches a copy that
    // reports hardly any progress.
    progress.convertStepsSent = 60;
    ScriptedJobHost counting;
    r = Copy(file, {2, 24, 1}, counting, 16, nullptr, &progress);
    ASSERT_EQ(r.code, 0);
    EXPECT_GT(counting.convertStepsSent, 20);
    EXPECT_LE(counting.convertStepsSent, 40);
}
