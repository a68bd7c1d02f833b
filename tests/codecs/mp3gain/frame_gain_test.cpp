// The MP3 frame-gain walk: on files made by lame it changes every frame exactly as
// mp3gain does on a copy (global_gain and CRC), the last one too, and it leaves
// alone what it must: the Xing/Info frame, tags at both ends, a last frame cut
// short, Layer II streams, a global_gain of 0.
#include "codecs/info/mpa_test_support.h"
#include "codecs/mp3gain/mp3gain_compare.h"
#include "codecs/mp3gain/frame_gain.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"

#include "platform/system/file_io.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace plenvo;
using namespace plenvo::codecs;
using namespace mpatest;

namespace {

QByteArray Walk(const QByteArray& in, int stepL, int stepR, test::ScriptedJobHost* host = nullptr,
               FrameGainResult* out = nullptr, int steps = 0, ProgressTarget target = ProgressTarget::None)
{
    // A buffer of exactly the file's size (a QByteArray has a terminator behind
    // its data), so that a read past the end shows under the address sanitizer.
    std::vector<uchar> data(in.begin(), in.end());
    FrameGainInput input;
    input.levelStepL = stepL;
    input.levelStepR = stepR;
    input.steps = steps;
    input.progress = target;
    const FrameGainResult r = ApplyMp3FrameGain(data.data(), qint64(data.size()), input, host);
    if (out)
        *out = r;
    return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
}

// Reads the global_gain fields of an MPEG-1 stereo frame without CRC.
int Mpeg1GlobalGain(const QByteArray& frame, int gr, int ch, int nch)
{
    const int base = 9 + (nch == 1 ? 5 : 3) + 4 * nch;
    const int bit = 32 + base + (gr * nch + ch) * 59 + 21;
    const unsigned pair = (uchar(frame[bit / 8]) << 8) | uchar(frame[bit / 8 + 1]);
    return int((pair >> (8 - bit % 8)) & 0xFF);
}

void SetMpeg1GlobalGain(QByteArray& frame, int gr, int ch, int nch, int gain)
{
    const int base = 9 + (nch == 1 ? 5 : 3) + 4 * nch;
    const int bit = 32 + base + (gr * nch + ch) * 59 + 21;
    const int k = bit % 8;
    unsigned pair = (uchar(frame[bit / 8]) << 8) | uchar(frame[bit / 8 + 1]);
    pair = (pair & ~(0xFFu << (8 - k))) | (unsigned(gain) << (8 - k));
    frame[bit / 8] = char(pair >> 8);
    frame[bit / 8 + 1] = char(pair);
}

// A stream of hand-made MPEG-1 frames whose side information is all ones except
// the gains, so that a write into a neighbouring bit shows.
QByteArray HandFrames(int mode, int count, int gain)
{
    FrameSpec s;
    s.mode = mode;
    const int nch = mode == 3 ? 1 : 2;
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        QByteArray f = Frame(s);
        for (int b = 4; b < 4 + (nch == 1 ? 17 : 32); ++b)
            f[b] = char(0xFF);
        for (int gr = 0; gr < 2; ++gr)
            for (int ch = 0; ch < nch; ++ch)
                SetMpeg1GlobalGain(f, gr, ch, nch, gain);
        out += f;
    }
    return out;
}

} // namespace

TEST(FrameGainCore, GainRulesOnEveryGranuleAndChannel)
{
    struct Case {
        int gain, stepL, stepR, wantL, wantR;
    } cases[] = {
        {0, 9, 9, 0, 0},         // 0 stays 0
        {250, 9, 9, 255, 255},   // clamped at the top
        {3, -9, -9, 0, 0},       // and at the bottom
        {150, 2, -3, 152, 147},  // each channel its own step
    };
    const int frameLength = FrameLength(FrameSpec{});
    for (const Case& c : cases) {
        const QByteArray in = HandFrames(1, 6, c.gain);
        const QByteArray out = Walk(in, c.stepL, c.stepR);
        // Every frame changed, the last one too.
        for (int i = 0; i < 6; ++i) {
            const QByteArray f = out.mid(i * frameLength, frameLength);
            for (int gr = 0; gr < 2; ++gr) {
                EXPECT_EQ(Mpeg1GlobalGain(f, gr, 0, 2), c.wantL) << c.gain << " frame " << i;
                EXPECT_EQ(Mpeg1GlobalGain(f, gr, 1, 2), c.wantR) << c.gain << " frame " << i;
            }
            // Every other bit of the side information is as it was.
            QByteArray expected = in.mid(i * frameLength, frameLength);
            for (int gr = 0; gr < 2; ++gr)
                for (int ch = 0; ch < 2; ++ch)
                    SetMpeg1GlobalGain(expected, gr, ch, 2, Mpeg1GlobalGain(f, gr, ch, 2));
            EXPECT_EQ(f, expected) << "frame " << i;
        }
    }
}

// Mid/side and intensity-stereo frames of joint stereo: the two gains scale mid
// and side (or carry the right channel's intensity bands), so both get the lower
// step; left/right frames, and mode-extension bits outside joint stereo, keep a
// step per channel.
TEST(FrameGainCore, JointCodedFramesGetTheLowerStepOnBothChannels)
{
    struct Case {
        int mode, extension;
        int stepL, stepR;
        int wantL, wantR;
    } cases[] = {
        {1, 2, -3, -5, 95, 95},   // mid/side
        {1, 2, 4, 2, 102, 102},   // mid/side, raising
        {1, 1, -2, 1, 98, 98},    // intensity stereo
        {1, 3, 0, -2, 98, 98},    // both
        {1, 0, -3, -5, 97, 95},   // joint stereo coded left/right
        {0, 2, -3, -5, 97, 95},   // plain stereo: the bits mean nothing
    };
    const int frameLength = FrameLength(FrameSpec{});
    for (const Case& c : cases) {
        QByteArray in = HandFrames(c.mode, 3, 100);
        for (int i = 0; i < 3; ++i)
            in[i * frameLength + 3] = char((c.mode << 6) | (c.extension << 4));
        const QByteArray out = Walk(in, c.stepL, c.stepR);
        for (int gr = 0; gr < 2; ++gr) {
            EXPECT_EQ(Mpeg1GlobalGain(out.left(frameLength), gr, 0, 2), c.wantL)
                << c.mode << "/" << c.extension;
            EXPECT_EQ(Mpeg1GlobalGain(out.left(frameLength), gr, 1, 2), c.wantR)
                << c.mode << "/" << c.extension;
        }
    }
}

TEST(FrameGainCore, MonoUsesTheLeftStepOnly)
{
    const int frameLength = FrameLength(FrameSpec{});
    const QByteArray out = Walk(HandFrames(3, 4, 100), 4, -50);
    for (int gr = 0; gr < 2; ++gr)
        EXPECT_EQ(Mpeg1GlobalGain(out.left(frameLength), gr, 0, 1), 104);
}

TEST(FrameGainCore, NothingToDoNoFrameAndProtectedBytes)
{
    FrameGainResult r;
    const QByteArray frames = HandFrames(1, 5, 120);
    EXPECT_EQ(Walk(frames, 0, 0, nullptr, &r), frames);
    EXPECT_EQ(r.outcome, FrameGainOutcome::NothingToDo);

    // Layer II frames are never accepted.
    FrameSpec layer2;
    layer2.layerBits = 2;
    const QByteArray mp2 = Frames(layer2, 5);
    EXPECT_EQ(Walk(mp2, 3, 3, nullptr, &r), mp2);
    EXPECT_EQ(r.outcome, FrameGainOutcome::NoFrame);
    const QByteArray tiny("\xFF\xFB\x90", 3);
    EXPECT_EQ(Walk(tiny, 3, 3, nullptr, &r), tiny);
    EXPECT_EQ(r.outcome, FrameGainOutcome::NoFrame);

    // A leading ID3v2 tag holding a frame header, and trailing APE and ID3v1 tags
    // holding frame headers too, are never written.
    const QByteArray fake = HandFrames(1, 1, 100);
    const QByteArray id3 = Id3v2Block("ID3", 3, 0, quint32(fake.size())) + fake;
    const QByteArray ape = ApeTag(fake);
    QByteArray v1 = Id3v1Tag();
    v1.replace(3, 4, fake.left(4));
    const QByteArray file = id3 + frames + ape + v1;
    const QByteArray out = Walk(file, 5, 5, nullptr, &r);
    EXPECT_EQ(r.outcome, FrameGainOutcome::Done);
    EXPECT_EQ(r.framesChanged, 5);
    EXPECT_EQ(out.left(id3.size()), id3);
    EXPECT_EQ(out.right(ape.size() + v1.size()), ape + v1);
    EXPECT_NE(out, file);
}

// The last frame is changed when it is whole, whatever follows it; one cut short
// by the end of the file or by a trailing tag is left as it is, read no further
// than the end, and the frames before it change all the same.
TEST(FrameGainCore, TheLastFrameChangesWhenWholeAndStaysWhenCutShort)
{
    const int frameLength = FrameLength(FrameSpec{});
    const QByteArray v1 = Id3v1Tag();
    const QByteArray ape = ApeTag(QByteArray("\x05\0\0\0\0\0\0\0Title\0Tests", 19));
    struct Case {
        const char* name;
        int keep;         // bytes kept of the last frame
        QByteArray after; // what follows it
        bool changed;
    } cases[] = {
        {"whole", frameLength, {}, true},
        {"whole_then_id3v1", frameLength, v1, true},
        {"whole_then_ape_and_id3v1", frameLength, ape + v1, true},
        {"main_data_cut", frameLength - 1, {}, false},
        {"side_info_cut", 20, {}, false},
        {"crc_cut", 5, {}, false},
        {"header_cut", 3, {}, false},
        {"side_info_cut_then_id3v1", 20, v1, false},
        {"main_data_cut_then_ape", frameLength - 40, ape, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray whole = HandFrames(1, 5, 100);
        const QByteArray in = whole.left(4 * frameLength + c.keep) + c.after;
        FrameGainResult r;
        const QByteArray out = Walk(in, -3, -3, nullptr, &r);
        EXPECT_EQ(r.outcome, FrameGainOutcome::Done);
        EXPECT_EQ(r.framesChanged, c.changed ? 5 : 4);
        for (int i = 0; i < 4; ++i)
            for (int gr = 0; gr < 2; ++gr)
                EXPECT_EQ(Mpeg1GlobalGain(out.mid(i * frameLength, frameLength), gr, 1, 2), 97) << i;
        const QByteArray last = out.mid(4 * frameLength);
        if (c.changed) {
            for (int gr = 0; gr < 2; ++gr)
                EXPECT_EQ(Mpeg1GlobalGain(last, gr, 0, 2), 97);
            EXPECT_EQ(last.mid(frameLength), c.after);
        } else {
            EXPECT_EQ(last, in.mid(4 * frameLength));
        }
    }
    // Every cut point of the last frame, in a buffer of exactly the file's size.
    for (int keep = 0; keep <= frameLength; ++keep) {
        const QByteArray in = HandFrames(1, 5, 100).left(4 * frameLength + keep);
        FrameGainResult r;
        const QByteArray out = Walk(in, 2, 2, nullptr, &r);
        EXPECT_EQ(r.framesChanged, keep == frameLength ? 5 : 4) << keep;
        if (keep < frameLength)
            EXPECT_EQ(out.mid(4 * frameLength), in.mid(4 * frameLength)) << keep;
    }
}

TEST(FrameGainCore, StopsAtACheckPointAndPausesThere)
{
    test::ScriptedJobHost host;
    host.stopAt = {3};
    FrameGainResult r;
    const QByteArray in = HandFrames(1, 8, 100);
    const QByteArray out = Walk(in, 2, 2, &host, &r);
    EXPECT_EQ(r.outcome, FrameGainOutcome::Stopped);
    EXPECT_EQ(r.framesChanged, 2);
    EXPECT_EQ(host.pumps, 3);

    test::ScriptedJobHost paused;
    paused.pauseAt = {2};
    Walk(in, 2, 2, &paused, &r);
    EXPECT_EQ(r.outcome, FrameGainOutcome::Done);
    EXPECT_EQ(paused.pauses, 1);
    EXPECT_EQ(r.framesChanged, 8);
}

TEST(FrameGainCore, ProgressStepsAndTheBatchTopUp)
{
    FrameGainResult r;
    test::ScriptedJobHost status;
    // 50 frames, 10 steps: a step every 5 frames.
    Walk(HandFrames(1, 51, 100), 1, 1, &status, &r, 10, ProgressTarget::Status);
    EXPECT_EQ(status.steps, r.stepsReported);
    EXPECT_GE(r.stepsReported, 9);
    EXPECT_LE(r.stepsReported, 11);

    // A batch window always receives the file's whole share, even for a file left
    // untouched.
    test::ScriptedJobHost batch;
    Walk(HandFrames(1, 5, 100), 0, 0, &batch, &r, 40, ProgressTarget::Batch);
    EXPECT_EQ(r.outcome, FrameGainOutcome::NothingToDo);
    EXPECT_EQ(batch.batchSteps, 40);
}

TEST(FrameGainCore, ALayerTwoFileByFfmpegIsRefusedUntouched)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    QTemporaryDir dir;
    const QString wav = dir.filePath("in.wav");
    const QString mp2 = dir.filePath("in.mp2");
    ASSERT_TRUE(test::MakeSoxSweepWav(wav, 44100, 2, 2.0));
    ASSERT_EQ(RunTool("ffmpeg", {"-v", "quiet", "-i", wav, "-c:a", "mp2", "-f", "mp2", mp2}).exitCode, 0);
    // Its audio data holds byte patterns that look like Layer III headers.
    const QByteArray file = ReadAll(mp2);
    ASSERT_GT(file.size(), 10000);
    FrameGainResult r;
    EXPECT_EQ(Walk(file, 4, 4, nullptr, &r), file);
    EXPECT_EQ(r.outcome, FrameGainOutcome::NoFrame);
}

// ---- against mp3gain on files made by lame ----

namespace {

struct LameCase {
    const char* name;
    QStringList lameArgs;
    int rate;
    int channels;
    enum Extra { None, ApeAndId3v1, Truncated } extra;
    int keep = 0; // Truncated: bytes kept of the last frame
};

class FrameGainVsMp3gain : public ::testing::TestWithParam<LameCase> {
protected:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }
};

} // namespace

TEST_P(FrameGainVsMp3gain, SameGlobalGainChangeOnEveryFrame)
{
    const LameCase& c = GetParam();
    PLENVO_REQUIRE_TOOLS("sox", "lame", "mp3gain");
    const QString wav = path("in.wav");
    ASSERT_TRUE(test::MakeSoxSweepWav(wav, c.rate, c.channels, 3.0));
    const QString mp3 = path("in.mp3");
    QStringList args = c.lameArgs;
    args << "--quiet" << wav << mp3;
    ASSERT_EQ(RunTool("lame", args).exitCode, 0);
    QByteArray original = ReadAll(mp3);
    ASSERT_GT(original.size(), 1000);
    if (c.extra == LameCase::ApeAndId3v1)
        original += ApeTag(QByteArray("\x05\0\0\0\0\0\0\0Title\0Tests", 19)) + Id3v1Tag();
    else if (c.extra == LameCase::Truncated)
        original.truncate(mp3gaintest::LastFrameOffset(original) + c.keep);
    ASSERT_TRUE(WriteAll(mp3, original));
    const mp3gaintest::Region audio = mp3gaintest::AudioRegion(original);
    const qint64 lastFrame = mp3gaintest::LastFrameOffset(original);
    ASSERT_GT(lastFrame, audio.begin);
    const bool lastWhole = lastFrame + mp3gaintest::Layer3FrameLength(original, lastFrame) <= audio.end;
    ASSERT_EQ(lastWhole, c.extra != LameCase::Truncated);
    if (!lastWhole)
        ASSERT_EQ(audio.end - lastFrame, c.keep);

    for (int gain : {3, -2}) {
        SCOPED_TRACE(gain);
        const QString ours = path(QString("ours%1.mp3").arg(gain));
        const QString theirs = path(QString("theirs%1.mp3").arg(gain));
        ASSERT_TRUE(WriteAll(theirs, original));
        const ToolResult tool = RunTool("mp3gain", {"-q", "-s", "s", "-c", "-g", QString::number(gain), theirs});
        ASSERT_EQ(tool.exitCode, 0) << tool.err.constData();
        const QByteArray expected = ReadAll(theirs);
        ASSERT_EQ(expected.size(), original.size());
        ASSERT_NE(expected, original);
        // mp3gain changes a whole last frame too, and leaves a cut one alone.
        ASSERT_EQ(expected.mid(lastFrame) == original.mid(lastFrame), !lastWhole);

        ASSERT_TRUE(WriteAll(ours, original));
        FileHandle fd = OpenReadWrite(ours);
        ASSERT_NE(fd, kInvalidFile);
        FrameGainInput in;
        in.levelStepL = gain;
        in.levelStepR = gain;
        const FrameGainResult r = ApplyMp3FrameGainToFile(fd, ours, in, nullptr);
        CloseFile(fd);
        ASSERT_EQ(r.outcome, FrameGainOutcome::Done);
        const QByteArray got = ReadAll(ours);
        EXPECT_TRUE(mp3gaintest::SameFramesAsMp3gain(got, expected));
        // The tags stay as they were; the last frame changed, unless it is cut short.
        EXPECT_EQ(got.left(audio.begin), original.left(audio.begin));
        EXPECT_EQ(got.mid(audio.end), original.mid(audio.end));
        EXPECT_EQ(got.mid(lastFrame) == original.mid(lastFrame), !lastWhole);
        EXPECT_GT(r.framesChanged, 50);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lame, FrameGainVsMp3gain,
    ::testing::Values(
        LameCase{"mono_cbr", {"-m", "m", "-b", "64"}, 44100, 1, LameCase::None},
        LameCase{"joint_stereo", {"-m", "j", "-b", "128"}, 44100, 2, LameCase::None},
        LameCase{"cbr_192", {"-b", "192"}, 44100, 2, LameCase::None},
        LameCase{"stereo_crc", {"-m", "s", "-b", "160", "-p"}, 48000, 2, LameCase::None},
        LameCase{"vbr_xing", {"-V", "4"}, 44100, 2, LameCase::None},
        LameCase{"mpeg2_mono", {"-m", "m", "-b", "32"}, 22050, 1, LameCase::None},
        LameCase{"id3v2_and_v1", {"-b", "128", "--add-id3v2", "--tt", "Title", "--ta", "Artist"}, 44100, 2,
                 LameCase::None},
        LameCase{"id3v1_only", {"-b", "192", "--id3v1-only", "--tt", "Title"}, 44100, 2, LameCase::None},
        LameCase{"vbr_id3v2_and_v1", {"-V", "2", "--add-id3v2", "--tt", "Title", "--ta", "Artist"}, 44100, 2,
                 LameCase::None},
        LameCase{"vbr_id3v2_only", {"-V", "6", "--id3v2-only", "--tt", "Title"}, 44100, 2, LameCase::None},
        LameCase{"ape_and_id3v1", {"-b", "128"}, 44100, 2, LameCase::ApeAndId3v1},
        LameCase{"truncated_main_data", {"-b", "128"}, 44100, 2, LameCase::Truncated, 300},
        LameCase{"truncated_side_info", {"-b", "128"}, 44100, 2, LameCase::Truncated, 20},
        LameCase{"truncated_after_header", {"-b", "128", "-p"}, 44100, 2, LameCase::Truncated, 4},
        LameCase{"vbr_truncated", {"-V", "4"}, 44100, 2, LameCase::Truncated, 60}),
    [](const ::testing::TestParamInfo<LameCase>& info) { return std::string(info.param.name); });
