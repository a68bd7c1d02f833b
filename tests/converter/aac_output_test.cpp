// AAC and ALAC output as a user meets it: every bit rate the AAC page offers
// gives a file at every sample rate, the size estimates (converter and batch)
// are the size written and the page's label is what a stereo file gets;
// sources at rates AAC lacks are encoded at one it has; a source the encoder
// refuses is named with the reason, as every other target names what it
// refuses; an encoder failure is not blamed on the source; the converter's ALAC
// output carries the WAV's INFO. Outputs are judged by ffprobe/ffmpeg and AtomicParsley.
#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/batch_list_model.h"
#include "batch/batch_probe.h"
#include "batch/batch_texts.h"
#include "batch/convert/batch_convert.h"
#include "converter/conversion_estimates.h"
#include "converter/conversion_runner.h"
#include "settings/encoder_tables.h"
#include "support/batch_frame.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"
#include "tags/tag_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace plenvo;
using namespace plenvo::converter;
using namespace plenvo::test;

namespace {

class AacOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "AtomicParsley");
        ASSERT_TRUE(m_dir.isValid());
    }

    // A WAV made by sox: a tone.
    QString Wav(const QString& name, int rate, int channels, int bits = 16, double seconds = 0.5)
    {
        const QString path = m_dir.filePath(name);
        const ToolResult r = RunTool("sox", {"-n", "-r", QString::number(rate), "-c", QString::number(channels),
                                             "-b", QString::number(bits), path, "synth",
                                             QString::number(seconds), "sine", "440", "vol", "0.5"});
        EXPECT_TRUE(r.ok()) << r.err.toStdString();
        return path;
    }
    // Sound as dense as music, the channels unlike: noise under three tones,
    // pink and lower tones on the left, white and higher ones on the right.
    QString DenseWav(const QString& name, int rate, int channels, double seconds)
    {
        const auto side = [&](const QString& file, const char* noise, const QStringList& tones,
                              const char* volume) {
            QStringList args{"-n", "-r", QString::number(rate), "-c", "1", "-b", "16", file,
                             "synth", QString::number(seconds), QString::fromLatin1(noise)};
            for (const QString& tone : tones)
                args << "sine" << "mix" << tone;
            args << "vol" << QString::fromLatin1(volume);
            const ToolResult r = RunTool("sox", args);
            EXPECT_TRUE(r.ok()) << r.err.toStdString();
        };
        const QString path = m_dir.filePath(name);
        const QString left = m_dir.filePath(QStringLiteral("left_") + name);
        side(channels == 1 ? path : left, "pinknoise", {"220", "1250", "3300"}, "0.5");
        if (channels == 1)
            return path;
        const QString right = m_dir.filePath(QStringLiteral("right_") + name);
        side(right, "whitenoise", {"330", "950", "5100"}, "0.3");
        const ToolResult r = RunTool("sox", {"-M", left, right, path});
        EXPECT_TRUE(r.ok()) << r.err.toStdString();
        QFile::remove(left);
        QFile::remove(right);
        return path;
    }

    ConversionRequest Request(ConverterTarget target, const QString& source, const QString& dest,
                              int aacBitrate = 64000)
    {
        ConversionRequest r;
        r.conversionType = ConversionTypeOf(SourceType::Wav, target);
        r.source.path = source;
        r.source.type = SourceType::Wav;
        r.destination = dest;
        r.tags = &m_tags;
        r.settings.encoder.m_aac.m_nAacBitrate = aacBitrate;
        return r;
    }

    // ffprobe's view of the first audio stream: "key=value" lines.
    static std::map<QString, QString> Probe(const QString& path)
    {
        const QString out = QString::fromUtf8(
            RunToolOutput("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                      "stream=codec_name,sample_rate,channels:format=duration",
                                      "-of", "default=nw=1", path})
                .value_or(""));
        std::map<QString, QString> m;
        for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
            m[line.section(u'=', 0, 0)] = line.section(u'=', 1);
        return m;
    }
    static bool DecodesCleanly(const QString& path)
    {
        const ToolResult r = RunTool("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
        return r.ok() && r.err.trimmed().isEmpty();
    }
    static QByteArray Pcm(const QString& path)
    {
        return RunToolOutput("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-"}).value_or("x");
    }

    // One WAV of the given layout converted in a batch to outputType; the
    // messages the run showed come back as texts.
    std::vector<QString> RunBatch(const QString& wav, int outputType, std::vector<int>* done,
                                  const BE_CONFIG* mp3 = nullptr, int aacBitrate = 64000)
    {
        BatchListModel list(kBatchWav);
        BatchRow row;
        row.info.path = wav;
        row.info.fileSize = QFileInfo(wav).size();
        row.info.fileType = kBatchWav;
        row.checked = true;
        list.appendFile(row);
        batch::BatchConvertOptions o;
        o.batchType = kBatchWav;
        o.outputType = outputType;
        o.toFolder = true;
        o.destFolder = m_dir.filePath("out");
        QDir().mkpath(o.destFolder);
        o.settings.encoder.m_flac.m_nLevel = 5;
        o.settings.encoder.m_aac.m_nAacBitrate = aacBitrate;
        if (mp3)
            o.settings.encoder.m_beConfig = *mp3;
        batch::ConvertRowJob job(o);
        ScriptedJobHost host;
        int busy = 0;
        BatchRunState state;
        BatchJobInputs in;
        in.list = &list;
        in.busyFlag = &busy;
        in.state = &state;
        in.clockMs = [] { return qint64(0); };
        in.rowDone = [done](int r) { done->push_back(r); };
        EXPECT_EQ(RunBatchJob(BatchJobFrame::For(kBatchConvert), job, in, &host),
                  BatchJobEnd::Finished);
        std::vector<QString> texts;
        for (const UserMessage& m : host.messages)
            texts.push_back(UserMessageText(m).value_or(QStringLiteral("(nothing)")));
        return texts;
    }

    QTemporaryDir m_dir;
    tags::TagStore m_tags;
    ScriptedJobHost m_host;
};

struct Layout {
    int rate;
    int channels;
};

TEST_F(AacOutput, EveryPositionOfThePageGivesAFileAndTheEstimateCountsTheRateUsed)
{
    const Layout layouts[] = {{8000, 1}, {44100, 2}, {96000, 2}};
    for (const Layout& l : layouts) {
        const QString src = Wav(QStringLiteral("s%1_%2.wav").arg(l.rate).arg(l.channels), l.rate, l.channels);
        const std::map<QString, QString> source = Probe(src);
        const auto rates = AacBitrates();
        for (size_t position = 0; position < rates.size(); ++position) {
            const int asked = rates[position];
            SCOPED_TRACE(QStringLiteral("%1 Hz x %2, position %3 (%4 bit/s)")
                             .arg(l.rate).arg(l.channels).arg(position).arg(asked).toStdString());
            const QString dest = m_dir.filePath(QStringLiteral("p%1_%2.m4a").arg(l.rate).arg(position));
            const ConversionResult r =
                RunConversion(Request(ConverterTarget::AacMp4, src, dest, asked), &m_host);
            ASSERT_EQ(r.outcome, ConversionOutcome::Done) << UserMessageText(r.message).value_or("").toStdString();
            EXPECT_TRUE(DecodesCleanly(dest));
            const std::map<QString, QString> out = Probe(dest);
            EXPECT_EQ(out.at("codec_name"), "aac");
            EXPECT_EQ(out.at("sample_rate").toInt(), l.rate);
            EXPECT_EQ(out.at("channels").toInt(), l.channels);
            EXPECT_NEAR(out.at("duration").toDouble(), source.at("duration").toDouble(), 0.03);
            // The converter and the batch list estimate alike (what they come to
            // is measured on written files below).
            EstimateInputs in;
            in.durationMs = 180000;
            in.sampleRate = quint32(l.rate);
            in.channels = l.channels;
            in.aacBitrate = asked;
            EstimateSettings settings;
            settings.aacBitRate = asked;
            EstimateInput probed;
            probed.seconds = 180;
            probed.sampleRate = quint32(l.rate);
            probed.channels = quint16(l.channels);
            probed.bits = 16;
            EXPECT_DOUBLE_EQ(EstimatedBytes(*FindRoute(SourceType::Wav, ConverterTarget::AacMp4), in),
                             ProbeEstimate(kBatchAac, probed, settings));
        }
        // The page keeps what the user chose; only the encode raises it.
        EXPECT_EQ(AacBitrates()[0], 4000);
    }
}

// The size the converter shows and the Estimated Size of the batch list are,
// within 15 %, the size of the file written, converter's and batch's alike, for
// dense sound of one and two unlike channels at low and high rates, from the
// page's lowest position (where the encoder writes more than asked, the more
// the higher the rate) to its top (where it writes less); the page's label says
// what a 44.1 kHz stereo file gets there.
TEST_F(AacOutput, TheEstimatesAreTheSizeWrittenAndTheLabelWhatStereoGets)
{
    const Layout layouts[] = {{8000, 1},  {8000, 2},  {22050, 1}, {22050, 2}, {44100, 1}, {44100, 2},
                              {48000, 1}, {48000, 2}, {88200, 1}, {88200, 2}, {96000, 1}, {96000, 2}};
    struct Position {
        int position;
        const char* label;
    };
    const Position positions[] = {{0, " 28 Kbit"}, {9, " 112 Kbit"}, {18, " 220 Kbit"}};
    const int seconds = 20;
    for (const Layout& l : layouts) {
        const QString name = QStringLiteral("n%1_%2").arg(l.rate).arg(l.channels);
        const QString src = DenseWav(name + ".wav", l.rate, l.channels, seconds);
        for (const Position& p : positions) {
            const int asked = AacBitrates()[size_t(p.position)];
            SCOPED_TRACE(QStringLiteral("%1 Hz x %2, position %3 (%4 bit/s)")
                             .arg(l.rate).arg(l.channels).arg(p.position).arg(asked).toStdString());
            EXPECT_EQ(AacBitrateLabel(p.position).toStdString(), p.label);

            const QString dest = m_dir.filePath(QStringLiteral("%1_p%2.m4a").arg(name).arg(p.position));
            const ConversionResult r =
                RunConversion(Request(ConverterTarget::AacMp4, src, dest, asked), &m_host);
            ASSERT_EQ(r.outcome, ConversionOutcome::Done) << UserMessageText(r.message).value_or("").toStdString();
            const std::map<QString, QString> out = Probe(dest);
            EXPECT_EQ(out.at("codec_name"), "aac");
            EXPECT_EQ(out.at("sample_rate").toInt(), l.rate);
            EXPECT_EQ(out.at("channels").toInt(), l.channels);
            EXPECT_NEAR(out.at("duration").toDouble(), seconds, 0.03);
            EstimateInputs in;
            in.durationMs = quint32(seconds * 1000);
            in.sampleRate = quint32(l.rate);
            in.channels = l.channels;
            in.aacBitrate = asked;
            const double shown = EstimatedBytes(*FindRoute(SourceType::Wav, ConverterTarget::AacMp4), in);
            const double written = double(QFileInfo(dest).size());
            EXPECT_NEAR(written / shown, 1.0, 0.15) << written << " bytes written, " << shown << " estimated";

            // The batch list's estimate of the same file, and the batch's file.
            ProbeSettings probe;
            probe.outputType = kBatchAac;
            probe.estimate.aacBitRate = asked;
            const ProbeResult listed = ProbeFile(src, kBatchWav, probe, true, nullptr, nullptr);
            ASSERT_TRUE(listed.add);
            const double estimate = listed.row.info.estimatedSize;
            EXPECT_NEAR(written / estimate, 1.0, 0.15) << written << " bytes written, " << estimate << " listed";
            const QString batchOut = m_dir.filePath(QStringLiteral("out/") + name + ".m4a");
            QFile::remove(batchOut);
            std::vector<int> done;
            const std::vector<QString> messages = RunBatch(src, kBatchAac, &done, nullptr, asked);
            EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
            EXPECT_EQ(done, std::vector<int>{0});
            EXPECT_EQ(Probe(batchOut).at("sample_rate").toInt(), l.rate);
            const double batchWritten = double(QFileInfo(batchOut).size());
            EXPECT_NEAR(batchWritten / estimate, 1.0, 0.15) << batchWritten << " bytes written, " << estimate
                                                           << " listed";
        }
    }
    EXPECT_TRUE(m_host.messages.empty());
}

// A rate AAC lacks is encoded at the AAC rate above it (96 kHz for anything
// higher), in the converter and in a batch alike, with the source's length.
TEST_F(AacOutput, SourcesAtRatesAacLacksAreEncodedAtOneItHas)
{
    struct Case {
        int rate;
        int bits;
        int encoded;
    };
    const Case cases[] = {{192000, 24, 96000}, {176400, 16, 96000}, {37800, 16, 44100}, {6000, 16, 8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const QString src = Wav(QStringLiteral("r%1.wav").arg(c.rate), c.rate, 2, c.bits, 1.0);
        const QString dest = m_dir.filePath(QStringLiteral("r%1.m4a").arg(c.rate));
        const ConversionResult r = RunConversion(Request(ConverterTarget::AacMp4, src, dest), &m_host);
        ASSERT_EQ(r.outcome, ConversionOutcome::Done) << UserMessageText(r.message).value_or("").toStdString();
        EXPECT_TRUE(DecodesCleanly(dest));
        const std::map<QString, QString> out = Probe(dest);
        EXPECT_EQ(out.at("sample_rate").toInt(), c.encoded);
        EXPECT_NEAR(out.at("duration").toDouble(), 1.0, 0.03);
        // No resampled copy or partial result is left.
        const QString left = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).join(u' ');
        EXPECT_FALSE(left.contains("32_24") || left.contains(".part")) << left.toStdString();

        std::vector<int> done;
        const std::vector<QString> shown = RunBatch(src, kBatchAac, &done);
        EXPECT_TRUE(shown.empty()) << shown.front().toStdString();
        EXPECT_EQ(done, std::vector<int>{0});
        const QString batchOut = m_dir.filePath(QStringLiteral("out/r%1.m4a").arg(c.rate));
        EXPECT_TRUE(DecodesCleanly(batchOut));
        EXPECT_EQ(Probe(batchOut).at("sample_rate").toInt(), c.encoded);
    }
    EXPECT_TRUE(m_host.messages.empty());
}

// What AAC does not take is said of the user's file with what it is, never as
// a file that cannot be read or is no WAV; other targets still take the file.
TEST_F(AacOutput, ASourceAacRefusesIsNamedWithItsReason)
{
    const QString six = Wav("six.wav", 44100, 6);
    const QString expected = QStringLiteral("Sorry, but the file %1 cannot be converted to AAC: it has 6 "
                                            "channels, and AAC output takes 1 or 2.")
                                 .arg(six);
    const QString dest = m_dir.filePath("six.m4a");
    const ConversionResult r = RunConversion(Request(ConverterTarget::AacMp4, six, dest), &m_host);
    EXPECT_EQ(r.outcome, ConversionOutcome::Failed);
    EXPECT_EQ(UserMessageText(r.message).value_or(""), expected);
    EXPECT_FALSE(QFileInfo::exists(dest));

    std::vector<int> done;
    const std::vector<QString> shown = RunBatch(six, kBatchAac, &done);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(shown, std::vector<QString>{expected});
    EXPECT_EQ(QDir(m_dir.filePath("out")).entryList(QDir::Files), QStringList{});
}

// Every other target names the file and its channels where it takes no more
// than two, in the converter and in a batch alike, and leaves no output; data
// at a rate MP3 lacks is encoded at one it has.
TEST_F(AacOutput, EveryTargetNamesWhatItRefusesAndTakesEveryRate)
{
    struct Case {
        ConverterTarget target;
        int outputType;
        const char* name;
        const char* suffix;
    };
    const Case cases[] = {{ConverterTarget::Mp3, kBatchMp3, "MP3", ".mp3"},
                          {ConverterTarget::Flac, kBatchFlac, "FLAC", ".flac"},
                          {ConverterTarget::Ogg, kBatchOgg, "Ogg Vorbis", ".ogg"},
                          {ConverterTarget::Ape, kBatchApe, "APE", ".ape"},
                          {ConverterTarget::AlacMp4, kBatchAlac, "ALAC", ".m4a"}};
    const QString six = Wav("six.wav", 44100, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString expected = QStringLiteral("Sorry, but the file %1 cannot be converted to %2: it has 6 "
                                                "channels, and %2 output takes 1 or 2.")
                                     .arg(six, QString::fromLatin1(c.name));
        const QString dest = m_dir.filePath(QStringLiteral("six") + c.suffix);
        const ConversionResult r = RunConversion(Request(c.target, six, dest), &m_host);
        EXPECT_EQ(r.outcome, ConversionOutcome::Failed);
        EXPECT_FALSE(r.failedInEncoder);
        EXPECT_EQ(UserMessageText(r.message).value_or(""), expected);
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"six.wav"});

        std::vector<int> done;
        EXPECT_EQ(RunBatch(six, c.outputType, &done), std::vector<QString>{expected});
        EXPECT_TRUE(done.empty());
        EXPECT_EQ(QDir(m_dir.filePath("out")).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }
    EXPECT_TRUE(m_host.messages.empty());

    // 4000 Hz is under MP3's lowest rate: the MP3 is written at the page's rate.
    const QString low = Wav("low.wav", 4000, 2, 16, 1.0);
    const QString dest = m_dir.filePath("low.mp3");
    const ConversionResult r = RunConversion(Request(ConverterTarget::Mp3, low, dest), &m_host);
    ASSERT_EQ(r.outcome, ConversionOutcome::Done) << UserMessageText(r.message).value_or("").toStdString();
    EXPECT_TRUE(DecodesCleanly(dest));
    EXPECT_EQ(Probe(dest).at("sample_rate").toInt(), 44100);
    EXPECT_NEAR(Probe(dest).at("duration").toDouble(), 1.0, 0.1);
    std::vector<int> done;
    const std::vector<QString> shown = RunBatch(low, kBatchMp3, &done);
    EXPECT_TRUE(shown.empty()) << shown.front().toStdString();
    EXPECT_EQ(done, std::vector<int>{0});
    const QString batchOut = m_dir.filePath("out/low.mp3");
    EXPECT_TRUE(DecodesCleanly(batchOut));
    EXPECT_NEAR(Probe(batchOut).at("duration").toDouble(), 1.0, 0.1);
}

// An encoder that fails on a file already read is no invalid source: the batch
// names the file, says the encoder failed and gives the encoder's words.
TEST_F(AacOutput, AnEncoderFailureIsNotCalledAnInvalidSource)
{
    const QString wav = Wav("fine.wav", 44100, 2);
    BE_CONFIG broken;
    broken.recordType = 0; // a record the MP3 library does not take
    std::vector<int> done;
    const std::vector<QString> shown = RunBatch(wav, kBatchMp3, &done, &broken);
    EXPECT_EQ(shown, std::vector<QString>{
                         QStringLiteral("Sorry, but the file %1 cannot be converted: the encoder failed.\n"
                                        "Sorry, but an error in opening encoding stream has occurred.")
                             .arg(wav)});
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(QDir(m_dir.filePath("out")).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

// The converter's one ALAC route carries the WAV's INFO text as MP4 items (as
// Batch Converting does), and the sound stays bit-exact.
TEST_F(AacOutput, ConverterAlacOutputCarriesTheWavsInfo)
{
    const QString plain = Wav("plain.wav", 44100, 2);
    const QString tagged = m_dir.filePath("tagged.wav");
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-i", plain, "-c", "copy", "-metadata",
                                   QStringLiteral(u"title=Été à Kraków"), "-metadata", "artist=Ana Müller",
                                   "-metadata", "date=2001", tagged})
                    .ok());
    const QString dest = m_dir.filePath("tagged.m4a");
    const ConversionResult r = RunConversion(Request(ConverterTarget::AlacMp4, tagged, dest), &m_host);
    ASSERT_EQ(r.outcome, ConversionOutcome::Done) << UserMessageText(r.message).value_or("").toStdString();
    const QString atoms = QString::fromUtf8(RunToolOutput("AtomicParsley", {dest, "-t"}).value_or(""));
    EXPECT_TRUE(atoms.contains(QStringLiteral(u"Atom \"©nam\" contains: Été à Kraków"))) << atoms.toStdString();
    EXPECT_TRUE(atoms.contains(QStringLiteral(u"Atom \"©ART\" contains: Ana Müller"))) << atoms.toStdString();
    EXPECT_TRUE(atoms.contains(QStringLiteral(u"Atom \"©day\" contains: 2001"))) << atoms.toStdString();
    EXPECT_EQ(Probe(dest).at("codec_name"), "alac");
    EXPECT_TRUE(Pcm(dest) == Pcm(tagged));

    // A WAV without INFO gives an ALAC file without items.
    const QString bare = m_dir.filePath("plain.m4a");
    ASSERT_EQ(RunConversion(Request(ConverterTarget::AlacMp4, plain, bare), &m_host).outcome,
              ConversionOutcome::Done);
    const QString none = QString::fromUtf8(RunToolOutput("AtomicParsley", {bare, "-t"}).value_or(""));
    EXPECT_FALSE(none.contains(QStringLiteral(u"©nam"))) << none.toStdString();
    EXPECT_TRUE(Pcm(bare) == Pcm(plain));
}

} // namespace
