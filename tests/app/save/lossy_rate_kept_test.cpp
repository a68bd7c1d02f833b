// A lossy file normalized and written again keeps its bit rate, by the window's
// Save (opened, Test, Normalize, Save) and by batch Normalize: an AAC file mono
// or stereo, in an MP4 or raw ADTS, is encoded again at its own rate per
// channel; an Ogg Vorbis stream whose identification header names no nominal
// rate is encoded again near its average. ffprobe and ogginfo judge.
#include "app/shell_fixture.h"
#include "batch/batch_file_info.h"
#include "batch/normalize/normalize_support.h"
#include "settings/encoder_settings.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"

#include <QRegularExpression>
#include <QtEndian>

#include <ogg/ogg.h>

using namespace plenvo;
using plenvo::test::ReadAll;
using plenvo::test::RunTool;
using plenvo::test::WriteAll;

namespace {

enum class Writer { WindowSave, BatchNormalize };

const char* WriterName(Writer w) { return w == Writer::WindowSave ? "WindowSave" : "BatchNormalize"; }

enum class Sound {
    Noise,  // 6 s of pink noise, peak -14 dBFS
    Square, // 10 s of a square wave under a tremolo near full scale: its first
            // encode decodes above full scale, so the writers encode again lowered
    Music,  // 10 s of plucked notes over noise
};

bool MakeSound(const QString& wav, int rate, int channels, Sound sound = Sound::Noise)
{
    QStringList effects;
    switch (sound) {
    case Sound::Noise: effects = {"synth", "6", "pinknoise", "gain", "-n", "-14"}; break;
    case Sound::Square: effects = {"synth", "10", "square", "220", "tremolo", "2", "30", "gain", "-n", "-0.3"}; break;
    case Sound::Music:
        effects = {"synth", "10", "pluck", "220", "pluck", "330", "pinknoise", "tremolo", "3", "40", "gain", "-n", "-1"};
        break;
    }
    return RunTool("sox", QStringList{"-R", "-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b",
                                      "16", wav}
                              + effects)
        .ok();
}

// The stream's bit rate as ffprobe gives it, else the file's.
double ProbedBitRate(const QString& file)
{
    for (const char* entry : {"stream=bit_rate", "format=bit_rate"}) {
        const QByteArray out =
            RunTool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", entry, "-of",
                                "default=nw=1:nk=1", file})
                .out.trimmed();
        bool ok = false;
        const double rate = out.toDouble(&ok);
        if (ok && rate > 0)
            return rate;
    }
    return 0;
}

// ogginfo's average bit rate in bit/s.
double OggInfoAverage(const QString& file)
{
    const QRegularExpressionMatch m = QRegularExpression("Average bitrate: ([0-9.]+) kb/s")
                                          .match(QString::fromUtf8(RunTool("ogginfo", {file}).out));
    return m.hasMatch() ? m.captured(1).toDouble() * 1000 : 0;
}

class LossyRateKept : public ShellTest {
protected:
    void TearDown() override
    {
        releaseOpenFile();
        ShellTest::TearDown();
    }
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }

    // The file normalized and written back in place by one writer; batch
    // Normalize runs with the settings the batch window starts with (the AAC
    // page's 128,000 bit/s per channel among them).
    void normalizeAndWrite(const QString& file, int batchType, int channels, Writer writer)
    {
        if (writer == Writer::WindowSave) {
            CPlenvov10Dlg& d = makeDialog();
            LoadAndWait(d, file);
            d.OnTest();
            d.OnNormalize();
            ASSERT_EQ(d.m_bModified, 1) << "Normalize changed nothing";
            d.OnFileSave();
            ASSERT_EQ(d.m_bModified, 0) << "Save failed";
            EXPECT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes().first().text.toStdString();
            releaseOpenFile();
            return;
        }
        EncoderSettings settings;
        settings.m_aac.m_nAacBitrate = 128000;
        batch::NormalizeOptions o;
        o.showDb = true;
        o.targetLeft = o.targetRight = 86;
        plenvo::test::ScriptedJobHost host;
        const batch::test::JobReport r = batch::test::RunNormalizeJob(
            *batch::MakeHookForType(batchType, settings), {batch::test::RowFor(file, 16, channels)}, o, &host);
        ASSERT_EQ(r.rows[0].outcome, batch::RowOutcome::Normalized);
    }
};

struct AacCase {
    const char* name;
    int channels;
    int rate;
    const char* bitRate; // ffmpeg's -b:a
    const char* format;  // ffmpeg's -f
    const char* ext;
    double within = 0.15; // of the source's rate
    Sound sound = Sound::Noise;
};

const AacCase kAacCases[] = {
    {"MonoM4a", 1, 24000, "64k", "mp4", "m4a"},
    {"StereoM4a", 2, 44100, "128k", "mp4", "m4a"},
    {"MonoAdts", 1, 24000, "64k", "adts", "aac"},
    {"StereoAdts", 2, 44100, "128k", "adts", "aac"},
    // A lone channel takes more bits a frame than each of a pair; at 8 kHz the
    // encoder's most (about 30 kbit/s) lies a little under ffmpeg's 38.
    {"Mono8kM4a", 1, 8000, "40k", "mp4", "m4a", 0.2},
    // Encoded again from lowered copies: each at the rate read before the first.
    {"MonoSquareM4a", 1, 44100, "64k", "mp4", "m4a", 0.15, Sound::Square},
};

struct AacParam {
    AacCase c;
    Writer writer;
};

void PrintTo(const AacParam& p, std::ostream* os) { *os << p.c.name << WriterName(p.writer); }

class AacRateKept : public LossyRateKept, public ::testing::WithParamInterface<AacParam> {};

// Ogg identification headers: the nominal rate as oggenc sets it, none (libvorbis
// names none above 50 kHz; 0 and -1 as other encoders write it), and a
// constant rate (upper = nominal = lower).
struct OggCase {
    const char* name;
    int rate;
    QStringList oggenc;    // beside -Q -o
    int patchedNominal;    // written into the header when not 1
    bool nominalSet;       // as ogginfo reads the header
    QStringList ffmpeg = {}; // made by ffmpeg with these instead of oggenc
    double above = 1.5;      // the most the average may grow by
};

const OggCase kOggCases[] = {
    {"NominalSet", 44100, {"-q", "3"}, 1, true},
    {"NominalUnset96k", 96000, {}, 1, false},
    {"NominalZero", 44100, {"-q", "5"}, 0, false},
    {"NominalMinusOne", 48000, {"-q", "2"}, -1, false},
    {"UpperNominalLower", 44100, {"--managed", "-b", "128", "-m", "128", "-M", "128"}, 1, true},
    // A nominal rate without limits that the stream averages far from (about
    // 83 kbit/s for 128 on this sound): its average is kept, not the nominal.
    {"NominalMissed", 44100, {}, 1, true, {"-c:a", "libvorbis", "-b:a", "128k"}, 1.2},
};

struct OggParam {
    OggCase c;
    Writer writer;
};

void PrintTo(const OggParam& p, std::ostream* os) { *os << p.c.name << WriterName(p.writer); }

class OggRateKept : public LossyRateKept, public ::testing::WithParamInterface<OggParam> {};

// The nominal rate of the identification header (the first page, which holds
// it alone) replaced, the page's checksum made again.
bool PatchOggNominal(const QString& file, int nominal)
{
    QByteArray bytes = ReadAll(file);
    if (bytes.size() < 58 || !bytes.startsWith("OggS") || uchar(bytes[26]) != 1 || uchar(bytes[27]) != 30
        || bytes.mid(28, 7) != QByteArray("\x01vorbis", 7))
        return false;
    qToLittleEndian<qint32>(nominal, bytes.data() + 28 + 20);
    ogg_page page;
    page.header = reinterpret_cast<unsigned char*>(bytes.data());
    page.header_len = 28;
    page.body = reinterpret_cast<unsigned char*>(bytes.data()) + 28;
    page.body_len = 30;
    ogg_page_checksum_set(&page);
    return WriteAll(file, bytes);
}

} // namespace

TEST_P(AacRateKept, TheSavedBitRateIsTheSources)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
    const AacCase& c = GetParam().c;
    const QString wav = path("m.wav");
    ASSERT_TRUE(MakeSound(wav, c.rate, c.channels, c.sound));
    const QString file = path(QStringLiteral("m.") + c.ext);
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", c.bitRate, "-f", c.format,
                                   file})
                    .ok());
    const double before = ProbedBitRate(file);
    ASSERT_GT(before, 0);

    ASSERT_NO_FATAL_FAILURE(normalizeAndWrite(file, kBatchAac, c.channels, GetParam().writer));

    EXPECT_EQ(RunTool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=channels", "-of",
                                  "default=nw=1:nk=1", file})
                  .out.trimmed()
                  .toInt(),
              c.channels);
    const double after = ProbedBitRate(file);
    EXPECT_NEAR(after, before, before * c.within) << "before " << before << " after " << after;
}

INSTANTIATE_TEST_SUITE_P(Table, AacRateKept,
                         ::testing::Values(AacParam{kAacCases[0], Writer::WindowSave},
                                           AacParam{kAacCases[0], Writer::BatchNormalize},
                                           AacParam{kAacCases[1], Writer::WindowSave},
                                           AacParam{kAacCases[1], Writer::BatchNormalize},
                                           AacParam{kAacCases[2], Writer::WindowSave},
                                           AacParam{kAacCases[2], Writer::BatchNormalize},
                                           AacParam{kAacCases[3], Writer::WindowSave},
                                           AacParam{kAacCases[3], Writer::BatchNormalize},
                                           AacParam{kAacCases[4], Writer::WindowSave},
                                           AacParam{kAacCases[4], Writer::BatchNormalize},
                                           AacParam{kAacCases[5], Writer::WindowSave},
                                           AacParam{kAacCases[5], Writer::BatchNormalize}),
                         [](const auto& info) {
                             return std::string(info.param.c.name) + WriterName(info.param.writer);
                         });

TEST_P(OggRateKept, TheReencodesAverageIsNearTheSources)
{
    PLENVO_REQUIRE_TOOLS("sox", "oggenc", "ogginfo");
    const OggCase& c = GetParam().c;
    const QString wav = path("h.wav");
    ASSERT_TRUE(MakeSound(wav, c.rate, 2));
    const QString file = path("h.ogg");
    if (c.ffmpeg.isEmpty())
        ASSERT_TRUE(RunTool("oggenc", QStringList{"-Q"} + c.oggenc + QStringList{"-o", file, wav}).ok());
    else
        ASSERT_TRUE(RunTool("ffmpeg", QStringList{"-v", "error", "-y", "-i", wav} + c.ffmpeg + QStringList{file}).ok());
    if (c.patchedNominal != 1)
        ASSERT_TRUE(PatchOggNominal(file, c.patchedNominal));
    const QByteArray info = RunTool("ogginfo", {file}).out;
    ASSERT_EQ(!info.contains("Nominal bitrate not set"), c.nominalSet) << info.constData();
    const double before = OggInfoAverage(file);
    ASSERT_GT(before, 0);

    ASSERT_NO_FATAL_FAILURE(normalizeAndWrite(file, kBatchOgg, 2, GetParam().writer));

    EXPECT_TRUE(RunTool("ogginfo", {"-q", file}).ok());
    const double after = OggInfoAverage(file);
    EXPECT_GE(after, before * 0.8) << "before " << before << " after " << after;
    // Near it, not at the top quality either.
    EXPECT_LE(after, before * c.above) << "before " << before << " after " << after;
}

INSTANTIATE_TEST_SUITE_P(Table, OggRateKept,
                         ::testing::Values(OggParam{kOggCases[0], Writer::WindowSave},
                                           OggParam{kOggCases[0], Writer::BatchNormalize},
                                           OggParam{kOggCases[1], Writer::WindowSave},
                                           OggParam{kOggCases[1], Writer::BatchNormalize},
                                           OggParam{kOggCases[2], Writer::WindowSave},
                                           OggParam{kOggCases[2], Writer::BatchNormalize},
                                           OggParam{kOggCases[3], Writer::WindowSave},
                                           OggParam{kOggCases[3], Writer::BatchNormalize},
                                           OggParam{kOggCases[4], Writer::WindowSave},
                                           OggParam{kOggCases[4], Writer::BatchNormalize},
                                           OggParam{kOggCases[5], Writer::WindowSave},
                                           OggParam{kOggCases[5], Writer::BatchNormalize}),
                         [](const auto& info) {
                             return std::string(info.param.c.name) + WriterName(info.param.writer);
                         });

// A file normalized again and again keeps the rate of its first normalization:
// each pass aims at the rate the last one wrote, which the encoder, landing a
// little above what it is asked, must not push up pass by pass.
struct PassesCase {
    const char* name;
    int batchType;
    int channels;
    int rate;
    QStringList ffmpeg; // beside -i and the output
    const char* ext;
    Sound sound;
    double firstWithin; // of the source's rate
};

const PassesCase kPassesCases[] = {
    {"StereoMusicM4a", kBatchAac, 2, 44100, {"-c:a", "aac", "-b:a", "128k"}, "m4a", Sound::Music, 0.15},
    {"MonoSquareM4a", kBatchAac, 1, 44100, {"-c:a", "aac", "-b:a", "64k"}, "m4a", Sound::Square, 0.15},
    {"StereoNoiseAdts", kBatchAac, 2, 48000, {"-c:a", "aac", "-b:a", "128k", "-f", "adts"}, "aac", Sound::Noise, 0.15},
    {"OggNominalMissed", kBatchOgg, 2, 44100, {"-c:a", "libvorbis", "-b:a", "128k"}, "ogg", Sound::Noise, 0.2},
    {"OggQuality", kBatchOgg, 2, 44100, {"-c:a", "libvorbis", "-q:a", "3"}, "ogg", Sound::Music, 0.2},
};

void PrintTo(const PassesCase& c, std::ostream* os) { *os << c.name; }

class LossyRatePasses : public LossyRateKept, public ::testing::WithParamInterface<PassesCase> {};

TEST_P(LossyRatePasses, FourNormalizesKeepTheFirstsRate)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "ogginfo");
    const PassesCase& c = GetParam();
    const QString wav = path("p.wav");
    ASSERT_TRUE(MakeSound(wav, c.rate, c.channels, c.sound));
    const QString file = path(QStringLiteral("p.") + c.ext);
    ASSERT_TRUE(RunTool("ffmpeg", QStringList{"-v", "error", "-y", "-i", wav} + c.ffmpeg + QStringList{file}).ok());
    const auto rate = [&] { return c.batchType == kBatchOgg ? OggInfoAverage(file) : ProbedBitRate(file); };
    const double source = rate();
    ASSERT_GT(source, 0);

    ASSERT_NO_FATAL_FAILURE(normalizeAndWrite(file, c.batchType, c.channels, Writer::BatchNormalize));
    const double first = rate();
    EXPECT_NEAR(first, source, source * c.firstWithin) << "source " << source << " first " << first;
    for (int pass = 2; pass <= 4; ++pass) {
        ASSERT_NO_FATAL_FAILURE(normalizeAndWrite(file, c.batchType, c.channels, Writer::BatchNormalize));
        const double now = rate();
        EXPECT_NEAR(now, first, first * 0.05) << "pass " << pass << ": first " << first << " now " << now;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LossyRatePasses, ::testing::ValuesIn(kPassesCases),
                         [](const auto& info) { return std::string(info.param.name); });
