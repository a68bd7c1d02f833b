// MPEG streams under an MP3 name that outside decoders read whole but whose
// frames take no gain steps: free format (lame --freeformat, the frames' size
// told only by their distance) and Layer II (ffmpeg's mp2). The summary reads
// them as mpg123 reads them; the gain-step judgement calls them unsupported,
// and lets every ordinary Layer III file through.
#include "codecs/info/file_judgement.h"
#include "codecs/info/mp3_stream_summary.h"
#include "mpa_test_support.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace mpatest;
using plenvo::codecs::FileFault;
using plenvo::codecs::JudgeMp3GainSteps;
using plenvo::codecs::JudgeMp3Summary;
using plenvo::codecs::Mp3StreamSummary;
using plenvo::codecs::SummarizeMp3Stream;

namespace {

struct Kind {
    const char* name;
    int rate;
    int channels;
    QStringList lame;   // lame's options; empty: ffmpeg's mp2 at mp2Rate
    bool freeFormat;
    bool gainSteps;     // Layer III of a known frame size
    const char* mp2Rate = nullptr;
};

// What mpg123 says of a file: its stream line, and the samples per channel it
// decodes with every frame kept (as the summary counts them).
struct Mpg123View {
    QString version, layer, rate, mode;
    int kbps = 0;
    qint64 samples = 0;
};

Mpg123View Mpg123Reads(const QString& path, int channels)
{
    Mpg123View v;
    const ToolResult t = RunTool("mpg123", {"-t", "-n", "2", "-v", path});
    static const QRegularExpression line(QStringLiteral("MPEG (\\S+) L (I+) [cva]br(\\d*) (\\d+) (\\S+)"));
    const auto m = line.match(QString::fromLatin1(t.out + t.err));
    if (m.hasMatch()) {
        v.version = m.captured(1);
        v.layer = m.captured(2);
        v.kbps = m.captured(3).toInt();
        v.rate = m.captured(4);
        v.mode = m.captured(5);
    }
    const ToolResult pcm = RunTool("mpg123", {"-q", "--no-gapless", "-s", path});
    v.samples = pcm.out.size() / (2 * channels);
    return v;
}

TEST(Mp3StreamKinds, ReadAsMpg123ReadsThemAndGainStepsOnlyForLayer3OfKnownSize)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "ffmpeg", "mpg123");
    const std::vector<Kind> kinds = {
        {"free 200 stereo", 44100, 2, {"--freeformat", "-b", "200"}, true, false},
        {"free 64 mono MPEG-2", 22050, 1, {"--freeformat", "-b", "64", "-m", "m"}, true, false},
        {"free 40 MPEG-2.5", 11025, 2, {"--freeformat", "-b", "40"}, true, false},
        {"free 320 with ID3v1 and v2", 48000, 2,
         {"--freeformat", "-b", "320", "--add-id3v2", "--tt", "Title", "--ta", "Artist"}, true, false},
        {"free 160 CRC", 32000, 2, {"--freeformat", "-b", "160", "-p"}, true, false},
        {"layer 2", 44100, 2, {}, false, false, "384k"},
        {"layer 2 mono", 32000, 1, {}, false, false, "128k"},
        {"cbr 128", 44100, 2, {"-b", "128"}, false, true},
        {"vbr", 44100, 2, {"-V", "2"}, false, true},
        {"abr mono", 22050, 1, {"--abr", "56", "-m", "m"}, false, true},
        {"cbr 16 MPEG-2.5", 8000, 1, {"-b", "16"}, false, true},
        {"cbr 192 no Info frame", 48000, 2, {"-t", "-b", "192"}, false, true},
    };
    QTemporaryDir dir;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const QString wav = dir.filePath(QString::fromLatin1(k.name) + ".wav");
        const QString mp3 = dir.filePath(QString::fromLatin1(k.name) + ".mp3");
        ASSERT_TRUE(RunTool("sox", {"-q", "-D", "-n", "-r", QString::number(k.rate), "-c",
                                    QString::number(k.channels), "-b", "16", wav, "synth", "2.5", "sine",
                                    "200-3000", "vol", "0.5"})
                        .ok());
        const ToolResult made = k.lame.isEmpty()
            ? RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "mp2", "-b:a", k.mp2Rate, "-f", "mp2", mp3})
            : RunTool("lame", QStringList{"--quiet"} + k.lame + QStringList{wav, mp3});
        ASSERT_TRUE(made.ok()) << made.err.toStdString();
        const Mpg123View outside = Mpg123Reads(mp3, k.channels);
        ASSERT_GT(outside.samples, 0);

        const Mp3StreamSummary s = SummarizeMp3Stream(mp3, nullptr);
        ASSERT_EQ(s.status, Mp3StreamSummary::Status::Ok);
        EXPECT_TRUE(JudgeMp3Summary(s).ok());
        EXPECT_EQ(s.freeFormat, k.freeFormat);
        EXPECT_EQ(s.sampleRate, outside.rate.toUInt());
        EXPECT_EQ(s.layerCode, outside.layer.size() - 1);
        static const QStringList kVersions{"2.5", "", "2.0", "1.0"};
        EXPECT_EQ(kVersions.value(s.versionCode), outside.version);
        EXPECT_EQ(s.channelMode == 3, outside.mode == "mono");
        // The whole file, tags included.
        EXPECT_EQ(qint64(s.sizeWithTags), QFileInfo(mp3).size());
        if (k.freeFormat) {
            // Its rate in kbit/s, as mpg123 names it; constant.
            EXPECT_EQ(s.bitRate, outside.kbps);
            EXPECT_FALSE(s.vbr);
            // Every sound frame counted: mpg123's samples to the millisecond.
            EXPECT_NEAR(s.durationMs, double(outside.samples) * 1000.0 / k.rate, 1.0);
        }
        EXPECT_EQ(JudgeMp3GainSteps(mp3).fault, k.gainSteps ? FileFault::None : FileFault::Unsupported);

        if (k.freeFormat) {
            // Cut in the middle of a frame: the frames before the cut still.
            const QByteArray bytes = ReadAll(mp3);
            const QString cut = dir.filePath(QString::fromLatin1(k.name) + " cut.mp3");
            ASSERT_TRUE(WriteAll(cut, bytes.left(bytes.size() / 2 + 7)));
            const Mp3StreamSummary c = SummarizeMp3Stream(cut, nullptr);
            EXPECT_EQ(c.status, Mp3StreamSummary::Status::Ok);
            EXPECT_TRUE(c.freeFormat);
            EXPECT_NEAR(c.durationMs, s.durationMs / 2.0, s.durationMs * 0.1);
        }
    }
}

// What looks like the start of a free-format stream but is none: no stream
// is read from it, and the judgement of no valid MP3 file stands.
TEST(Mp3StreamKinds, FreeFormatHeadersThatDoNotFollowEachOtherAreNoStream)
{
    const FrameSpec free{3, 1, 0, 0, 0, 1, 0};
    const QByteArray header = HeaderBytes(free);
    QByteArray noise(20000, '\0');
    quint32 x = 12345;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"one header, zeros behind", header + QByteArray(3000, '\0')},
        {"two headers, then zeros", header + QByteArray(600, '\0') + header + QByteArray(3000, '\0')},
        {"headers at distances that differ", header + QByteArray(600, '\x11') + header + QByteArray(650, '\x11')
                                                 + header + QByteArray(700, '\x11') + header + noise},
        {"a header before noise", header + noise},
    };
    QTemporaryDir dir;
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("n%1.mp3").arg(++serial));
        ASSERT_TRUE(WriteAll(path, c.bytes));
        const Mp3StreamSummary s = SummarizeMp3Stream(path, nullptr);
        EXPECT_FALSE(s.freeFormat);
        EXPECT_NE(s.status, Mp3StreamSummary::Status::Ok);
        EXPECT_EQ(JudgeMp3Summary(s).fault, FileFault::NotValid);
        EXPECT_EQ(JudgeMp3GainSteps(path).fault, FileFault::None);
    }
}

} // namespace
