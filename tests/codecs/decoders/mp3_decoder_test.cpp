// The MP3 decode loop: interleaving against mpg123, the completed header, stops
// (ours and the library's) and the progress plan.
#include "codecs/common/acm_fixtures.h"

#include "base/string_ids.h"
#include "codecs/decoders/mp3_decoder.h"
#include "support/scripted_job_host.h"

#include <QTemporaryDir>

using namespace plenvo;
using namespace plenvo::codecs;
using namespace acmfix;
using plenvo::test::ScriptedJobHost;

namespace {

// Runs the MP3 decoder on files made on the spot with sox and lame and checks the WAV it leaves:
// sample bytes against mpg123, header fields against the data size, and no output after a stop or
// a failure. A test fills a request, hands it to DecodeMp3FileToWav with a scripted host that
// counts steps and can ask for a stop, then compares the result with the file. The progress plan
// is tested apart from this, as arithmetic on frame counts without audio.
class Mp3DecodeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& n) const { return m_dir.filePath(n); }

    // An empty return means that a tool failed, so callers assert on it before decoding. The names
    // carry only the channel count: a second call with the same count in one test replaces the
    // first file.
    QString makeMp3(int channels, double seconds)
    {
        const QString wav = path(QString("src%1.wav").arg(channels));
        const QString mp3 = path(QString("src%1.mp3").arg(channels));
        if (!MakeSoxSweepWav(wav, 44100, channels, seconds)
            || !RunToolOutput("lame", {"--quiet", "-b", "128", wav, mp3}))
            return {};
        return mp3;
    }

    QTemporaryDir m_dir;
};

struct ChannelCase {
    int channels;
};

class Mp3ChannelsTest : public Mp3DecodeTest, public ::testing::WithParamInterface<int> {};

TEST_P(Mp3ChannelsTest, OutputEqualsMpg123AndTheHeaderIsComplete)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "mpg123");
    const int channels = GetParam();
    const QString mp3 = makeMp3(channels, 1.5);
    ASSERT_FALSE(mp3.isEmpty());
    // With -s mpg123 writes bare samples to standard output, so its bytes compare directly with
    // the WAV's data chunk.
    const auto expected = RunToolOutput("mpg123", {"-q", "-s", mp3});
    // An empty reference has to fail here, or a decoder that wrote no samples would compare equal
    // to it below.
    ASSERT_TRUE(expected && !expected->isEmpty());

    Mp3DecodeRequest req;
    req.sourcePath = mp3;
    req.wavPath = path("out.wav");
    ScriptedJobHost host;
    const Mp3DecodeResult r = DecodeMp3FileToWav(req, &host);
    ASSERT_EQ(r.outcome, Mp3DecodeOutcome::Done);
    const auto wav = readWav(req.wavPath);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->data, *expected);
    EXPECT_EQ(wav->dataSizeField, quint32(expected->size()));
    // 36 is the 44-byte header less the 8 bytes of the RIFF tag and its size field, which the RIFF
    // size leaves out.
    EXPECT_EQ(wav->riffSize, quint32(expected->size() + 36));
    // Byte 8 of the fmt body comes after format tag (2 bytes), channels (2) and sample rate (4).
    // Stereo gives 44100 * 2 * 2 = 176400.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav->fmt.constData() + 8), quint32(44100 * channels * 2))
        << "byte rate";
    EXPECT_EQ(r.channels, channels);
    EXPECT_EQ(r.sampleRate, 44100u);
    EXPECT_EQ(r.bitsPerSample, 16);
    EXPECT_EQ(r.fmtBody, wav->fmt);
    EXPECT_EQ(r.dataBytes, quint64(expected->size()));
    // Converter progress: no more than the bar holds before the final fill.
    EXPECT_GT(host.converterSteps, 0);
    EXPECT_LE(host.converterSteps, 100);
}

INSTANTIATE_TEST_SUITE_P(Channels, Mp3ChannelsTest, ::testing::Values(1, 2));

TEST_F(Mp3DecodeTest, StopsRemoveTheOutput)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    const QString mp3 = makeMp3(2, 1.0);
    ASSERT_FALSE(mp3.isEmpty());
    Mp3DecodeRequest req;
    req.sourcePath = mp3;
    req.wavPath = path("out.wav");

    ScriptedJobHost ours;
    ours.stopAt = {5};
    EXPECT_EQ(DecodeMp3FileToWav(req, &ours).outcome, Mp3DecodeOutcome::Stopped);
    EXPECT_FALSE(QFile::exists(req.wavPath));

    // Stopped at the library's own check point: result 6, not the end of the stream.
    ScriptedJobHost library;
    library.onLibraryCheckPoint = [](int n) {
        if (n == 2)
            beChangexitAnaliz();
    };
    EXPECT_EQ(DecodeMp3FileToWav(req, &library).outcome, Mp3DecodeOutcome::Stopped);
    // Shows that the decode did reach the second check point, where the callback asks for the
    // stop.
    EXPECT_GE(library.libraryCheckPoints, 2);
    EXPECT_FALSE(QFile::exists(req.wavPath));
}

TEST_F(Mp3DecodeTest, NotAnMp3FailsWithTheDecodingMessage)
{
    const QString bogus = path("bogus.mp3");
    QFile f(bogus);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'x'));
    // Closing flushes QFile's buffer, so the decoder finds all 5000 bytes on disk.
    f.close();
    Mp3DecodeRequest req;
    req.sourcePath = bogus;
    req.wavPath = path("out.wav");
    ScriptedJobHost host;
    const Mp3DecodeResult r = DecodeMp3FileToWav(req, &host);
    EXPECT_EQ(r.outcome, Mp3DecodeOutcome::Failed);
    EXPECT_EQ(r.message.id, sid::kDecodingStreamError);
    EXPECT_FALSE(QFile::exists(req.wavPath));
}

// The fields up to steps go into the plan, the rest are expected from it. In each case one of
// stepsPerChunk and chunksPerStep is 0: short files take steps per chunk, longer ones chunks per
// step.
struct PlanCase {
    quint32 frames;
    bool batch;
    int channels;
    double steps;
    int stepsPerChunk;
    quint64 chunksPerStep;
    bool owed;
};

TEST(Mp3ProgressTest, PlanFollowsTheFrameCount)
{
    // q is F / steps, F being the frame count less 2 but at least 1; outside a batch the cases
    // pass 0 steps and work out with 100. So 1052 frames give 1050 / 100 = 10.5, and a single
    // frame gives 100 / 1 = 100 steps for its chunk.
    const PlanCase cases[] = {
        {100, false, 2, 0, 1, 0, false},       // F 98 < 100: one step per chunk
        {20002, true, 2, 5, 0, 3800, false},   // q 4000, less 200 for stereo batch
        {20002, true, 1, 5, 0, 4000, false},
        {1002, false, 2, 0, 0, 10, false},     // q 10 exactly
        {1052, false, 2, 0, 0, 11, true},      // q 10.5: up to 11, one owed
        {1022, false, 2, 0, 0, 10, true},      // q 10.2: down, converter owes one
        {1022, true, 2, 100, 0, 10, false},    // batch: rounding down owes nothing
        {1, false, 2, 0, 100, 0, false},       // one frame: F at least 1
    };
    for (const PlanCase& c : cases) {
        double carry = 0;
        const Mp3ProgressPlan p = PlanMp3Progress(c.frames, c.batch, c.channels, false, c.steps, carry);
        EXPECT_TRUE(p.enabled) << c.frames;
        EXPECT_EQ(p.stepsPerChunk, c.stepsPerChunk) << c.frames;
        EXPECT_EQ(p.chunksPerStep, c.chunksPerStep) << c.frames;
        EXPECT_EQ(p.owed, c.owed) << c.frames;
    }
    // A share below one step is saved up: 0.3 + 0.5 = 0.8 gives the first file no progress and
    // stays in the carry. The second call makes it 1.3, spends one step and leaves 0.3, so both
    // calls need the same variable.
    double carry = 0.3;
    EXPECT_FALSE(PlanMp3Progress(500, true, 2, false, 0.5, carry).enabled);
    EXPECT_NEAR(carry, 0.8, 1e-9);
    EXPECT_TRUE(PlanMp3Progress(500, true, 2, false, 0.5, carry).enabled);
    EXPECT_NEAR(carry, 0.3, 1e-9);
}

} // namespace
