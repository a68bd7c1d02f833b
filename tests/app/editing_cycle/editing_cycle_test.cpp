// One file of every format through the whole single-file cycle of the real main
// dialog: open, Test, Normalize, Save, then open again and Test. The saved file is
// judged by an outside decoder: its peak reaches the panel's target (MP3: the frame
// gain's steps), its length and layout are kept, and Undo puts the original back.
#include "app/shell_fixture.h"
#include "codecs/common/ape_codec_test_support.h"
#include "platform/system/leftover_record.h"
#include "support/tools.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <optional>

using namespace plenvo;
using namespace plenvo::test;

namespace {

struct Format {
    const char* name;
    const char* file;
    // Makes `out` from the 16-bit stereo WAV `wav` (peak -12 dBFS).
    bool (*make)(const QString& wav, const QString& out);
    bool lossless;
};

bool Ffmpeg(const QStringList& args)
{
    return RunTool("ffmpeg", QStringList{"-v", "error", "-y"} + args).exitCode == 0;
}

const Format kFormats[] = {
    {"Wav16", "song.wav", [](const QString& w, const QString& o) { return QFile::copy(w, o); }, true},
    {"Wav24", "song.wav",
     [](const QString& w, const QString& o) { return RunTool("sox", {w, "-b", "24", o}).exitCode == 0; }, true},
    {"WavFloat", "song.wav",
     [](const QString& w, const QString& o) {
         return RunTool("sox", {w, "-e", "floating-point", "-b", "32", o}).exitCode == 0;
     },
     true},
    {"WavImaAdpcm", "song.wav",
     [](const QString& w, const QString& o) { return Ffmpeg({"-i", w, "-c:a", "adpcm_ima_wav", o}); }, false},
    {"Mp3", "song.mp3",
     [](const QString& w, const QString& o) { return RunTool("lame", {"--quiet", "-b", "192", w, o}).exitCode == 0; },
     false},
    {"Flac", "song.flac",
     [](const QString& w, const QString& o) { return RunTool("flac", {"-s", "-f", "-o", o, w}).exitCode == 0; },
     true},
    {"Ogg", "song.ogg",
     [](const QString& w, const QString& o) { return RunTool("oggenc", {"-Q", "-q", "5", "-o", o, w}).exitCode == 0; },
     false},
    {"Ape", "song.ape", [](const QString& w, const QString& o) { return apecodectest::EncodeApeFixture(w, o); },
     true},
    {"AacMp4", "song.m4a",
     [](const QString& w, const QString& o) { return Ffmpeg({"-i", w, "-c:a", "aac", "-b:a", "192k", o}); },
     false},
    {"AacMp4Fragmented", "song.m4a",
     [](const QString& w, const QString& o) {
         return Ffmpeg({"-i", w, "-c:a", "aac", "-b:a", "192k", "-movflags", "frag_keyframe+empty_moov", o});
     },
     false},
    {"Alac", "song.m4a", [](const QString& w, const QString& o) { return Ffmpeg({"-i", w, "-c:a", "alac", o}); },
     true},
};

// Peak in dBFS and sample count of a file as ffmpeg decodes it.
struct Decoded {
    double peakDb = -1000;
    qint64 samples = 0;
    int channels = 0;
};

std::optional<Decoded> Decode(const QString& file, const QString& scratch)
{
    const QString wav = scratch + "/decoded.wav";
    QFile::remove(wav);
    if (!Ffmpeg({"-i", file, "-c:a", "pcm_f32le", wav}))
        return std::nullopt;
    const ToolResult stats = RunTool("sox", {wav, "-n", "stats"});
    const ToolResult info = RunTool("soxi", {"-s", wav});
    const ToolResult ch = RunTool("soxi", {"-c", wav});
    if (stats.exitCode != 0 || info.exitCode != 0)
        return std::nullopt;
    Decoded d;
    for (const QString& line : QString(stats.err).split('\n')) {
        if (line.startsWith("Pk lev dB"))
            d.peakDb = line.split(' ', Qt::SkipEmptyParts).at(3).toDouble();
    }
    d.samples = QString(info.out).trimmed().toLongLong();
    d.channels = QString(ch.out).trimmed().toInt();
    return d;
}

class EditingCycle : public ShellTest, public ::testing::WithParamInterface<Format> {
protected:
    void load(CPlenvov10Dlg& d, const QString& file) { LoadAndWait(d, file); }
};

} // namespace

TEST_P(EditingCycle, OpenTestNormalizeSaveReachesTheTarget)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "lame", "flac", "oggenc");
    const Format& f = GetParam();
    const QString folder = m_dir.path() + "/music";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString wav = m_dir.path() + "/source.wav";
    ASSERT_EQ(RunTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "3", "sine", "440", "sine",
                              "660", "gain", "-n", "-12"})
                  .exitCode,
              0);
    const QString song = folder + "/" + f.file;
    ASSERT_TRUE(f.make(wav, song)) << f.name;
    const QByteArray original = ReadAll(song);
    const std::optional<Decoded> before = Decode(song, m_dir.path());
    ASSERT_TRUE(before);

    CPlenvov10Dlg& d = makeDialog();
    load(d, song);
    d.OnTest();
    EXPECT_EQ(d.m_bOperationBusy, 0);
    const bool mp3 = d.m_nFileType == FILE_TYPE_MP3;
    if (mp3) {
        // Frame gain: +4 steps of 1.5 dB on both channels.
        d.m_levels.m_nLevelStepL = 4;
        d.m_levels.m_nLevelStepR = 4;
    }
    d.OnNormalize();
    ASSERT_EQ(d.m_bConvertBusy, 0);
    ASSERT_EQ(d.m_bModified, 1) << "Normalize changed nothing";
    EXPECT_EQ(ReadAll(song), original) << "the file changed before Save";

    d.OnFileSave();
    ASSERT_EQ(d.m_bModified, 0) << "Save failed";
    processEvents();
    const std::optional<Decoded> after = Decode(song, m_dir.path());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->channels, 2);
    if (mp3) {
        EXPECT_NEAR(after->peakDb - before->peakDb, 6.0, 0.5);
    } else if (f.lossless) {
        EXPECT_NEAR(after->peakDb, 0.0, 0.2);
        EXPECT_EQ(after->samples, before->samples);
    } else {
        // A lossy re-encode overshoots a little around the target, but a saved
        // Ogg or AAC file does not clip.
        EXPECT_GT(after->peakDb, -1.5);
        EXPECT_LT(after->peakDb, 1.0);
        if (!QString(f.file).endsWith(".wav")) {
            const std::optional<double> floatPeak = FfmpegFloatPeakDb(song);
            ASSERT_TRUE(floatPeak);
            EXPECT_LE(*floatPeak, 0.0) << "clips";
            EXPECT_GT(*floatPeak, -0.5);
        }
        EXPECT_NEAR(double(after->samples), double(before->samples), 4096.0);
    }

    // Undo puts the file as it was back, byte for byte; Redo the saved one.
    // Each makes one work file, the working copy rebuilt beside the present one.
    const QByteArray saved = ReadAll(song);
    ASSERT_EQ(d.m_bCanUndo, 1);
    QStringList made;
    SetNameMadeHookForTests([&made](const QString& path) { made << QFileInfo(path).fileName(); });
    d.OnUndo();
    EXPECT_EQ(ReadAll(song), original);
    const QString working = QFileInfo(d.g_pszWorkingPath).fileName();
    const std::string expected = QStringList({working + ".part", f.file, working}).join(' ').toStdString();
    EXPECT_EQ(made.join(' ').toStdString(), expected) << "Undo";
    made.clear();
    d.OnRedo();
    SetNameMadeHookForTests({});
    EXPECT_EQ(ReadAll(song), saved);
    EXPECT_EQ(made.join(' ').toStdString(), expected) << "Redo";

    // Opened again, the saved file tests at its new level.
    CPlenvov10Dlg& again = makeDialog();
    load(again, song);
    again.OnTest();
    EXPECT_EQ(again.m_bOperationBusy, 0);
    if (!mp3)
        EXPECT_GT(again.m_levels.m_fPeakLevelL, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Formats, EditingCycle, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& p) { return std::string(p.param.name); });
