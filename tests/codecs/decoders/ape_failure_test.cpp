// Damaged, foreign and unsupported inputs: every decoder and the encoder end in
// a failure with the right message, never in a shortened file reported as done,
// and never at the cost of the file already at the target.
#include <gtest/gtest.h>

#include "base/string_ids.h"
#include "codecs/common/ape_codec_test_support.h"
#include "codecs/decoders/ape_decoder.h"
#include "codecs/encoders/ape_encoder.h"
#include "base/win_error.h"

#include <QDir>
#include <QTemporaryDir>

using namespace apecodectest;
using namespace plenvo;
using namespace plenvo::codecs;
using plenvo::test::ScriptedJobHost;

namespace {

// Each test gets its own scratch folder with an intact APE file, encoded from 2.5 s of sox audio.
// The tests damage copies of its bytes, held in good, and pass each copy through the three
// decoders, so a failure can be put down to the damage alone.
class ApeDamaged : public ::testing::Test {
protected:
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox");
        ASSERT_TRUE(dir.isValid());
        const QString wav = dir.filePath("music.wav");
        ASSERT_TRUE(MakeSoxWav(wav, {2, 16, 44100, 2.5}));
        ape = dir.filePath("music.ape");
        ASSERT_TRUE(EncodeApeFixture(wav, ape, 2000));
        good = ReadAll(ape);
        // Leaves room for damage in mid-file: above 10000 bytes, the 64 bytes changed from the 60%
        // mark on lie well before the end.
        ASSERT_GT(good.size(), 10000);
    }

    // Writes the bytes under the given name in the scratch folder and returns the path. A failed
    // write is reported with EXPECT, since a gtest ASSERT can't be used in a function that returns
    // a value.
    QString Variant(const char* name, const QByteArray& bytes)
    {
        const QString p = dir.filePath(name);
        EXPECT_TRUE(WriteAll(p, bytes));
        return p;
    }

    // Each decoder on the file: failure with the decoding-stream message, the
    // partial output gone (or the batch caller's handle closed).
    void ExpectEveryDecoderFails(const QString& source)
    {
        // No stop is scripted, so the loops have no reason to end as kApeDecodeStopped.
        ScriptedJobHost host;
        ApeConverterDecodeInput conv;
        conv.sourcePath = source;
        conv.outputPath = dir.filePath("converted.wav");
        const ApeConverterDecodeResult c = DecodeApeForConverter(conv, &host);
        EXPECT_EQ(c.code, kApeDecodeFailed);
        EXPECT_EQ(c.message.form, UserMessage::Form::Plain);
        EXPECT_EQ(c.message.id, sid::kDecodingStreamError);
        EXPECT_FALSE(QFile::exists(conv.outputPath));

        const QString working = dir.filePath("music.tmp");
        const ApeDecodeResult w = RunApeDecodeWorker(source, working);
        EXPECT_EQ(w.code, kApeDecodeFailed);
        EXPECT_EQ(w.message.id, sid::kDecodingStreamError);
        EXPECT_FALSE(QFile::exists(working));

        // The decoder takes over closing on this path: it resets fd to kInvalidFile when it fails,
        // so there is no CloseFile here. After a successful decode the handle is still the
        // caller's to close.
        FileHandle fd = CreateAlways(dir.filePath("batch.wav"));
        ApeBatchDecodeInput b;
        b.sourcePath = source;
        const ApeDecodeResult r = DecodeApeToOpenFile(fd, b, &host);
        EXPECT_EQ(r.code, kApeDecodeFailed);
        EXPECT_EQ(r.message.id, sid::kDecodingStreamError);
        EXPECT_EQ(fd, kInvalidFile) << "the batch decoder closes the output on failure";
    }

    QTemporaryDir dir;
    QString ape;
    QByteArray good;
};

TEST_F(ApeDamaged, TruncatedFileFails)
{
    // Keeps the first 70% of the file, start included, so the expected error is the one for
    // decoding and not the one for a file that cannot be opened.
    ExpectEveryDecoderFails(Variant("cut.ape", good.left(good.size() * 7 / 10)));
}

TEST_F(ApeDamaged, CorruptAudioFails)
{
    // The copy detaches from good on the first write. The length stays the same, so this case
    // differs from truncation: only the content is wrong. XOR with a nonzero value changes every
    // one of the 64 bytes, whatever it held.
    QByteArray bad = good;
    for (qsizetype i = bad.size() * 6 / 10; i < bad.size() * 6 / 10 + 64; ++i)
        bad[i] = char(bad[i] ^ 0x5A);
    ExpectEveryDecoderFails(Variant("bad.ape", bad));
}

// Needs no sox and no fixture: 4096 bytes of 'x' stand for a foreign file, and a second path is
// never created.
TEST(ApeOpen, FilesThatAreNotApeAreRefusedWithTheFileNamed)
{
    QTemporaryDir dir;
    const QString notApe = dir.filePath("song.ape");
    ASSERT_TRUE(WriteAll(notApe, QByteArray(4096, 'x')));
    const QString missing = dir.filePath("missing.ape");

    const ApeOpenResult a = ReadApeStreamInfo(notApe);
    EXPECT_EQ(a.status, ApeOpenStatus::CannotOpen);
    EXPECT_EQ(a.message.form, UserMessage::Form::FileError);
    EXPECT_EQ(a.message.id, sid::kCannotBeOpened);
    EXPECT_EQ(a.message.layout, 1);
    EXPECT_EQ(a.message.path, notApe);
    // The foreign file exists and is readable, so no system error goes with the refusal; the
    // missing file below has the same status but carries ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(a.message.errorCode, 0u);

    const ApeOpenResult m = ReadApeStreamInfo(missing);
    EXPECT_EQ(m.status, ApeOpenStatus::CannotOpen);
    EXPECT_EQ(m.message.errorCode, ERROR_FILE_NOT_FOUND);

    // The converter's decoder creates no output for it.
    ScriptedJobHost host;
    ApeConverterDecodeInput conv;
    conv.sourcePath = notApe;
    conv.outputPath = dir.filePath("out.wav");
    const ApeConverterDecodeResult c = DecodeApeForConverter(conv, &host);
    EXPECT_EQ(c.code, kApeDecodeFailed);
    EXPECT_EQ(c.message.form, UserMessage::Form::FileText);
    EXPECT_EQ(c.message.id, sid::kCannotBeOpened);
    EXPECT_FALSE(QFile::exists(conv.outputPath));
    // The refusal comes before the decode loop, so the host is never pumped.
    EXPECT_EQ(host.pumps, 0);
}

// Inputs the encoder cannot take fail before the target is touched.
struct BadInput {
    const char* name;
    // Called from the test body, not at registration, so sox runs only once the tool check has
    // passed and the scratch folder exists.
    std::function<QByteArray(const QString& dir)> make; // the input file's bytes
    bool refuseShortFile;
    UserMessage::Form form;
    int id;
};

// Returns the bytes of a sox WAV, or an empty array when sox fails, which the caller's isEmpty
// check catches. The file is removed again because the refusal test counts what is left in the
// same folder.
QByteArray SoxBytes(const QString& dir, SoxSpec layout)
{
    const QString p = dir + "/sox.wav";
    const QByteArray bytes = MakeSoxWav(p, layout) ? ReadAll(p) : QByteArray();
    QFile::remove(p);
    return bytes;
}

// The RIFF size covers "WAVE" and the chunks but not the first 8 bytes: a 400-byte data body makes
// a 408-byte chunk, a size of 412 and a file of 420 bytes.
QByteArray RiffWith(const QByteArray& chunks)
{
    QByteArray b("RIFF");
    const quint32 size = quint32(chunks.size() + 4);
    b.append(reinterpret_cast<const char*>(&size), 4);
    return b + "WAVE" + chunks;
}

// The id must have four characters, so "fmt " needs its space. No pad byte is added, which suits
// bodies of even length such as the 400 and 16 bytes used here.
QByteArray ChunkOf(const char* id, const QByteArray& body)
{
    QByteArray c(id, 4);
    const quint32 size = quint32(body.size());
    c.append(reinterpret_cast<const char*>(&size), 4);
    return c + body;
}

// Builds the 16-byte PCM format body, tag 1. For 2 channels, 16 bits and 44100 Hz the block is 4
// bytes and the byte rate 176400.
QByteArray Fmt16(int channels, int bits, quint32 rate)
{
    QByteArray f(16, '\0');
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, f.data() + at); };
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, f.data() + at); };
    put16(0, 1);
    put16(2, quint16(channels));
    put32(4, rate);
    put32(8, rate * quint32(channels * bits / 8));
    put16(12, quint16(channels * bits / 8));
    put16(14, quint16(bits));
    return f;
}

class ApeEncodeRefusal : public ::testing::TestWithParam<BadInput> {};

// The target holds known bytes beforehand, so a refusal that had opened or replaced it would show
// up in the comparison.
TEST_P(ApeEncodeRefusal, FailsAndLeavesTheTargetAsItWas)
{
    PLENVO_REQUIRE_TOOLS("sox");
    QTemporaryDir dir;
    const BadInput c = GetParam();
    const QByteArray bytes = c.make(dir.path());
    ASSERT_FALSE(bytes.isEmpty());
    const QString input = dir.filePath("input.wav");
    ASSERT_TRUE(WriteAll(input, bytes));
    const QString target = dir.filePath("target.ape");
    const QByteArray old("the document as it was before");
    ASSERT_TRUE(WriteAll(target, old));

    ScriptedJobHost host;
    ApeEncodeInput in;
    in.inputPath = input;
    in.outputPath = target;
    in.refuseShortFile = c.refuseShortFile;
    const ApeEncodeResult r = EncodeWavFileToApe(in, &host);
    EXPECT_EQ(r.outcome, ApeEncodeOutcome::Failed);
    EXPECT_EQ(r.message.form, c.form);
    EXPECT_EQ(r.message.id, c.id);
    EXPECT_EQ(ReadAll(target), old);
    // The two files are input.wav and target.ape. Hidden files are listed too, so a temporary with
    // a dotted name would also be counted.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary left behind";
}

// Each case is expected to end in its own message; noFmt fails with none at all, hence Form::None
// and id 0. The names become part of the gtest test names, so they must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ApeEncodeRefusal,
    ::testing::Values(
        BadInput{"bits32", [](const QString& d) { return SoxBytes(d, {2, 32, 44100, 0.1}); }, true,
                 UserMessage::Form::FileText, sid::kUnsupportedFormat},
        BadInput{"channels3", [](const QString& d) { return SoxBytes(d, {3, 16, 44100, 0.1}); },
                 true, UserMessage::Form::FileText, sid::kUnsupportedFormat},
        BadInput{"noFmt",
                 [](const QString&) { return RiffWith(ChunkOf("data", QByteArray(400, '\1'))); },
                 true, UserMessage::Form::None, 0},
        BadInput{"noData",
                 [](const QString&) { return RiffWith(ChunkOf("fmt ", Fmt16(2, 16, 44100))); }, true,
                 UserMessage::Form::FileText, sid::kNoSoundData},
        BadInput{"shorterThanItsRiffSize",
                 [](const QString& d) {
                     // 0.1 s is 4410 frames of 4 bytes, 17640 bytes of sound. The last 1000 go,
                     // while the sizes in the header still count them.
                     QByteArray b = SoxBytes(d, {2, 16, 44100, 0.1});
                     return b.left(b.size() - 1000);
                 },
                 true, UserMessage::Form::FileError, sid::kCreateMappingImpossible}),
    [](const ::testing::TestParamInfo<BadInput>& i) { return std::string(i.param.name); });

// The counterpart of the shorterThanItsRiffSize case: with refuseShortFile off, the same kind of
// file is encoded as far as it goes.
TEST(ApeEncode, TheSaveAcceptsAShortFileAndAMissingFolderIsAnEncoderFailure)
{
    PLENVO_REQUIRE_TOOLS("sox");
    QTemporaryDir dir;
    QByteArray b = SoxBytes(dir.path(), {2, 16, 44100, 0.2});
    // Cuts inside a frame: 35280 bytes of sound less 1001 leave 34279, which is 8569 whole frames
    // and 3 bytes over.
    b = b.left(b.size() - 1001);
    const QString input = dir.filePath("short.wav");
    ASSERT_TRUE(WriteAll(input, b));

    ScriptedJobHost host;
    ApeEncodeInput in;
    in.inputPath = input;
    in.outputPath = dir.filePath("saved.ape");
    in.refuseShortFile = false;
    const ApeEncodeResult saved = EncodeWavFileToApe(in, &host);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved.bytesFed % 4, 0u) << "only whole sample frames are fed";
    // Reads the finished file back, so the length stored in it must agree with what the encoder
    // says it was fed.
    EXPECT_EQ(ReadApeStreamInfo(in.outputPath).info.dataBytes, saved.bytesFed);

    // The input and flags are those of the save that just succeeded, so only the missing folder
    // can cause this failure.
    in.outputPath = dir.filePath("no/such/folder/out.ape");
    const ApeEncodeResult r = EncodeWavFileToApe(in, &host);
    EXPECT_EQ(r.outcome, ApeEncodeOutcome::Failed);
    EXPECT_EQ(r.message.id, sid::kEncoderInitError);
    EXPECT_TRUE(r.isLibraryFailure());
}

} // namespace
