// Stop, pause and progress of the APE loops, driven through a scripted host.
#include <gtest/gtest.h>

#include "codecs/common/ape_codec_test_support.h"
#include "codecs/decoders/ape_decoder.h"
#include "codecs/encoders/ape_encoder.h"

#include <QDir>
#include <QTemporaryDir>

using namespace apecodectest;
using namespace plenvo;
using namespace plenvo::codecs;
using plenvo::test::ScriptedJobHost;

namespace {

// 1.5 s of 16-bit stereo: 65 data blocks of 1024 frames; 258 chunks of 1024
// bytes for the encoder.
class ApeControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox");
        ASSERT_TRUE(dir.isValid());
        wav = dir.filePath("music.wav");
        ASSERT_TRUE(MakeSoxWav(wav, {2, 16, 44100, 1.5}));
        pcm = WavData(wav);
        ape = dir.filePath("music.ape");
        ASSERT_TRUE(EncodeApeFixture(wav, ape));
    }

    ApeEncodeInput EncodeTo(const QString& target)
    {
        ApeEncodeInput in;
        in.inputPath = wav;
        in.outputPath = target;
        return in;
    }

    QByteArray DecodedPcm(const QString& apePath)
    {
        ScriptedJobHost host;
        ApeConverterDecodeInput in;
        in.sourcePath = apePath;
        in.outputPath = dir.filePath("check.wav");
        if (DecodeApeForConverter(in, &host).code != kApeDecodeDone)
            return {};
        return ReadAll(in.outputPath).mid(44);
    }

    QTemporaryDir dir;
    QString wav, ape;
    QByteArray pcm;
};

TEST_F(ApeControl, StopEndsEachDecoderAtTheNextBlock)
{
    // Converter: stopped output stays for the driver to remove.
    ScriptedJobHost conv;
    conv.stopAt = {4};
    ApeConverterDecodeInput c;
    c.sourcePath = ape;
    c.outputPath = dir.filePath("converted.wav");
    EXPECT_EQ(DecodeApeForConverter(c, &conv).code, kApeDecodeStopped);
    EXPECT_EQ(conv.pumps, 4);
    EXPECT_EQ(ReadAll(c.outputPath).size(), 44 + 3 * 1024 * 4);
    EXPECT_EQ(conv.pausePoints, 0) << "the converter has no pause";

    // Batch: the handle is closed; the pause point follows every pump but the stop.
    ScriptedJobHost batch;
    batch.stopAt = {7};
    FileHandle fd = CreateAlways(dir.filePath("batch.wav"));
    ApeBatchDecodeInput b;
    b.sourcePath = ape;
    EXPECT_EQ(DecodeApeToOpenFile(fd, b, &batch).code, kApeDecodeStopped);
    EXPECT_EQ(fd, kInvalidFile);
    EXPECT_EQ(batch.pumps, 7);
    EXPECT_EQ(batch.pausePoints, 6);
    EXPECT_EQ(batch.pausesAfterStop, 0);

    // Worker: a give-up cancels the decode and removes its partial output.
    std::atomic<bool> cancel{true};
    const QString working = dir.filePath("music.tmp");
    EXPECT_EQ(RunApeDecodeWorker(ape, working, &cancel).code, kApeDecodeStopped);
    EXPECT_FALSE(QFile::exists(working));
}

TEST_F(ApeControl, StoppedEncodeLeavesTheOldTargetAndNoTemporary)
{
    const QString target = dir.filePath("target.ape");
    const QByteArray old("previous version of the document");
    ASSERT_TRUE(WriteAll(target, old));
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

    ScriptedJobHost host;
    host.stopAt = {50};
    const ApeEncodeResult r = EncodeWavFileToApe(EncodeTo(target), &host);
    EXPECT_EQ(r.outcome, ApeEncodeOutcome::Stopped);
    EXPECT_EQ(host.pumps, 50);
    EXPECT_EQ(r.bytesFed, 49u * 1024);
    EXPECT_EQ(ReadAll(target), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
}

TEST_F(ApeControl, BatchNormalizationFinishesTheFileAfterOneStopNotice)
{
    struct Case {
        std::set<int> stops;
        std::set<int> cancelPending;
    };
    for (const Case& c : {Case{{20, 30, 31}, {}}, Case{{}, {25}}}) {
        const QString target = dir.filePath("normalized.ape");
        ScriptedJobHost host;
        host.stopAt = c.stops;
        host.apeCancelAt = c.cancelPending;
        host.pending = 4;
        ApeEncodeInput in = EncodeTo(target);
        in.batchNormalization = true;
        in.progress = ProgressTarget::Batch;
        in.stepsPerFile = 20;
        double carry = 0;
        in.stepCarry = &carry;
        const ApeEncodeResult r = EncodeWavFileToApe(in, &host);
        EXPECT_EQ(r.outcome, ApeEncodeOutcome::DoneAfterStopNotice);
        EXPECT_EQ(host.notices, 1);
        EXPECT_EQ(r.bytesFed, quint64(pcm.size()));
        // The rest of the file goes to the pending steps, announced as updates.
        EXPECT_GE(host.batchStepsAfterNotice, 3);
        EXPECT_LE(host.batchStepsAfterNotice, 4);
        EXPECT_LT(host.batchSteps, 20);
        EXPECT_TRUE(DecodedPcm(target) == pcm);
    }
}

TEST_F(ApeControl, ProgressStepsSpreadOverTheirShare)
{
    struct Case {
        bool wavFormatChosen;
        bool encoderFollows;
        int steps;
    };
    for (const Case& c : {Case{false, false, 99}, Case{true, false, 89}, Case{false, true, 49},
                          Case{true, true, 39}}) {
        ScriptedJobHost host;
        ApeConverterDecodeInput in;
        in.sourcePath = ape;
        in.outputPath = dir.filePath("converted.wav");
        in.wavFormatChosen = c.wavFormatChosen;
        in.encoderFollows = c.encoderFollows;
        ASSERT_EQ(DecodeApeForConverter(in, &host).code, kApeDecodeDone);
        // At most one step per block; the last fraction of a step is not sent.
        EXPECT_LE(host.converterSteps, c.steps);
        EXPECT_GE(host.converterSteps, std::min(c.steps - 1, host.pumps - 1));
        // Each step has the dialog store its percent first and leaves its count alone.
        EXPECT_EQ(host.converterSavePositions, host.converterSteps);
        EXPECT_EQ(host.convertPercent, 0);
    }

    // The converter's encoder shares what the driver left of the bar.
    ScriptedJobHost enc;
    ApeEncodeInput in = EncodeTo(dir.filePath("converted.ape"));
    in.progress = ProgressTarget::Converter;
    in.convertStepsSent = 30;
    ASSERT_TRUE(EncodeWavFileToApe(in, &enc).ok());
    EXPECT_GE(enc.converterSteps, 69);
    EXPECT_LE(enc.converterSteps, 70);

    // A batch share below one step with a small carry sends nothing.
    ScriptedJobHost none;
    FileHandle fd = CreateAlways(dir.filePath("batch.wav"));
    ApeBatchDecodeInput b;
    b.sourcePath = ape;
    b.stepsPerFile = 0.3;
    b.stepCarry = 0.5;
    ASSERT_EQ(DecodeApeToOpenFile(fd, b, &none).code, kApeDecodeDone);
    CloseFile(fd);
    EXPECT_EQ(none.batchSteps, 0);
}

} // namespace
