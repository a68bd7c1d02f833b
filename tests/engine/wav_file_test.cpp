// Opening WAV headers (chunk walk, checks, refusals) and the canonical header.
#include "base/string_ids.h"
#include "engine/decode_progress.h"
#include "engine/level_tables.h"
#include "engine/wav_file.h"
#include "engine_test_support.h"
#include "platform/mp3lib/mp3lib.h"

#include <gtest/gtest.h>

using namespace plenvo;
using namespace plenvo::engine;
using namespace enginetest;

namespace {

class WavFileTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    int serial = 0;

    WavOpenInfo Analyze(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("h%1.wav").arg(++serial));
        EXPECT_TRUE(WriteWholeFile(path, bytes));
        ScopedFile fd(OpenRead(path));
        return AnalyzeWavFile(fd.get());
    }
};

QByteArray Stereo16(int frames = 100)
{
    return QByteArray(frames * 4, '\x01');
}

QByteArray WithField(QByteArray b, int offset, quint32 value)
{
    qToLittleEndian<quint32>(value, b.data() + offset);
    return b;
}

struct HeaderCase {
    const char* name;
    QByteArray bytes;
    WavOpenStatus status;
    int messageId;
    bool offer;
    int formatTag;
    qint64 dataOffset; // -1 = not checked
    qint64 dataSize;
};

} // namespace

class WavHeaders : public WavFileTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(WavHeaders, Classified)
{
    const HeaderCase& c = GetParam();
    const WavOpenInfo info = Analyze(c.bytes);
    EXPECT_EQ(info.status, c.status) << c.name;
    EXPECT_EQ(info.message.id, c.messageId) << c.name;
    EXPECT_EQ(info.message.yesNo, c.offer) << c.name;
    if (c.status == WavOpenStatus::Ok || c.status == WavOpenStatus::Compressed)
        EXPECT_EQ(info.formatTag, c.formatTag) << c.name;
    if (c.dataOffset >= 0) {
        EXPECT_EQ(info.dataOffset, c.dataOffset) << c.name;
        EXPECT_EQ(info.dataSize, c.dataSize) << c.name;
    }
}

namespace {

WavSpec S(int channels, int bits, int tag = 1)
{
    WavSpec s;
    s.channels = channels;
    s.bits = bits;
    s.formatTag = tag;
    return s;
}

WavSpec Extensible(int channels, int bits, int sub)
{
    WavSpec s = S(channels, bits);
    s.extensible = true;
    s.subFormat = sub;
    return s;
}

WavSpec WithBefore(WavSpec s, QByteArray chunks)
{
    s.before = chunks;
    return s;
}

WavSpec WithBetween(WavSpec s, QByteArray chunks)
{
    s.between = chunks;
    return s;
}

WavSpec Declared(WavSpec s, qint64 size)
{
    s.declaredDataSize = size;
    return s;
}

// "fmt " after "data".
QByteArray FmtLast()
{
    QByteArray body("WAVE");
    body += Chunk("data", Stereo16(10));
    body += Chunk("fmt ", FmtBody(S(2, 16)));
    QByteArray wav("RIFF");
    PutU32(wav, quint32(body.size()));
    return wav + body;
}

QByteArray Truncated(int keep)
{
    return BuildWav(S(2, 16), Stereo16()).left(keep);
}

const qint64 kBig = 700 * 1024; // beyond the first header view

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, WavHeaders,
    ::testing::Values(
        HeaderCase{"pcm16", BuildWav(S(2, 16), Stereo16()), WavOpenStatus::Ok, 0, false, 1, 44, 400},
        HeaderCase{"empty", QByteArray(), WavOpenStatus::Empty, plenvo::sid::kEmptyFile, false, 0, -1, 0},
        HeaderCase{"first_byte_zero", QByteArray(100, '\0'), WavOpenStatus::FirstByteZero,
                   plenvo::sid::kEmptySelectOther, true, 0, -1, 0},
        HeaderCase{"lower_case_wave", BuildWav(S(2, 16), Stereo16()).replace(8, 4, "wave"),
                   WavOpenStatus::NotWave, plenvo::sid::kNotWaveSelectOther, true, 0, -1, 0},
        HeaderCase{"other_riff_tag", BuildWav(S(2, 16), Stereo16()).replace(0, 4, "RIFX"),
                   WavOpenStatus::Ok, 0, false, 1, 44, 400},
        HeaderCase{"short_file", QByteArray("RIFF\x04\0\0\0WA", 10), WavOpenStatus::Damaged,
                   plenvo::sid::kHasErrors, false, 0, -1, 0},
        HeaderCase{"fmt_after_data", FmtLast(), WavOpenStatus::Ok, 0, false, 1, 20, 40},
        // A LIST whose text holds "data" before the fmt and data chunks.
        HeaderCase{"list_with_data_text",
                   BuildWav(WithBefore(S(2, 16), Chunk("LIST", QByteArray("INFOINAM\x0a\0\0\0data data", 22))),
                            Stereo16()),
                   WavOpenStatus::Ok, 0, false, 1, 12 + 30 + 24 + 8, 400},
        // Chunks beyond the first header view are found.
        HeaderCase{"chunks_beyond_first_view",
                   BuildWav(WithBefore(S(2, 16), Chunk("LIST", QByteArray(int(kBig), 'x'))), Stereo16()),
                   WavOpenStatus::Ok, 0, false, 1, 12 + 8 + kBig + 24 + 8, 400},
        // An odd chunk written without its pad byte: the data offset is odd.
        HeaderCase{"unpadded_odd_chunk",
                   BuildWav(WithBefore(S(2, 16), Chunk("junk", QByteArray(5, 'j'), false)), Stereo16()),
                   WavOpenStatus::Ok, 0, false, 1, 12 + 13 + 24 + 8, 400},
        // A padded odd chunk.
        HeaderCase{"padded_odd_chunk",
                   BuildWav(WithBetween(S(2, 16), Chunk("junk", QByteArray(5, 'j'))), Stereo16()),
                   WavOpenStatus::Ok, 0, false, 1, 12 + 24 + 14 + 8, 400},
        // A data size past the end of the file is bounded by it; 0xFFFFFFFF too.
        HeaderCase{"data_past_end", BuildWav(Declared(S(2, 16), 100000), Stereo16()), WavOpenStatus::Ok, 0,
                   false, 1, 44, 400},
        HeaderCase{"streaming_size", BuildWav(Declared(S(2, 16), 0xFFFFFFFFll), Stereo16()),
                   WavOpenStatus::Ok, 0, false, 1, 44, 400},
        HeaderCase{"truncated_in_data", Truncated(44 + 123), WavOpenStatus::Ok, 0, false, 1, 44, 123},
        HeaderCase{"truncated_in_fmt", Truncated(30), WavOpenStatus::Damaged, plenvo::sid::kHasErrors, false, 0,
                   -1, 0},
        HeaderCase{"no_data_chunk", Truncated(36), WavOpenStatus::Ok, 0, false, 1, 0, 0},
        HeaderCase{"garbage_after_wave", QByteArray("RIFF\x10\0\0\0WAVE\x01\x02\x03\x04zzzz", 20),
                   WavOpenStatus::NoFormatChunk, 0, false, 0, -1, 0},
        HeaderCase{"fmt_length_zero",
                   QByteArray("RIFF\x14\0\0\0WAVEfmt \0\0\0\0data\0\0\0\0", 28), WavOpenStatus::NoFormatChunk,
                   0, false, 0, -1, 0},
        HeaderCase{"fmt_too_short", QByteArray("RIFF\x14\0\0\0WAVEfmt \x08\0\0\0\x01\0\x02\0\x44\xac\0\0", 28),
                   WavOpenStatus::Damaged, plenvo::sid::kHasErrors, false, 0, -1, 0},
        HeaderCase{"block_align_zero", BuildWav(S(2, 16), Stereo16()).replace(32, 2, QByteArray(2, '\0')),
                   WavOpenStatus::Damaged, plenvo::sid::kHasErrors, false, 0, -1, 0},
        HeaderCase{"rate_zero", WithField(BuildWav(S(2, 16), Stereo16()), 24, 0), WavOpenStatus::Damaged,
                   plenvo::sid::kHasErrors, false, 0, -1, 0},
        HeaderCase{"ext_pcm24", BuildWav(Extensible(2, 24, 1), QByteArray(600, '\x02')), WavOpenStatus::Ok, 0,
                   false, 1, 12 + 48 + 8, 600},
        HeaderCase{"ext_pcm32", BuildWav(Extensible(2, 32, 1), QByteArray(800, '\x02')), WavOpenStatus::Ok, 0,
                   false, 1, -1, 0},
        HeaderCase{"ext_float", BuildWav(Extensible(1, 32, 3), QByteArray(800, '\x02')), WavOpenStatus::Ok, 0,
                   false, 3, -1, 0},
        HeaderCase{"ext_other", BuildWav(Extensible(2, 16, 2), Stereo16()), WavOpenStatus::Compressed, 0, false,
                   0xFFFE, -1, 0},
        HeaderCase{"six_channels", BuildWav(S(6, 16), QByteArray(1200, '\x01')), WavOpenStatus::UnsupportedPcm,
                   plenvo::sid::kUnsupportedSelectOther, true, 1, -1, 0},
        HeaderCase{"twelve_bits", BuildWav(S(2, 12), Stereo16()), WavOpenStatus::UnsupportedPcm,
                   plenvo::sid::kUnsupportedSelectOther, true, 1, -1, 0},
        HeaderCase{"float64", BuildWav(S(2, 64, 3), QByteArray(1600, '\x01')), WavOpenStatus::UnsupportedPcm,
                   plenvo::sid::kUnsupportedSelectOther, true, 3, -1, 0},
        HeaderCase{"tag_zero", BuildWav(S(2, 16, 0), Stereo16()), WavOpenStatus::UnsupportedTag,
                   plenvo::sid::kUnsupportedSelectOther, true, 0, -1, 0},
        HeaderCase{"adpcm", BuildWav(S(2, 4, 2), Stereo16()), WavOpenStatus::Compressed, 0, false, 2, -1, 0},
        HeaderCase{"mpeg_layer3", BuildWav(S(2, 0, 85), Stereo16()), WavOpenStatus::MpegLayer3, 0, false, 85,
                   -1, 0}),
    [](const ::testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

TEST_F(WavFileTest, FormatFieldsAndDuration)
{
    const WavOpenInfo info = Analyze(BuildWav(S(2, 16), Stereo16(44100)));
    ASSERT_EQ(info.status, WavOpenStatus::Ok);
    EXPECT_EQ(info.durationMs, 1000);
    EXPECT_TRUE(info.formatFieldsSet);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.bitsPerSample, 16);
    EXPECT_EQ(info.sampleRate, 44100u);
    EXPECT_EQ(info.fmtBody.size(), 16);
    EXPECT_TRUE(info.chunksWalked);
    EXPECT_EQ(FullScaleCaptionId(info.bitsPerSample), 288);

    // Extensible: the fmt body is kept as stored, the tag is resolved.
    const WavOpenInfo ext = Analyze(BuildWav(Extensible(2, 24, 1), QByteArray(6 * 8000, '\x03')));
    EXPECT_EQ(ext.storedFormatTag, 0xFFFE);
    EXPECT_EQ(ext.formatTag, 1);
    EXPECT_EQ(ext.fmtBody.size(), 40);
    EXPECT_EQ(ext.durationMs, 181); // 48000 / (6 x 44100) s

    // A data size past the end is bounded and flagged.
    const WavOpenInfo cut = Analyze(BuildWav(Declared(S(2, 16), 0xFFFFFFFFll), Stereo16()));
    EXPECT_TRUE(cut.dataSizeClamped);
    EXPECT_EQ(cut.declaredDataSize, 0xFFFFFFFFu);

    // Compressed tags other than 0..3, 6, 7, 17 leave bits and duration alone.
    const WavOpenInfo gsm = Analyze(BuildWav(S(1, 4, 49), Stereo16()));
    EXPECT_EQ(gsm.status, WavOpenStatus::Compressed);
    EXPECT_FALSE(gsm.formatFieldsSet);
}

// What a WAV holds of what its header describes, and the file FitWavSizesToFile
// makes of it: a partial last frame is no damage, left out of the sound and out
// of what is written (the chunks after the data follow the whole frames, padded
// where they must be); a data chunk claiming more than the file holds is cut
// short, and keeps every byte it has; no data chunk at all is no valid WAV.
TEST_F(WavFileTest, PartialLastFramesAreLeftOutAndCutFilesKeepWhatTheyHold)
{
    const QByteArray list = Chunk("LIST", QByteArray("INFOISFT\x02\0\0\0x\0", 14));
    const auto withList = [&list](WavSpec s) {
        s.after = list;
        return s;
    };
    const QByteArray stereo16 = Stereo16(100);
    struct Case {
        const char* name;
        QByteArray bytes;
        WavContent content;
        qint64 sound;      // WavSoundBytes
        QByteArray fitted; // the file after FitWavSizesToFile
    };
    const std::vector<Case> cases = {
        {"stereo 16, three bytes over", BuildWav(withList(S(2, 16)), stereo16.left(399)), WavContent::Whole, 396,
         BuildWav(withList(S(2, 16)), stereo16.left(396))},
        {"stereo 24, five bytes over", BuildWav(withList(S(2, 24)), QByteArray(605, '\x05')), WavContent::Whole,
         600, BuildWav(withList(S(2, 24)), QByteArray(600, '\x05'))},
        // 101 frames of 3 bytes: the data gets a pad byte it did not have.
        {"mono 24, one byte over", BuildWav(withList(S(1, 24)), QByteArray(304, '\x03')), WavContent::Whole, 303,
         BuildWav(withList(S(1, 24)), QByteArray(303, '\x03'))},
        {"whole frames", BuildWav(withList(S(2, 16)), stereo16), WavContent::Whole, 400,
         BuildWav(withList(S(2, 16)), stereo16)},
        {"cut in a frame", BuildWav(S(2, 16), stereo16).left(44 + 203), WavContent::CutShort, 200,
         WithField(WithField(BuildWav(S(2, 16), stereo16).left(44 + 203), 4, 36 + 203), 40, 203)},
        {"no data chunk", BuildWav(S(2, 16), stereo16).replace(36, 4, "junk"), WavContent::NoDataChunk, 0,
         BuildWav(S(2, 16), stereo16).replace(36, 4, "junk")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WavOpenInfo info = Analyze(c.bytes);
        ASSERT_EQ(info.status, WavOpenStatus::Ok);
        EXPECT_EQ(JudgeWavContent(info), c.content);
        EXPECT_EQ(WavSoundBytes(info), c.sound);
        const QString path = dir.filePath(QStringLiteral("fit%1.wav").arg(++serial));
        ASSERT_TRUE(WriteWholeFile(path, c.bytes));
        ScopedFile fd(OpenReadWrite(path));
        qint64 removed = -1;
        ASSERT_TRUE(FitWavSizesToFile(fd.get(), &removed));
        fd.reset();
        EXPECT_EQ(ReadWholeFile(path).toHex().toStdString(), c.fitted.toHex().toStdString());
        EXPECT_EQ(removed, c.bytes.size() - c.fitted.size());
    }
}

TEST_F(WavFileTest, DamagedChunkListFallsBackToTheByteSearch)
{
    // A chunk size that runs past the end before "data": the walk stops, and the
    // byte search of the first view finds the chunks.
    QByteArray bytes = BuildWav(WithBefore(S(2, 16), Chunk("bad ", QByteArray(8, 'b'))), Stereo16());
    qToLittleEndian<quint32>(0x7FFFFFF0u, bytes.data() + 16);
    const WavOpenInfo info = Analyze(bytes);
    EXPECT_EQ(info.status, WavOpenStatus::Ok);
    EXPECT_FALSE(info.chunksWalked);
    EXPECT_EQ(info.dataOffset, 12 + 16 + 24 + 8);
    EXPECT_EQ(info.dataSize, 400);
}

TEST(CanonicalHeader, Layout)
{
    CanonicalHeaderFields f;
    f.formatTag = 1;
    f.channels = 2;
    f.sampleRate = 44100;
    f.bitsPerSample = 24;
    const QByteArray h = MakeCanonicalWavHeader(f, 1000);
    ASSERT_EQ(h.size(), 44);
    const uchar* p = reinterpret_cast<const uchar*>(h.constData());
    EXPECT_EQ(h.left(4), "RIFF");
    EXPECT_EQ(qFromLittleEndian<quint32>(p + 4), 1036u);
    EXPECT_EQ(h.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(qFromLittleEndian<quint32>(p + 16), 16u);
    EXPECT_EQ(qFromLittleEndian<quint16>(p + 20), 1);
    EXPECT_EQ(qFromLittleEndian<quint16>(p + 22), 2);
    EXPECT_EQ(qFromLittleEndian<quint32>(p + 24), 44100u);
    EXPECT_EQ(qFromLittleEndian<quint32>(p + 28), 44100u * 6);
    EXPECT_EQ(qFromLittleEndian<quint16>(p + 32), 6);
    EXPECT_EQ(qFromLittleEndian<quint16>(p + 34), 24);
    EXPECT_EQ(h.mid(36, 4), "data");
    EXPECT_EQ(qFromLittleEndian<quint32>(p + 40), 1000u);

    const QByteArray big = MakeCanonicalWavHeader(f, 5000000000ull);
    EXPECT_EQ(qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(big.constData()) + 4), 0xFFFFFF00u);
    EXPECT_EQ(qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(big.constData()) + 40), 0xFFFFFF00u);
    const QByteArray unknown = MakeCanonicalWavHeader(f, 1000, true);
    EXPECT_EQ(qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(unknown.constData()) + 4), 0u);
    EXPECT_EQ(qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(unknown.constData()) + 40), 0u);
    EXPECT_EQ(ClampWavSizeField(4294967040ull), 4294967040u);
    EXPECT_EQ(ClampWavSizeField(4294967041ull), 4294967040u);
}

TEST(CanonicalHeader, CompletionRewritesOnlyWhatDiffers)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("c.wav");
    CanonicalHeaderFields f;
    for (quint64 announced : {quint64(400), quint64(1000)}) {
        QByteArray file = MakeCanonicalWavHeader(f, announced) + QByteArray(400, '\x05');
        ASSERT_TRUE(WriteWholeFile(path, file));
        ScopedFile fd(OpenReadWrite(path));
        const HeaderFinishResult r = FinishCanonicalWavHeader(fd.get(), 400);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.rewritten, announced != 400);
        fd.reset();
        const QByteArray after = ReadWholeFile(path);
        EXPECT_TRUE(after == MakeCanonicalWavHeader(f, 400) + QByteArray(400, '\x05'));
    }
    // Sizes beyond 32 bits saturate.
    ScopedFile fd(OpenReadWrite(path));
    EXPECT_TRUE(FinishCanonicalWavHeader(fd.get(), 6000000000ull).ok);
    uchar field[4];
    ASSERT_TRUE(ReadExact(fd.get(), field, 4, 40));
    EXPECT_EQ(qFromLittleEndian<quint32>(field), 0xFFFFFF00u);
    ASSERT_TRUE(ReadExact(fd.get(), field, 4, 4));
    EXPECT_EQ(qFromLittleEndian<quint32>(field), 0xFFFFFF00u);
    // A handle that cannot write: the write-error message for the output.
    ScopedFile ro(OpenRead(path));
    const HeaderFinishResult bad = FinishCanonicalWavHeader(ro.get(), 10);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.message.form, UserMessage::Form::WriteError);
    EXPECT_EQ(bad.message.id, plenvo::sid::kWriteErrorOnOutput);
}

TEST(DecodeProgress, Pacing)
{
    DecodeProgressPacer c = DecodeProgressPacer::ForConverter(9900, false, false);
    EXPECT_EQ(c.steps(), 99);
    EXPECT_EQ(c.stepBytes(), 100u);
    EXPECT_EQ(DecodeProgressPacer::ForConverter(8900, true, false).stepBytes(), 100u);
    EXPECT_EQ(DecodeProgressPacer::ForConverter(4900, false, true).steps(), 49);
    EXPECT_EQ(DecodeProgressPacer::ForConverter(3900, true, true).steps(), 39);
    // Tiny inputs: a step is at least one byte, and one block makes one step.
    DecodeProgressPacer tiny = DecodeProgressPacer::ForConverter(10, false, false);
    EXPECT_EQ(tiny.stepBytes(), 1u);
    EXPECT_TRUE(tiny.add(10));
    EXPECT_TRUE(tiny.add(0));
    int steps = 0;
    for (int i = 0; i < 99; ++i)
        steps += c.add(100);
    EXPECT_EQ(steps, 99);

    EXPECT_EQ(DecodeProgressPacer::ForBatch(1000, 2.5, 0.6).steps(), 3);
    EXPECT_EQ(DecodeProgressPacer::ForBatch(1000, 2.5, 0.2).steps(), 2);
    EXPECT_FALSE(DecodeProgressPacer::ForBatch(1000, 0.3, 0.5).enabled());
    EXPECT_EQ(DecodeProgressPacer::ForBatch(1000, 0.3, 0.8).steps(), 1);
    EXPECT_EQ(DecodeProgressPacer::ForBatch(1000, 0.3, 0.8).stepBytes(), 1000u);
}

// A data size field of 0 with audio after it (a writer that never came back to
// fill it in) is the audio up to the end of the file, for the engine's open as
// for the RMS measure: both measure the same sound.
TEST_F(WavFileTest, ZeroDataSizeWithAudioAfterItRunsToTheEnd)
{
    QByteArray audio;
    for (int i = 0; i < 4000; ++i) {
        const qint16 v = qint16((i % 40 - 20) * 800);
        audio.append(reinterpret_cast<const char*>(&v), 2);
        audio.append(reinterpret_cast<const char*>(&v), 2);
    }
    const QByteArray unfinished = BuildWav(Declared(S(2, 16), 0), audio);
    const WavOpenInfo info = Analyze(unfinished);
    ASSERT_EQ(info.status, WavOpenStatus::Ok);
    EXPECT_EQ(info.declaredDataSize, 0u);
    EXPECT_EQ(info.dataSize, audio.size());
    EXPECT_EQ(info.durationMs, 4000 * 1000 / 44100);

    // RMS of the unfinished file equals RMS of the finished one.
    const QString zero = dir.filePath("zero.wav");
    const QString full = dir.filePath("full.wav");
    ASSERT_TRUE(WriteWholeFile(zero, unfinished));
    ASSERT_TRUE(WriteWholeFile(full, BuildWav(S(2, 16), audio)));
    float a[4] = {}, b[4] = {};
    ASSERT_EQ(RMS(zero, 0, nullptr, nullptr, 2, 16, &a[0], &a[1], &a[2], &a[3], nullptr, 1, 0), kMp3LibOk);
    ASSERT_EQ(RMS(full, 0, nullptr, nullptr, 2, 16, &b[0], &b[1], &b[2], &b[3], nullptr, 1, 0), kMp3LibOk);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(a[i], b[i]);
}
