// The preview's decoders against outside tools on fixtures those tools made,
// the route each row takes, and what a failed decode or a taken name leaves.
#include "batch/preview/preview_decode.h"

#include "batch/batch_file_info.h"
#include "codecs/common/acm_fixtures.h"
#include "platform/ape/ape_test_support.h"
#include "support/tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace plenvo;
using namespace plenvo::batch;
using namespace plenvo::test;
using acmfix::readWav;

namespace {

TEST(PreviewRoute, ChosenByTypeAndTag)
{
    const struct {
        int type;
        int tag;
        PreviewRoute route;
    } cases[] = {
        {kBatchWav, 1, PreviewRoute::Direct},     {kBatchWav, 3, PreviewRoute::Direct},
        {kBatchWav, 0xFFFE, PreviewRoute::Direct}, {kBatchWav, 2, PreviewRoute::Acm},
        {kBatchWav, 0x11, PreviewRoute::Acm},      {kBatchWav, 0x55, PreviewRoute::Acm},
        {kBatchMp3, 0, PreviewRoute::Direct},      {kBatchFlac, 0, PreviewRoute::Direct},
        {kBatchOgg, 0, PreviewRoute::Direct},      {kBatchApe, 0, PreviewRoute::Ape},
        {kBatchAac, 0, PreviewRoute::Aac},         {kBatchAlac, 0, PreviewRoute::Alac},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewRouteFor(c.type, c.tag), c.route) << c.type << " tag " << c.tag;
}

class PreviewDecodeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Six channels, each its own tone, so that a channel in the wrong place shows.
    QString sixTones()
    {
        const QString p = path("six.wav");
        if (!QFileInfo::exists(p))
            EXPECT_TRUE(RunTool("sox", {"-R", "-n", "-r", "44100", "-c", "6", "-b", "16", p, "synth", "1.3",
                                        "sine", "220-3000", "sine", "330-6000", "sine", "440", "sine", "550",
                                        "sine", "660", "sine", "770", "vol", "0.6"})
                            .ok());
        return p;
    }
    QString sweep(int rate, int channels, double seconds = 1.3)
    {
        const QString p = path(QString("sweep_%1_%2.wav").arg(rate).arg(channels));
        if (!QFileInfo::exists(p))
            EXPECT_TRUE(MakeSoxSweepWav(p, rate, channels, seconds));
        return p;
    }
    // The PCM data of a decoded preview, after checking its header sizes.
    QByteArray decodedData(const QString& file)
    {
        const auto w = readWav(file);
        if (!w)
            return {};
        EXPECT_EQ(w->dataSizeField, quint32(w->data.size()));
        EXPECT_EQ(w->riffSize, quint32(w->data.size() + 36));
        return w->data;
    }
    QTemporaryDir m_dir;
};

struct ToolCase {
    const char* name;
    PreviewRoute route;
    bool mp4;
    int channels = 2;
};

// Another AAC decoder rounds differently, but each of six channels must be
// nearest to ffmpeg's channel of the same place.
void ExpectChannelsWhereFfmpegPutsThem(const QString& source, const QByteArray& ours)
{
    const std::optional<QByteArray> ff = RunToolOutput("ffmpeg", {"-v", "error", "-i", source, "-f", "s16le", "-"});
    ASSERT_TRUE(ff);
    const auto* a = reinterpret_cast<const qint16*>(ours.constData());
    const auto* b = reinterpret_cast<const qint16*>(ff->constData());
    const qsizetype frames = std::min(ours.size(), ff->size()) / 12;
    ASSERT_GT(frames, 44100);
    for (int c = 0; c < 6; ++c) {
        int best = -1;
        double bestError = 0;
        for (int k = 0; k < 6; ++k) {
            double error = 0;
            for (qsizetype f = 0; f < frames; ++f)
                error += std::abs(double(a[f * 6 + c]) - b[f * 6 + k]);
            if (best < 0 || error < bestError) {
                best = k;
                bestError = error;
            }
        }
        EXPECT_EQ(best, c) << "channel " << c;
        EXPECT_LT(bestError / double(frames), 50.0) << "channel " << c;
    }
}

class PreviewDecodeExact : public PreviewDecodeTest, public ::testing::WithParamInterface<ToolCase> {
};

// Each decoder gives what the reference tool decodes, byte for byte, and leaves
// its source as it was.
TEST_P(PreviewDecodeExact, MatchesReferenceDecoder)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "faad");
    const ToolCase& c = GetParam();
    const QString name = QString::fromLatin1(c.name).remove(QStringLiteral("_6ch"));
    const QString input = c.channels == 6 ? sixTones() : sweep(44100, 2);
    QString source;
    std::optional<QByteArray> expected;
    if (name == "aac_mp4_fragmented") {
        source = path("a.m4a");
        ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-i", input, "-c:a", "aac", "-b:a", "128k", "-movflags",
                                       "frag_keyframe+empty_moov", source})
                        .ok());
        // faad's own reader takes no fragments: the same frames in an ordinary
        // file, whose edit list faad does not apply either.
        const QString remuxed = path("remuxed.m4a");
        ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-i", source, "-c", "copy", remuxed}).ok());
        const QString ref = path("faad.wav");
        ASSERT_TRUE(RunTool("faad", {"-q", "-o", ref, remuxed}).ok());
        if (const auto w = readWav(ref))
            expected = w->data;
    } else if (name == "alac") {
        source = path("a.m4a");
        ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-i", input, "-c:a", "alac", source}).ok());
        expected = RunToolOutput("ffmpeg", {"-v", "error", "-i", source, "-f", "s16le", "-"});
    } else if (name == "aac_adts" || name == "aac_mp4") {
        source = path(c.mp4 ? "a.m4a" : "a.aac");
        ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-i", input, "-c:a", "aac", "-b:a",
                                       c.channels == 6 ? "384k" : "128k", source})
                        .ok());
        const QString ref = path("faad.wav");
        ASSERT_TRUE(RunTool("faad", {"-q", "-o", ref, source}).ok());
        if (const auto w = readWav(ref))
            expected = w->data;
        // In MP4 the track's edit list cuts the encoder's padding off the end,
        // which faad keeps: the samples are faad's up to there, less than a frame short.
        if (c.mp4 && expected && expected->size() > 0) {
            ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-i", input, "-f", "s16le", path("src.raw")}).ok());
            const qint64 sourceBytes = QFileInfo(path("src.raw")).size();
            ASSERT_LT(sourceBytes, expected->size());
            ASSERT_GT(sourceBytes + 1024 * 2 * c.channels, expected->size());
            expected->truncate(sourceBytes);
        }
    } else if (name == "ape") {
        source = path("a.ape");
        const apetest::Layout layout{2, 16};
        const QByteArray pcm = apetest::makeMusic(layout, 1.5);
        ASSERT_EQ(apetest::encodeApe(source, layout, pcm, 2000), 0);
        expected = RunToolOutput("ffmpeg", {"-v", "error", "-i", source, "-f", "s16le", "-"});
    } else {
        // Compressed WAV made by sox, decoded by sox to 16-bit PCM.
        source = path(name + ".wav");
        const QStringList enc = name == "ima_adpcm" ? QStringList{"-e", "ima-adpcm"}
            : name == "ms_adpcm"                    ? QStringList{"-e", "ms-adpcm"}
            : name == "ulaw"                        ? QStringList{"-e", "u-law"}
                                                    : QStringList{"-e", "gsm-full-rate"};
        const QString in = name == "gsm" ? sweep(8000, 1) : sweep(22050, name.endsWith("adpcm") ? 2 : 1);
        ASSERT_TRUE(RunTool("sox", QStringList{"-V1", in} + enc + QStringList{source}).ok());
        // sox's MS ADPCM decoder rounds its own way; ffmpeg's is the reference there.
        expected = name == "ms_adpcm" ? acmfix::ffmpegPcm(source) : acmfix::soxPcm(source);
        // Both decode the silence that fills the last codec block too; the sound
        // ends where the file's fact chunk says, which ffprobe reads.
        const auto frames = RunToolOutput("ffprobe", {"-v", "error", "-show_entries", "stream=duration_ts", "-of",
                                                      "csv=p=0", source});
        ASSERT_TRUE(frames && expected);
        const qsizetype soundBytes = frames->trimmed().toLongLong() * 2 * c.channels;
        ASSERT_GT(soundBytes, 0);
        ASSERT_LE(soundBytes, expected->size());
        expected->truncate(soundBytes);
    }
    ASSERT_TRUE(expected && !expected->isEmpty()) << c.name;
    const QByteArray before = acmfix::fileBytes(source);

    PreviewTempFile temp;
    ASSERT_TRUE(temp.create(source, m_dir.path()));
    const PreviewDecodeResult r = DecodePreviewToWav(source, c.route, c.mp4, temp.path());
    ASSERT_TRUE(r.ok) << c.name << " message " << r.message.id;
    EXPECT_EQ(r.channels, c.channels) << c.name;
    const QByteArray got = decodedData(temp.path());
    EXPECT_EQ(got.size(), expected->size()) << c.name;
    EXPECT_TRUE(got == *expected) << c.name;
    EXPECT_EQ(r.dataBytes, quint64(got.size()));
    EXPECT_EQ(acmfix::fileBytes(source), before) << "the source stays as it was";
    if (c.channels == 6 && name == "aac_mp4")
        ExpectChannelsWhereFfmpegPutsThem(source, got);
}

INSTANTIATE_TEST_SUITE_P(Formats, PreviewDecodeExact,
                         ::testing::Values(ToolCase{"alac", PreviewRoute::Alac, true},
                                           ToolCase{"alac_6ch", PreviewRoute::Alac, true, 6},
                                           ToolCase{"aac_adts", PreviewRoute::Aac, false},
                                           ToolCase{"aac_adts_6ch", PreviewRoute::Aac, false, 6},
                                           ToolCase{"aac_mp4", PreviewRoute::Aac, true},
                                           ToolCase{"aac_mp4_6ch", PreviewRoute::Aac, true, 6},
                                           ToolCase{"aac_mp4_fragmented", PreviewRoute::Aac, true},
                                           ToolCase{"ape", PreviewRoute::Ape, false},
                                           ToolCase{"ima_adpcm", PreviewRoute::Acm, false},
                                           ToolCase{"ms_adpcm", PreviewRoute::Acm, false},
                                           ToolCase{"ulaw", PreviewRoute::Acm, false, 1},
                                           ToolCase{"gsm", PreviewRoute::Acm, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// What cannot be previewed fails, silently where nothing is wrong with the
// file (a PCM WAV handed to the converter), and never leaves a partial WAV.
TEST_F(PreviewDecodeTest, RefusalsLeaveNothing)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    const QString pcm = sweep(22050, 1, 0.3);
    const QString garbage = path("noise.aac");
    ASSERT_TRUE(WriteAll(garbage, QByteArray(20000, '\x5a')));
    // An ALAC file whose media data box is renamed: no packets to find.
    const QString noMdat = path("nomdat.m4a");
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-i", pcm, "-c:a", "alac", noMdat}).ok());
    QByteArray bytes = ReadAll(noMdat);
    const int at = bytes.indexOf("mdat");
    ASSERT_GT(at, 0);
    bytes.replace(at, 4, "junk");
    ASSERT_TRUE(WriteAll(noMdat, bytes));

    const struct {
        QString source;
        PreviewRoute route;
        bool mp4;
        bool silent;
    } cases[] = {
        {pcm, PreviewRoute::Acm, false, true},
        {garbage, PreviewRoute::Aac, false, false},
        {noMdat, PreviewRoute::Alac, true, false},
        {path("missing.ape"), PreviewRoute::Ape, false, false},
    };
    for (const auto& c : cases) {
        PreviewTempFile temp;
        ASSERT_TRUE(temp.create(c.source, m_dir.path()));
        const QString tempPath = temp.path();
        const PreviewDecodeResult r = DecodePreviewToWav(c.source, c.route, c.mp4, tempPath);
        EXPECT_FALSE(r.ok) << c.source.toStdString();
        EXPECT_EQ(r.message.isNone(), c.silent) << c.source.toStdString();
        EXPECT_FALSE(QFileInfo::exists(tempPath)) << c.source.toStdString();
    }
}

// The temporary never takes a name that holds a file already, and goes with
// its object.
TEST_F(PreviewDecodeTest, TemporaryTakesAFreeNameAndGoes)
{
    const QString taken = path("song.tmp");
    ASSERT_TRUE(WriteAll(taken, "user's own"));
    QString made;
    {
        PreviewTempFile temp;
        ASSERT_TRUE(temp.create(QStringLiteral("/music/folder.v2/song.ape"), m_dir.path()));
        made = temp.path();
        EXPECT_NE(made, taken);
        EXPECT_EQ(QFileInfo(made).absolutePath(), QDir(m_dir.path()).absolutePath());
        EXPECT_TRUE(QFileInfo::exists(made));
    }
    EXPECT_FALSE(QFileInfo::exists(made));
    EXPECT_EQ(ReadAll(taken), QByteArray("user's own"));
}

} // namespace
