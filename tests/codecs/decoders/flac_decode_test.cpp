// FLAC to canonical WAV: bit-exact against the reference decoder, header sizes,
// refused layouts, damaged and cut files, stop mid-stream.
#include "base/string_ids.h"
#include "codecs/decoders/flac_decoder.h"
#include "codecs/common/flacogg_test_support.h"

#include "platform/system/file_io.h"
#include "tags/tag_blocks.h"

#include <FLAC/stream_encoder.h>
#include <QFileInfo>

#include <vector>

using namespace plenvo;
using namespace plenvo::codecs;
using namespace flacoggtest;

namespace {

class FlacDecodeTest : public ScratchDirTest {
protected:
    // A FLAC made by the reference encoder from a sox WAV.
    QString makeFlac(const QString& name, int bits, int channels, double seconds = 2.0)
    {
        const QString wav = path(name + ".wav");
        const QString flac = path(name + ".flac");
        if (!MakeWav(wav, bits, channels, seconds))
            return {};
        if (!RunTool("flac", {"-s", "-f", "--channel-map=none", "-o", flac, wav}))
            return {};
        return flac;
    }

    // A FLAC written with libFLAC directly (layouts the tools cannot make).
    QString makeFlacWithLibrary(const QString& name, int bits, int channels, unsigned frames)
    {
        const QString flac = path(name + ".flac");
        FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels(e, unsigned(channels));
        FLAC__stream_encoder_set_bits_per_sample(e, unsigned(bits));
        FLAC__stream_encoder_set_sample_rate(e, 44100);
        FLAC__stream_encoder_set_total_samples_estimate(e, frames);
        if (FLAC__stream_encoder_init_file(e, QFile::encodeName(flac).constData(), nullptr, nullptr)
            != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
            FLAC__stream_encoder_delete(e);
            return {};
        }
        // Values -a..a-1 with a = min(500, 2^(bits-2)).
        const int a = bits >= 11 ? 500 : (1 << (bits - 2));
        std::vector<FLAC__int32> samples(size_t(frames) * size_t(channels));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = FLAC__int32((i * 7919) % size_t(2 * a)) - a;
        FLAC__stream_encoder_process_interleaved(e, samples.data(), frames);
        FLAC__stream_encoder_finish(e);
        FLAC__stream_encoder_delete(e);
        return flac;
    }

};

struct Layout {
    int bits;
    int channels;
};

class FlacLayoutTest : public FlacDecodeTest, public ::testing::WithParamInterface<Layout> {};

// The decoded data equal the reference decoder's byte for byte, and the header is
// the canonical one with exact sizes.
TEST_P(FlacLayoutTest, MatchesReferenceDecoderBitExactly)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    const Layout l = GetParam();
    const QString flac = makeFlac("src", l.bits, l.channels);
    ASSERT_FALSE(flac.isEmpty());
    const QString reference = path("ref.wav");
    ASSERT_TRUE(RunTool("flac", {"-s", "-d", "-f", "-o", reference, flac}));

    ScriptedJobHost host;
    FlacStreamInfo announced;
    int announcedCalls = 0;
    FlacDecodeRequest req;
    req.sourcePath = flac;
    const QString out = path("out.wav");
    ScopedFile fd(CreateAlways(out));
    ASSERT_TRUE(fd.isValid());
    req.output = fd.get();
    req.outputPath = out;
    req.onStreamInfo = [&](const FlacStreamInfo& info) {
        announced = info;
        ++announcedCalls;
        EXPECT_EQ(GetFileSize64(fd.get()), 0) << "nothing may be written before the stream is known";
    };
    const FlacDecodeResult r = DecodeFlacStream(req, &host);
    fd.reset();
    ASSERT_EQ(r.outcome, CodecOutcome::Done) << r.message.id;
    EXPECT_EQ(announcedCalls, 1);
    EXPECT_EQ(announced.bitsPerSample, l.bits);
    EXPECT_EQ(announced.channels, l.channels);
    EXPECT_EQ(r.errorStatus, kFlacNoError);
    EXPECT_GT(host.pumps, 0);

    const QByteArray bytes = ReadAll(out);
    const WavData ours = ParseWav(bytes);
    const WavData ref = ParseWavFile(reference);
    ASSERT_TRUE(ours.ok);
    ASSERT_TRUE(ref.ok);
    EXPECT_EQ(ours.dataOffset, 44);
    EXPECT_EQ(ours.formatTag, 1);
    EXPECT_EQ(ours.channels, l.channels);
    EXPECT_EQ(ours.bits, l.bits);
    EXPECT_EQ(ours.rate, 44100u);
    EXPECT_EQ(ours.blockAlign, l.channels * l.bits / 8);
    EXPECT_EQ(ours.byteRate, 44100u * quint32(ours.blockAlign));
    EXPECT_EQ(qint64(ours.dataSizeField), qint64(bytes.size()) - 44);
    EXPECT_EQ(ours.riffSize, ours.dataSizeField + 36);
    EXPECT_EQ(quint64(ours.data.size()), r.dataBytes);
    EXPECT_TRUE(ours.data == ref.data) << "decoded samples differ from flac -d";
}

INSTANTIATE_TEST_SUITE_P(Layouts, FlacLayoutTest,
                         ::testing::Values(Layout{8, 1}, Layout{8, 2}, Layout{16, 1}, Layout{16, 2},
                                           Layout{24, 1}, Layout{24, 2}),
                         [](const auto& info) {
                             return QString("Bits%1Ch%2").arg(info.param.bits).arg(info.param.channels).toStdString();
                         });

// Through a path: the WAV appears only when complete; 8-bit silence is 128.
TEST_F(FlacDecodeTest, FileTargetAppearsWhenCompleteWithUnsignedEightBitSamples)
{
    const QString flac = makeFlacWithLibrary("zero8", 8, 1, 10000);
    ASSERT_FALSE(flac.isEmpty());
    ScriptedJobHost host;
    host.onPump = [&](int) { EXPECT_FALSE(QFile::exists(path("out.wav"))); };
    CodecProgress progress;
    progress.target = ProgressTarget::Converter;
    const FlacDecodeResult r = DecodeIntoNewFile(&DecodeFlacStream, flac, path("out.wav"), progress, &host);
    ASSERT_EQ(r.outcome, CodecOutcome::Done);
    const WavData w = ParseWavFile(path("out.wav"));
    ASSERT_TRUE(w.ok);
    ASSERT_EQ(w.data.size(), 10000);
    // The fixture's first samples are -64 and 7919 % 128 - 64 = 47.
    EXPECT_EQ(uchar(w.data[0]), uchar(64));
    EXPECT_EQ(uchar(w.data[1]), uchar(175));
    EXPECT_GT(host.converterSteps, 0);
    EXPECT_LE(host.converterSteps, 99);
    // Each step has the dialog store its percent first and leaves its count alone.
    EXPECT_EQ(host.converterSavePositions, host.converterSteps);
    EXPECT_EQ(host.convertPercent, 0);
    EXPECT_EQ(FilesIn(m_dir.path()), QStringList({"out.wav", "zero8.flac"}));
}

// Layouts the WAV data cannot carry here are refused before anything is written.
TEST_F(FlacDecodeTest, UnsupportedLayoutsAreRefusedWithoutOutput)
{
    struct Case {
        int bits;
        int channels;
    };
    for (const Case c : {Case{20, 2}, Case{32, 2}, Case{16, 3}, Case{12, 1}}) {
        SCOPED_TRACE(QString("%1 bits, %2 channels").arg(c.bits).arg(c.channels).toStdString());
        const QString flac = makeFlacWithLibrary(QString("u%1_%2").arg(c.bits).arg(c.channels), c.bits,
                                                 c.channels, 5000);
        ASSERT_FALSE(flac.isEmpty());
        ScriptedJobHost host;
        const FlacDecodeResult r = DecodeIntoNewFile(&DecodeFlacStream, flac, path("out.wav"), {}, &host);
        EXPECT_EQ(r.outcome, CodecOutcome::Failed);
        EXPECT_EQ(r.message.form, UserMessage::Form::FileText);
        EXPECT_EQ(r.message.id, sid::kUnsupportedFormat);
        EXPECT_FALSE(QFile::exists(path("out.wav")));
        EXPECT_EQ(host.pumps, 0);
    }
    for (const QString& name : FilesIn(m_dir.path()))
        EXPECT_TRUE(name.endsWith(".flac")) << name.toStdString();
}

// Damaged streams: a flipped byte in the audio, a cut file, a wrong MD5
// signature, something that is not FLAC at all.
TEST_F(FlacDecodeTest, DamagedStreamsFailAndLeaveNothing)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    const QString flac = makeFlac("good", 16, 2, 3.0);
    ASSERT_FALSE(flac.isEmpty());
    const QByteArray good = ReadAll(flac);

    QByteArray flipped = good;
    for (int i = good.size() / 2; i < good.size() / 2 + 64; ++i)
        flipped[i] = char(flipped[i] ^ 0x5A);
    QByteArray cut = good.left(good.size() / 2);
    QByteArray md5 = good;
    md5[26] = char(md5[26] ^ 0x01); // first MD5 byte of STREAMINFO
    QByteArray notFlac = QByteArray(4096, 'x');

    struct Case {
        const char* name;
        QByteArray bytes;
        UserMessage::Form form;
    };
    const Case cases[] = {
        {"flipped", flipped, UserMessage::Form::FlacStreamError},
        {"cut", cut, UserMessage::Form::FlacStreamError},
        {"md5", md5, UserMessage::Form::FlacStreamError},
        {"notflac", notFlac, UserMessage::Form::Plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString src = path(QString(c.name) + ".flac");
        ASSERT_TRUE(WriteAll(src, c.bytes));
        ScriptedJobHost host;
        const FlacDecodeResult r = DecodeIntoNewFile(&DecodeFlacStream, src, path("out.wav"), {}, &host);
        EXPECT_EQ(r.outcome, CodecOutcome::Failed);
        EXPECT_EQ(r.message.form, c.form);
        if (c.form == UserMessage::Form::FlacStreamError)
            EXPECT_NE(FlacErrorCauseId(r.errorStatus), 0);
        else
            EXPECT_EQ(r.message.id, sid::kDecodingStreamError);
        EXPECT_FALSE(QFile::exists(path("out.wav")));
    }
    ScriptedJobHost host;
    const FlacDecodeResult md5Only = DecodeIntoNewFile(&DecodeFlacStream, path("md5.flac"), path("out.wav"), {}, &host);
    EXPECT_EQ(md5Only.errorStatus, kFlacMd5Mismatch);
    for (const QString& name : FilesIn(m_dir.path()))
        EXPECT_FALSE(name.contains(".part")) << name.toStdString();
}

// A stream whose frames hold more samples than its stream information declares
// (a damaged frame header, say): the WAV holds the declared samples, no more, and
// its header says so.
TEST_F(FlacDecodeTest, SamplesBeyondTheDeclaredTotalAreNotWritten)
{
    PLENVO_REQUIRE_TOOLS("soxi");
    const QString flac = makeFlacWithLibrary("long", 16, 2, 10000);
    ASSERT_FALSE(flac.isEmpty());
    QByteArray bytes = ReadAll(flac);
    ASSERT_GT(bytes.size(), 26);
    // STREAMINFO bytes 18..25: rate (20 bits), channels (3), bits (5), total samples (36).
    quint64 packed = 0;
    for (int i = 18; i < 26; ++i)
        packed = packed << 8 | uchar(bytes[i]);
    ASSERT_EQ(packed & 0xFFFFFFFFFull, 10000u);
    packed = (packed & ~0xFFFFFFFFFull) | 9000u;
    for (int i = 25; i >= 18; --i, packed >>= 8)
        bytes[i] = char(packed & 0xFF);
    ASSERT_TRUE(WriteAll(path("short.flac"), bytes));

    ScriptedJobHost host;
    const FlacDecodeResult r = DecodeIntoNewFile(&DecodeFlacStream, path("short.flac"), path("out.wav"), {}, &host);
    ASSERT_EQ(r.outcome, CodecOutcome::Done);
    EXPECT_EQ(r.dataBytes, 9000u * 4);
    const WavData w = ParseWavFile(path("out.wav"));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.data.size(), 9000 * 4);
    EXPECT_EQ(QFileInfo(path("out.wav")).size(), 44 + 9000 * 4);
    QByteArray soxi;
    ASSERT_TRUE(RunTool("soxi", {"-s", path("out.wav")}, &soxi));
    EXPECT_EQ(soxi.trimmed(), "9000");
}

// A caller's open file is left empty after a failure, and a stop ends the decode
// at the check point that asked for it.
TEST_F(FlacDecodeTest, StopMidStreamEndsAtOnceAndEmptiesTheOutput)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    const QString flac = makeFlac("src", 16, 2, 3.0);
    ASSERT_FALSE(flac.isEmpty());
    ScriptedJobHost host;
    host.exitFrom = 5;
    const QString out = path("out.wav");
    ScopedFile fd(CreateAlways(out));
    FlacDecodeRequest req;
    req.sourcePath = flac;
    req.output = fd.get();
    req.outputPath = out;
    const FlacDecodeResult r = DecodeFlacStream(req, &host);
    EXPECT_EQ(r.outcome, CodecOutcome::Stopped);
    EXPECT_EQ(host.pumps, 5);
    EXPECT_TRUE(r.message.isNone());
    EXPECT_EQ(GetFileSize64(fd.get()), 0);

    ScriptedJobHost again;
    again.exitFrom = 3;
    EXPECT_EQ(DecodeIntoNewFile(&DecodeFlacStream, flac, path("conv.wav"), {}, &again).outcome, CodecOutcome::Stopped);
    EXPECT_FALSE(QFile::exists(path("conv.wav")));
}

// A stream whose STREAMINFO leaves its length unknown (ffmpeg writing to a
// pipe cannot go back to it) has it counted from its frames: the count is the
// one ffmpeg decodes, the stream information announced and the WAV's header
// say it, and a stop during the count ends the decode with nothing written. A
// count STREAMINFO gives is taken as it stands.
TEST_F(FlacDecodeTest, AnUnknownLengthIsCountedFromTheFrames)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "metaflac", "soxi");
    const QString wav = path("src.wav");
    ASSERT_TRUE(MakeWav(wav, 16, 2, 7.3));
    QByteArray piped;
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-i", wav, "-f", "flac", "pipe:1"}, &piped));
    const QString flac = path("piped.flac");
    ASSERT_TRUE(WriteAll(flac, piped));
    QByteArray total;
    ASSERT_TRUE(RunTool("metaflac", {"--show-total-samples", flac}, &total));
    ASSERT_EQ(total.trimmed(), "0");
    const qint64 frames = plenvo::test::FfmpegDecodedFrames(flac);
    ASSERT_EQ(frames, qint64(7.3 * 44100));

    EXPECT_EQ(FlacSampleCount(flac, 0), quint64(frames));
    EXPECT_EQ(FlacSampleCount(flac, 1234), 1234u);

    FlacStreamInfo announced;
    ScriptedJobHost host;
    const QString out = path("out.wav");
    ScopedFile fd(CreateAlways(out));
    FlacDecodeRequest req;
    req.sourcePath = flac;
    req.output = fd.get();
    req.outputPath = out;
    req.onStreamInfo = [&](const FlacStreamInfo& info) { announced = info; };
    const FlacDecodeResult r = DecodeFlacStream(req, &host);
    ASSERT_EQ(r.outcome, CodecOutcome::Done) << UserMessageText(r.message).value_or("").toStdString();
    EXPECT_EQ(announced.totalSamples, quint64(frames));
    EXPECT_EQ(r.info.totalSamples, quint64(frames));
    EXPECT_EQ(r.dataBytes, quint64(frames) * 4);
    fd.reset();
    const WavData w = ParseWavFile(out);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.dataSizeField, quint32(frames * 4));
    QByteArray soxi;
    ASSERT_TRUE(RunTool("soxi", {"-s", out}, &soxi));
    EXPECT_EQ(soxi.trimmed().toLongLong(), frames);

    ScriptedJobHost stopping;
    stopping.exitFrom = 1;
    EXPECT_EQ(FlacSampleCount(flac, 0, &stopping), std::nullopt);
    ScriptedJobHost stopped;
    stopped.exitFrom = 1;
    const FlacDecodeResult s = DecodeIntoNewFile(&DecodeFlacStream, flac, path("stopped.wav"), {}, &stopped);
    EXPECT_EQ(s.outcome, CodecOutcome::Stopped);
    EXPECT_EQ(stopped.pumps, 1);
    EXPECT_FALSE(QFile::exists(path("stopped.wav")));
}

// Tags a tagger or `cat` appends behind the frames (ID3v2, APEv2, ID3v1, each
// made by mutagen) are found and left out of the decode, which is whole and
// equal to the reference decoder's, also for a stream of unknown length. Bytes
// behind the frames that are no tag keep the file refused.
TEST_F(FlacDecodeTest, TagsBehindTheFramesAreFoundAndTheSoundDecodesWhole)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "ffmpeg", "/usr/bin/python3");
    const QString wav = path("src.wav");
    ASSERT_TRUE(MakeWav(wav, 16, 2, 2.5));
    const QString reference = path("ref.flac");
    ASSERT_TRUE(RunTool("flac", {"-s", "-f", "-o", reference, wav}));
    QByteArray piped;
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-i", wav, "-f", "flac", "pipe:1"}, &piped));
    const QByteArray samples = ParseWavFile(wav).data;

    // An empty file tagged by mutagen holds the tag alone.
    const auto tagOnly = [&](const char* script) {
        const QString file = path("tag.bin");
        EXPECT_TRUE(WriteAll(file, QByteArray()));
        EXPECT_TRUE(RunTool("/usr/bin/python3", {"-c", script, file}));
        return ReadAll(file);
    };
    const QByteArray id3 = tagOnly("import sys\nfrom mutagen.id3 import ID3,TIT2,TPE1\nt=ID3()\n"
                                   "t.add(TIT2(encoding=3,text='Behind'));t.add(TPE1(encoding=3,text='Tagger'))\n"
                                   "t.save(sys.argv[1],v1=2)");
    ASSERT_GT(id3.size(), 128);
    const QByteArray id3v1 = id3.right(128);
    const QByteArray id3v2 = id3.chopped(128);
    const QByteArray apeV2 = tagOnly("import sys\nfrom mutagen.apev2 import APEv2\nt=APEv2()\n"
                                     "t['Title']='Behind';t.save(sys.argv[1])");
    ASSERT_TRUE(id3v1.startsWith("TAG") && id3v2.startsWith("ID3") && apeV2.startsWith("APETAGEX"));

    struct Case {
        const char* name;
        QByteArray frames;
        QByteArray behind;
        tags::TagBlocks found; // empty: no tag is taken
    };
    const QByteArray flac = ReadAll(reference);
    const QByteArray garbage(300, 'x');
    const Case cases[] = {
        {"id3v1", flac, id3v1, {{}, {}, {}, id3v1}},
        {"id3v2", flac, id3v2, {{}, id3v2, {}, {}}},
        {"apev2", flac, apeV2, {{}, {}, apeV2, {}}},
        {"all three", flac, id3v2 + apeV2 + id3v1, {{}, id3v2, apeV2, id3v1}},
        {"unknown length, id3v1", piped, id3v1, {{}, {}, {}, id3v1}},
        {"no tag", flac, garbage, {}},
        {"an id3v1 tag behind bytes that are no tag", flac, garbage + id3v1, {}},
        {"an id3v2 tag behind bytes that are no tag", flac, garbage + id3v2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString src = path("tagged.flac");
        ASSERT_TRUE(WriteAll(src, c.frames + c.behind));
        const QByteArray file = ReadAll(src);
        const tags::FlacTail tail = tags::FindFlacTail(QByteArrayView(file));
        EXPECT_EQ(tail.blocks.back, c.found.back);
        EXPECT_EQ(tail.blocks.apeV2, c.found.apeV2);
        EXPECT_EQ(tail.blocks.id3v1, c.found.id3v1);
        EXPECT_TRUE(tail.blocks.front.isEmpty());

        ScriptedJobHost host;
        const FlacDecodeResult r = DecodeIntoNewFile(&DecodeFlacStream, src, path("out.wav"), {}, &host);
        if (c.found.isEmpty()) {
            EXPECT_EQ(tail.framesEnd, file.size());
            EXPECT_EQ(r.outcome, CodecOutcome::Failed);
            EXPECT_EQ(r.message.form, UserMessage::Form::FlacStreamError);
            EXPECT_FALSE(QFile::exists(path("out.wav")));
            continue;
        }
        EXPECT_EQ(tail.framesEnd, c.frames.size());
        ASSERT_EQ(r.outcome, CodecOutcome::Done) << UserMessageText(r.message).value_or("").toStdString();
        EXPECT_EQ(r.errorStatus, kFlacNoError);
        EXPECT_EQ(FlacSampleCount(src, 0), quint64(samples.size() / 4));
        EXPECT_TRUE(ParseWavFile(path("out.wav")).data == samples) << "the decoded sound differs from the source";
        QFile::remove(path("out.wav"));
    }
    // Every frame of a plain file reaches its end.
    EXPECT_EQ(tags::FindFlacTail(QByteArrayView(flac)).framesEnd, flac.size());
    EXPECT_TRUE(tags::FindFlacTail(QByteArrayView(flac)).blocks.isEmpty());
}

TEST_F(FlacDecodeTest, MissingSourceIsReportedAsCannotBeOpened)
{
    ScriptedJobHost host;
    const FlacDecodeResult r = DecodeIntoNewFile(&DecodeFlacStream, path("none.flac"), path("out.wav"), {}, &host);
    EXPECT_EQ(r.outcome, CodecOutcome::Failed);
    EXPECT_EQ(r.message.form, UserMessage::Form::FileText);
    EXPECT_EQ(r.message.id, sid::kCannotBeOpened);
    EXPECT_FALSE(QFile::exists(path("out.wav")));
}

TEST(FlacErrorCauses, EveryStatusHasItsOwnTextAndNoErrorHasNone)
{
    EXPECT_EQ(FlacErrorCauseId(0), sid::kFlacLostSync);
    EXPECT_EQ(FlacErrorCauseId(1), sid::kFlacBadHeader);
    EXPECT_EQ(FlacErrorCauseId(2), sid::kFlacCrcMismatch);
    EXPECT_EQ(FlacErrorCauseId(3), sid::kFlacUnparseable);
    EXPECT_EQ(FlacErrorCauseId(4), sid::kFlacBadMetadata); // libFLAC 1.4: not "no error"
    EXPECT_EQ(FlacErrorCauseId(kFlacMd5Mismatch), sid::kFlacMd5Cause);
    EXPECT_EQ(FlacErrorCauseId(kFlacTruncated), sid::kFlacTruncatedCause);
    EXPECT_EQ(FlacErrorCauseId(kFlacNoError), 0);
}

} // namespace
