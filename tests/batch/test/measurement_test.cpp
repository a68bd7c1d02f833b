// Batch level tests of every format, judged by ffmpeg's and mp3gain's own
// measurements; no fixture changes, no temporary stays behind.
#include "codecs/common/ape_codec_test_support.h"
#include "batch/batch_texts.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace plenvo::batch::testjob {
namespace {

// Fixture shared by the tests here. Audio files are built in one temporary folder while the jobs
// are given the other as their scratch folder, so a name found in the second after a run is a
// temporary the job left behind. GoogleTest builds a new fixture for each test, so files and
// folders are not carried from one test to the next.
class BatchTestMeasure : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QTemporaryDir scratch;
    QString source;

    void SetUp() override
    {
        // Most tests derive their input from this sweep rather than synthesise their own.
        source = dir.filePath("sweep.source.wav");
        // Two channels of different loudness so that a swapped or shared channel shows.
        ASSERT_TRUE(RunTool("sox", {"-R", "-n", "-r", "44100", "-c", "2", "-b", "16", source,
                                    "synth", "0.6", "sine", "300-2000", "sine", "500-4000", "remix",
                                    "1v0.7", "2v0.35"})
                        .ok());
    }

    // The defaults give a peak test with dB values; passing true first switches to the average
    // level. The scratch folder must be the fixture's own, because the checks for leftovers look
    // there.
    TestOptions Options(bool average = false, bool showDb = true) const
    {
        TestOptions o;
        o.averageMode = average;
        o.showDb = showDb;
        o.useDatabase = false;
        o.scratchFolder = scratch.path();
        return o;
    }

    // Runs one file alone and checks it came back measured, unchanged, with no
    // temporary left.
    TestRowResult TestOne(int batchType, TestFormat format, const Listed& file,
                          const TestOptions& options)
    {
        // Taken before the job runs, as the comparison after it needs the untouched state.
        const FileState before = StateOf(file.path);
        auto run = RunTest(batchType, format, {file}, options);
        // These are EXPECT and not ASSERT because GoogleTest's fatal assertions return without a
        // value and so cannot be used in a function that returns one.
        EXPECT_EQ(run->end, BatchJobEnd::Finished);
        EXPECT_EQ(StateOf(file.path), before) << "the test changed " << file.path.toStdString();
        EXPECT_TRUE(Names(scratch.path()).isEmpty()) << Names(scratch.path()).join(' ').toStdString();
        EXPECT_EQ(run->job->Results().size(), 1u);
        // The default row keeps front() from being called on an empty vector; the size check above
        // has already failed the test by then.
        return run->job->Results().empty() ? TestRowResult{} : run->job->Results().front();
    }
};

// One WAV encoding: how sox is to write it, and what the list row and the result are expected to
// say about it.
struct WavCase {
    const char* name;
    // Placed between the input and the output name, so sox applies them to the output. That is how
    // the GSM case also becomes 8000 Hz mono.
    QStringList soxArgs;
    // The depth handed over in the list row, which for compressed encodings is not that of the
    // decoded samples: 4 for the ADPCM cases, 8 for u-law, 0 for GSM.
    int bits;
    int formatTag;
    int channels;
};

TEST_F(BatchTestMeasure, WavPeaksPerChannelAreFfmpegs)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    const WavCase cases[] = {
        {"8-bit", {"-b", "8"}, 8, 1, 2},
        {"16-bit", {"-b", "16"}, 16, 1, 2},
        {"24-bit extensible", {"-b", "24"}, 24, 0xFFFE, 2},
        {"24-bit plain", {"-b", "24", "-t", "wavpcm"}, 24, 1, 2},
        {"32-bit", {"-b", "32", "-t", "wavpcm"}, 32, 1, 2},
        {"float", {"-e", "floating-point", "-b", "32", "-t", "wavpcm"}, 32, 3, 2},
        {"ms-adpcm", {"-e", "ms-adpcm"}, 4, 2, 2},
        {"ima-adpcm", {"-e", "ima-adpcm"}, 4, 17, 2},
        {"u-law", {"-e", "u-law"}, 8, 7, 2},
        {"gsm", {"-e", "gsm-full-rate", "-r", "8000", "-c", "1"}, 0, 49, 1},
    };
    for (const WavCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString wav = dir.filePath(QString::fromLatin1(c.name) + ".wav");
        // The order matters to sox: input first, then the options of the output, then the output
        // itself.
        QStringList args{source};
        args << c.soxArgs << wav;
        ASSERT_TRUE(RunTool("sox", args).ok());
        // The row is listed with the case's own channels, depth and format tag, so the job gets a
        // description that fits the file.
        const TestRowResult r =
            TestOne(kBatchWav, TestFormat::Wav, {wav, kBatchWav, c.channels, c.bits, c.formatTag},
                    Options());
        // ffmpeg measures the encoded file, not the source. What the encoding itself does to the
        // peaks is then in both results, and 0.01 dB is enough tolerance even for the ADPCM and
        // GSM cases.
        const std::vector<double> theirs = FfmpegPeakDb(wav);
        // Fatal, because the lines below index this vector; a mono file gives one entry and
        // theirs[1] would be out of range.
        ASSERT_EQ(int(theirs.size()), c.channels);
        EXPECT_NEAR(r.values.WavPikNoClippingLeft, theirs[0], 0.01);
        if (c.channels == 2)
            EXPECT_NEAR(r.values.WavPikNoClippingRight, theirs[1], 0.01);
        EXPECT_EQ(r.channels, c.channels);
    }
}

// A GSM WAV's header does not tell its length; its decode fills the row's
// Duration and the totals.
TEST_F(BatchTestMeasure, CompressedWavRowTakesTheDecodedLength)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString gsm = dir.filePath("gsm.wav");
    ASSERT_TRUE(RunTool("sox", {source, "-e", "gsm-full-rate", "-r", "8000", "-c", "1", gsm}).ok());
    // sox's own decode gives the expected length independently of the job.
    const QString decoded = scratch.filePath("decoded.raw");
    ASSERT_TRUE(RunTool("sox", {gsm, "-t", "raw", "-e", "signed-integer", "-b", "16", decoded}).ok());
    // Two bytes per mono sample at 8000 Hz: 9600 bytes are 4800 samples, which gives 600 ms.
    // Multiplying before dividing keeps the integer division from dropping the fraction of a
    // second.
    const qint64 ms = QFileInfo(decoded).size() / 2 * 1000 / 8000;
    // The raw file lies in the folder the job is about to use as scratch, so it goes before the
    // job starts.
    ASSERT_TRUE(QFile::remove(decoded));

    // Both modes have to fill in the length, so the peak and the average test are each run.
    for (const bool average : {false, true}) {
        SCOPED_TRACE(average ? "average" : "peak");
        // A new list for each mode, so that a length filled in by the first run cannot satisfy the
        // check of the second.
        BatchListModel list(kBatchWav);
        AddRow(list, {gsm, kBatchWav, 1, 0, 49});
        TestRowJob job(TestFormat::Wav, Options(average));
        ScriptedJobHost host;
        // The job is run on a list held here because the checks read the row's column and the
        // list's totals afterwards, not the job's results.
        ASSERT_EQ(plenvo::test::RunInBatchFrame(kBatchTest, job, list, &host), BatchJobEnd::Finished);
        EXPECT_EQ(list.data(list.index(0, BatchColumnIndex(kBatchWav, BatchColumn::Duration))).toString(),
                  BatchDurationText(quint64(ms)));
        // The total is compared as a number, with 1 ms of room for rounding; the column above is
        // compared as the text shown.
        EXPECT_NEAR(double(list.totals().durationMs), double(ms), 1.0);
    }
}

TEST_F(BatchTestMeasure, DecodedFormatsPeaksAreFfmpegs)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "flac", "oggenc");
    const QString wav = dir.filePath("plain.wav");
    // No format options, so sox keeps the source's rate, depth and channels.
    ASSERT_TRUE(RunTool("sox", {source, wav}).ok());
    const QString flac = dir.filePath("song.flac");
    ASSERT_TRUE(RunTool("flac", {"--silent", "-o", flac, wav}).ok());
    // Lossy codecs overshoot a loud source; the quieter one keeps every decoder
    // below full scale.
    const QString quiet = dir.filePath("quiet.wav");
    // -R: the same dither on every run, so the lossy fixtures are the same too.
    ASSERT_TRUE(RunTool("sox", {"-R", source, quiet, "vol", "0.4"}).ok());
    const QString ogg = dir.filePath("song.ogg");
    ASSERT_TRUE(RunTool("oggenc", {"--quiet", "-q", "5", "-o", ogg, quiet}).ok());
    const QString m4a = dir.filePath("song.m4a");
    ASSERT_TRUE(RunTool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", quiet, "-c:a", "aac",
                                   "-b:a", "192k", m4a})
                    .ok());
    // With these flags the MP4 starts with a moov that describes no samples; they are described
    // fragment by fragment instead. The length and the sample positions must therefore come from
    // the fragments, unlike in song.m4a.
    const QString frag = dir.filePath("fragmented.m4a");
    ASSERT_TRUE(RunTool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", quiet, "-c:a", "aac",
                                   "-b:a", "192k", "-movflags", "frag_keyframe+empty_moov", frag})
                    .ok());
    // The same AAC as a bare ADTS stream, with no MP4 container around it.
    const QString adts = dir.filePath("song.aac");
    ASSERT_TRUE(RunTool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", quiet, "-c:a", "aac",
                                   "-b:a", "192k", "-f", "adts", adts})
                    .ok());
    const QString alac = dir.filePath("lossless.m4a");
    ASSERT_TRUE(RunTool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", wav, "-c:a", "alac", alac})
                    .ok());
    const QString ape = dir.filePath("song.ape");
    ASSERT_TRUE(apecodectest::EncodeApeFixture(wav, ape, 2000));

    struct Case {
        const char* name;
        int batchType;
        TestFormat format;
        // An ALAC file runs in the AAC batch but is listed with its own type. The last flag is
        // true for the files in an MP4 container and false for the raw ADTS stream.
        Listed file;
        double tolerance; // lossy decoders round differently
        // The file ffmpeg measures. It is the tested file itself except for APE, where the source
        // WAV stands in: the format is lossless, so the peaks are the same.
        QString reference;
    } cases[] = {
        {"flac", kBatchFlac, TestFormat::Flac, {flac, kBatchFlac}, 0.01, flac},
        {"ape", kBatchApe, TestFormat::Ape, {ape, kBatchApe}, 0.01, wav},
        {"alac", kBatchAac, TestFormat::M4a, {alac, kBatchAlac, 2, 16, 1, true}, 0.01, alac},
        {"ogg", kBatchOgg, TestFormat::Ogg, {ogg, kBatchOgg, 2, 0}, 0.05, ogg},
        {"aac in mp4", kBatchAac, TestFormat::M4a, {m4a, kBatchAac, 2, 16, 1, true}, 0.1, m4a},
        {"fragmented aac", kBatchAac, TestFormat::M4a, {frag, kBatchAac, 2, 16, 1, true}, 0.1, frag},
        {"raw aac", kBatchAac, TestFormat::M4a, {adts, kBatchAac, 2, 16, 1, false}, 0.1, adts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestRowResult r = TestOne(c.batchType, c.format, c.file, Options());
        const std::vector<double> theirs = FfmpegPeakDb(c.reference);
        // Both channels are indexed below, so anything but two values has to end the test here.
        ASSERT_EQ(theirs.size(), 2u);
        EXPECT_NEAR(r.values.WavPikNoClippingLeft, theirs[0], c.tolerance);
        EXPECT_NEAR(r.values.WavPikNoClippingRight, theirs[1], c.tolerance);
    }
}

TEST_F(BatchTestMeasure, AverageOfAFileIsTheSameDecodedOrNot)
{
    // The FLAC's decoded PCM is analysed as the WAV it came from is.
    PLENVO_REQUIRE_TOOLS("sox", "flac", "ffmpeg", "ffprobe");
    const QString wav = dir.filePath("plain.wav");
    // The sweeps' channels are about as loud to the ear: the right one is made quieter.
    ASSERT_TRUE(RunTool("sox", {source, wav, "remix", "1", "2v0.25"}).ok());
    const QString flac = dir.filePath("song.flac");
    ASSERT_TRUE(RunTool("flac", {"--silent", "-o", flac, wav}).ok());
    // The WAV is listed by its path alone; the other fields keep their defaults.
    const TestRowResult a = TestOne(kBatchWav, TestFormat::Wav, {wav}, Options(true));
    const TestRowResult b = TestOne(kBatchFlac, TestFormat::Flac, {flac, kBatchFlac}, Options(true));
    // Compared to within a few units in the last place, not with a dB tolerance: FLAC is lossless,
    // so both analyses see identical samples.
    EXPECT_FLOAT_EQ(a.values.GainLeft, b.values.GainLeft);
    EXPECT_FLOAT_EQ(a.values.GainRight, b.values.GainRight);
    EXPECT_FLOAT_EQ(a.values.NoClippingLeft, b.values.NoClippingLeft);
    // The channels stand apart as ffmpeg's ReplayGain levels of each do.
    const std::vector<double> theirs = plenvo::test::FfmpegReplayGainLevels(wav);
    ASSERT_EQ(theirs.size(), 2u);
    // Guards the next check: were the channels equally loud, swapped or shared channels would pass
    // it unnoticed.
    EXPECT_GT(std::fabs(theirs[0] - theirs[1]), 3.0);
    // The 89 cancels out, leaving GainRight minus GainLeft. Gains of 5 and 17 mean levels of 84
    // and 72, so the left channel is 12 dB louder.
    EXPECT_NEAR((89.0 - a.values.GainLeft) - (89.0 - a.values.GainRight), theirs[0] - theirs[1], 0.5);
    EXPECT_TRUE(a.levels.candidate.has_value());
}

// The average level of every format is ffmpeg's ReplayGain level of the source
// PCM, per channel, on the file's own scale: pink noise, a music-like mix and a
// 1 kHz tone at -20 dBFS, each through the format's own path of the batch test.
TEST_F(BatchTestMeasure, AverageLevelsAreFfmpegsReplayGainInEveryFormat)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "flac", "oggenc", "lame");
    // -R makes sox's random generator repeatable, so the noise and the dither are the same on each
    // run; -V1 limits its output to failures.
    const auto sox = [](const QStringList& args) { return RunTool("sox", QStringList{"-R", "-V1"} + args).ok(); };
    const QStringList cd{"-r", "44100", "-c", "2", "-b", "16"};
    const QString pink = dir.filePath("pink.wav");
    ASSERT_TRUE(sox(QStringList{"-n"} + cd + QStringList{pink, "synth", "3", "pinknoise", "vol", "0.15"}));
    const QString tone = dir.filePath("tone.wav");
    ASSERT_TRUE(sox(QStringList{"-n"} + cd + QStringList{tone, "synth", "3", "sine", "1000", "vol", "-20dB"}));
    // Plucked notes on each side with a beating, band-limited noise under them;
    // the two channels differ.
    const QString notes = dir.filePath("notes.wav");
    ASSERT_TRUE(sox(QStringList{"-n"} + cd + QStringList{notes, "synth", "3", "pluck", "A2", "pluck", "E3",
                                                         "tremolo", "3", "40", "reverb", "30"}));
    const QString hiss = dir.filePath("hiss.wav");
    ASSERT_TRUE(sox(QStringList{"-n"} + cd + QStringList{hiss, "synth", "3", "pinknoise", "band", "2000", "1000",
                                                         "tremolo", "8", "90", "vol", "0.2"}));
    const QString music = dir.filePath("music.wav");
    // The two layers are mixed and the peak is set to -8 dBFS, which leaves the lossy encoders
    // headroom.
    ASSERT_TRUE(sox({"-m", notes, hiss, music, "norm", "-8"}));

    // A format under test: how its file is made from a WAV, how it is listed, and how close its
    // level has to come.
    struct Format {
        const char* name;
        int batchType;
        TestFormat format;
        int bits;       // the listed depth, the scale of the result
        // Only the value 3, the float WAV, changes the expected scale further down.
        int tag;
        bool lossy;
        // Writes the WAV it is given to the output path in this format and tells whether that
        // worked.
        std::function<bool(const QString& wav, const QString& out)> make;
        const char* ext;
    };
    // Builds a maker for the table. The inner lambda copies the options, since the parameter is
    // gone by the time the maker is called.
    const auto ffmpegTo = [](QStringList options) {
        return [options](const QString& wav, const QString& out) {
            return RunTool("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-i", wav} + options
                                         + QStringList{out})
                .ok();
        };
    };
    const Format formats[] = {
        {"wav 16", kBatchWav, TestFormat::Wav, 16, 1, false,
         [](const QString& wav, const QString& out) { return QFile::copy(wav, out); }, "wav"},
        {"wav 24", kBatchWav, TestFormat::Wav, 24, 1, false,
         [&](const QString& wav, const QString& out) { return sox({wav, "-b", "24", out}); }, "wav"},
        {"wav float", kBatchWav, TestFormat::Wav, 32, 3, false,
         [&](const QString& wav, const QString& out) { return sox({wav, "-e", "floating-point", "-b", "32", out}); },
         "wav"},
        {"flac", kBatchFlac, TestFormat::Flac, 16, 1, false,
         [](const QString& wav, const QString& out) { return RunTool("flac", {"--silent", "-o", out, wav}).ok(); },
         "flac"},
        {"ape", kBatchApe, TestFormat::Ape, 16, 1, false,
         [](const QString& wav, const QString& out) { return apecodectest::EncodeApeFixture(wav, out, 2000); },
         "ape"},
        {"alac", kBatchAac, TestFormat::M4a, 16, 1, false, ffmpegTo({"-c:a", "alac"}), "m4a"},
        {"ogg", kBatchOgg, TestFormat::Ogg, 16, 1, true,
         [](const QString& wav, const QString& out) {
             return RunTool("oggenc", {"--quiet", "-q", "5", "-o", out, wav}).ok();
         },
         "ogg"},
        {"aac", kBatchAac, TestFormat::M4a, 16, 1, true, ffmpegTo({"-c:a", "aac", "-b:a", "192k"}), "m4a"},
        {"mp3", kBatchMp3, TestFormat::Mp3, 16, 0, true,
         [](const QString& wav, const QString& out) {
             return RunTool("lame", {"--quiet", "-b", "256", wav, out}).ok();
         },
         "mp3"},
    };
    const QString sources[] = {pink, music, tone};
    for (const QString& pcm : sources) {
        // Measured once per source, on the PCM before encoding, so the formats are all held to the
        // same reference.
        const std::vector<double> theirs = plenvo::test::FfmpegReplayGainLevels(pcm);
        ASSERT_EQ(theirs.size(), 2u);
        for (const Format& f : formats) {
            const QString name = QFileInfo(pcm).baseName() + " " + f.name;
            SCOPED_TRACE(name.toStdString());
            // The name joins source and format, as in pink_wav_16.wav, so no fixture overwrites
            // another or its own source.
            const QString file = dir.filePath(QString(name).replace(' ', '_') + "." + f.ext);
            ASSERT_TRUE(f.make(pcm, file));
            // The ALAC entry shares the AAC batch but needs its own type in the row. The last
            // flag, true for the M4A files, follows from the batch type.
            Listed listed{file, f.batchType == kBatchAac && QString(f.name) == "alac" ? kBatchAlac : f.batchType,
                          2, f.bits, f.tag, f.batchType == kBatchAac};
            // MP3 and Ogg rows are listed without a depth. f.bits stays at 16, so the scale
            // computed below is still 0 dB for them.
            if (f.format == TestFormat::Mp3 || f.format == TestFormat::Ogg)
                listed.bits = 0;
            const TestRowResult r = TestOne(f.batchType, f.format, listed, Options(true));
            // Levels count on the scale of the file's own sample size, with 16 bits as zero. A
            // 24-bit file gives a factor of 2^8 = 256, or about 48.2 dB; the float WAV is taken as
            // 32 bits, 2^16 or about 96.3 dB.
            const double scale = 20.0 * std::log10(std::ldexp(1.0, (f.tag == 3 ? 32 : f.bits) - 16));
            // Lossy coding changes the signal itself, and the reference is the PCM before it, so
            // more room is allowed.
            const double tolerance = f.lossy ? 1.0 : 0.5;
            // The gain is what is missing to 89 dB, so 89 minus the gain gives the level back: a
            // gain of -3 stands for 92 dB.
            EXPECT_NEAR(89.0 - r.values.GainLeft, theirs[0] + scale, tolerance);
            EXPECT_NEAR(89.0 - r.values.GainRight, theirs[1] + scale, tolerance);
        }
    }
}

// Rates outside those of MPEG audio, and the lowest of them: a 96 kHz 24-bit FLAC
// and an 8 kHz WAV read as ffmpeg reads their PCM.
TEST_F(BatchTestMeasure, AverageLevelsAtHighAndLowRates)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "flac");
    const QString hi = dir.filePath("hi.wav");
    ASSERT_TRUE(RunTool("sox", {"-R", "-n", "-r", "96000", "-c", "2", "-b", "24", hi, "synth", "3", "pinknoise",
                                "vol", "0.2"})
                    .ok());
    const QString flac = dir.filePath("hi.flac");
    ASSERT_TRUE(RunTool("flac", {"--silent", "-o", flac, hi}).ok());
    const QString lo = dir.filePath("lo.wav");
    ASSERT_TRUE(RunTool("sox", {"-R", "-n", "-r", "8000", "-c", "1", "-b", "16", lo, "synth", "3", "pinknoise",
                                "vol", "0.2"})
                    .ok());
    const struct {
        const char* name;
        int batchType;
        TestFormat format;
        Listed file;
        // The WAV that ffmpeg measures; for the FLAC it is the file it was encoded from.
        QString source;
        // Added to ffmpeg's level: about 48.2 dB for 24 bits, nothing for 16.
        double scale;
    } cases[] = {
        {"flac 96k", kBatchFlac, TestFormat::Flac, {flac, kBatchFlac, 2, 24}, hi, 20.0 * std::log10(256.0)},
        {"wav 8k mono", kBatchWav, TestFormat::Wav, {lo, kBatchWav, 1, 16}, lo, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> theirs = plenvo::test::FfmpegReplayGainLevels(c.source);
        ASSERT_FALSE(theirs.empty());
        const TestRowResult r = TestOne(c.batchType, c.format, c.file, Options(true));
        EXPECT_NEAR(89.0 - r.values.GainLeft, theirs[0] + c.scale, 0.5);
        // For the mono file back() is the same entry as theirs[0], so the right gain is expected
        // to repeat the left one.
        EXPECT_NEAR(89.0 - r.values.GainRight, theirs.back() + c.scale, 0.5);
    }
}

TEST_F(BatchTestMeasure, Mp3GainIsMp3gainsTrackGain)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "mp3gain");
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        const QString wav = dir.filePath(QString("src%1.wav").arg(channels));
        // With a single synth type sox puts the same sweep on both channels. The left gain alone
        // can then be compared with mp3gain's gain for the whole track.
        ASSERT_TRUE(RunTool("sox", {"-n", "-r", "44100", "-c", QString::number(channels), "-b", "16",
                                    wav, "synth", "2", "sine", "200-3000", "vol", "0.4"})
                        .ok());
        const QString mp3 = dir.filePath(QString("song%1.mp3").arg(channels));
        ASSERT_TRUE(RunTool("lame", {"--quiet", "-b", "128", wav, mp3}).ok());
        const TestRowResult r =
            TestOne(kBatchMp3, TestFormat::Mp3, {mp3, kBatchMp3, channels, 0}, Options(true));
        // "-s s" makes mp3gain ignore stored tags and analyse the audio; -o prints a tab-separated
        // table.
        const auto gain = RunTool("mp3gain", {"-s", "s", "-o", mp3});
        const QList<QByteArray> lines = gain.out.split('\n');
        ASSERT_GE(lines.size(), 2);
        const double track = lines[1].split('\t').value(2).toDouble();
        EXPECT_NEAR(r.values.GainLeft, track, 0.1);
        // A mono file has no right level of its own, and the row says so with -1.
        if (channels == 1)
            EXPECT_FLOAT_EQ(r.levels.row.levelRight, -1.0f);
    }
}

TEST_F(BatchTestMeasure, FilesThatCannotBeMeasuredAreUntickedAndUnchanged)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString empty = dir.filePath("nodata.wav");
    // Trimming to zero length leaves a WAV with a valid header and no samples.
    ASSERT_TRUE(RunTool("sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", empty, "trim", "0", "0"}).ok());
    const QString text = dir.filePath("letter.flac");
    ASSERT_TRUE(WriteAll(text, "this is no FLAC stream at all, only words"));
    const QString good = dir.filePath("good.wav");
    ASSERT_TRUE(RunTool("sox", {source, good}).ok());
    // Recorded before either run and compared after both.
    const FileState e = StateOf(empty), t = StateOf(text);

    // The file without samples comes first, so the run also shows that such a file does not stop
    // the ones after it.
    auto wavRun = RunTest(kBatchWav, TestFormat::Wav, {{empty}, {good}}, Options());
    EXPECT_EQ(wavRun->end, BatchJobEnd::Finished);
    ASSERT_EQ(wavRun->job->Results().size(), 1u);
    // The result carries the place in the list, not in the results: the good file is row 1
    // although its result is the first.
    EXPECT_EQ(wavRun->job->Results()[0].row, 1);
    auto flacRun = RunTest(kBatchFlac, TestFormat::Flac, {{text, kBatchFlac}}, Options());
    EXPECT_EQ(flacRun->end, BatchJobEnd::Finished);
    // A batch in which no file could be measured still finishes normally, just with no results.
    EXPECT_TRUE(flacRun->job->Results().empty());
    EXPECT_EQ(StateOf(empty), e);
    EXPECT_EQ(StateOf(text), t);
    EXPECT_TRUE(Names(scratch.path()).isEmpty());
}

// The bar moves while a long file is decoded and scanned, not only at its end,
// and each stage still sends exactly its share.
TEST_F(BatchTestMeasure, TheBarMovesInsideAFile)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "oggenc");
    const QString wav = dir.filePath("long.wav");
    // Twenty seconds of audio give decoding and scanning enough work to report progress several
    // times on the way.
    ASSERT_TRUE(RunTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "20",
                                "sine", "300-2000", "sine", "500-4000", "vol", "0.5"})
                    .ok());
    const QString flac = dir.filePath("long.flac");
    ASSERT_TRUE(RunTool("flac", {"--silent", "-o", flac, wav}).ok());
    const QString ogg = dir.filePath("long.ogg");
    ASSERT_TRUE(RunTool("oggenc", {"--quiet", "-o", ogg, wav}).ok());
    const QString ape = dir.filePath("long.ape");
    ASSERT_TRUE(apecodectest::EncodeApeFixture(wav, ape, 2000));

    struct Case {
        const char* name;
        int batchType;
        TestFormat format;
        Listed file;
        std::vector<int> shares; // whole steps of each stage: decode, then scan
    } cases[] = {
        {"wav", kBatchWav, TestFormat::Wav, {wav}, {99}},
        {"flac", kBatchFlac, TestFormat::Flac, {flac, kBatchFlac}, {49, 49}},
        {"ogg", kBatchOgg, TestFormat::Ogg, {ogg, kBatchOgg, 2, 0}, {49, 49}},
        {"ape", kBatchApe, TestFormat::Ape, {ape, kBatchApe}, {49, 49}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the run, which keeps a callback referring to it, so it is destroyed
        // after the run.
        std::vector<int> seen; // the steps sent so far at each pump
        auto run = RunTest(c.batchType, c.format, {c.file}, Options(), [&seen](ScriptedJobHost& h) {
            h.onPump = [&seen, &h](int) { seen.push_back(h.batchSteps); };
        });
        ASSERT_EQ(run->end, BatchJobEnd::Finished);
        int before = 0;
        for (int share : c.shares) {
            const int after = before + share;
            // The bounds are strict on both sides. For shares of 49 and 49 a value from 1 to 48
            // and one from 50 to 97 must be seen; a bar that jumps from 0 to 49 to 98 fails.
            EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                                    [&](int v) { return v > before && v < after; }))
                << "no step inside the stage ending at " << after;
            before = after;
        }
        // After the loop this is the sum of the shares, so a stage that sends too few or too many
        // steps shows here.
        EXPECT_EQ(run->host.batchSteps, before);
        // The bar ends full whether the stages sent 98 or 99 steps.
        EXPECT_EQ(run->host.bar, 100);
        EXPECT_TRUE(Names(scratch.path()).isEmpty());
    }
}

// An MP3 the analysis cannot read is given up with the judgement's reason,
// once per file and in every job alike: no box of its own, nothing to silence.
TEST_F(BatchTestMeasure, Mp3TheAnalysisCannotReadIsGivenUpWithItsReason)
{
    const QString a = dir.filePath("a.mp3"), b = dir.filePath("b.mp3");
    // The letters contain no 0xFF byte, which an MPEG frame header starts with, so no frame can be
    // found in either file.
    ASSERT_TRUE(WriteAll(a, QByteArray(4000, 'x')));
    ASSERT_TRUE(WriteAll(b, QByteArray(4000, 'y')));
    const std::vector<Listed> files = {{a, kBatchMp3, 2, 0}, {b, kBatchMp3, 2, 0}};
    auto run = RunTest(kBatchMp3, TestFormat::Mp3, files, Options(true));
    EXPECT_EQ(run->end, BatchJobEnd::Finished);
    QStringList said;
    for (const UserMessage& m : run->host.messages) {
        EXPECT_FALSE(m.doNotShowAgain);
        // A message without a text is kept as an empty entry, so it still breaks the comparison
        // below.
        said << UserMessageText(m).value_or(QString());
    }
    const QString reason = " cannot be tested: it cannot be read, or it is not a valid MP3 file.";
    // Comparing the whole list fixes the number and the order too: one message per file, in list
    // order, and no others.
    EXPECT_EQ(said, (QStringList{"Sorry, but the file " + a + reason, "Sorry, but the file " + b + reason}));
    EXPECT_TRUE(run->job->Results().empty());
}

TEST_F(BatchTestMeasure, StopWhileDecodingLeavesNoTemporary)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    const QString wav = dir.filePath("plain.wav");
    ASSERT_TRUE(RunTool("sox", {source, wav}).ok());
    const QString flac = dir.filePath("song.flac");
    ASSERT_TRUE(RunTool("flac", {"--silent", "-o", flac, wav}).ok());
    const FileState before = StateOf(flac);
    // The stop comes at three different points, since the state to clean up can differ with how
    // far the job has got.
    for (int at : {1, 2, 3}) {
        SCOPED_TRACE(at);
        // The same file is listed twice, so there is still work left after the first row.
        auto run = RunTest(kBatchFlac, TestFormat::Flac, {{flac, kBatchFlac}, {flac, kBatchFlac}},
                           Options(), [at](ScriptedJobHost& h) { h.stopAt = {at}; });
        EXPECT_EQ(run->end, BatchJobEnd::Stopped);
        // A stopped run still sends the finished message, once, together with one that says the
        // test was canceled.
        EXPECT_EQ(run->host.BatchCount(kBatchMsgFinished), 1);
        EXPECT_EQ(run->host.BatchCount(kBatchMsgTestCanceled), 1);
        EXPECT_TRUE(Names(scratch.path()).isEmpty());
    }
    // Checked after the loop, so it covers the three stopped runs together.
    EXPECT_EQ(StateOf(flac), before);
}

} // namespace
} // namespace plenvo::batch::testjob
