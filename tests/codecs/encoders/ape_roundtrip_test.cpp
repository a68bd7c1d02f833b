// WAV -> APE -> WAV through the program's encoder and each of its decoders: the
// PCM comes back bit-exact in a canonical header, and the stream information
// says what was encoded.
#include <gtest/gtest.h>

#include "codecs/common/ape_codec_test_support.h"
#include "codecs/decoders/ape_decoder.h"
#include "codecs/encoders/ape_encoder.h"
#include "platform/system/mapped_file.h"

#include <QTemporaryDir>

using namespace apecodectest;
using namespace plenvo;
using namespace plenvo::codecs;
using plenvo::test::ScriptedJobHost;

namespace {

// One parameter set of the suite. The level sits outside SoxSpec because it concerns only the
// encoder; the source WAV depends on the spec alone.
struct Case {
    SoxSpec wav;
    int level;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Case. A
// failing case then reads, for example, "2ch/16bit/44100Hz level 1000".
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.wav.channels << "ch/" << c.wav.bits << "bit/" << c.wav.rate << "Hz level " << c.level;
}

class ApeRoundTrip : public ::testing::TestWithParam<Case> {
protected:
    // A fatal failure here keeps the test body from running, so the tests may take the source WAV
    // and pcm as present.
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox");
        ASSERT_TRUE(dir.isValid());
        wav = dir.filePath("source.wav");
        ape = dir.filePath("source.ape");
        ASSERT_TRUE(MakeSoxWav(wav, GetParam().wav));
        pcm = WavData(wav);
        // Without a minimum size, an empty source would let the later comparisons pass with
        // nothing compared.
        ASSERT_GT(pcm.size(), 1000);
    }

    // The canonical header of a decoded file and its samples.
    void ExpectCanonical(const QByteArray& out, const Case& c)
    {
        // Bits are rounded up to whole bytes per sample: 24-bit stereo gives 2 * ((24 + 7) / 8) =
        // 6, 8-bit mono gives 1.
        const int blockAlign = c.wav.channels * ((c.wav.bits + 7) / 8);
        // Guards the fixed offsets read below. In a helper, an ASSERT returns only from the
        // helper, so the calling test goes on with its next decoder.
        ASSERT_GE(out.size(), 44);
        EXPECT_EQ(out.left(4), "RIFF");
        // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the
        // samples.
        EXPECT_EQ(U32(out, 4), quint32(pcm.size() + 36));
        EXPECT_EQ(out.mid(8, 8), "WAVEfmt ");
        EXPECT_EQ(U32(out, 16), 16u);
        EXPECT_EQ(U16(out, 20), 1);
        EXPECT_EQ(U16(out, 22), c.wav.channels);
        EXPECT_EQ(U32(out, 24), quint32(c.wav.rate));
        EXPECT_EQ(U32(out, 28), quint32(c.wav.rate * blockAlign));
        EXPECT_EQ(U16(out, 32), blockAlign);
        EXPECT_EQ(U16(out, 34), c.wav.bits);
        EXPECT_EQ(out.mid(36, 4), "data");
        EXPECT_EQ(U32(out, 40), quint32(pcm.size()));
        // An exact size also rules out a pad byte after sample data of odd length.
        EXPECT_EQ(out.size(), pcm.size() + 44) << "nothing may follow the samples";
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print both sample arrays.
        EXPECT_TRUE(out.mid(44) == pcm) << "PCM differs";
    }

    QTemporaryDir dir;
    QString wav, ape;
    QByteArray pcm;
};

TEST_P(ApeRoundTrip, EveryDecoderGivesBackTheEncodedPcm)
{
    const Case c = GetParam();
    ScriptedJobHost host;
    ApeEncodeInput in;
    in.inputPath = wav;
    in.outputPath = ape;
    in.compressionLevel = c.level;
    const ApeEncodeResult enc = EncodeWavFileToApe(in, &host);
    ASSERT_TRUE(enc.ok()) << enc.message.id;
    // Counts sample bytes only; the 44 header bytes of a WAV are not part of it.
    EXPECT_EQ(enc.bytesFed, quint64(pcm.size()));

    // What the open procedure learns.
    const ApeOpenResult info = ReadApeStreamInfo(ape);
    ASSERT_EQ(info.status, ApeOpenStatus::Ok);
    EXPECT_EQ(info.info.compressionLevel, c.level);
    EXPECT_EQ(info.info.sampleRate, quint32(c.wav.rate));
    EXPECT_EQ(info.info.bitsPerSample, c.wav.bits);
    EXPECT_EQ(info.info.channels, c.wav.channels);
    EXPECT_EQ(info.info.dataBytes, quint64(pcm.size()));
    EXPECT_NEAR(double(info.info.durationMs), c.wav.seconds * 1000, 1.0);

    // The converter's decoder, with the format read back.
    ApeConverterDecodeInput conv;
    conv.sourcePath = ape;
    conv.outputPath = dir.filePath("converted.wav");
    const ApeConverterDecodeResult dc = DecodeApeForConverter(conv, &host);
    ASSERT_EQ(dc.code, kApeDecodeDone);
    EXPECT_EQ(dc.format.channels, c.wav.channels);
    EXPECT_EQ(dc.format.bitsPerSample, c.wav.bits);
    EXPECT_EQ(dc.format.sampleRate, quint32(c.wav.rate));
    // 16 bytes is the plain PCM fmt body without an extension, matching the chunk size that
    // ExpectCanonical wants at offset 16.
    EXPECT_EQ(dc.format.fmtBody.size(), 16);
    ExpectCanonical(ReadAll(conv.outputPath), c);

    // The decode worker of the single-file open.
    const QString working = dir.filePath("source.tmp");
    // The output is read right after this call, so the worker must have completed the file by the
    // time it returns.
    const ApeDecodeResult dw = RunApeDecodeWorker(ape, working);
    ASSERT_EQ(dw.code, kApeDecodeDone);
    ExpectCanonical(ReadAll(working), c);

    // The batch decoder: the handle stays open after the last byte.
    const QString batchOut = dir.filePath("batch.wav");
    FileHandle fd = CreateAlways(batchOut);
    ASSERT_NE(fd, kInvalidFile);
    ApeBatchDecodeInput batch;
    batch.sourcePath = ape;
    batch.stepsPerFile = 1;
    const ApeDecodeResult db = DecodeApeToOpenFile(fd, batch, &host);
    ASSERT_EQ(db.code, kApeDecodeDone);
    ASSERT_NE(fd, kInvalidFile);
    // Seeking by 0 from the current position just reports it. The decoder must leave the handle at
    // the end: for 0.5 s of 16-bit stereo at 44100 Hz, 88200 + 44 = 88244.
    EXPECT_EQ(SeekFile(fd, 0, SEEK_CUR), qint64(pcm.size() + 44));
    CloseFile(fd);
    ExpectCanonical(ReadAll(batchOut), c);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ApeRoundTrip,
                         ::testing::Values(Case{{2, 16, 44100, 0.5}, 1000},
                                           Case{{2, 24, 96000, 0.3}, 3000},
                                           Case{{1, 8, 22050, 0.5}, 5000},
                                           Case{{1, 16, 48000, 0.4}, 2000}),
                         [](const auto& info) {
                             // Test names must be unique and may not contain spaces or slashes,
                             // hence Ch2Bits16Rate44100Level1000. The duration is left out, so two
                             // cases differing only in that would clash.
                             const Case& c = info.param;
                             return QString("Ch%1Bits%2Rate%3Level%4")
                                 .arg(c.wav.channels).arg(c.wav.bits).arg(c.wav.rate).arg(c.level)
                                 .toStdString();
                         });

// Views of the input: a file cut into several windows is fed whole, each byte once.
TEST(ApeEncodeWindows, AWindowedInputIsFedExactlyOnce)
{
    PLENVO_REQUIRE_TOOLS("sox");
    QTemporaryDir dir;
    const QString wav = dir.filePath("long.wav");
    ASSERT_TRUE(MakeSoxWav(wav, {2, 16, 44100, 1.3}));
    const QByteArray pcm = WavData(wav);

    // The granularity is a global setting. Resetting it in a destructor also covers an ASSERT that
    // leaves the test early.
    struct GranularityGuard {
        explicit GranularityGuard(qint64 g) { SetAllocationGranularityForTests(g); }
        ~GranularityGuard() { SetAllocationGranularityForTests(0); }
    } guard(64); // windowed from 64 x 1600 bytes on
    ScriptedJobHost host;
    ApeEncodeInput in;
    in.inputPath = wav;
    in.outputPath = dir.filePath("long.ape");
    in.windowBytes = 100000; // not a multiple of the granularity on purpose
    in.progress = ProgressTarget::Batch;
    in.stepsPerFile = 9.5;
    double carry = 0.0;
    in.stepCarry = &carry;
    const ApeEncodeResult r = EncodeWavFileToApe(in, &host);
    ASSERT_TRUE(r.ok());
    // 1.3 s of 16-bit stereo is 57330 * 4 = 229320 bytes, which windows of 100000 cannot cover in
    // fewer than three.
    EXPECT_GE(r.windows, 3);
    EXPECT_EQ(r.bytesFed, quint64(pcm.size()));
    EXPECT_GT(host.batchSteps, 0);
    EXPECT_EQ(host.pending, 0) << "the APE steps leave the pending count alone";

    FileHandle fd = CreateAlways(dir.filePath("long.wav.out"));
    ApeBatchDecodeInput b;
    b.sourcePath = in.outputPath;
    ASSERT_EQ(DecodeApeToOpenFile(fd, b, &host).code, kApeDecodeDone);
    CloseFile(fd);
    // The byte count alone would miss windows fed in the wrong order or from a shifted offset; the
    // decoded samples show it.
    EXPECT_TRUE(ReadAll(dir.filePath("long.wav.out")).mid(44) == pcm);
}

} // namespace
