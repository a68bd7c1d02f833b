// The probe readers on files made by outside tools: what they find must agree
// with soxi, ffprobe and metaflac; damaged and mis-named files become marked
// rows or messages; nothing on disk changes.
#include "base/string_ids.h"
#include "batch/batch_adder.h"
#include "batch/batch_list_model.h"
#include "batch/batch_probe.h"
#include "batch/file_type_tests.h"
#include "codecs/info/mp3_stream_summary.h"
#include "codecs/common/ape_codec_test_support.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"
#include "support/vbr_header_files.h"

#include <FLAC/stream_encoder.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <sys/stat.h>

using namespace plenvo;
using plenvo::test::RunTool;
using plenvo::test::RunToolOutput;

namespace {

class ProbeFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_dir = new QTemporaryDir(); }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString P(const QString& name) { return s_dir->filePath(name); }
    static QTemporaryDir* s_dir;
};
QTemporaryDir* ProbeFixtures::s_dir = nullptr;

bool Sox(const QStringList& args) { return RunTool("sox", args).ok(); }

QString Soxi(const QString& flag, const QString& path)
{
    return QString::fromUtf8(RunToolOutput("soxi", {flag, path}).value_or(QByteArray())).trimmed();
}

// One stream value of ffprobe ("duration", "sample_rate", "channels").
QString Ffprobe(const QString& entry, const QString& path, bool countPackets = false)
{
    QStringList args{"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=" + entry,
                     "-of", "default=nw=1:nk=1", path};
    if (countPackets)
        args.prepend("-count_packets");
    return QString::fromUtf8(RunToolOutput("ffprobe", args)
                                 .value_or(QByteArray()))
        .trimmed();
}

QString Metaflac(const QString& flag, const QString& path)
{
    return QString::fromUtf8(RunToolOutput("metaflac", {flag, path}).value_or(QByteArray())).trimmed();
}

struct WavCase {
    const char* name;
    QStringList soxFormat; // options before the output file
    bool judgeByFfprobe;   // ADPCM: soxi counts whole blocks, ffprobe the fact chunk's samples
};

TEST_F(ProbeFixtures, WavFilesAgreeWithSoxiAndFfprobe)
{
    const WavCase cases[] = {
        {"u8", {"-r", "11025", "-c", "1", "-b", "8", "-e", "unsigned-integer"}, false},
        {"s16", {"-r", "44100", "-c", "2", "-b", "16"}, false},
        {"s24_extensible", {"-r", "48000", "-c", "2", "-b", "24"}, false},
        {"s32", {"-r", "96000", "-c", "2", "-b", "32"}, false},
        {"float", {"-r", "44100", "-c", "2", "-e", "floating-point", "-b", "32"}, false},
        {"alaw", {"-r", "8000", "-c", "1", "-e", "a-law"}, false},
        {"ulaw", {"-r", "8000", "-c", "1", "-e", "u-law"}, false},
        {"ms_adpcm", {"-r", "22050", "-c", "2", "-e", "ms-adpcm"}, true},
        {"ima_adpcm", {"-r", "22050", "-c", "1", "-e", "ima-adpcm"}, true},
    };
    for (const WavCase& c : cases) {
        const QString path = P(QString::fromLatin1(c.name) + ".wav");
        ASSERT_TRUE(Sox(QStringList{"-n"} + c.soxFormat + QStringList{path, "synth", "2.345", "sine", "440"}))
            << c.name;
        const ProbeResult r = ProbeFile(path, kBatchWav, {}, true, nullptr, nullptr);
        ASSERT_TRUE(r.add) << c.name;
        const BatchFileInfo& e = r.row.info;
        EXPECT_FALSE(e.unsupported) << c.name;
        EXPECT_EQ(QString::number(e.sampleRate), Soxi("-r", path)) << c.name;
        EXPECT_EQ(QString::number(e.channels), Soxi("-c", path)) << c.name;
        const double seconds = c.judgeByFfprobe ? Ffprobe("duration", path).toDouble()
                                                : Soxi("-D", path).toDouble();
        EXPECT_NEAR(double(e.durationMs), seconds * 1000.0, 1.0) << c.name;
        EXPECT_EQ(e.fileSize, QFileInfo(path).size()) << c.name;
        if (!c.judgeByFfprobe)
            EXPECT_EQ(QString::number(e.bitsPerSample), Soxi("-b", path)) << c.name;
        EXPECT_FALSE(r.row.text(BatchColumn::AudioFormat).isEmpty()) << c.name;
        EXPECT_EQ(r.row.text(BatchColumn::Errors), "No") << c.name;
        EXPECT_TRUE(r.row.checked) << c.name;
    }
    const ProbeResult f = ProbeFile(P("float.wav"), kBatchWav, {}, true, nullptr, nullptr);
    EXPECT_EQ(f.row.text(BatchColumn::AudioFormat), "PCM IEEE Float");
}

// A RIFF file made of the given chunks (id, body).
QByteArray Riff(const QList<QPair<QByteArray, QByteArray>>& chunks, qint64 riffSize = -1)
{
    QByteArray body = "WAVE";
    for (const auto& [id, data] : chunks) {
        body += id;
        char len[4];
        qToLittleEndian<quint32>(quint32(data.size()), len);
        body += QByteArray(len, 4) + data;
        if (data.size() % 2)
            body += '\0';
    }
    char len[4];
    qToLittleEndian<quint32>(quint32(riffSize < 0 ? body.size() : riffSize), len);
    return "RIFF" + QByteArray(len, 4) + body;
}

QByteArray Fmt(quint16 tag, quint16 channels, quint32 rate, quint16 blockAlign, quint16 bits,
               int size = 16)
{
    QByteArray f(qMax(size, 16), '\0');
    auto* d = reinterpret_cast<uchar*>(f.data());
    qToLittleEndian<quint16>(tag, d);
    qToLittleEndian<quint16>(channels, d + 2);
    qToLittleEndian<quint32>(rate, d + 4);
    qToLittleEndian<quint32>(rate * blockAlign, d + 8);
    qToLittleEndian<quint16>(blockAlign, d + 12);
    qToLittleEndian<quint16>(bits, d + 14);
    return f.left(size);
}

TEST_F(ProbeFixtures, WavChunkWalkStaysInsideItsWindow)
{
    const QByteArray pcm(44100 * 4, '\x01'); // one second of 16-bit stereo
    struct Case {
        const char* name;
        QByteArray bytes;
        bool unsupported;
        qint64 durationMs;
        bool message;
    } cases[] = {
        {"list before data",
         Riff({{"fmt ", Fmt(1, 2, 44100, 4, 16)}, {"LIST", QByteArray(300, 'x')}, {"data", pcm}}),
         false, 1000, false},
        {"fmt under 16 bytes", Riff({{"fmt ", Fmt(1, 2, 44100, 4, 16, 12)}, {"data", pcm}}), true, 0, false},
        // Fields that describe no sound: not a valid WAV file, as the open
        // and every job say.
        {"block align 0", Riff({{"fmt ", Fmt(1, 2, 44100, 0, 16)}, {"data", pcm}}), true, 0, true},
        {"rate 0", Riff({{"fmt ", Fmt(1, 2, 0, 4, 16)}, {"data", pcm}}), true, 0, true},
        // No sound at all: not a valid WAV file, as the open and every job say.
        {"no data chunk", Riff({{"fmt ", Fmt(1, 2, 44100, 4, 16)}}), true, 0, true},
        {"fmt past 640 KB", Riff({{"JUNK", QByteArray(700 * 1024, '\0')}, {"fmt ", Fmt(1, 2, 44100, 4, 16)},
                                  {"data", pcm}}), true, 0, false},
        // Shorter than its data chunk says: refused, as every job refuses it.
        {"truncated data", Riff({{"fmt ", Fmt(1, 2, 44100, 4, 16)}, {"data", pcm}}).left(44 + 22050 * 4),
         true, 0, true},
        {"riff size past the file", Riff({{"fmt ", Fmt(1, 2, 44100, 4, 16)}, {"data", pcm}}, 0x7FFFFFF0),
         false, 1000, false},
        {"empty", QByteArray(), true, 0, true},
        {"first byte 0", QByteArray(64, '\0'), true, 0, true},
        {"not wave", Riff({{"fmt ", Fmt(1, 2, 44100, 4, 16)}}).replace(8, 4, "AVI "), true, 0, true},
        {"tag unknown to the codecs", Riff({{"fmt ", Fmt(0x1234, 2, 44100, 4, 16)}, {"data", pcm}}),
         true, 0, false},
        {"fmt id at the end", QByteArray("RIFF\x08\0\0\0WAVEfmt ", 16), true, 0, false},
    };
    for (const Case& c : cases) {
        const QString path = P(QStringLiteral("chunks.wav"));
        ASSERT_TRUE(test::WriteAll(path, c.bytes));
        const ProbeResult r = ProbeFile(path, kBatchWav, {}, true, nullptr, nullptr);
        ASSERT_TRUE(r.add) << c.name;
        EXPECT_EQ(r.row.info.unsupported, c.unsupported) << c.name;
        EXPECT_EQ(r.row.info.durationMs, c.durationMs) << c.name;
        // An unsupported file is always named; the reader's own words where it has them.
        EXPECT_EQ(!r.message.isNone(), c.message || c.unsupported) << c.name;
        if (c.unsupported)
            EXPECT_TRUE(UserMessageText(r.message).value_or("").contains(path)) << c.name;
        EXPECT_EQ(r.row.checked, !c.unsupported) << c.name;
        EXPECT_EQ(r.row.text(BatchColumn::Errors), c.unsupported ? "Yes" : "No") << c.name;
    }
    // MPEG Layer 3 inside RIFF is no WAV file for the list, and named so (the
    // MP3 list takes it).
    ASSERT_TRUE(test::WriteAll(P("l3.wav"), Riff({{"fmt ", Fmt(0x55, 2, 44100, 1, 0)}, {"data", pcm}})));
    const ProbeResult l3 = ProbeFile(P("l3.wav"), kBatchWav, {}, true, nullptr, nullptr);
    EXPECT_TRUE(l3.add && l3.row.info.unsupported && !l3.row.checked);
    EXPECT_EQ(UserMessageText(l3.message).value_or(""),
              "Sorry, but the file " + P("l3.wav")
                  + " holds MP3 sound: a batch of MP3 files takes it, a batch of WAV files does not.");
    EXPECT_TRUE(RiffHoldsMpegLayer3(P("l3.wav")));
    EXPECT_FALSE(RiffHoldsMpegLayer3(P("chunks.wav")));
}

TEST_F(ProbeFixtures, Mp3FilesAgreeWithFfprobe)
{
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", P("src.wav"), "synth", "6", "sine", "300-3000"}));
    ASSERT_TRUE(Sox({"-n", "-r", "22050", "-c", "1", P("mono.wav"), "synth", "4", "sine", "440"}));
    struct Case {
        const char* name;
        QStringList lame;
        const char* source;
        const char* coding;
        const char* mode;
        const char* rate;
    } cases[] = {
        {"cbr", {"-b", "128", "-t"}, "src.wav", "CBR", " Joint Stereo", " 128 kbps"},
        {"xing", {"-V", "4"}, "src.wav", "VBR", " Joint Stereo", nullptr},
        {"no_tag", {"-V", "2", "-t"}, "src.wav", "VBR", " Joint Stereo", nullptr},
        {"mono", {"-b", "64", "-m", "m", "-t"}, "mono.wav", "CBR", " Mono", " 64 kbps"},
    };
    for (const Case& c : cases) {
        const QString path = P(QString::fromLatin1(c.name) + ".mp3");
        ASSERT_TRUE(RunTool("lame", QStringList{"--quiet"} + c.lame + QStringList{P(c.source), path}).ok());
        const ProbeResult r = ProbeFile(path, kBatchMp3, {}, true, nullptr, nullptr);
        ASSERT_TRUE(r.add) << c.name;
        const BatchFileInfo& e = r.row.info;
        EXPECT_FALSE(e.unsupported) << c.name;
        EXPECT_EQ(QString::number(e.sampleRate), Ffprobe("sample_rate", path)) << c.name;
        EXPECT_EQ(QString::number(e.channels), Ffprobe("channels", path)) << c.name;
        // The frames ffprobe reads (its duration field only guesses for VBR
        // without a header), within one frame.
        const double frames = Ffprobe("nb_read_packets", path, true).toDouble();
        const int perFrame = e.sampleRate >= 32000 ? 1152 : 576; // MPEG-1 or MPEG-2 Layer III
        EXPECT_NEAR(double(e.durationMs), frames * perFrame * 1000 / e.sampleRate, 27.0) << c.name;
        EXPECT_EQ(e.bitsPerSample, 0) << c.name;
        EXPECT_EQ(r.row.text(BatchColumn::CodingMethod), c.coding) << c.name;
        EXPECT_EQ(r.row.text(BatchColumn::Mode), c.mode) << c.name;
        if (c.rate)
            EXPECT_EQ(r.row.text(BatchColumn::BitRate), c.rate) << c.name;
        EXPECT_TRUE(r.row.text(BatchColumn::AudioFormat).endsWith(" Layer III")) << c.name;
    }
    // MP3 data in RIFF: an MP3 batch takes it through its content test.
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", P("cbr.mp3"), "-c:a", "copy", "-f", "wav",
                                   P("riff_mp3.wav")}).ok());
    EXPECT_TRUE(IsMp3File(P("riff_mp3.wav")));
    const ProbeResult riff = ProbeFile(P("riff_mp3.wav"), kBatchMp3, {}, true, nullptr, nullptr);
    ASSERT_TRUE(riff.add);
    EXPECT_FALSE(riff.row.info.unsupported);
    EXPECT_EQ(riff.row.info.sampleRate, 44100u);

    // A frame walk that the host stops leaves the file out, and says so.
    test::ScriptedJobHost host;
    host.stopAt = {3};
    const ProbeResult stopped = ProbeFile(P("no_tag.mp3"), kBatchMp3, {}, true, nullptr, &host);
    EXPECT_FALSE(stopped.add);
    EXPECT_TRUE(stopped.stopped);

    // Not MPEG audio: a marked row, and the file named.
    ASSERT_TRUE(test::WriteAll(P("text.mp3"), QByteArray(5000, 'a')));
    const ProbeResult bad = ProbeFile(P("text.mp3"), kBatchMp3, {}, true, nullptr, nullptr);
    ASSERT_TRUE(bad.add);
    EXPECT_TRUE(bad.row.info.unsupported);
    // Its row shows and counts the bytes that are there.
    EXPECT_EQ(bad.row.text(BatchColumn::Size), "4.883 kB");
    EXPECT_EQ(bad.row.info.fileSize, 5000);
    EXPECT_EQ(UserMessageText(bad.message).value_or(""),
              "Sorry, but the file " + P("text.mp3") + " cannot be read: it is not a valid MP3 file.");
    EXPECT_EQ(bad.group, ProbeMessageGroup::Mp3);
}

// Seconds of sound a decoder a user trusts gets out of the file.
double DecodedSeconds(const QString& path, int rate)
{
    const QByteArray pcm = RunToolOutput("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-ac", "1",
                                                    "-ar", QString::number(rate), "-"})
                               .value_or(QByteArray());
    return pcm.size() / 2.0 / rate;
}

// A VBR header whose frame or byte count the file cannot hold gives way to the
// frames themselves, in the list and in the single-file panel (one summary
// serves both); one that fits is kept.
TEST_F(ProbeFixtures, Mp3VbrHeadersThatDoNotFitTheFile)
{
    ASSERT_TRUE(Sox({"-R", "-n", "-r", "44100", "-c", "2", P("vbr_src.wav"), "synth", "6", "pinknoise", "vol", "0.5"}));
    const QString whole = P("vbr_whole.mp3");
    ASSERT_TRUE(RunTool("lame", {"--quiet", "-V", "2", P("vbr_src.wav"), whole}).ok());
    const QByteArray bytes = test::ReadAll(whole);
    ASSERT_GT(bytes.size(), 60000);
    const int xing = bytes.indexOf("Xing");
    ASSERT_GT(xing, 0);
    ASSERT_TRUE(quint8(bytes[xing + 7]) & 1) << "no frame count";
    const quint32 frames = qFromBigEndian<quint32>(bytes.constData() + xing + 8);
    auto withFrames = [&](quint32 n) {
        QByteArray b = bytes;
        qToBigEndian<quint32>(n, b.data() + xing + 8);
        return b;
    };
    struct Case {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"frames_all_ones", withFrames(0xFFFFFFFFu)},
        // More frames than the bytes hold at 104 bytes each (32 kbit/s, 44.1 kHz).
        {"frames_over_bytes", withFrames(quint32(bytes.size() / 104 + 10))},
        {"cut_to_50000", bytes.left(50000)},
        {"sound", bytes},
    };
    for (const Case& c : cases) {
        const QString path = P(QString::fromLatin1(c.name) + ".mp3");
        ASSERT_TRUE(test::WriteAll(path, c.content));
        const double decoded = DecodedSeconds(path, 44100);
        ASSERT_GT(decoded, 1.0) << c.name;
        ProbeSettings settings;
        settings.outputType = kBatchMp3;
        const ProbeResult r = ProbeFile(path, kBatchMp3, settings, true, nullptr, nullptr);
        ASSERT_TRUE(r.add) << c.name;
        EXPECT_FALSE(r.row.info.unsupported) << c.name;
        // Within three frames of 26 ms (the header frame, the encoder's delay
        // the decoder drops, a frame cut short).
        EXPECT_NEAR(r.row.info.durationMs / 1000.0, decoded, 0.08) << c.name;
        EXPECT_GT(r.row.info.estimatedSize, 0.0) << c.name;
        EXPECT_FALSE(r.row.text(BatchColumn::Estimate).isEmpty()) << c.name;
        const codecs::Mp3StreamSummary panel = codecs::SummarizeMp3Stream(path, nullptr);
        ASSERT_EQ(panel.status, codecs::Mp3StreamSummary::Status::Ok) << c.name;
        EXPECT_EQ(panel.durationMs, r.row.info.durationMs) << c.name;
        EXPECT_TRUE(panel.vbr) << c.name;
    }
    // The sound header is the one that counts there: its frames, not a walk.
    const ProbeResult sound = ProbeFile(P("sound.mp3"), kBatchMp3, {}, true, nullptr, nullptr);
    EXPECT_EQ(sound.row.info.durationMs, int(frames * 1152.0 * 1000 / 44100));
}

// The list's "mm:ss:hh" as milliseconds.
int CellMs(const QString& text)
{
    const QStringList p = text.split(QLatin1Char(':'));
    return p.size() == 3 ? (p[0].toInt() * 60 + p[1].toInt()) * 1000 + p[2].toInt() * 10 : -1;
}

// Xing and VBRI headers that count 0, 1, the true number or 0xFFFFFFFF frames,
// of a mostly-CBR and a true VBR stream, added to the MP3 list the user's way:
// the Duration, Bit Rate and Coding Method cells follow the frames ffprobe
// reads. A right count serves; a wrong one gives way to the counted frames.
TEST_F(ProbeFixtures, Mp3VbrHeadersThatMiscountTheStream)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "ffprobe");
    const QString dir = P("miscount");
    ASSERT_TRUE(QDir().mkpath(dir));
    const std::vector<test::VbrHeaderFile> files = test::MakeVbrHeaderFiles(dir);
    ASSERT_EQ(files.size(), 16u);
    QStringList paths;
    for (const test::VbrHeaderFile& f : files)
        paths << f.path;
    BatchListModel model(kBatchMp3);
    test::ScriptedJobHost host;
    ASSERT_EQ(BatchAdder(model, {}, &host).AddFiles(paths).added, 16);
    for (int i = 0; i < model.fileRowCount(); ++i) {
        const BatchRow& row = model.fileRow(i);
        const auto f = std::find_if(files.begin(), files.end(),
                                    [&](const test::VbrHeaderFile& x) { return x.path == row.info.path; });
        ASSERT_NE(f, files.end()) << row.info.path.toStdString();
        const std::string name = f->name.toStdString();
        EXPECT_FALSE(row.info.unsupported) << name;
        // The frames ffprobe decodes, within one frame (and the cell's 10 ms).
        EXPECT_NEAR(CellMs(row.text(BatchColumn::Duration)), f->SoundMs(), 37.0) << name;
        EXPECT_NEAR(CellMs(row.text(BatchColumn::Duration)), f->trueSeconds * 1000, 37.0) << name;
        // So does the estimate of the list's WAV output: 16-bit stereo at 44.1 kHz.
        constexpr double kWavBytesPerMs = 44100 * 4 / 1000.0;
        EXPECT_NEAR(row.info.estimatedSize, f->SoundMs() * kWavBytesPerMs, 37.0 * kWavBytesPerMs) << name;
        // Both streams have frames of several rates.
        EXPECT_EQ(row.text(BatchColumn::CodingMethod), "VBR") << name;
        // A wrong count: the mean of the frames' rates.
        if (!f->trueCount) {
            const QString rate = row.text(BatchColumn::BitRate);
            ASSERT_TRUE(rate.startsWith(' ') && rate.endsWith(" kbps")) << name;
            EXPECT_NEAR(rate.mid(1, rate.size() - 6).toDouble(), f->MeanKbps(), 1.5) << name;
        }
    }
}

TEST_F(ProbeFixtures, FlacFilesAgreeWithMetaflac)
{
    for (int bits : {16, 24}) {
        const QString path = P(QString("f%1.flac").arg(bits));
        ASSERT_TRUE(Sox({"-n", "-r", "48000", "-c", "2", "-b", QString::number(bits), path, "synth",
                         "1.5", "sine", "440"}));
        const ProbeResult r = ProbeFile(path, kBatchFlac, {}, true, nullptr, nullptr);
        ASSERT_TRUE(r.add);
        const BatchFileInfo& e = r.row.info;
        EXPECT_EQ(QString::number(e.sampleRate), Metaflac("--show-sample-rate", path));
        EXPECT_EQ(QString::number(e.channels), Metaflac("--show-channels", path));
        EXPECT_EQ(QString::number(e.bitsPerSample), Metaflac("--show-bps", path));
        const qint64 samples = Metaflac("--show-total-samples", path).toLongLong();
        EXPECT_EQ(e.durationMs, samples * 1000 / 48000);
        EXPECT_EQ(r.row.text(BatchColumn::AudioFormat), "FLAC (Free Lossless Audio Codec)");
    }
    // 12 and 20 bits (the flac tool writes only 8, 16, 24 and 32): made with
    // libFLAC, judged by metaflac.
    for (int bits : {12, 20}) {
        const QString path = P(QString("f%1.flac").arg(bits));
        FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
        ASSERT_NE(enc, nullptr);
        FLAC__stream_encoder_set_channels(enc, 1);
        FLAC__stream_encoder_set_bits_per_sample(enc, bits);
        FLAC__stream_encoder_set_sample_rate(enc, 32000);
        ASSERT_EQ(FLAC__stream_encoder_init_file(enc, QFile::encodeName(path).constData(), nullptr, nullptr),
                  FLAC__STREAM_ENCODER_INIT_STATUS_OK);
        std::vector<FLAC__int32> pcm(40000);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = FLAC__int32(std::sin(double(i) * 0.05) * ((1 << (bits - 2)) - 1));
        const FLAC__int32* channels[] = {pcm.data()};
        ASSERT_TRUE(FLAC__stream_encoder_process(enc, channels, unsigned(pcm.size())));
        ASSERT_TRUE(FLAC__stream_encoder_finish(enc));
        FLAC__stream_encoder_delete(enc);
        const ProbeResult r = ProbeFile(path, kBatchFlac, {}, true, nullptr, nullptr);
        ASSERT_TRUE(r.add);
        EXPECT_EQ(QString::number(r.row.info.bitsPerSample), Metaflac("--show-bps", path));
        EXPECT_EQ(r.row.info.durationMs, Metaflac("--show-total-samples", path).toLongLong() * 1000 / 32000);
        EXPECT_EQ(r.row.info.durationMs, 1250); // not 1.5 times it, as bytes per sample would give
    }
    // An ID3v2 tag in front (its size synchsafe: 0x0101 = 129 bytes) is passed
    // over, as metaflac passes over it.
    {
        QFile in(P("f16.flac"));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray tagged = QByteArray("ID3\x03\x00\x00\x00\x00\x01\x01", 10)
            + QByteArray(129, '\0') + in.readAll();
        ASSERT_TRUE(test::WriteAll(P("id3.flac"), tagged));
        const ProbeResult r = ProbeFile(P("id3.flac"), kBatchFlac, {}, true, nullptr, nullptr);
        ASSERT_TRUE(r.add);
        EXPECT_FALSE(r.row.info.unsupported);
        EXPECT_EQ(r.row.info.fileSize, tagged.size());
        EXPECT_EQ(QString::number(r.row.info.sampleRate), Metaflac("--show-sample-rate", P("id3.flac")));
        EXPECT_EQ(r.row.info.durationMs,
                  Metaflac("--show-total-samples", P("id3.flac")).toLongLong() * 1000 / 48000);
    }
    // A FLAC name on something else, or a stream cut inside its STREAMINFO: the
    // decoding-stream message, a marked row.
    QFile whole(P("f16.flac"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    ASSERT_TRUE(test::WriteAll(P("cut.flac"), whole.read(30)));
    ASSERT_TRUE(test::WriteAll(P("fake.flac"), QByteArray("RIFF....WAVEfmt ")));
    for (const char* name : {"fake.flac", "cut.flac"}) {
        SCOPED_TRACE(name);
        const ProbeResult bad = ProbeFile(P(name), kBatchFlac, {}, true, nullptr, nullptr);
        ASSERT_TRUE(bad.add);
        EXPECT_TRUE(bad.row.info.unsupported);
        EXPECT_EQ(UserMessageText(bad.message).value_or(""),
                  "Sorry, but the file " + P(name) + " cannot be read: it is not a valid FLAC file.");
        EXPECT_EQ(bad.group, ProbeMessageGroup::Flac);
    }
}

TEST_F(ProbeFixtures, AFifoUnderAnAudioNameIsMarkedNotWaitedOn)
{
    // A playlist can name one; opening it for reading would wait for a writer.
    const struct {
        int type;
        const char* name;
    } cases[] = {{kBatchWav, "pipe.wav"}, {kBatchMp3, "pipe.mp3"}, {kBatchFlac, "pipe.flac"},
                 {kBatchOgg, "pipe.ogg"}, {kBatchApe, "pipe.ape"}, {kBatchAac, "pipe.m4a"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mkfifo(QFile::encodeName(P(c.name)).constData(), 0600), 0);
        const ProbeResult r = ProbeFile(P(c.name), c.type, {}, true, nullptr, nullptr);
        ASSERT_TRUE(r.add);
        EXPECT_TRUE(r.row.info.unsupported);
    }
    // An MP3 batch looks inside a WAV name for MPEG audio: refused there too.
    EXPECT_FALSE(AcceptedByBatchType(kBatchMp3, P("pipe.wav")));
}

TEST_F(ProbeFixtures, OggFilesAgreeWithFfprobe)
{
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", P("ogg_src.wav"), "synth", "3", "sine", "440"}));
    struct Case {
        const char* name;
        QStringList args;
        const char* coding;
    } cases[] = {
        {"q4", {"-q", "4"}, "VBR"},
        {"managed", {"--managed", "-b", "128", "-m", "128", "-M", "128"}, "CBR"},
    };
    for (const Case& c : cases) {
        const QString path = P(QString::fromLatin1(c.name) + ".ogg");
        ASSERT_TRUE(RunTool("oggenc", QStringList{"-Q"} + c.args + QStringList{"-o", path, P("ogg_src.wav")}).ok());
        const ProbeResult r = ProbeFile(path, kBatchOgg, {}, true, nullptr, nullptr);
        ASSERT_TRUE(r.add) << c.name;
        EXPECT_FALSE(r.row.info.unsupported) << c.name;
        EXPECT_EQ(QString::number(r.row.info.sampleRate), Ffprobe("sample_rate", path)) << c.name;
        EXPECT_EQ(QString::number(r.row.info.channels), Ffprobe("channels", path)) << c.name;
        EXPECT_NEAR(double(r.row.info.durationMs), Ffprobe("duration", path).toDouble() * 1000, 1.0) << c.name;
        EXPECT_EQ(r.row.text(BatchColumn::CodingMethod), c.coding) << c.name;
    }
    ASSERT_TRUE(test::WriteAll(P("bad.ogg"), QByteArray(3000, 'O')));
    const ProbeResult bad = ProbeFile(P("bad.ogg"), kBatchOgg, {}, true, nullptr, nullptr);
    ASSERT_TRUE(bad.add);
    EXPECT_TRUE(bad.row.info.unsupported);
    EXPECT_EQ(UserMessageText(bad.message).value_or(""),
              "Sorry, but the file " + P("bad.ogg") + " cannot be read: it is not a valid Ogg Vorbis file.");
}

TEST_F(ProbeFixtures, AacAndAlacFilesAgreeWithFfprobe)
{
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", P("aac_src.wav"), "synth", "3", "sine", "440"}));
    ASSERT_TRUE(Sox({"-n", "-r", "48000", "-c", "6", "-b", "16", P("six.wav"), "synth", "2", "sine", "440"}));
    for (const auto& [name, channels] : {std::pair{"mono.wav", "1"}, std::pair{"three.wav", "3"},
                                         std::pair{"seven.wav", "7"}, std::pair{"eight.wav", "8"}})
        ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", channels, "-b", "16", P(name), "synth", "2", "sine", "440"}));
    struct Case {
        const char* name;
        const char* source;
        QStringList codec;
        int type;
        bool unsupported;
        double toleranceMs;
    } cases[] = {
        {"aac.m4a", "aac_src.wav", {"-c:a", "aac", "-b:a", "128k"}, kBatchAac, false, 1},
        // The sound in movie fragments behind an empty movie box.
        {"frag.m4a", "aac_src.wav", {"-c:a", "aac", "-b:a", "128k", "-movflags", "frag_keyframe+empty_moov"},
         kBatchAac, false, 1},
        // Raw AAC carries no bits per sample: listed as the 16 bits it decodes
        // to; its duration is counted in whole seconds.
        {"adts.aac", "aac_src.wav", {"-c:a", "aac", "-b:a", "96k"}, kBatchAac, false, 1000},
        {"alac.m4a", "aac_src.wav", {"-c:a", "alac"}, kBatchAlac, false, 1},
        {"six.m4a", "six.wav", {"-c:a", "aac", "-b:a", "256k"}, kBatchAac, true, 1},
        // More channels than the sample entry's 2: a program config element
        // (2.1, 6.1) or channel configuration 7 (7.1, eight channels).
        {"three.m4a", "three.wav", {"-c:a", "aac"}, kBatchAac, true, 1},
        {"three.aac", "three.wav", {"-c:a", "aac", "-f", "adts"}, kBatchAac, true, 1000},
        {"seven.m4a", "seven.wav", {"-c:a", "aac"}, kBatchAac, true, 1},
        {"eight.aac", "eight.wav", {"-c:a", "aac", "-f", "adts"}, kBatchAac, true, 1000},
        {"mono.aac", "mono.wav", {"-c:a", "aac", "-f", "adts"}, kBatchAac, false, 1000},
    };
    for (const Case& c : cases) {
        const QString path = P(QString::fromLatin1(c.name));
        ASSERT_TRUE(RunTool("ffmpeg", QStringList{"-v", "error", "-y", "-i", P(c.source)} + c.codec
                                          + QStringList{path}).ok()) << c.name;
        const ProbeResult r = ProbeFile(path, kBatchAac, {}, true, nullptr, nullptr);
        ASSERT_TRUE(r.add) << c.name;
        const BatchFileInfo& e = r.row.info;
        EXPECT_EQ(e.unsupported, c.unsupported) << c.name;
        EXPECT_EQ(e.fileType, c.type) << c.name;
        EXPECT_EQ(QString::number(e.sampleRate), Ffprobe("sample_rate", path)) << c.name;
        EXPECT_EQ(QString::number(e.channels), Ffprobe("channels", path)) << c.name;
        EXPECT_NEAR(double(e.durationMs), Ffprobe("duration", path).toDouble() * 1000, c.toleranceMs) << c.name;
        EXPECT_NE(e.durationMs, 0) << c.name; // shown even for the refused 5.1 file
        EXPECT_EQ(e.bitsPerSample, 16) << c.name;
        // Every refused file here is refused for its channels.
        EXPECT_EQ(r.message.tailId, c.unsupported ? sid::kMoreThanTwoChannels : 0) << c.name;
    }
    // Fragmented ALAC: described, and listed as a file no step takes, for the
    // one reason.
    const QString fragAlac = P("frag_alac.m4a");
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", P("aac_src.wav"), "-c:a", "alac", "-movflags",
                                   "frag_keyframe+empty_moov", fragAlac})
                    .ok());
    const ProbeResult fa = ProbeFile(fragAlac, kBatchAac, {}, true, nullptr, nullptr);
    ASSERT_TRUE(fa.add);
    EXPECT_TRUE(fa.row.info.unsupported);
    EXPECT_EQ(fa.row.info.fileType, kBatchAlac);
    EXPECT_NEAR(double(fa.row.info.durationMs), Ffprobe("duration", fragAlac).toDouble() * 1000, 1);
    EXPECT_EQ(UserMessageText(fa.message).value_or(""),
              "Sorry, but the file " + fragAlac
                  + " is a fragmented MP4 file, whose ALAC sound the program cannot rewrite; it was left as it was.");

    const ProbeResult six = ProbeFile(P("six.m4a"), kBatchAac, {}, true, nullptr, nullptr);
    EXPECT_EQ(six.message.tailId, sid::kMoreThanTwoChannels);
    EXPECT_EQ(six.group, ProbeMessageGroup::AacAlac);
    const ProbeResult alac = ProbeFile(P("alac.m4a"), kBatchAac, {}, true, nullptr, nullptr);
    EXPECT_EQ(alac.batchTypeAfter, kBatchAlac);
    EXPECT_EQ(alac.row.text(BatchColumn::AudioFormat), "MPEG4 ALAC");
    EXPECT_TRUE(alac.row.info.mp4Container);
}

TEST_F(ProbeFixtures, ApeFilesFromOurEncoder)
{
    apecodectest::SoxSpec tone;
    tone.seconds = 2.5;
    ASSERT_TRUE(apecodectest::MakeSoxWav(P("ape_src.wav"), tone));
    ASSERT_TRUE(apecodectest::EncodeApeFixture(P("ape_src.wav"), P("a.ape")));
    const ProbeResult r = ProbeFile(P("a.ape"), kBatchApe, {}, true, nullptr, nullptr);
    ASSERT_TRUE(r.add);
    EXPECT_FALSE(r.row.info.unsupported);
    EXPECT_EQ(QString::number(r.row.info.sampleRate), Ffprobe("sample_rate", P("a.ape")));
    EXPECT_EQ(QString::number(r.row.info.channels), Ffprobe("channels", P("a.ape")));
    EXPECT_NEAR(double(r.row.info.durationMs), Ffprobe("duration", P("a.ape")).toDouble() * 1000, 1.0);
    EXPECT_EQ(r.row.info.bitsPerSample, 16);
    ASSERT_TRUE(test::WriteAll(P("bad.ape"), QByteArray("MAC ") + QByteArray(40, '\xff')));
    const ProbeResult bad = ProbeFile(P("bad.ape"), kBatchApe, {}, true, nullptr, nullptr);
    EXPECT_TRUE(bad.row.info.unsupported);
    // The file opens; its bytes are no APE header.
    EXPECT_EQ(UserMessageText(bad.message).value_or(""),
              "Sorry, but the file " + P("bad.ape") + " cannot be read: it is not a valid APE file.");
}

TEST_F(ProbeFixtures, EstimateGateAndOutputTypeFallback)
{
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", P("gate.wav"), "synth", "2", "sine", "440"}));
    ProbeSettings s;
    s.outputType = kBatchWav;
    const ProbeResult open = ProbeFile(P("gate.wav"), kBatchWav, s, true, nullptr, nullptr);
    EXPECT_TRUE(open.row.info.pending);
    EXPECT_DOUBLE_EQ(open.row.info.estimatedSize, 2.0 * 176400);
    EXPECT_EQ(open.row.text(BatchColumn::Estimate), "344.531 kB (wav)");
    const ProbeResult closed = ProbeFile(P("gate.wav"), kBatchWav, s, false, nullptr, nullptr);
    EXPECT_FALSE(closed.row.info.pending);
    EXPECT_TRUE(closed.row.text(BatchColumn::Estimate).isEmpty());

    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", P("gate.wav"), "-c:a", "aac", P("gate.m4a")}).ok());
    s.outputType = kBatchAac;
    const ProbeResult aac = ProbeFile(P("gate.m4a"), kBatchAac, s, true, nullptr, nullptr);
    EXPECT_EQ(aac.outputTypeAfter, kBatchWav);
    EXPECT_TRUE(aac.row.text(BatchColumn::Estimate).endsWith(" (wav)"));
}

TEST_F(ProbeFixtures, DatabaseHitIsReadOnly)
{
    ASSERT_TRUE(Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", P("db.wav"), "synth", "1", "sine", "440"}));
    const QString dbPath = P("TestLog.csv");
    ASSERT_EQ(TestDatabase::Reset(dbPath), TestDatabase::Error::None);
    {
        TestDatabase db;
        ASSERT_EQ(db.Open(dbPath), TestDatabase::Error::None);
        TestDatabaseLookup found;
        ASSERT_EQ(db.Lookup(P("db.wav"), found), TestDatabase::Error::None);
        TestDatabaseRecord row = TestDatabase::RowForWrite(P("db.wav"), found);
        row.WavPikLeft = -3.0f;
        row.WavPikRight = -2.0f;
        row.WavPikNoClippingLeft = 3.0f;
        row.WavPikNoClippingRight = 2.0f;
        ASSERT_EQ(db.WriteRow(row, found), TestDatabase::Error::None);
    }
    ASSERT_TRUE(QFile::setPermissions(dbPath, QFile::ReadOwner | QFile::ReadGroup));
    const QByteArray before = test::ReadAll(dbPath);

    BatchDatabaseReader reader;
    reader.Open(dbPath, true);
    ASSERT_TRUE(reader.IsOpen()); // a read-only database still gives lookups
    const ProbeResult r = ProbeFile(P("db.wav"), kBatchWav, {}, true, &reader, nullptr);
    EXPECT_TRUE(r.hit);
    EXPECT_EQ(r.row.text(BatchColumn::VolumeLevel), "Left: -3.0 dB; Right: -2.0 dB");
    EXPECT_EQ(r.row.text(BatchColumn::Gain), "Left: +3.0000 dB; Right: +2.0000 dB");

    reader.Open(dbPath, false); // not used: no lookup
    EXPECT_FALSE(ProbeFile(P("db.wav"), kBatchWav, {}, true, &reader, nullptr).hit);
    EXPECT_EQ(test::ReadAll(dbPath), before);
}

} // namespace
