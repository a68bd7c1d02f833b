// PCM WAV to Ogg Vorbis: ogginfo accepts it, the modes give the bit rates they
// promise, the comment is written, stops behave per job.
#include "base/string_ids.h"
#include "codecs/decoders/ogg_decoder.h"
#include "codecs/encoders/flac_ogg_encoder_tag.h"
#include "codecs/encoders/ogg_encoder.h"
#include "codecs/common/flacogg_test_support.h"

using namespace plenvo;
using namespace plenvo::codecs;
using namespace flacoggtest;

namespace {

using OggEncodeTest = ScratchDirTest;

TEST(OggEncoderSetup, ModesFollowTheSettingsOrTheStreamsOwnRates)
{
    struct Case {
        OggBitrateChoice choice;
        bool vbr;
        float quality;
        long max, nominal, min;
    };
    auto own = [](long u, long n, long l, long average = 0) {
        OggBitrateChoice c;
        c.useOwnRates = true;
        c.ownUpper = u;
        c.ownNominal = n;
        c.ownLower = l;
        c.ownAverage = average;
        return c;
    };
    auto settings = [](int method) {
        OggBitrateChoice c;
        c.vbrMethod = method;
        c.quality = 0.4f;
        c.maximum = 192000;
        c.nominal = 128000;
        c.minimum = 96000;
        return c;
    };
    const Case cases[] = {
        {own(0, 96000, 0), true, 0.1678f, -1, -1, -1},
        {own(0, 20000, 0), true, -0.1f, -1, -1, -1},
        {own(0, 400000, 0), true, 1.0f, -1, -1, -1},
        {own(-1, 112000, -1), false, 0, -1, 112000, -1},
        {own(128000, 128000, 128000), false, 0, 128000, 128000, 128000},
        {own(160000, 128000, 96000), false, 0, -1, 128000, -1},
        // No nominal rate and no average: as before.
        {own(0, 0, 0), true, -0.1f, -1, -1, -1},
        // No nominal rate (libvorbis above 50 kHz writes -2, others 0 or -1):
        // the average decides; with nothing to measure, by the linear rule.
        {own(0, -2, 0, 96000), true, 0.1678f, -1, -1, -1},
        {own(-1, -1, -1, 96000), true, 0.1678f, -1, -1, -1},
        {own(0, 0, 0, 20000), true, -0.1f, -1, -1, -1},
        // A nominal rate without limits that the stream's average misses by more
        // than a tenth: the average decides; met within it, or with limits, or
        // in quality mode, the header does.
        {own(-1, 128000, -1, 83000), true, 0.11515f, -1, -1, -1},
        {own(-1, 128000, -1, 144000), true, 0.3622f, -1, -1, -1},
        {own(-1, 128000, -1, 129700), false, 0, -1, 128000, -1},
        {own(-1, 128000, -1, 116000), false, 0, -1, 128000, -1},
        {own(160000, 128000, 96000, 60000), false, 0, -1, 128000, -1},
        {own(0, 128000, 0, 60000), true, 0.2974f, -1, -1, -1},
        {settings(kOggQualityVbr), true, 0.4f, -1, -1, -1},
        {settings(kOggConstant), false, 0, 128000, 128000, 128000},
        {settings(kOggManaged), false, 0, 192000, 128000, 96000},
        {settings(7), false, 0, -1, 128000, -1},
    };
    for (const Case& c : cases) {
        const OggEncoderSetup s = ChooseOggEncoderSetup(c.choice);
        EXPECT_EQ(s.vbr, c.vbr);
        if (c.vbr) {
            EXPECT_NEAR(s.quality, c.quality, 1e-4);
        } else {
            EXPECT_EQ(s.maximum, c.max);
            EXPECT_EQ(s.nominal, c.nominal);
            EXPECT_EQ(s.minimum, c.min);
        }
    }
}

// With a measure of the sound, the lowest quality whose trial rate reaches the
// stream's average; the nominal rate of a stream in quality mode is never
// measured against.
TEST(OggEncoderSetup, ANominalRateUnsetIsMetByMeasuringTheSound)
{
    OggBitrateChoice c;
    c.useOwnRates = true;
    c.ownNominal = -2;
    int trials = 0;
    const OggRateOfQuality measure = [&trials](float q) {
        ++trials;
        return 60000.0 + 100000.0 * q;
    };
    for (const auto& [average, quality] : {std::pair{110000L, 0.5f}, {40000L, -0.1f}, {300000L, 1.0f}}) {
        c.ownAverage = average;
        const OggEncoderSetup s = ChooseOggEncoderSetup(c, 2, 96000, measure);
        EXPECT_TRUE(s.vbr);
        EXPECT_NEAR(s.quality, quality, 0.04) << average;
        if (quality < 1.0f)
            EXPECT_GE(60000.0 + 100000.0 * s.quality, double(average)) << average;
    }
    // A sound that cannot be measured: the linear rule of the average.
    c.ownAverage = 96000;
    EXPECT_NEAR(ChooseOggEncoderSetup(c, 2, 96000, [](float) { return -1.0; }).quality, 0.1678f, 1e-4);
    trials = 0;
    c.ownNominal = 128000;
    c.ownAverage = 60000;
    ChooseOggEncoderSetup(c, 2, 96000, measure);
    EXPECT_EQ(trials, 0);
}

// Each mode's stream carries the bit rates it asked for; ogginfo accepts every
// file, the length is the source's and the one comment is ENCODER.
TEST_F(OggEncodeTest, ModesGiveTheirNominalBitratesAndValidFiles)
{
    PLENVO_REQUIRE_TOOLS("sox", "ogginfo", "vorbiscomment");
    const QString wav = path("src.wav");
    ASSERT_TRUE(MakeWav(wav, 16, 2, 2.0));
    struct Case {
        int method;
        long upper, nominal, lower;
    };
    const Case cases[] = {
        {kOggQualityVbr, 0, 128000, 0},
        {kOggConstant, 128000, 128000, 128000},
        {kOggManaged, 192000, 128000, 96000},
        {9, -1, 128000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        OggEncodeRequest req;
        req.sourcePath = wav;
        req.targetPath = path(QString("m%1.ogg").arg(c.method));
        req.bitrates.vbrMethod = c.method;
        req.bitrates.quality = 0.4f;
        req.bitrates.maximum = 192000;
        req.bitrates.nominal = 128000;
        req.bitrates.minimum = 96000;
        req.serial = 4242 + c.method;
        ScriptedJobHost host;
        const OggEncodeResult r = EncodeWavToOggFile(req, &host);
        ASSERT_EQ(r.outcome, CodecOutcome::Done) << r.message.id;
        EXPECT_TRUE(RunTool("ogginfo", {req.targetPath}));
        OggStreamFacts f;
        ASSERT_TRUE(ReadOggStreamFacts(req.targetPath, &f, nullptr));
        EXPECT_EQ(f.bitrateUpper, c.upper);
        EXPECT_EQ(f.bitrateNominal, c.nominal);
        EXPECT_EQ(f.bitrateLower, c.lower);
        EXPECT_EQ(f.serial, 4242 + c.method);
        EXPECT_EQ(f.channels, 2);
        EXPECT_EQ(f.sampleRate, 44100);
        EXPECT_EQ(f.totalSamples, 88200);
        QByteArray comments;
        ASSERT_TRUE(RunTool("vorbiscomment", {"-l", req.targetPath}, &comments));
        EXPECT_EQ(comments.trimmed(), QByteArray("ENCODER=") + EncoderCommentValue());
    }
}

// 8- and 24-bit sources are read at their own depth, mono and stereo.
TEST_F(OggEncodeTest, EightAndTwentyFourBitSourcesDecodeBackCloseToTheSource)
{
    PLENVO_REQUIRE_TOOLS("sox");
    for (int bits : {8, 24}) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(QString("%1/%2").arg(bits).arg(channels).toStdString());
            const QString wav = path(QString("s%1_%2.wav").arg(bits).arg(channels));
            ASSERT_TRUE(MakeWav(wav, bits, channels, 1.0));
            OggEncodeRequest req;
            req.sourcePath = wav;
            req.targetPath = path("out.ogg");
            req.bitrates.quality = 0.6f;
            ScriptedJobHost host;
            ASSERT_EQ(EncodeWavToOggFile(req, &host).outcome, CodecOutcome::Done);
            OggStreamFacts f;
            ASSERT_TRUE(ReadOggStreamFacts(req.targetPath, &f, nullptr));
            EXPECT_EQ(f.channels, channels);
            EXPECT_EQ(f.totalSamples, 44100);
            // The decoded level is that of the source (a wrong sample reading
            // would give noise or silence).
            ASSERT_TRUE(DecodeIntoNewFile(&DecodeOggStream, req.targetPath, path("back.wav"), {}, &host).outcome
                        == CodecOutcome::Done);
            const WavData back = ParseWavFile(path("back.wav"));
            double peak = 0;
            for (int i = 0; i + 1 < back.data.size(); i += 2)
                peak = std::max(peak, std::abs(double(qFromLittleEndian<qint16>(back.data.constData() + i))));
            EXPECT_GT(peak, 32768 * 0.5);
            EXPECT_LT(peak, 32768 * 0.95);
        }
    }
}

TEST_F(OggEncodeTest, StopsDependOnTheJob)
{
    PLENVO_REQUIRE_TOOLS("sox", "ogginfo");
    ASSERT_TRUE(MakeWav(path("src.wav"), 16, 2, 3.0));
    const QString target = path("doc.ogg");
    ASSERT_TRUE(WriteAll(target, "old"));

    OggEncodeRequest req;
    req.sourcePath = path("src.wav");
    req.targetPath = target;
    ScriptedJobHost converter;
    converter.exitFrom = 30;
    EXPECT_EQ(EncodeWavToOggFile(req, &converter).outcome, CodecOutcome::Stopped);
    EXPECT_EQ(ReadAll(target), QByteArray("old"));

    // A batch normalization finishes the file and spreads the pending steps.
    req.finishAfterStop = true;
    req.progress.target = ProgressTarget::Batch;
    req.progress.stepsPerFile = 10;
    ScriptedJobHost batch;
    batch.exitFrom = 30;
    // The window's pending steps when the stop is accounted.
    batch.onPump = [&batch](int n) {
        if (n == 30)
            batch.pending = 4;
    };
    const OggEncodeResult r = EncodeWavToOggFile(req, &batch);
    EXPECT_EQ(r.outcome, CodecOutcome::Done);
    EXPECT_TRUE(r.stopAccounted);
    EXPECT_EQ(batch.notices, 1);
    EXPECT_EQ(batch.batchStepsAfterNotice, 4);
    EXPECT_TRUE(RunTool("ogginfo", {target}));
    for (const QString& name : FilesIn(m_dir.path()))
        EXPECT_FALSE(name.contains(".part")) << name.toStdString();
}

TEST_F(OggEncodeTest, RefusedSetupAndUnsupportedSources)
{
    PLENVO_REQUIRE_TOOLS("sox");
    ASSERT_TRUE(MakeWav(path("src.wav"), 16, 2, 1.0));
    ASSERT_TRUE(MakeWav(path("three.wav"), 16, 3, 1.0));
    OggEncodeRequest req;
    req.sourcePath = path("src.wav");
    req.targetPath = path("out.ogg");
    req.bitrates.vbrMethod = kOggConstant;
    req.bitrates.nominal = 5000000; // far beyond what libvorbis can do
    ScriptedJobHost host;
    OggEncodeResult r = EncodeWavToOggFile(req, &host);
    EXPECT_EQ(r.outcome, CodecOutcome::Failed);
    EXPECT_EQ(r.message.form, UserMessage::Form::SorryText);
    EXPECT_TRUE(r.message.id == sid::kOggModeUnimplemented || r.message.id == sid::kOggInvalidSetup);

    req.bitrates = {};
    req.sourcePath = path("three.wav");
    r = EncodeWavToOggFile(req, &host);
    EXPECT_EQ(r.outcome, CodecOutcome::Failed);
    EXPECT_EQ(r.message.id, sid::kUnsupportedFormat);
    EXPECT_FALSE(QFile::exists(path("out.ogg")));
}

} // namespace
