// Ogg Vorbis to 16-bit canonical WAV: the same samples as the reference decoder,
// chained files, damaged input, stop.
#include "base/string_ids.h"
#include "codecs/decoders/ogg_decoder.h"
#include "codecs/common/flacogg_test_support.h"

#include "platform/system/file_io.h"

using namespace plenvo;
using namespace plenvo::codecs;
using namespace flacoggtest;

namespace {

// Decodes Ogg Vorbis files made with oggenc and ffmpeg and checks the 16-bit WAV against oggdec,
// or against sizes worked out from the length of the sound. Chains, lost pages and cut files are
// built by joining or trimming the bytes of good files. Most decodes go through DecodeIntoNewFile,
// where a failure or stop must leave no file; the bad-input cases call DecodeOggStream on a file
// the test opened itself, which must end up empty. The scripted host asks for stops and counts the
// progress steps.
class OggDecodeTest : public ScratchDirTest {
protected:
    // Leaves the source WAV beside the Ogg file under the same name, and the multiplexing test
    // reads a.wav and b.wav again. An empty return means that sox or oggenc failed.
    QString makeOgg(const QString& name, int channels, double seconds = 2.0, int rate = 44100)
    {
        const QString wav = path(name + ".wav");
        const QString ogg = path(name + ".ogg");
        if (!MakeWav(wav, 16, channels, seconds, rate))
            return {};
        if (!RunTool("oggenc", {"-Q", "-q", "3", "-o", ogg, wav}))
            return {};
        return ogg;
    }

};

TEST_F(OggDecodeTest, MatchesReferenceDecoderForMonoAndStereo)
{
    PLENVO_REQUIRE_TOOLS("sox", "oggenc", "oggdec");
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const QString ogg = makeOgg(QString("s%1").arg(channels), channels);
        ASSERT_FALSE(ogg.isEmpty());
        const QString ref = path("ref.wav");
        ASSERT_TRUE(RunTool("oggdec", {"-Q", "-o", ref, ogg}));

        ScriptedJobHost host;
        CodecProgress progress;
        progress.target = ProgressTarget::Converter;
        const QString out = path(QString("out%1.wav").arg(channels));
        // The decoder is passed as a function; the helper deals with the output file and hands
        // progress and host on to it.
        const OggDecodeResult r = DecodeIntoNewFile(&DecodeOggStream, ogg, out, progress, &host);
        ASSERT_EQ(r.outcome, CodecOutcome::Done);
        EXPECT_EQ(r.facts.channels, channels);
        EXPECT_EQ(r.facts.sampleRate, 44100);

        const QByteArray bytes = ReadAll(out);
        const WavData ours = ParseWav(bytes);
        const WavData theirs = ParseWavFile(ref);
        ASSERT_TRUE(ours.ok && theirs.ok);
        EXPECT_EQ(ours.dataOffset, 44);
        EXPECT_EQ(ours.bits, 16);
        EXPECT_EQ(ours.channels, channels);
        EXPECT_EQ(ours.blockAlign, 2 * channels);
        EXPECT_EQ(qint64(ours.dataSizeField), qint64(bytes.size()) - 44);
        EXPECT_EQ(ours.riffSize, ours.dataSizeField + 36);
        // totalSamples counts per channel, so 88200 samples in stereo make 88200 * 2 * 2 = 352800
        // bytes.
        EXPECT_EQ(qint64(ours.data.size()), r.facts.totalSamples * channels * 2);
        EXPECT_TRUE(ours.data == theirs.data) << "samples differ from oggdec";
        // A range and not an exact count: more than half of the bar has to move during the decode,
        // and the hundredth step must not come from it.
        EXPECT_GT(host.converterSteps, 50);
        EXPECT_LE(host.converterSteps, 99);
    }
}

// A chained file is written link after link when the links agree; links with
// another channel count are refused (one header cannot describe them).
TEST_F(OggDecodeTest, ChainedFiles)
{
    PLENVO_REQUIRE_TOOLS("sox", "oggenc");
    const QString a = makeOgg("a", 2, 3.0);
    const QString b = makeOgg("b", 2, 4.0);
    const QString m = makeOgg("m", 1, 3.0);
    ASSERT_FALSE(a.isEmpty() || b.isEmpty() || m.isEmpty());
    // Ogg files joined end to end form a valid chain, so no tool is needed to make one.
    ASSERT_TRUE(WriteAll(path("same.ogg"), ReadAll(a) + ReadAll(b)));
    ASSERT_TRUE(WriteAll(path("mixed.ogg"), ReadAll(a) + ReadAll(m)));

    ScriptedJobHost host;
    const OggDecodeResult same = DecodeIntoNewFile(&DecodeOggStream, path("same.ogg"), path("same.wav"), {}, &host);
    ASSERT_EQ(same.outcome, CodecOutcome::Done);
    const WavData w = ParseWavFile(path("same.wav"));
    // 2 channels * 2 bytes * 44100 * (3 + 4) seconds = 1234800 bytes: both links are there in
    // full, with no gap or overlap at the join.
    EXPECT_EQ(w.data.size(), 2 * 2 * 44100 * 7);

    const OggDecodeResult mixed = DecodeIntoNewFile(&DecodeOggStream, path("mixed.ogg"), path("mixed.wav"), {}, &host);
    EXPECT_EQ(mixed.outcome, CodecOutcome::Failed);
    EXPECT_EQ(mixed.message.id, sid::kDecodingStreamError);
    // The stereo link in front could be decoded by itself, yet not even that part may be left
    // behind.
    EXPECT_FALSE(QFile::exists(path("mixed.wav")));
}

// Every logical stream is counted: each link of a chain (also one whose serial
// number repeats an earlier link's), each stream multiplexed in a link, Vorbis
// or not, also behind bytes that are no page.
TEST_F(OggDecodeTest, LogicalStreamsOfChainedAndMultiplexedFiles)
{
    PLENVO_REQUIRE_TOOLS("sox", "oggenc", "ffmpeg");
    const QString a = makeOgg("a", 2);
    const QString b = makeOgg("b", 1);
    ASSERT_FALSE(a.isEmpty() || b.isEmpty());
    // Maps all streams of both inputs into one file; without the two -map options ffmpeg would
    // pick a single audio stream. EXPECT is used because the lambda returns a value, which ASSERT
    // does not allow.
    const auto mux = [&](const QString& name, const QStringList& inputs, const QStringList& codecs) {
        const QString out = path(name);
        EXPECT_TRUE(RunTool("ffmpeg", QStringList{"-v", "error", "-y"} + inputs
                                          + QStringList{"-map", "0", "-map", "1"} + codecs + QStringList{out}));
        return ReadAll(out);
    };
    const QByteArray two = mux("two.ogg", {"-i", path("a.wav"), "-i", path("b.wav")}, {"-c:a", "libvorbis"});
    // The second input is a generated test picture, so this file holds one Vorbis stream and one
    // that is not Vorbis.
    const QByteArray withVideo =
        mux("video.ogg", {"-i", path("a.wav"), "-f", "lavfi", "-i", "testsrc=size=32x32:rate=5:duration=2"},
            {"-c:a", "libvorbis", "-c:v", "libtheora"});
    // The counts add up over the links: a multiplexed file of two streams with one more file
    // behind it gives 3. A file without any Ogg page gives 0.
    const struct {
        const char* name;
        QByteArray bytes;
        int streams;
    } cases[] = {
        {"one.ogg", ReadAll(a), 1},
        {"chained.ogg", ReadAll(a) + ReadAll(b), 2},
        {"a b a.ogg", ReadAll(a) + ReadAll(b) + ReadAll(a), 3},
        {"two vorbis.ogg", two, 2},
        {"vorbis and theora.ogg", withVideo, 2},
        {"two after junk.ogg", QByteArray(65400, '\0') + two, 2},
        {"two then chained.ogg", two + ReadAll(b), 3},
        {"not ogg.ogg", QByteArray(5000, 'x'), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteAll(path(c.name), c.bytes));
        EXPECT_EQ(CountOggLogicalStreams(path(c.name)), c.streams);
    }
}

TEST_F(OggDecodeTest, BadInputIsReportedAndLeavesNoOutput)
{
    PLENVO_REQUIRE_TOOLS("sox", "oggenc");
    const QString ogg = makeOgg("good", 2, 6.0);
    ASSERT_FALSE(ogg.isEmpty());
    const QByteArray good = ReadAll(ogg);
    QByteArray holed = good;
    // A page lost in the middle: its stream's page numbers skip one, which
    // the walk of the pages finds before anything is decoded.
    const int mid = good.indexOf("OggS", good.size() / 2);
    // The search starts behind the 4 bytes of the tag just found, or it would find the same page
    // again.
    const int next = good.indexOf("OggS", mid + 4);
    // Fails also when no page follows, since indexOf then returns -1 and there is no whole page to
    // cut out.
    ASSERT_GT(next, mid);
    // Taking out exactly one page leaves its neighbours intact, so the gap in the numbering is the
    // only damage.
    holed.remove(mid, next - mid);

    struct Case {
        const char* name;
        QByteArray bytes;
        int id;
    };
    const Case cases[] = {
        {"notogg", QByteArray(8192, 'z'), sid::kCannotBeOpened},
        {"holed", holed, sid::kHasErrors},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString src = path(QString(c.name) + ".ogg");
        ASSERT_TRUE(WriteAll(src, c.bytes));
        ScriptedJobHost host;
        const QString out = path("out.wav");
        // The test owns this file and keeps it open during the decode. It exists before the
        // decoder runs, so a failure shows as size 0 and not as a missing file.
        ScopedFile fd(CreateAlways(out));
        OggDecodeRequest req;
        req.sourcePath = src;
        req.output = fd.get();
        req.outputPath = out;
        const OggDecodeResult r = DecodeOggStream(req, &host);
        EXPECT_EQ(r.outcome, CodecOutcome::Failed);
        EXPECT_EQ(r.message.id, c.id);
        EXPECT_EQ(GetFileSize64(fd.get()), 0);
    }

    // A cut file decodes what it holds; the header states what was written.
    ASSERT_TRUE(WriteAll(path("cut.ogg"), good.left(good.size() * 2 / 3)));
    ScriptedJobHost host;
    const OggDecodeResult cut = DecodeIntoNewFile(&DecodeOggStream, path("cut.ogg"), path("cut.wav"), {}, &host);
    // Both outcomes are accepted, but neither may be half done. A finished decode needs a header
    // that matches its bytes and less data than the full 2 * 2 * 44100 * 6 = 1058400 bytes; any
    // other outcome must leave no file.
    if (cut.outcome == CodecOutcome::Done) {
        const QByteArray bytes = ReadAll(path("cut.wav"));
        const WavData w = ParseWav(bytes);
        EXPECT_EQ(qint64(w.dataSizeField), qint64(bytes.size()) - 44);
        EXPECT_LT(w.data.size(), 2 * 2 * 44100 * 6);
    } else {
        EXPECT_FALSE(QFile::exists(path("cut.wav")));
    }
}

TEST_F(OggDecodeTest, StopAndBatchProgress)
{
    PLENVO_REQUIRE_TOOLS("sox", "oggenc");
    const QString ogg = makeOgg("src", 2, 2.0);
    ASSERT_FALSE(ogg.isEmpty());
    ScriptedJobHost stopping;
    stopping.exitFrom = 10;
    EXPECT_EQ(DecodeIntoNewFile(&DecodeOggStream, ogg, path("out.wav"), {}, &stopping).outcome, CodecOutcome::Stopped);
    // Exactly 10: the host is not pumped again after the call that asked for the stop.
    EXPECT_EQ(stopping.pumps, 10);
    EXPECT_FALSE(QFile::exists(path("out.wav")));

    // A share of 2.5 steps with a carry of 0.6: 3 steps for this file.
    ScriptedJobHost batch;
    // 2.5 + 0.6 = 3.1, of which 3 whole steps are shown. The remaining 0.1 is not stored by the
    // decoder, so the carry still reads 0.6 afterwards. The request holds only a pointer to it, so
    // the variable has to outlive the decode.
    double carry = 0.6;
    CodecProgress progress;
    progress.target = ProgressTarget::Batch;
    progress.stepsPerFile = 2.5;
    progress.stepCarry = &carry;
    ASSERT_EQ(DecodeIntoNewFile(&DecodeOggStream, ogg, path("out.wav"), progress, &batch).outcome, CodecOutcome::Done);
    EXPECT_EQ(batch.batchSteps, 3);
    EXPECT_DOUBLE_EQ(carry, 0.6) << "decoders leave the carry to the batch step";
}

} // namespace
