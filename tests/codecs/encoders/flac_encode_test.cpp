// PCM WAV to FLAC: the reference tools accept the file, it decodes to the source
// PCM, the settings act, refusals and stops never leave a file in place.
#include "codecs/encoders/flac_encoder.h"
#include "codecs/encoders/flac_ogg_encoder_tag.h"
#include "codecs/common/flacogg_test_support.h"

using namespace plenvo;
using namespace plenvo::codecs;
using namespace flacoggtest;

namespace {

using FlacEncodeTest = ScratchDirTest;

struct Layout {
    int bits;
    int channels;
};

// The base is already a googletest fixture, so only WithParamInterface is added for GetParam;
// TestWithParam would bring in a second Test base.
class FlacEncodeLayoutTest : public FlacEncodeTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(FlacEncodeLayoutTest, ReferenceToolsAcceptItAndItDecodesToTheSource)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "metaflac");
    const Layout l = GetParam();
    const QString wav = path("src.wav");
    ASSERT_TRUE(MakeWav(wav, l.bits, l.channels, 2.0));
    FlacEncodeRequest req;
    req.sourcePath = wav;
    req.targetPath = path("out.flac");
    ScriptedJobHost host;
    const FlacEncodeResult r = EncodeWavToFlacFile(req, &host);
    ASSERT_EQ(r.outcome, CodecOutcome::Done) << r.message.id;
    // Frames count one sample per channel, so 2 s at 44100 Hz is 88200 for mono and stereo alike.
    EXPECT_EQ(r.frames, 88200u);

    EXPECT_TRUE(RunTool("flac", {"-s", "-t", req.targetPath}));
    ASSERT_TRUE(RunTool("flac", {"-s", "-d", "-f", "-o", path("back.wav"), req.targetPath}));
    const WavData back = ParseWavFile(path("back.wav"));
    const WavData source = ParseWavFile(wav);
    // Both parses have to succeed first, or two empty results could compare as equal.
    ASSERT_TRUE(back.ok && source.ok);
    EXPECT_EQ(back.bits, l.bits);
    EXPECT_EQ(back.channels, l.channels);
    EXPECT_TRUE(back.data == source.data) << "the FLAC does not decode to the source PCM";

    QByteArray tags;
    ASSERT_TRUE(RunTool("metaflac", {"--export-tags-to=-", req.targetPath}, &tags));
    // The export to stdout holds every tag, so equality also proves that ENCODER is the only one.
    EXPECT_EQ(tags.trimmed(), QByteArray("ENCODER=") + EncoderCommentValue());
    QByteArray padding;
    ASSERT_TRUE(RunTool("metaflac", {"--list", "--block-type=PADDING", req.targetPath}, &padding));
    EXPECT_TRUE(padding.contains("length: 1234")) << padding.constData();
    // The complete listing shows that the encoder left no working file beside its target.
    EXPECT_EQ(FilesIn(m_dir.path()), QStringList({"back.wav", "out.flac", "src.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, FlacEncodeLayoutTest,
                         ::testing::Values(Layout{8, 1}, Layout{8, 2}, Layout{16, 1}, Layout{16, 2},
                                           Layout{24, 1}, Layout{24, 2}),
                         [](const auto& info) {
                             return QString("Bits%1Ch%2").arg(info.param.bits).arg(info.param.channels).toStdString();
                         });

TEST_F(FlacEncodeTest, LevelAndVerifySettingsAct)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    const QString wav = path("src.wav");
    ASSERT_TRUE(MakeWav(wav, 16, 2, 4.0));
    // Filled in loop order: sizes[0] is level 0, sizes[1] is level 8. Both encode the same WAV, so
    // the sizes can be compared.
    qint64 sizes[2] = {0, 0};
    int i = 0;
    for (int level : {0, 8}) {
        FlacEncodeRequest req;
        req.sourcePath = wav;
        req.targetPath = path(QString("l%1.flac").arg(level));
        req.level = level;
        // Verify is off for level 0 and on for level 8, so one loop runs the encoder both ways.
        req.verify = level == 8;
        ScriptedJobHost host;
        ASSERT_EQ(EncodeWavToFlacFile(req, &host).outcome, CodecOutcome::Done);
        EXPECT_TRUE(RunTool("flac", {"-s", "-t", req.targetPath}));
        sizes[i++] = QFileInfo(req.targetPath).size();
    }
    EXPECT_GT(sizes[0], sizes[1]) << "level 8 must compress better than level 0";
}

// A 32-bit float source is encoded from its 16-bit copy, which is removed after.
TEST_F(FlacEncodeTest, FloatSourceBecomesSixteenBit)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "metaflac");
    const QString wav = path("f32.wav");
    // The last argument asks for float samples; 32 bits alone would not tell them from integer
    // PCM.
    ASSERT_TRUE(MakeWav(wav, 32, 2, 1.0, 44100, true));
    FlacEncodeRequest req;
    req.sourcePath = wav;
    req.targetPath = path("out.flac");
    ScriptedJobHost host;
    const FlacEncodeResult r = EncodeWavToFlacFile(req, &host);
    ASSERT_EQ(r.outcome, CodecOutcome::Done) << r.message.id;
    // Tag 3 is IEEE float in the WAV format: the result reports the source as it was given, not
    // the 16-bit copy that was encoded.
    EXPECT_EQ(r.formatTag, 3);
    QByteArray bps;
    ASSERT_TRUE(RunTool("metaflac", {"--show-bps", req.targetPath}, &bps));
    EXPECT_EQ(bps.trimmed(), "16");
    EXPECT_TRUE(RunTool("flac", {"-s", "-t", req.targetPath}));
    // Only source and target may remain, which proves that the 16-bit copy is gone.
    EXPECT_EQ(FilesIn(m_dir.path()), QStringList({"f32.wav", "out.flac"}));
}

// Refusals and stops: the file already at the target stays as it was.
TEST_F(FlacEncodeTest, RefusalsAndStopsKeepTheExistingTarget)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString target = path("doc.flac");
    ASSERT_TRUE(WriteAll(target, "the user's document"));
    ASSERT_TRUE(MakeWav(path("three.wav"), 16, 3, 1.0));
    ASSERT_TRUE(MakeWav(path("good.wav"), 16, 2, 3.0));
    // The first 44 bytes are the header without its samples, so the format is readable but there
    // is nothing to encode.
    ASSERT_TRUE(WriteAll(path("nodata.wav"), ReadAll(path("good.wav")).left(44)));
    ASSERT_TRUE(WriteAll(path("junk.wav"), QByteArray(1000, 'j')));

    // Each case encodes onto the same existing target. Failed rows must give a message; the
    // stopped row is not checked for one.
    struct Case {
        const char* source;
        int stopFrom; // the pump that reports a stop, and every later one (0: none)
        CodecOutcome outcome;
    };
    // In order: too many channels, a header without samples, no WAV at all, a file that was never
    // written, and a valid source that is stopped on the way.
    const Case cases[] = {
        {"three.wav", 0, CodecOutcome::Failed},
        {"nodata.wav", 0, CodecOutcome::Failed},
        {"junk.wav", 0, CodecOutcome::Failed},
        {"missing.wav", 0, CodecOutcome::Failed},
        {"good.wav", 20, CodecOutcome::Stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        FlacEncodeRequest req;
        req.sourcePath = path(c.source);
        req.targetPath = target;
        ScriptedJobHost host;
        // The good source lasts 3 s so that the encoder is still pumping when the stop arrives at
        // pump 20.
        host.exitFrom = c.stopFrom;
        const FlacEncodeResult r = EncodeWavToFlacFile(req, &host);
        EXPECT_EQ(r.outcome, c.outcome);
        if (c.outcome == CodecOutcome::Failed)
            EXPECT_FALSE(r.message.isNone());
        // Checked after every case, so the trace names the source that damaged the target.
        EXPECT_EQ(ReadAll(target), QByteArray("the user's document"));
    }
    // An unfinished output carries ".part" in its name; none may be left after a refusal or a
    // stop.
    for (const QString& name : FilesIn(m_dir.path()))
        EXPECT_FALSE(name.contains(".part")) << name.toStdString();
}

TEST_F(FlacEncodeTest, ConverterAndBatchProgress)
{
    PLENVO_REQUIRE_TOOLS("sox");
    ASSERT_TRUE(MakeWav(path("src.wav"), 16, 2, 2.0));
    FlacEncodeRequest req;
    req.sourcePath = path("src.wav");
    req.targetPath = path("out.flac");
    req.progress.target = ProgressTarget::Converter;
    req.progress.convertStepsSent = 50;
    ScriptedJobHost conv;
    ASSERT_EQ(EncodeWavToFlacFile(req, &conv).outcome, CodecOutcome::Done);
    // The steps must add up to exactly convertStepsSent, however many pumps the encode took.
    EXPECT_EQ(conv.converterSteps, 50);

    // Share 1.5 with a carry of 0.7: 2 steps, the carry becomes 0.2.
    double carry = 0.7;
    // Clears the converter settings first, as the same request is used again. The second encode
    // also replaces the out.flac of the first.
    req.progress = {};
    req.progress.target = ProgressTarget::Batch;
    req.progress.stepsPerFile = 1.5;
    // The encoder writes the remainder back through this pointer, so carry has to outlive the
    // call. In a batch it would pass from file to file.
    req.progress.stepCarry = &carry;
    // A new host, so that its counters start without the steps of the converter run.
    ScriptedJobHost batch;
    ASSERT_EQ(EncodeWavToFlacFile(req, &batch).outcome, CodecOutcome::Done);
    EXPECT_EQ(batch.batchSteps, 2);
    EXPECT_EQ(batch.pending, 2) << "FLAC batch steps are counted";
    // 0.7 + 1.5 - 2 is not exactly 0.2 in binary floating point, hence the tolerance.
    EXPECT_NEAR(carry, 0.2, 1e-9);
}

} // namespace
