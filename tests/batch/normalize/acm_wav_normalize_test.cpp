// Compressed WAV files: decoded through the codec layer, gained, encoded back in
// their own format, with the chunks after their data kept.
#include "batch/batch_adder.h"
#include "normalize_support.h"

#include <gtest/gtest.h>

namespace plenvo::batch::test {
namespace {

using plenvo::test::ScriptedJobHost;

struct CodecCase {
    const char* name;
    const char* encoding;
    int tag;
    int bits; // as the list shows them
};

class CompressedWav : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CompressedWav, GainedInItsOwnFormat)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const CodecCase& c = GetParam();
    QTemporaryDir dir;
    const QString pcm = dir.filePath("pcm.wav");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(pcm, 8000, 1, 1.0));
    const QString wav = dir.filePath("voice.wav");
    ASSERT_TRUE(RunTool("sox", {pcm, "-e", c.encoding, wav}).ok());
    const QByteArray info = InfoChunk("Voice Memo");
    ASSERT_TRUE(AppendChunks(wav, info));
    // The same decoded audio as PCM, normalized the same way, for comparison.
    ASSERT_TRUE(RunTool("sox", {wav, "-e", "signed-integer", "-b", "16", pcm}).ok());

    NormalizeOptions o;
    o.showDb = false; // the list shows these files with the codec's bits
    o.targetLeft = o.targetRight = 30;
    ScriptedJobHost host;
    auto hook = MakeWavHook();
    const JobReport r = RunNormalizeJob(
        *hook, {RowFor(wav, c.bits, 1, c.tag), RowFor(pcm, 16, 1, 1)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    ASSERT_EQ(r.rows[1].outcome, RowOutcome::Normalized);

    const QByteArray out = ReadAll(wav);
    EXPECT_EQ(qFromLittleEndian<quint16>(out.constData() + 20), quint16(c.tag));
    EXPECT_TRUE(out.endsWith(info));
    EXPECT_EQ(qFromLittleEndian<quint32>(out.constData() + 4), quint32(out.size() - 8));
    // The codec's own error moves peaks by up to a dB; the average level tells
    // the gain.
    const std::vector<double> ours = SoxStats(wav, "RMS lev dB");
    const std::vector<double> reference = SoxStats(pcm, "RMS lev dB");
    ASSERT_EQ(ours.size(), 1u);
    ASSERT_EQ(reference.size(), 1u);
    EXPECT_NEAR(ours[0], reference[0], 0.3);
    EXPECT_LT(SoxStats(pcm, "Pk lev dB").at(0), -9.0);
    EXPECT_EQ(Names(dir.path()), (QStringList{"pcm.wav", "voice.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Codecs, CompressedWav,
                         ::testing::Values(CodecCase{"ima adpcm", "ima-adpcm", 17, 4},
                                           CodecCase{"ms adpcm", "ms-adpcm", 2, 4},
                                           CodecCase{"a-law", "a-law", 6, 8},
                                           CodecCase{"mu-law", "u-law", 7, 8}),
                         [](const auto& info) { return plenvo::test::CaseName(info.param.name); });

struct LengthCase {
    const char* name;
    QStringList sox; // sox output options
    int rate;
    int channels;
    qint64 frames; // none of them fills the codec's last block
    int tag;
    int bits; // as the list shows them
};

class CompressedWavLength : public ::testing::TestWithParam<LengthCase> {};

// Written back in its own format, a compressed WAV keeps its sample count: ffprobe
// reads the same length from the fact chunk, which counts the frames, not the
// fill of the last codec block.
TEST_P(CompressedWavLength, IsKeptByTheWriteBack)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffprobe");
    const LengthCase& c = GetParam();
    QTemporaryDir dir;
    const QString pcm = dir.filePath("pcm.wav");
    ASSERT_TRUE(RunTool("sox", {"-R", "-r", QString::number(c.rate), "-c", QString::number(c.channels), "-n", "-b",
                                "16", pcm, "synth", QString::number(c.frames) + "s", "pinknoise", "vol", "0.1"})
                    .ok());
    const QString wav = dir.filePath("voice.wav");
    ASSERT_TRUE(RunTool("sox", QStringList{"-R", pcm} + c.sox + QStringList{wav}).ok());
    auto length = [](const QString& file) {
        return RunTool("ffprobe", {"-v", "error", "-show_entries", "stream=duration_ts", "-of", "csv=p=0", file})
            .out.trimmed();
    };
    auto fact = [](const QString& file) -> qint64 {
        const QByteArray d = ReadAll(file);
        const qsizetype at = d.indexOf("fact");
        return at > 0 && at + 12 <= d.size() ? qint64(qFromLittleEndian<quint32>(d.constData() + at + 8)) : -1;
    };
    ASSERT_EQ(length(wav), QByteArray::number(c.frames));
    ASSERT_EQ(fact(wav), c.frames);
    const QByteArray before = ReadAll(wav);

    NormalizeOptions o;
    o.showDb = false;
    o.targetLeft = o.targetRight = 30;
    ScriptedJobHost host;
    auto hook = MakeWavHook();
    const JobReport r = RunNormalizeJob(*hook, {RowFor(wav, c.bits, c.channels, c.tag)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    const QByteArray after = ReadAll(wav);
    ASSERT_NE(after, before);
    EXPECT_EQ(qFromLittleEndian<quint16>(after.constData() + 20), quint16(c.tag));
    EXPECT_EQ(length(wav), QByteArray::number(c.frames));
    EXPECT_EQ(fact(wav), c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, CompressedWavLength,
    ::testing::Values(LengthCase{"ms_adpcm_stereo", {"-e", "ms-adpcm"}, 44100, 2, 44223, 2, 4},
                      LengthCase{"ima_adpcm_mono", {"-e", "ima-adpcm"}, 22050, 1, 22173, 17, 4},
                      LengthCase{"gsm", {"-t", "wav", "-e", "gsm-full-rate"}, 8000, 1, 8123, 49, 0},
                      LengthCase{"a_law_stereo", {"-e", "a-law"}, 44100, 2, 44223, 6, 8},
                      LengthCase{"mu_law_mono", {"-e", "u-law"}, 8000, 1, 8123, 7, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// The codecs as the list shows them, each with the Bits cell of its fmt chunk.
struct ScaleCodec {
    const char* name;
    QStringList sox; // sox output options
    int bitsCell;
};

const ScaleCodec kScaleCodecs[] = {
    {"ima", {"-e", "ima-adpcm"}, 4},     {"ms", {"-e", "ms-adpcm"}, 4}, {"alaw", {"-e", "a-law"}, 8},
    {"ulaw", {"-e", "u-law"}, 8},        {"gsm", {"-e", "gsm-full-rate"}, 0},
};

// A folder of compressed WAVs (and the 16-bit PCM each decodes to, for
// comparison), listed as the window lists it, normalized by the row job.
class CompressedWavScale : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString source = work.filePath("source.wav");
        ASSERT_TRUE(RunTool("sox", {"-R", "-n", "-r", "8000", "-c", "1", "-b", "16", source, "synth", "2",
                                    "pinknoise", "vol", "0.1"})
                        .ok());
        for (const ScaleCodec& c : kScaleCodecs) {
            const QString wav = dir.filePath(QString(c.name) + ".wav");
            // Repeatable: the 8-bit codecs are dithered, the same way every run.
            ASSERT_TRUE(RunTool("sox", QStringList{"-R", source} + c.sox + QStringList{wav}).ok()) << c.name;
            codecs << wav;
        }
    }
    // The files listed by the probe, as the window lists a folder.
    void List(BatchListModel& list, const QStringList& files)
    {
        plenvo::test::ScriptedJobHost host;
        BatchAdder adder(list, {}, &host);
        adder.AddFiles(files);
        ASSERT_EQ(list.fileRowCount(), files.size());
        ASSERT_TRUE(host.messages.empty());
    }
    std::vector<RowResult> Run(BatchListModel& list, const NormalizeOptions& o, ScriptedJobHost& host,
                               BatchJobEnd* end = nullptr)
    {
        NormalizeRowJob job(MakeWavHook(), o);
        const BatchJobEnd e = plenvo::test::RunInBatchFrame(kBatchNormalize, job, list, &host);
        if (end)
            *end = e;
        std::vector<RowResult> rows(size_t(list.fileRowCount()));
        for (const auto& [row, result] : job.Results())
            rows[size_t(row)] = result;
        return rows;
    }
    QTemporaryDir dir;
    QTemporaryDir work;
    QStringList codecs;
};

// With the dB unit, average level: every codec's file lands on the target of the
// 16-bit row by ffmpeg's ReplayGain, whatever its Bits cell.
TEST_F(CompressedWavScale, AverageInDbLandsOnTheSixteenBitTarget)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
    BatchListModel list(kBatchWav);
    List(list, codecs);
    for (int i = 0; i < list.fileRowCount(); ++i)
        EXPECT_EQ(list.entry(i).bitsPerSample, kScaleCodecs[i].bitsCell) << kScaleCodecs[i].name;
    NormalizeOptions o;
    o.averageMode = true;
    o.bitScale = 16;
    o.targetLeft = o.targetRight = 80;
    ScriptedJobHost host;
    const std::vector<RowResult> rows = Run(list, o, host);
    EXPECT_TRUE(host.messages.empty());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(kScaleCodecs[i].name);
        ASSERT_EQ(rows[i].outcome, RowOutcome::Normalized);
        const std::vector<double> levels = FfmpegReplayGainLevels(codecs[int(i)]);
        ASSERT_EQ(levels.size(), 1u);
        EXPECT_NEAR(levels[0], 80.0, 0.3);
    }
}

// Peak level in dB: each codec's file gets the gain its decoded PCM gets on the
// 16-bit scale (the codecs' own error moves peaks; the average level tells the gain).
TEST_F(CompressedWavScale, PeakInDbGainsAsItsSixteenBitPcm)
{
    PLENVO_REQUIRE_TOOLS("sox");
    QStringList files = codecs;
    for (const QString& wav : codecs) {
        const QString pcm = QString(wav).replace(".wav", ".pcm.wav");
        ASSERT_TRUE(RunTool("sox", {wav, "-e", "signed-integer", "-b", "16", pcm}).ok());
        files << pcm;
    }
    BatchListModel list(kBatchWav);
    List(list, files);
    NormalizeOptions o;
    o.bitScale = 16;
    o.targetLeft = o.targetRight = 84;
    ScriptedJobHost host;
    const std::vector<RowResult> rows = Run(list, o, host);
    EXPECT_TRUE(host.messages.empty());
    const int n = int(codecs.size());
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(kScaleCodecs[i].name);
        ASSERT_EQ(rows[size_t(i)].outcome, RowOutcome::Normalized);
        ASSERT_EQ(rows[size_t(n + i)].outcome, RowOutcome::Normalized);
        const std::vector<double> ours = SoxStats(codecs[i], "RMS lev dB");
        const std::vector<double> reference = SoxStats(files[n + i], "RMS lev dB");
        ASSERT_EQ(ours.size(), 1u);
        ASSERT_EQ(reference.size(), 1u);
        EXPECT_NEAR(ours[0], reference[0], 0.3);
        // Brought up from -20 dBFS or so to a peak of -6 dBFS.
        EXPECT_GT(reference[0], -20.0);
    }
}

// On another bit scale the compressed files are unticked in the list pass, in
// either unit, like 16-bit PCM; the run says why and every file stays as it was.
TEST_F(CompressedWavScale, OffTheSixteenBitScaleTheyAreLeftWithTheReason)
{
    PLENVO_REQUIRE_TOOLS("sox");
    for (const int scale : {8, 24}) {
        for (const bool db : {true, false}) {
            SCOPED_TRACE(std::to_string(scale) + (db ? " dB" : " percent"));
            BatchListModel list(kBatchWav);
            List(list, codecs);
            std::vector<QByteArray> before;
            for (const QString& wav : codecs)
                before.push_back(Sha(wav));
            NormalizeOptions o;
            o.showDb = db;
            o.bitScale = scale;
            o.targetLeft = o.targetRight = db ? (scale == 8 ? 41 : 137) : 100;
            ScriptedJobHost host;
            BatchJobEnd end = BatchJobEnd::Finished;
            Run(list, o, host, &end);
            EXPECT_EQ(end, BatchJobEnd::NothingToDo);
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_EQ(UserMessageText(host.messages[0]).value_or(QString()),
                      QString("Sorry, but You have not selected any files. Therefore, the batch normalization "
                              "has stopped.\nNormalization is set only for files that have a bit depth of  %1 "
                              "bits.%2")
                          .arg(scale)
                          // The tab offers the bit scale in the dB unit only.
                          .arg(db ? " See the tab \"Batch Test\"." : ""));
            for (int i = 0; i < codecs.size(); ++i) {
                EXPECT_EQ(Sha(codecs[i]), before[size_t(i)]) << kScaleCodecs[i].name;
                EXPECT_FALSE(list.fileRow(i).checked) << kScaleCodecs[i].name;
            }
        }
    }
}

} // namespace
} // namespace plenvo::batch::test
