// AAC encoding: MP4 and ADTS output judged by ffprobe, ffmpeg and faad (length,
// channels, rate, level), the container table, items carried into the MP4,
// stop behaviour, and reading our own output back.
#include "codecs/decoders/aac_decoder.h"
#include "codecs/encoders/aac_encoder.h"
#include "codecs/info/aac_file.h"
#include "mp4_test_support.h"
#include "platform/aac/faac_encoder.h"
#include "tags/mp4/mp4_items.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

using namespace plenvo;
using namespace plenvo::codecs;
using namespace mp4test;

namespace {

// RMS level in dB of 16-bit samples, skipping the edges.
double RmsDb(const QByteArray& pcm, int channels)
{
    const qsizetype n = pcm.size() / 2;
    const qsizetype skip = 4410 * channels;
    double sum = 0;
    qsizetype count = 0;
    for (qsizetype i = skip; i < n - skip; ++i) {
        const double v = qFromLittleEndian<qint16>(pcm.constData() + 2 * i) / 32768.0;
        sum += v * v;
        ++count;
    }
    return count ? 10 * std::log10(sum / count) : -999;
}

class AacEncode : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& n) const { return dir.filePath(n); }
    AacEncodeJob job(const QString& wav, const QString& out, AacContainer c) const
    {
        AacEncodeJob j;
        j.wavPath = wav;
        j.outPath = out;
        j.container = c;
        j.bitRatePerChannel = 64000;
        return j;
    }
};

} // namespace

TEST(AacContainerChoice, Table)
{
    struct Case {
        bool mp4;
        int mode;
        int extension;
        AacContainer out;
    };
    const Case cases[] = {
        {true, 2, 2, AacContainer::Raw},  {true, 3, 2, AacContainer::Raw},
        {true, 4, 2, AacContainer::Raw},  {true, 4, 0, AacContainer::Mp4},
        {true, -1, 2, AacContainer::Mp4}, {true, 0, 2, AacContainer::Mp4},
        {false, -1, 2, AacContainer::Raw}, {false, 0, 0, AacContainer::Raw},
        {false, -1, 0, AacContainer::Mp4}, {false, 2, 3, AacContainer::Mp4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.mp4).arg(c.mode).arg(c.extension).toStdString());
        EXPECT_EQ(ChooseAacContainer(c.mp4, c.mode, c.extension), c.out);
    }
}

TEST_F(AacEncode, Mp4OutputDecodesWithTheSourcesLengthAndLevel)
{
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        ASSERT_TRUE(MakeSine(path("sine.wav"), channels, 3.0));
        const WavData src = ParseWavFile(path("sine.wav"));
        ScriptedHost host;
        AacEncodeJob j = job(path("sine.wav"), path("out.m4a"), AacContainer::Mp4);
        j.progress.target = ProgressTarget::Converter;
        tags::TagStore items;
        items.g_bHasMp4Tags = 1;
        items.m_strId3Title = "Title";
        items.m_strId3Artist = "Artist";
        items.m_strId3Track = "7/12";
        items.m_pMp4Cover = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(200, 'j');
        j.tags = &items;
        const AacEncodeResult r = EncodeWavToAacMp4(j, &host);
        ASSERT_EQ(r.code, 0) << r.message.id;
        EXPECT_GT(host.converterSteps, 50);
        EXPECT_EQ(Probe(path("out.m4a"), "codec_name"), "aac");
        EXPECT_EQ(Probe(path("out.m4a"), "channels"), QString::number(channels));
        EXPECT_EQ(Probe(path("out.m4a"), "sample_rate"), "44100");
        // The edit list gives the source's length; ffmpeg skips the encoder
        // delay by it (and keeps the end's padding, as with its own files).
        EXPECT_NEAR(Probe(path("out.m4a"), "duration").toDouble(), 3.0, 0.0001);
        const QByteArray ff = FfmpegPcm(path("out.m4a"), "s16le", path("ff.raw"));
        EXPECT_GE(ff.size(), src.data.size());
        EXPECT_LT(ff.size(), src.data.size() + 1024 * 2 * channels);
        EXPECT_NEAR(RmsDb(ff, channels), RmsDb(src.data, channels), 0.5);
        // faad decodes it too (without the edit list: up to a few frames more).
        ASSERT_TRUE(Exec("faad", {"-q", "-o", path("faad.wav"), path("out.m4a")}));
        const WavData fa = ParseWavFile(path("faad.wav"));
        EXPECT_EQ(fa.rate, 44100u);
        const qint64 srcFrames = src.data.size() / (2 * channels);
        const qint64 faFrames = fa.data.size() / (2 * fa.channels);
        EXPECT_GE(faFrames, srcFrames);
        EXPECT_LE(faFrames, srcFrames + 3 * 1024);
        // Our own reader and decoder take it back.
        AACFile info(path("out.m4a"), true);
        EXPECT_EQ(info.GetCodecKind(), kAacKindAac);
        EXPECT_NEAR(info.GetDurationMs(), 3000, 1);
        const AacOpenDecodeResult d = AacMp4DecodeThreadProc(path("out.m4a"), path("back.wav"));
        ASSERT_EQ(d.exitCode, 0);
        EXPECT_EQ(ParseWavFile(path("back.wav")).data.size(), src.data.size());
        // The items, as mutagen sees them.
        QByteArray tags;
        ASSERT_TRUE(Exec("/usr/bin/python3",
                         {"-c", "import sys,mutagen.mp4 as m;f=m.MP4(sys.argv[1]);"
                                "print(f['\\xa9nam'][0],f['\\xa9ART'][0],f['trkn'][0],"
                                "len(f['covr'][0]),f['\\xa9too'][0])",
                          path("out.m4a")},
                         &tags));
        EXPECT_TRUE(tags.startsWith("Title Artist (7, 12) 204 libavcodec")) << tags.constData();
    }
}

TEST_F(AacEncode, RawOutputIsAdtsTheProgramReadsAgain)
{
    ASSERT_TRUE(MakeSine(path("sine.wav"), 2, 2.0, 48000));
    const AacEncodeResult r =
        EncodeWavToAacMp4(job(path("sine.wav"), path("out.aac"), AacContainer::Raw), nullptr);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(Probe(path("out.aac"), "codec_name"), "aac");
    AACFile info(path("out.aac"), true);
    EXPECT_EQ(info.GetCodecKind(), kAacKindAac);
    EXPECT_EQ(info.IsMp4(), 0);
    EXPECT_EQ(info.GetSampleRate(), 48000u);
    EXPECT_EQ(info.GetChannels(), 2);
    EXPECT_EQ(AacFileDecodeThreadProc(path("out.aac"), path("back.wav"), 0).exitCode, 0);
    ASSERT_TRUE(Exec("faad", {"-q", "-o", path("faad.wav"), path("out.aac")}));
    EXPECT_EQ(ParseWavFile(path("faad.wav")).channels, 2);
}

// Every profile the AAC page offers gives a stream ffprobe and faad read, with
// the profile it names, in step with the source from its first frame on: a loud
// transient 12 ms in (where the encoder's first frames clicked) comes out no
// louder than the codec's error elsewhere.
TEST_F(AacEncode, EveryProfileIsAStreamInStepWithTheSource)
{
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i",
                        "aevalsrc=exprs='0.12*sin(2*PI*220*t)+0.07*sin(2*PI*661*t+1)"
                        "+gt(t,0.012)*0.55*exp(-(t-0.012)*90)*sin(2*PI*1250*(t-0.012))'"
                        "|'0.1*sin(2*PI*330*t+2)+0.08*sin(2*PI*523*t)"
                        "+gt(t,0.012)*0.45*exp(-(t-0.012)*70)*sin(2*PI*905*(t-0.012))'"
                        ":s=44100:d=1",
                        "-c:a", "pcm_s16le", path("hit.wav")}));
    const QByteArray src = ParseWavFile(path("hit.wav")).data;
    struct Case {
        int objectType;
        const char* profile; // as ffprobe names it
    };
    for (const Case& c : {Case{2, "LC"}, Case{1, "Main"}, Case{4, "LTP"}}) {
        for (const AacContainer container : {AacContainer::Mp4, AacContainer::Raw}) {
            const bool mp4 = container == AacContainer::Mp4;
            SCOPED_TRACE(std::string(c.profile) + (mp4 ? " mp4" : " adts"));
            const QString out = path(mp4 ? "p.m4a" : "p.aac");
            AacEncodeJob j = job(path("hit.wav"), out, container);
            j.objectType = c.objectType;
            const AacEncodeResult r = EncodeWavToAacMp4(j, nullptr);
            ASSERT_EQ(r.code, 0) << r.message.id;
            EXPECT_EQ(Probe(out, "profile"), c.profile);
            EXPECT_TRUE(Exec("faad", {"-q", "-o", path("faad.wav"), out}));
            // The MP4's edit list skips the encoder delay; ADTS has none, and its
            // first 1024 samples are the delay.
            const QByteArray dec = FfmpegPcm(out, "s16le", path(mp4 ? "m.raw" : "a.raw"));
            const qsizetype skip = mp4 ? 0 : 1024 * 4;
            ASSERT_GE(dec.size(), skip + src.size());
            double worst = 0;
            for (qsizetype i = 0; i < src.size() / 2; ++i) {
                const int a = qFromLittleEndian<qint16>(src.constData() + 2 * i);
                const int b = qFromLittleEndian<qint16>(dec.constData() + skip + 2 * i);
                worst = std::max(worst, std::abs(a - b) / 32768.0);
            }
            EXPECT_LT(20 * std::log10(worst), -30.0);
        }
    }
}

TEST_F(AacEncode, SourcesOfEveryLayout)
{
    struct Case {
        int bits;
        int channels;
    };
    for (const Case& c : {Case{24, 2}, Case{32, 1}, Case{24, 1}}) {
        SCOPED_TRACE(c.bits);
        ASSERT_TRUE(MakeWav(path("in.wav"), c.bits, c.channels, 1.0));
        EXPECT_EQ(EncodeWavToAacMp4(job(path("in.wav"), path("o.m4a"), AacContainer::Mp4), nullptr).code, 0);
        EXPECT_EQ(Probe(path("o.m4a"), "channels"), QString::number(c.channels));
    }
    // 8-bit sound is widened to 16 bits.
    ASSERT_TRUE(flacoggtest::MakeWav(path("u8.wav"), 8, 2, 0.5));
    const AacEncodeResult r = EncodeWavToAacMp4(job(path("u8.wav"), path("u8.m4a"), AacContainer::Mp4), nullptr);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(Probe(path("u8.m4a"), "channels"), QString::number(2));
}

TEST_F(AacEncode, StopAbandonsOrIsAcknowledged)
{
    ASSERT_TRUE(MakeSine(path("sine.wav"), 2, 2.0));
    ASSERT_TRUE(WriteAll(path("out.m4a"), "previous"));
    ScriptedHost stop;
    stop.stopAt = 5;
    EXPECT_EQ(EncodeWavToAacMp4(job(path("sine.wav"), path("out.m4a"), AacContainer::Mp4), &stop).code, 2);
    // A stopped write leaves what was there.
    EXPECT_EQ(ReadAll(path("out.m4a")), QByteArray("previous"));
    EXPECT_EQ(flacoggtest::FilesIn(dir.path()), (QStringList{"out.m4a", "sine.wav"}));

    // Batch normalization: the file is completed and the stop reported once.
    ScriptedHost batch;
    batch.stopAt = 5;
    AacEncodeJob j = job(path("sine.wav"), path("norm.aac"), AacContainer::Raw);
    j.stopAbandons = false;
    j.progress.target = ProgressTarget::Batch;
    j.progress.stepsPerFile = 10;
    double carry = 0;
    j.progress.stepCarry = &carry;
    EXPECT_EQ(EncodeWavToAacMp4(j, &batch).code, 2);
    EXPECT_EQ(batch.stopNotices, 1);
    EXPECT_GT(batch.stepsAfterNotice, 0);
    EXPECT_EQ(AacFileDecodeThreadProc(path("norm.aac"), path("n.wav"), 0).exitCode, 0);
}

TEST_F(AacEncode, SaveCarriesTheBackupsItems)
{
    ASSERT_TRUE(MakeSine(path("sine.wav"), 2, 1.5));
    ASSERT_TRUE(Ffmpeg({"-i", path("sine.wav"), "-c:a", "aac", "-metadata", "title=Kept",
                        "-metadata", "album=Album", "-metadata", "disc=2/3", path("doc.bak")+".m4a"}));
    ASSERT_TRUE(QFile::rename(path("doc.bak") + ".m4a", path("doc.bak")));
    ScriptedHost host;
    host.stopAt = 2; // swallowed
    const AacEncodeResult r =
        SaveAacMp4File(path("sine.wav"), path("doc.m4a"), path("doc.bak"),
                       AacReencodeBitRatePerChannel(path("doc.bak")), true, 2, &host);
    ASSERT_EQ(r.code, 1);
    tags::TagStore items;
    ASSERT_TRUE(tags::ReadMp4Items(path("doc.m4a"), items, false));
    EXPECT_EQ(items.m_strId3Title, "Kept");
    EXPECT_EQ(items.m_strId3Album, "Album");
    EXPECT_EQ(items.m_nMp4Disk, 2);
    EXPECT_EQ(items.m_nMp4TotalDisks, 3);
    QByteArray listed;
    ASSERT_TRUE(Exec("AtomicParsley", {path("doc.m4a"), "-t"}, &listed));
    EXPECT_TRUE(listed.contains("libavcodec")) << listed.constData();
    // The previous version's 128 kbit/s, 64 kbit/s per channel.
    EXPECT_NEAR(Probe(path("doc.m4a"), "bit_rate").toDouble(), 128000, 20000);
}
// After silence the encoder spends freely: the first loud frame at a high rate
// per channel passes the format's nominal 768 bytes per channel. It is handed
// on as it comes, not refused as an encoding error (the page's rates stay under
// the encoder's ceiling, but a caller of the faac-shaped layer may ask up to
// 6144 bits a frame); a loud start after silence written from the page's top
// rate decodes.
TEST_F(AacEncode, ALoudStartAfterSilenceAtAHighRateEncodes)
{
    // No dither: the same input every run, so the same first loud frame.
    ASSERT_TRUE(Exec("sox", {"-D", "-n", "-r", "22050", "-c", "2", "-b", "16", path("late.wav"), "synth", "1",
                             "sine", "220-3000", "sine", "330-6000", "vol", "0.5", "pad", "0.1", "0"}));
    for (const AacContainer container : {AacContainer::Mp4, AacContainer::Raw}) {
        const QString out = path(container == AacContainer::Mp4 ? "late.m4a" : "late.aac");
        AacEncodeJob j = job(path("late.wav"), out, container);
        j.bitRatePerChannel = 128000;
        const AacEncodeResult r = EncodeWavToAacMp4(j, nullptr);
        ASSERT_EQ(r.code, 0) << r.message.id;
        EXPECT_TRUE(Exec("faad", {"-q", "-o", path("late_faad.wav"), out}));
        QByteArray err;
        EXPECT_TRUE(Exec("ffmpeg", {"-v", "error", "-i", out, "-f", "null", "-"}, &err));
    }

    const WavData wav = ParseWavFile(path("late.wav"));
    unsigned long inputSamples = 0, maxOutput = 0;
    aac::faacEncHandle h = aac::faacEncOpen(22050, 2, &inputSamples, &maxOutput);
    ASSERT_NE(h, nullptr);
    aac::faacEncConfiguration config = *aac::faacEncGetCurrentConfiguration(h);
    config.bitRate = 128000;
    ASSERT_EQ(aac::faacEncSetConfiguration(h, &config), 1);
    std::vector<float> block(inputSamples);
    std::vector<unsigned char> unit(maxOutput);
    const qsizetype samples = wav.data.size() / 2;
    int largest = 0;
    for (qsizetype at = 0; at < samples; at += qsizetype(inputSamples)) {
        const qsizetype n = std::min(qsizetype(inputSamples), samples - at);
        for (qsizetype i = 0; i < n; ++i)
            block[size_t(i)] = qFromLittleEndian<qint16>(wav.data.constData() + 2 * (at + i));
        const int bytes = aac::faacEncEncode(h, block.data(), unsigned(n), unit.data(), unsigned(unit.size()));
        ASSERT_GE(bytes, 0);
        largest = std::max(largest, bytes);
    }
    for (int bytes = 1; bytes > 0;) {
        bytes = aac::faacEncEncode(h, nullptr, 0, unit.data(), unsigned(unit.size()));
        ASSERT_GE(bytes, 0);
        largest = std::max(largest, bytes);
    }
    aac::faacEncClose(h);
    EXPECT_GT(largest, 2 * 768);
}
