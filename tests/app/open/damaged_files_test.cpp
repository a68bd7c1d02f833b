// Damaged files named on the command line, opened as the start timer opens them:
// every message box names the file and says what is wrong with it, none shows a
// text meant for the program's developer, and nothing is left beside the file.
#include "app/shell_fixture.h"

#include "batch/batch_file_info.h"

#include "codecs/common/ape_codec_test_support.h"
#include "codecs/mp4/mp4_test_support.h"
#include "platform/events/pump.h"
#include "platform/system/file_io.h"
#include "ui/controls/slider_color.h"
#include "support/tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>

#include <functional>
#include <tuple>

using namespace plenvo;
using namespace plenvo::test;

namespace {


class DamagedOpenTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ClearMessageBoxAnswers();
        ASSERT_TRUE(QDir().mkpath(music()));
        ASSERT_TRUE(QDir().mkpath(scratch()));
    }
    void TearDown() override
    {
        ClearMessageBoxAnswers();
        ShellTest::TearDown();
    }

    QString music() const { return m_dir.filePath("music"); }
    QString scratch() const { return m_dir.filePath("scratch"); }
    QString at(const QString& name) const { return music() + "/" + name; }
    QString made(const QString& name) const { return scratch() + "/" + name; }

    static void waitForWorker(CPlenvov10Dlg& dlg)
    {
        for (int i = 0; i < 1200 && dlg.g_bWorkerBusy.load() != 0; ++i)
            MessagePump::WaitForEvents(50);
        EXPECT_EQ(dlg.g_bWorkerBusy.load(), 0);
        processEvents();
    }

    // Opens file as the command line does (the 500 ms start timer's tick, run at
    // once) and returns the texts of the boxes shown; "choose another file?" is
    // answered No by the scripted boxes.
    QStringList openFromCommandLine(const QString& file, CPlenvov10Dlg*& dlg)
    {
        dlg = &OpenFromCommandLine(file);
        return ShownBoxTexts();
    }

    // The file name in a folder of its own, so that what an open leaves beside
    // it shows.
    QString alone(const QString& name) const { return music() + "/" + name + ".d/" + name; }
    QStringList openAlone(const QString& name, const QByteArray& bytes, CPlenvov10Dlg*& dlg)
    {
        ClearShownMessageBoxes();
        ClearMessageBoxAnswers();
        EXPECT_TRUE(QDir().mkpath(QFileInfo(alone(name)).path()));
        EXPECT_TRUE(WriteAll(alone(name), bytes));
        return openFromCommandLine(alone(name), dlg);
    }
};

TEST_F(DamagedOpenTest, EveryBoxNamesTheFileAndSaysWhatIsWrong)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "flac", "lame", "oggenc");
    // Without dither (-D) the fixtures, and so where a cut or a splice falls in
    // their frames, are the same at every run.
    const QString wav = made("s.wav");
    ASSERT_TRUE(RunTool("sox", {"-q", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth",
                                "3", "sine", "440", "sine", "660", "vol", "0.5"})
                    .ok());
    ASSERT_TRUE(RunTool("flac", {"-s", "-f", "-o", made("s.flac"), wav}).ok());
    ASSERT_TRUE(RunTool("lame", {"--quiet", "-b", "128", wav, made("s.mp3")}).ok());
    ASSERT_TRUE(RunTool("oggenc", {"-Q", "-o", made("s.ogg"), wav}).ok());
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", made("s.m4a")}).ok());
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "alac", made("alac.m4a")}).ok());
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", "-f", "adts", made("s.aac")}).ok());
    ASSERT_TRUE(apecodectest::EncodeApeFixture(wav, made("s.ape")));

    const auto part = [this](const char* name, double from, double to) {
        // Parts that meet leave no byte out between them or at the end.
        const QByteArray b = ReadAll(made(name));
        const qsizetype start = qsizetype(b.size() * from);
        return b.mid(start, qsizetype(b.size() * to) - start);
    };
    const QByteArray wavBytes = ReadAll(wav);
    const auto withFormatTag = [&wavBytes](quint16 tag) {
        QByteArray b = wavBytes;
        qToLittleEndian<quint16>(tag, b.data() + 20);
        return b;
    };

    // The start of what each file's one box says is wrong with it (empty: it
    // opens as what its bytes are, without a box).
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* says;
        int openedAs = -1;
    };
    const std::vector<Case> cases = {
        {"empty.wav", {}, "is empty"},
        {"empty.mp3", {}, "is empty"},
        {"empty.flac", {}, "is empty"},
        {"noise.wav", RandomBytes(20000, 1), "cannot be read: it is not a valid WAV file"},
        {"noise.mp3", RandomBytes(20000, 2), "cannot be read: it is not a valid MP3 file"},
        {"noise.flac", RandomBytes(20000, 3), "cannot be read: it is not a valid FLAC file"},
        {"noise.ogg", RandomBytes(20000, 4), "cannot be read: it is not a valid Ogg Vorbis file"},
        {"noise.ape", RandomBytes(20000, 5), "cannot be read: it is not a valid APE file"},
        {"noise.m4a", RandomBytes(20000, 6), "cannot be read: it is not a valid AAC file"},
        {"noise.aac", RandomBytes(20000, 7), "cannot be read: it is not a valid AAC file"},
        {"unknown codec.wav", withFormatTag(0x1234), "has unsupported by the program, format of sound data"},
        {"riff then noise.wav", wavBytes.left(12) + RandomBytes(5000, 9),
         "cannot be read: it is not a valid WAV file"},
        // No frame of sound at all: empty, whatever its header claims.
        {"header only.wav", wavBytes.left(44), "is empty and does not contain any sound data."},
        {"header only.flac", ReadAll(made("s.flac")).left(42), "is empty and does not contain any sound data."},
        // Its header frame and a piece of the next: no sound to decode, and no
        // player's words for it.
        {"head.mp3", part("s.mp3", 0, 0.01), "cannot be read: it is not a valid MP3 file"},
        {"head.ogg", part("s.ogg", 0, 0.05), "cannot be read: it is not a valid Ogg Vorbis file"},
        {"head.ape", part("s.ape", 0, 0.01), "has errors"},
        {"head.m4a", part("s.m4a", 0, 0.3), "has errors: it is shorter than its header says."},
        {"head alac.m4a", part("alac.m4a", 0, 0.3), "has errors: it is shorter than its header says."},
        {"head.aac", part("s.aac", 0, 0.001), "cannot be read: it is not a valid AAC file"},
        {"silence inside.aac", part("s.aac", 0, 0.5) + QByteArray(400, '\0') + part("s.aac", 0.5, 1),
         "has errors."},
        {"ogg then noise.ogg", part("s.ogg", 0, 0.02) + RandomBytes(30000, 8),
         "cannot be read: it is not a valid Ogg Vorbis file"},
        {"mp3.ogg", ReadAll(made("s.mp3")), "cannot be read: it is not a valid Ogg Vorbis file"},
        {"wav.flac", wavBytes, "cannot be read: it is not a valid FLAC file"},
        // Renamed: judged by their name, as the batch judges them.
        {"flac.mp3", ReadAll(made("s.flac")), "cannot be read: it is not a valid MP3 file"},
        {"wav.mp3", wavBytes, "cannot be read: it is not a valid MP3 file"},
        {"ogg.mp3", ReadAll(made("s.ogg")), "cannot be read: it is not a valid MP3 file"},
        {"ape.mp3", ReadAll(made("s.ape")), "cannot be read: it is not a valid MP3 file"},
        {"alac.mp3", ReadAll(made("alac.m4a")), "cannot be read: it is not a valid MP3 file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearShownMessageBoxes();
        ClearMessageBoxAnswers();
        const QString file = at(c.name);
        ASSERT_TRUE(WriteAll(file, c.bytes));
        CPlenvov10Dlg* opened = nullptr;
        const QStringList texts = openFromCommandLine(file, opened);
        CPlenvov10Dlg& dlg = *opened;
        for (const QString& t : texts) {
            EXPECT_TRUE(t.contains(file)) << "names no file: " << t.toStdString();
            for (const char* internal : {"flow descriptor", "decoding stream", "opening was stopped",
                                         "decoder library", "out of range"})
                EXPECT_FALSE(t.contains(internal)) << t.toStdString();
        }
        if (c.openedAs >= 0) {
            EXPECT_TRUE(texts.isEmpty()) << texts.join("|").toStdString();
            EXPECT_EQ(dlg.m_nFileType, c.openedAs);
            EXPECT_NEAR(dlg.m_nDurationMs, 3000, 30);
            EXPECT_EQ(ReadAll(file), c.bytes) << "opening changes nothing";
        } else {
            ASSERT_EQ(texts.size(), 1) << texts.join("|").toStdString();
            EXPECT_TRUE(texts[0].contains(c.says)) << texts[0].toStdString();
        }
        dlg.OnFileClose();
    }
}


// A WAV cut short (its data size beyond the end, or the end inside a frame)
// opens with what it holds and one warning naming it; after Normalize and
// Save the header's sizes describe the data that is really there.
TEST_F(DamagedOpenTest, WavCutShortOpensWithAWarningAndSavesTrueSizes)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffprobe");
    const QString wav = made("s.wav");
    ASSERT_TRUE(RunTool("sox", {"-q", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth",
                                "2", "sine", "440", "sine", "660", "vol", "0.3"})
                    .ok());
    const QByteArray whole = ReadAll(wav);
    ASSERT_EQ(qFromLittleEndian<quint32>(whole.constData() + 36), 0x61746164u); // "data" at 36
    const struct {
        const char* name;
        qsizetype keep; // bytes of the file kept
    } cases[] = {
        {"cut at a frame.wav", 44 + 4 * 30000},
        {"cut in a frame.wav", 44 + 4 * 30000 + 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearShownMessageBoxes();
        const QString file = at(c.name);
        ASSERT_TRUE(WriteAll(file, whole.left(c.keep)));
        g_cmdInfo.m_strFileName = file;
        CPlenvov10Dlg& d = makeDialog();
        d.KillTimer(TIMER_COMMAND_LINE_FILE);
        d.OnTimer(TIMER_COMMAND_LINE_FILE);
        waitForWorker(d);
        ASSERT_EQ(ShownMessageBoxes().size(), 1);
        const QString text = ShownMessageBoxes()[0].text;
        EXPECT_TRUE(text.contains(file) && text.contains("shorter than its header says"))
            << text.toStdString();
        EXPECT_EQ(d.m_strOpenPath, file);
        EXPECT_EQ(d.m_nDurationMs, 30000 * 1000 / 44100);

        ClearShownMessageBoxes();
        d.StopPlayback();
        d.OnTest();
        d.OnNormalize();
        ASSERT_EQ(d.m_bModified, 1) << "Normalize changed nothing";
        d.OnFileSave();
        ASSERT_EQ(d.m_bModified, 0) << "Save failed";
        processEvents();
        const QByteArray saved = ReadAll(file);
        ASSERT_GE(saved.size(), 44);
        // Every byte kept; an odd data chunk gets its pad byte.
        const qsizetype data = c.keep - 44;
        EXPECT_EQ(saved.size(), c.keep + data % 2);
        EXPECT_EQ(qFromLittleEndian<quint32>(saved.constData() + 4), quint32(saved.size() - 8));
        EXPECT_EQ(qFromLittleEndian<quint32>(saved.constData() + 40), quint32(data));
        // Outside readers find the samples the file holds.
        const ToolResult probe = RunTool("ffprobe", {"-v", "error", "-count_packets", "-show_entries",
                                                     "stream=duration_ts", "-of", "csv=p=0", file});
        EXPECT_EQ(probe.out.trimmed().toInt(), 30000) << probe.out.toStdString() << probe.err.toStdString();
        const ToolResult sox = RunTool("soxi", {"-s", file});
        EXPECT_EQ(sox.out.trimmed().toInt(), 30000) << sox.err.toStdString();
        d.OnFileClose();
    }
}


// A WAV cut inside its header, or whose fmt chunk claims the rest of the file,
// holds no sound that can be opened: one box names the file and says it is not
// a valid WAV file; cut before its first whole frame, that it is empty. Cut
// inside its sound it opens with what it holds and the one warning, and the
// player takes it too (no second box).
TEST_F(DamagedOpenTest, WavCutInsideItsHeaderGetsOneBoxWithOneReason)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString wav = made("s.wav");
    ASSERT_TRUE(RunTool("sox", {"-q", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth",
                                "3", "sine", "440", "sine", "660", "vol", "0.5"})
                    .ok());
    const QByteArray whole = ReadAll(wav);
    ASSERT_EQ(whole.mid(12, 4), "fmt ");
    ASSERT_EQ(whole.mid(36, 4), "data");
    const auto withField = [&whole](int offset, quint32 value) {
        QByteArray b = whole;
        qToLittleEndian<quint32>(value, b.data() + offset);
        return b;
    };
    const char* const notValid = " cannot be read: it is not a valid WAV file.";
    const char* const cutShort = " has errors: it is shorter than its header says.";
    const char* const empty = " is empty and does not contain any sound data.";
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* says;
        qint64 durationMs = -1; // opened: its length
    };
    const std::vector<Case> cases = {
        {"cut at 4.wav", whole.left(4), notValid},
        {"cut at 8.wav", whole.left(8), notValid},
        {"cut at 12.wav", whole.left(12), notValid},
        {"cut at 16.wav", whole.left(16), notValid},
        {"cut at 20.wav", whole.left(20), notValid},
        {"cut at 36.wav", whole.left(36), notValid},
        {"cut at 40.wav", whole.left(40), notValid},
        {"fmt size 7FFFFFFF.wav", withField(16, 0x7FFFFFFFu), notValid},
        {"cut at 44.wav", whole.left(44), empty},
        {"cut at 46.wav", whole.left(46), empty},
        {"data past the end.wav", withField(40, quint32(whole.size() - 44 + 4000)), cutShort, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = alone(c.name);
        const QString folder = QFileInfo(file).path();
        CPlenvov10Dlg* opened = nullptr;
        const QStringList texts = openAlone(c.name, c.bytes, opened);
        CPlenvov10Dlg& dlg = *opened;
        ASSERT_EQ(texts.size(), 1) << texts.join("|").toStdString();
        EXPECT_TRUE(texts[0].startsWith("Sorry, but the file " + file + c.says)) << texts[0].toStdString();
        EXPECT_EQ(ReadAll(file), c.bytes) << "opening changes nothing";
        if (c.durationMs >= 0) {
            EXPECT_EQ(dlg.m_nFileType, FILE_TYPE_WAV);
            EXPECT_EQ(dlg.m_strOpenPath, file);
            EXPECT_NEAR(dlg.m_nDurationMs, c.durationMs, 1);
            EXPECT_TRUE(dlg.OpenFileIsPlayable());
        } else {
            EXPECT_TRUE(dlg.g_pszWorkingPath.isEmpty());
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{c.name})
                << "nothing is left beside the file";
        }
        dlg.OnFileClose();
    }
}

// A copy that cannot be started (here: a working path that is the file itself)
// is said naming the file, not in the words of the thread handle.
TEST_F(DamagedOpenTest, AWorkingCopyThatCannotStartIsToldNamingTheFile)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    const QString wav = at("s.wav");
    ASSERT_TRUE(RunTool("sox", {"-q", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth",
                                "1", "sine", "440"})
                    .ok());
    const QString mp3 = at("s.mp3");
    ASSERT_TRUE(RunTool("lame", {"--quiet", "-b", "128", wav, mp3}).ok());
    for (const auto& [file, type, open] :
         {std::tuple{wav, int(FILE_TYPE_WAV), &CPlenvov10Dlg::OpenWavFile},
          std::tuple{mp3, int(FILE_TYPE_MP3), &CPlenvov10Dlg::OpenMp3File}}) {
        SCOPED_TRACE(file.toStdString());
        ClearShownMessageBoxes();
        const QByteArray before = ReadAll(file);
        CPlenvov10Dlg& d = makeDialog();
        d.m_strOpenPath = d.m_strFileName = d.g_pszSourcePath = d.g_pszWorkingPath = file;
        d.m_nFileType = type;
        d.m_nSourceDriveType = 3; // a fixed disk
        d.g_hWorkingFile = OpenRead(file);
        EXPECT_EQ((d.*open)(), 0);
        ASSERT_EQ(ShownMessageBoxes().size(), 1);
        const QString text = ShownMessageBoxes()[0].text;
        EXPECT_TRUE(text.contains(file)) << text.toStdString();
        EXPECT_FALSE(text.contains("flow descriptor")) << text.toStdString();
        EXPECT_EQ(d.g_bWorkerBusy.load(), 0);
        EXPECT_EQ(ReadAll(file), before);
        d.CloseWorkingFile();
    }
}

} // namespace

// An MP4 file with a track beside the one a Save keeps is refused at the open;
// a chained or multiplexed Ogg file opens, plays and is tested as the decoder
// reads it, and Normalize refuses it. Either way nothing is written.
TEST_F(DamagedOpenTest, FilesWithMoreStreamsThanASaveKeepsAreNeverWrittenBack)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "oggenc", "sha256sum");
    const QString twoTracks = " holds more than one track, and the program writes back only one; it was left as it was.";
    const QString twoStreams = " holds more than one logical stream (chained or multiplexed), and the program writes "
                               "back only one; it was left as it was.";
    for (const ExtraStreamFile& f : MakeExtraStreamFiles(scratch())) {
        SCOPED_TRACE(f.name.toStdString());
        ClearShownMessageBoxes();
        ClearMessageBoxAnswers();
        const QString file = at(f.name);
        ASSERT_TRUE(QFile::copy(f.path, file));
        ASSERT_EQ(FfprobeStreams(file).toStdString(), f.streams.toStdString());
        const QByteArray sha = Sha256Sum(file);
        const bool ogg = f.batchType == kBatchOgg;

        CPlenvov10Dlg* opened = nullptr;
        const QStringList texts = openFromCommandLine(file, opened);
        CPlenvov10Dlg& dlg = *opened;
        EXPECT_EQ(texts.join("|").toStdString(), ogg ? "" : ("Sorry, but the file " + file + twoTracks).toStdString());
        EXPECT_EQ(dlg.g_pszWorkingPath.isNull(), !ogg);
        // The user goes on as after an open: Test, Normalize to 80 %, Save. With
        // no document these write nothing; the Ogg file is measured, and its
        // Normalize says why it leaves the file as it is.
        ClearShownMessageBoxes();
        dlg.OnTest();
        waitForWorker(dlg);
        if (ogg) {
            EXPECT_TRUE(ShownMessageBoxes().isEmpty()) << ShownBoxTexts().join("|").toStdString();
            EXPECT_GT(dlg.m_levels.m_fPeakLevelL, 0.0f);
        }
        ClearShownMessageBoxes();
        dlg.m_sliderLevelLeft->setValue(80);
        dlg.m_sliderLevelRight->setValue(80);
        dlg.OnNormalize();
        waitForWorker(dlg);
        if (ogg) {
            EXPECT_EQ(ShownBoxTexts().join("|").toStdString(), ("Sorry, but the file " + file + twoStreams).toStdString());
            EXPECT_EQ(dlg.m_bModified, 0);
        }
        ClearShownMessageBoxes();
        dlg.OnFileSave();
        waitForWorker(dlg);
        // Ctrl+S is offered for any open file: the same refusal.
        if (ogg)
            EXPECT_EQ(ShownBoxTexts().join("|").toStdString(), ("Sorry, but the file " + file + twoStreams).toStdString());

        EXPECT_EQ(Sha256Sum(file), sha);
        EXPECT_EQ(FfprobeStreams(file).toStdString(), f.streams.toStdString());
        dlg.OnFileClose();
        EXPECT_EQ(QDir(music()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{f.name})
            << "nothing beside the file";
        QFile::remove(file);
    }
}
#include "batch/batch_adder.h"
#include "batch/batch_list_model.h"
#include "batch/test/test_row_job.h"
#include "support/batch_frame.h"
#include "support/scripted_job_host.h"

namespace {

using namespace plenvo::batch;

// A damaged file is told the same one reason wherever the user meets it: when
// it is opened in the main window, when it is listed in a batch of its type,
// and when a batch Test takes it (ticked again). What follows
// "Sorry, but the file <path>" in each place.
TEST_F(DamagedOpenTest, EachDamagedFileGetsItsTrueReasonInEveryPlace)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "lame", "oggenc");
    const QString wav = made("s.wav");
    ASSERT_TRUE(RunTool("sox", {"-q", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth",
                                "3", "sine", "440", "sine", "660", "vol", "0.5"})
                    .ok());
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "alac", made("alac.m4a")}).ok());
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", "-f", "adts", made("s.aac")}).ok());
    ASSERT_TRUE(RunTool("lame", {"--quiet", "-b", "128", wav, made("s.mp3")}).ok());
    ASSERT_TRUE(RunTool("oggenc", {"-Q", "-o", made("s.ogg"), wav}).ok());
    // Fragmented as streaming services deliver it: AAC and ALAC.
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", "-movflags",
                                   "frag_keyframe+empty_moov", made("frag.m4a")})
                    .ok());
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "alac", "-movflags",
                                   "frag_keyframe+empty_moov", made("frag alac.m4a")})
                    .ok());
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", made("s.m4a")}).ok());
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", "-aac_pce", "1", "-f", "adts",
                                   made("pce.aac")})
                    .ok());
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "libmp3lame", made("mp3 in.wav")}).ok());
    const QByteArray frag = ReadAll(made("frag.m4a"));
    const QByteArray wavBytes = ReadAll(wav);
    const QByteArray alac = ReadAll(made("alac.m4a"));
    const QByteArray adts = ReadAll(made("s.aac"));
    const QByteArray mp3 = ReadAll(made("s.mp3"));
    const QByteArray ogg = ReadAll(made("s.ogg"));
    ASSERT_EQ(wavBytes.mid(36, 4), "data");

    // A 32-bit big-endian field at offset from the start of the first box of type.
    const auto boxField = [&alac](const char* type, int offset, quint32 value) {
        QByteArray b = alac;
        const qsizetype at = b.indexOf(type);
        EXPECT_GT(at, 4) << type;
        qToBigEndian<quint32>(value, b.data() + at - 4 + offset);
        return b;
    };
    const auto fragField = [&frag](const char* type, int offset, quint32 value) {
        QByteArray b = frag;
        const qsizetype at = b.indexOf(type);
        EXPECT_GT(at, 4) << type;
        qToBigEndian<quint32>(value, b.data() + at - 4 + offset);
        return b;
    };
    QByteArray noMoov = alac;
    noMoov.replace(noMoov.indexOf("moov"), 4, "free");
    // Every ADTS header of the stream with channel configuration 0 (no program
    // config element follows: the stream names no channels), or only the first.
    QByteArray noChannels = adts;
    for (qsizetype at = 0; at + 7 <= noChannels.size();) {
        uchar* h = reinterpret_cast<uchar*>(noChannels.data()) + at;
        ASSERT_TRUE(h[0] == 0xFF && (h[1] & 0xF6) == 0xF0) << at;
        h[2] &= 0xFE;
        h[3] &= 0x3F;
        at += ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
    }
    QByteArray firstNoChannels = adts;
    ASSERT_NE(firstNoChannels[3] & 0xC0, 0);
    firstNoChannels[2] = char(firstNoChannels[2] & 0xFE);
    firstNoChannels[3] = char(firstNoChannels[3] & 0x3F);
    const QByteArray m4a = ReadAll(made("s.m4a"));
    const auto withConfig = [&m4a](const QByteArray& config) { return mp4test::WithAudioSpecificConfig(m4a, config); };
    // The sample entry still says 2 channels.
    const QByteArray randomCookie = mp4test::WithAlacConfig(alac, RandomBytes(24, 21));
    // WAVE_FORMAT_EXTENSIBLE whose sub-format GUID names no format we know.
    QByteArray extensible = wavBytes.left(12) + "fmt " + QByteArray(44, '\0') + wavBytes.mid(36);
    {
        uchar* f = reinterpret_cast<uchar*>(extensible.data()) + 20;
        qToLittleEndian<quint32>(40, f - 4);
        qToLittleEndian<quint16>(0xFFFE, f);
        qToLittleEndian<quint16>(2, f + 2);
        qToLittleEndian<quint32>(44100, f + 4);
        qToLittleEndian<quint32>(176400, f + 8);
        qToLittleEndian<quint16>(4, f + 12);
        qToLittleEndian<quint16>(16, f + 14);
        qToLittleEndian<quint16>(22, f + 16);
        qToLittleEndian<quint16>(16, f + 18);
        qToLittleEndian<quint32>(3, f + 20);
        const QByteArray guid = QByteArray::fromHex("3412aa55e10f4c4b9a01bc0de5a7f00d");
        memcpy(f + 24, guid.constData(), 16);
        qToLittleEndian<quint32>(quint32(extensible.size() - 8), extensible.data() + 4);
    }
    // A LIST chunk before the data claiming far more bytes than the file holds.
    QByteArray listChunk("LIST\0\0\0\0INFOISFT\x06\0\0\0sox 1\0", 26);
    qToLittleEndian<quint32>(0x7FFFFFF0u, listChunk.data() + 4);
    QByteArray hugeList = wavBytes.left(36) + listChunk + wavBytes.mid(36);
    qToLittleEndian<quint32>(quint32(hugeList.size() - 8), hugeList.data() + 4);
    QByteArray riffSize4 = wavBytes;
    qToLittleEndian<quint32>(4, riffSize4.data() + 4);
    // An ID3v2 tag of 0x0FFFFFFF bytes (synchsafe 7F 7F 7F 7F) before the frames.
    const QByteArray hugeId3 = QByteArray("ID3\x03\0\0\x7F\x7F\x7F\x7F", 10)
        + QByteArray("TIT2\0\0\0\x05\0\0\0abc\0", 15) + mp3;
    QByteArray flipped = ogg;
    flipped[ogg.size() / 2] = char(flipped[ogg.size() / 2] ^ 0x40);
    // A data size one byte short of the file: the last frame is partial.
    QByteArray partialFrame = wavBytes;
    qToLittleEndian<quint32>(quint32(wavBytes.size() - 45), partialFrame.data() + 40);
    // A block align that disagrees with the channels and bits: read, as every
    // reader reads it, in frames of the size they give.
    QByteArray blockAlign8 = wavBytes;
    qToLittleEndian<quint16>(8, blockAlign8.data() + 32);
    // The sound under another chunk's name: no data chunk at all.
    QByteArray noData = wavBytes;
    noData.replace(36, 4, "junk");
    // ffmpeg writing to a pipe cannot go back to STREAMINFO: its length is 0, "unknown".
    const QByteArray piped = RunTool("ffmpeg", {"-v", "error", "-i", wav, "-f", "flac", "pipe:1"}).out;
    ASSERT_EQ(piped.left(4), "fLaC");
    ASSERT_EQ(qFromBigEndian<quint64>(piped.constData() + 18) & 0xFFFFFFFFFull, 0u);

    const QString empty = " is empty and does not contain any sound data.";
    const QString hasErrors = " has errors.";
    const auto notValid = [](const char* word) {
        return QString(" cannot be read: it is not a valid %1 file.").arg(word);
    };
    // The same reason in a Test's words.
    const auto notTested = [](const char* word) {
        return QString(" cannot be tested: it cannot be read, or it is not a valid %1 file.").arg(word);
    };
    const QString unsupported = " has unsupported by the program, format of sound data.";
    const QString fragmentedAlac =
        " is a fragmented MP4 file, whose ALAC sound the program cannot rewrite; it was left as it was.";
    const QString pastEnd = " has errors: a chunk before its sound data claims more bytes than the file holds.";
    const QString tagPastEnd = " has errors: its ID3 tag claims more bytes than the file holds.";
    const QString cutShort = " has errors: it is shorter than its header says.";
    const QString wavHoldsMp3 = " holds MP3 sound: a batch of MP3 files takes it, a batch of WAV files does not.";
    const QByteArray mp3InWav = ReadAll(made("mp3 in.wav"));
    ASSERT_EQ(qFromLittleEndian<quint16>(mp3InWav.constData() + 20), 0x55);
    struct Case {
        const char* name;
        int batchType;
        QByteArray bytes;
        QString opens;  // the single window's one box
        QString listed; // the batch listing's one message ("": listed without one)
        QString tested; // Test of the row ticked again ("": as listed)
        int opensAs = FILE_TYPE_WAV; // the type it opens as where it opens
    };
    // opens "": opened as what it is, without a box.
    const std::vector<Case> cases = {
        {"alac stsc 0.m4a", kBatchAac, boxField("stsc", 12, 0), notValid("ALAC"), notValid("ALAC"), notTested("ALAC")},
        {"alac stsz 7FFFFFFF.m4a", kBatchAac, boxField("stsz", 16, 0x7FFFFFFF), notValid("ALAC"),
         notValid("ALAC"), notTested("ALAC")},
        {"alac stco 7FFFFFFF.m4a", kBatchAac, boxField("stco", 12, 0x7FFFFFFF), notValid("ALAC"),
         notValid("ALAC"), notTested("ALAC")},
        {"alac stco past the end.m4a", kBatchAac, boxField("stco", 16, 0x7FFFFFF0), notValid("ALAC"),
         notValid("ALAC"), notTested("ALAC")},
        {"alac moov of 3.m4a", kBatchAac, boxField("moov", 0, 3), notValid("M4A"), notValid("M4A"), notTested("M4A")},
        {"alac no moov.m4a", kBatchAac, noMoov, notValid("M4A"), notValid("M4A"), notTested("M4A")},
        {"alac cut at 40.m4a", kBatchAac, alac.left(40), notValid("M4A"), notValid("M4A"), notTested("M4A")},
        // Fragmented: the good AAC opens; ALAC is refused for what it is; lying
        // fragments (trun: count at 12, data offset at 16; tfhd: track at 12).
        {"frag.m4a", kBatchAac, frag, "", "", "", FILE_TYPE_AAC},
        {"frag alac.m4a", kBatchAac, ReadAll(made("frag alac.m4a")), fragmentedAlac, fragmentedAlac},
        {"frag run past the end.m4a", kBatchAac, fragField("trun", 16, 0x7FFFFFF0), notValid("AAC"),
         notValid("AAC"), notTested("AAC")},
        {"frag run of FFFFFFFF.m4a", kBatchAac, fragField("trun", 12, 0xFFFFFFFF), notValid("AAC"),
         notValid("AAC"), notTested("AAC")},
        {"frag of track 9.m4a", kBatchAac, fragField("tfhd", 12, 9), notValid("AAC"), notValid("AAC"), notTested("AAC")},
        {"frag moof of 8.m4a", kBatchAac, fragField("moof", 0, 8), notValid("AAC"), notValid("AAC"), notTested("AAC")},
        {"random.aac", kBatchAac, RandomBytes(20000, 11), notValid("AAC"), notValid("AAC"), notTested("AAC")},
        {"empty.m4a", kBatchAac, {}, empty, empty},
        {"empty.aac", kBatchAac, {}, empty, empty},
        {"empty.wav", kBatchWav, {}, empty, empty},
        {"empty.mp3", kBatchMp3, {}, empty, empty},
        {"empty.flac", kBatchFlac, {}, empty, empty},
        {"empty.ogg", kBatchOgg, {}, empty, empty},
        {"empty.ape", kBatchApe, {}, empty, empty},
        {"extensible unknown.wav", kBatchWav, extensible, unsupported, unsupported},
        {"list past the end.wav", kBatchWav, hugeList, pastEnd, pastEnd},
        // Frames the decoder refuses inside a valid stream: errors, never "not valid".
        {"noise inside.aac", kBatchAac, adts.left(adts.size() / 2) + RandomBytes(4000, 12) + adts.mid(adts.size() / 2),
         hasErrors, "", hasErrors},
        {"ogg flipped.ogg", kBatchOgg, flipped, hasErrors, hasErrors, hasErrors},
        // Its sound is all there (outside readers play it whole): opened, listed and tested.
        {"riff size 4.wav", kBatchWav, riffSize4, "", ""},
        {"partial frame.wav", kBatchWav, partialFrame, "", ""},
        {"block align 8.wav", kBatchWav, blockAlign8, "", ""},
        {"unknown length.flac", kBatchFlac, piped, "", "", "", FILE_TYPE_FLAC},
        {"no data chunk.wav", kBatchWav, noData, notValid("WAV"), notValid("WAV"), notTested("WAV")},
        // No frame names its channels (ffmpeg decodes none of it): no layout
        // any reader can follow.
        {"adts no channels.aac", kBatchAac, noChannels, notValid("AAC"), notValid("AAC"), notTested("AAC")},
        // Channel configuration 0 with the layout in a program config element,
        // or in the next frame's header: ffprobe and faad read them, and so do we.
        {"adts pce.aac", kBatchAac, ReadAll(made("pce.aac")), "", "", "", FILE_TYPE_AAC},
        {"adts first frame no channels.aac", kBatchAac, firstNoChannels, "", "", "", FILE_TYPE_AAC},
        // The last frame runs past the end: its sound is gone.
        {"adts cut in a frame.aac", kBatchAac, adts.left(adts.size() - 100), cutShort, cutShort},
        // A decoder configuration the decoder library refuses (a rate index
        // without a rate, random bits): no counts of it are the file's.
        {"config rate 13.m4a", kBatchAac, withConfig(QByteArray::fromHex("1690")), notValid("AAC"), notValid("AAC"),
         notTested("AAC")},
        {"config random.m4a", kBatchAac, withConfig(QByteArray::fromHex("9b3c")), notValid("AAC"), notValid("AAC"),
         notTested("AAC")},
        {"alac random cookie.m4a", kBatchAac, randomCookie, notValid("ALAC"), notValid("ALAC"), notTested("ALAC")},
        // MP3 sound in a WAV: played, tested and listed by the MP3 list; the WAV
        // list names it.
        {"mp3 in.wav", kBatchMp3, mp3InWav, "", "", "", FILE_TYPE_MP3},
        {"mp3 in a wav list.wav", kBatchWav, mp3InWav, "", wavHoldsMp3, wavHoldsMp3, FILE_TYPE_MP3},
        // A WAV under an MP3 name is no MP3 file, in the window as in the list.
        {"wav.mp3", kBatchMp3, wavBytes, notValid("MP3"), notValid("MP3"), notTested("MP3")},
        // Refused in every place, the listing included.
        {"id3 past the end.mp3", kBatchMp3, hugeId3, tagPastEnd, tagPastEnd, tagPastEnd},
    };

    // The single window.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = alone(c.name);
        CPlenvov10Dlg* opened = nullptr;
        const QStringList texts = openAlone(c.name, c.bytes, opened);
        if (c.opens.isEmpty()) {
            EXPECT_TRUE(texts.isEmpty()) << texts.join("|").toStdString();
            EXPECT_EQ(opened->m_nFileType, c.opensAs);
            // MP3 frames hold the encoder's delay and padding too.
            EXPECT_NEAR(opened->m_nDurationMs, 3000, c.opensAs == FILE_TYPE_MP3 ? 40 : 30);
            opened->OnFileClose();
            continue;
        }
        EXPECT_EQ(texts.size(), 1) << texts.join("|").toStdString();
        EXPECT_TRUE(!texts.isEmpty() && texts[0].startsWith("Sorry, but the file " + file + c.opens))
            << texts.join("|").toStdString();
        EXPECT_FALSE(texts.join("|").contains("decoder library")) << texts.join("|").toStdString();
        EXPECT_EQ(ReadAll(file), c.bytes) << "opening changes nothing";
        EXPECT_TRUE(opened->g_pszWorkingPath.isEmpty());
        EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden), QStringList{c.name})
            << "nothing is left beside the file";
        opened->OnFileClose();
    }

    // The batch lists, one per type; the M4A list has taken an ALAC file first.
    for (const int type : {kBatchWav, kBatchMp3, kBatchFlac, kBatchOgg, kBatchApe, kBatchAac}) {
        SCOPED_TRACE(type);
        QStringList files;
        if (type == kBatchAac)
            files << made("alac.m4a");
        for (const Case& c : cases) {
            if (c.batchType == type)
                files << alone(c.name);
        }
        ScriptedJobHost host;
        BatchListModel list(type);
        BatchAdder adder(list, ProbeSettings{}, &host);
        adder.AddFiles(files);
        ASSERT_EQ(list.fileRowCount(), files.size());
        // Each file of the list is named once, in its sentence ("": not at all).
        const auto expectSaid = [&](const char* where, const std::function<QString(const Case&)>& sentence) {
            for (const Case& c : cases) {
                if (c.batchType != type)
                    continue;
                SCOPED_TRACE(std::string(where) + ": " + c.name);
                const QString file = alone(c.name);
                QStringList said;
                for (const UserMessage& m : host.messages) {
                    const QString text = UserMessageText(m).value_or(QString());
                    if (text.contains(QFileInfo(file).fileName()))
                        said << text;
                }
                if (sentence(c).isEmpty()) {
                    EXPECT_TRUE(said.isEmpty()) << said.join("|").toStdString();
                    continue;
                }
                EXPECT_EQ(said.size(), 1) << said.join("|").toStdString();
                EXPECT_TRUE(!said.isEmpty() && said[0].startsWith("Sorry, but the file " + file + sentence(c)))
                    << said.join("|").toStdString();
            }
        };
        expectSaid("listed", [](const Case& c) { return c.listed; });

        host.messages.clear();
        list.setAllChecked(true);
        ASSERT_TRUE(QDir().mkpath(scratch() + "/test"));
        const TestOptions o = QuietTestOptions(scratch() + "/test");
        TestRowJob job(TestFormatOf(type), o);
        RunInBatchFrame(kBatchTest, job, list, &host);
        expectSaid("tested", [](const Case& c) { return c.tested.isEmpty() ? c.listed : c.tested; });
        // A file told nothing about is measured.
        QStringList measured;
        for (const TestRowResult& r : job.Results())
            measured << list.rowPath(r.row);
        for (const Case& c : cases) {
            if (c.batchType == type && c.listed.isEmpty() && c.tested.isEmpty())
                EXPECT_TRUE(measured.contains(alone(c.name))) << c.name;
        }
    }
}

} // namespace

#include "batch/convert/batch_convert.h"
#include "batch/jobs/batch_job_table.h"
#include "batch/normalize/formats.h"
#include "batch/normalize/normalize_row_job.h"

namespace {

qint64 SoxFrames(const QString& file)
{
    const ToolResult r = RunTool("soxi", {"-s", file});
    return r.ok() ? r.out.trimmed().toLongLong() : -1;
}

qint64 MetaflacTotal(const QString& file)
{
    const ToolResult r = RunTool("metaflac", {"--show-total-samples", file});
    return r.ok() ? r.out.trimmed().toLongLong() : -1;
}

// The chunk ids of a RIFF file in order, each with its size ("fmt :16|data:…").
QString RiffChunks(const QByteArray& b)
{
    QStringList ids;
    for (qsizetype at = 12; at + 8 <= b.size();) {
        const quint32 size = qFromLittleEndian<quint32>(b.constData() + at + 4);
        ids << QString::fromLatin1(b.mid(at, 4)) + ":" + QString::number(size);
        at += 8 + qsizetype(size) + qsizetype(size & 1);
    }
    return ids.join("|");
}

// What a user finds in a FLAC (its length, its tags, a clean test) or a WAV (its
// chunks, whole frames, the frames outside readers read) that this program
// wrote: the same as in the file it started from.
void ExpectSameSound(const QString& file, bool flac, qint64 frames, const QString& chunksAfter = {})
{
    SCOPED_TRACE(file.toStdString());
    if (flac) {
        EXPECT_TRUE(RunTool("flac", {"-t", "-s", file}).ok());
        EXPECT_EQ(MetaflacTotal(file), frames);
        EXPECT_EQ(FfmpegDecodedFrames(file), frames);
        EXPECT_TRUE(RunTool("metaflac", {"--export-tags-to=-", file}).out.contains("TITLE=Piped"));
        return;
    }
    const QByteArray b = ReadAll(file);
    ASSERT_GE(b.size(), 44);
    EXPECT_EQ(qFromLittleEndian<quint32>(b.constData() + 4), quint32(b.size() - 8));
    EXPECT_EQ(RiffChunks(b), "fmt :16|data:" + QString::number(frames * 4) + chunksAfter);
    EXPECT_EQ(SoxFrames(file), frames);
    const ToolResult probe = RunTool("ffprobe", {"-v", "error", "-count_packets", "-show_entries",
                                                 "stream=duration_ts", "-of", "csv=p=0", file});
    EXPECT_EQ(probe.out.trimmed().toLongLong(), frames) << probe.err.toStdString();
}

// A FLAC that leaves its length unknown (written to a pipe) and a WAV whose
// data ends in a partial frame (with a LIST chunk after it) are ordinary files:
// the window opens them without a word, with the length outside readers find,
// and Test, Normalize and Save give files as whole as any; a batch lists them
// with that length, tests, normalizes and converts them. The outputs are judged
// by flac, metaflac, ffprobe and sox. A WAV without a data chunk is named in one
// sentence wherever it is met.
TEST_F(DamagedOpenTest, LengthUnknownAndPartialFramesAreOrdinaryEverywhere)
{
    PLENVO_REQUIRE_TOOLS("sox", "soxi", "ffmpeg", "ffprobe", "flac", "metaflac");
    const QString wav = made("s.wav");
    ASSERT_TRUE(RunTool("sox", {"-q", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth",
                                "3", "sine", "440", "sine", "660", "vol", "0.5"})
                    .ok());
    const qint64 frames = 3 * 44100;
    const QString piped = at("piped.flac");
    ASSERT_TRUE(WriteAll(piped, RunTool("ffmpeg", {"-v", "error", "-i", wav, "-f", "flac", "pipe:1"}).out));
    ASSERT_TRUE(RunTool("metaflac", {"--set-tag=TITLE=Piped", piped}).ok());
    ASSERT_EQ(MetaflacTotal(piped), 0) << "the length is unknown";
    ASSERT_EQ(FfmpegDecodedFrames(piped), frames);

    // The data size one byte short of its bytes, then a pad byte and a LIST chunk.
    QByteArray bytes = ReadAll(wav);
    ASSERT_EQ(bytes.mid(36, 4), "data");
    const QByteArray list("LIST\x0e\0\0\0INFOISFT\x02\0\0\0x\0", 22);
    bytes.chop(1);
    qToLittleEndian<quint32>(quint32(frames * 4 - 1), bytes.data() + 40);
    bytes += '\0' + list;
    qToLittleEndian<quint32>(quint32(bytes.size() - 8), bytes.data() + 4);
    const QString partial = at("partial.wav");
    ASSERT_TRUE(WriteAll(partial, bytes));
    const QString listChunk = "|LIST:14";
    ASSERT_EQ(RiffChunks(bytes), "fmt :16|data:" + QString::number(frames * 4 - 1) + listChunk);
    ASSERT_EQ(SoxFrames(partial), frames - 1);

    QByteArray noDataBytes = ReadAll(wav);
    noDataBytes.replace(36, 4, "junk");
    const QString noData = at("no data.wav");
    ASSERT_TRUE(WriteAll(noData, noDataBytes));
    const QString notValid = "Sorry, but the file " + noData + " cannot be read: it is not a valid WAV file.";

    // The window: open, Test, Normalize to 80 %, Save.
    for (const auto& [file, flac, length] : {std::tuple{piped, true, frames}, std::tuple{partial, false, frames - 1}}) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray before = ReadAll(file);
        ClearShownMessageBoxes();
        CPlenvov10Dlg* opened = nullptr;
        const QStringList texts = openFromCommandLine(file, opened);
        CPlenvov10Dlg& d = *opened;
        EXPECT_TRUE(texts.isEmpty()) << texts.join("|").toStdString();
        EXPECT_EQ(d.m_nFileType, flac ? FILE_TYPE_FLAC : FILE_TYPE_WAV);
        EXPECT_EQ(d.m_nDurationMs, int(length * 1000 / 44100));
        d.OnTest();
        waitForWorker(d);
        d.m_sliderLevelLeft->setValue(80);
        d.m_sliderLevelRight->setValue(80);
        d.OnNormalize();
        waitForWorker(d);
        ASSERT_EQ(d.m_bModified, 1) << "Normalize changed nothing";
        d.OnFileSave();
        waitForWorker(d);
        ASSERT_EQ(d.m_bModified, 0) << "Save failed";
        EXPECT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes()[0].text.toStdString();
        ExpectSameSound(file, flac, length, flac ? QString() : listChunk);
        d.OnFileClose();
        ASSERT_TRUE(WriteAll(file, before));
    }
    CPlenvov10Dlg* opened = nullptr;
    EXPECT_EQ(openFromCommandLine(noData, opened).join("|").toStdString(), notValid.toStdString());
    opened->OnFileClose();

    // The batch lists: listed, tested, normalized into a folder and converted.
    for (const auto& [type, files] : {std::pair{int(kBatchFlac), QStringList{piped}},
                                      std::pair{int(kBatchWav), QStringList{partial, noData}}}) {
        SCOPED_TRACE(type);
        const bool flac = type == kBatchFlac;
        const qint64 length = flac ? frames : frames - 1;
        ScriptedJobHost host;
        BatchListModel list(type);
        BatchAdder adder(list, ProbeSettings{}, &host);
        adder.AddFiles(files);
        ASSERT_EQ(list.fileRowCount(), files.size());
        EXPECT_EQ(list.entry(0).durationMs, length * 1000 / 44100);
        EXPECT_FALSE(list.entry(0).unsupported);
        const auto said = [&host] {
            QStringList texts;
            for (const UserMessage& m : host.messages)
                texts << UserMessageText(m).value_or(QString());
            host.messages.clear();
            return texts.join("|").toStdString();
        };
        // The file without a data chunk is named once in each run, in one
        // sentence with the run's verb.
        const auto expected = [&](const char* verb) {
            return flac || !*verb ? (flac ? std::string() : notValid.toStdString())
                                  : ("Sorry, but the file " + noData + " cannot be " + verb
                                     + ": it cannot be read, or it is not a valid WAV file.")
                                        .toStdString();
        };
        EXPECT_EQ(said(), expected("")) << "listed";

        list.setAllChecked(true);
        TestOptions t;
        t.useDatabase = false;
        t.scratchFolder = scratch() + "/test";
        ASSERT_TRUE(QDir().mkpath(t.scratchFolder));
        TestRowJob test(flac ? TestFormat::Flac : TestFormat::Wav, t);
        RunInBatchFrame(kBatchTest, test, list, &host);
        ASSERT_EQ(test.Results().size(), 1u);
        EXPECT_EQ(list.rowPath(test.Results()[0].row), files[0]);
        EXPECT_EQ(said(), expected("tested")) << "tested";

        list.setAllChecked(true);
        ASSERT_TRUE(QDir().mkpath(scratch() + "/normalized"));
        NormalizeRowJob normalize(flac ? MakeFlacHook() : MakeWavHook(),
                                  NormalizeToFolderOptions(scratch() + "/normalized"));
        RunInBatchFrame(kBatchNormalize, normalize, list, &host);
        EXPECT_EQ(said(), expected("normalized")) << "normalized";
        ExpectSameSound(QDir(scratch() + "/normalized").filePath(QFileInfo(files[0]).fileName()), flac, length,
                        flac ? QString() : listChunk);

        list.setAllChecked(true);
        BatchConvertOptions c;
        c.batchType = type;
        c.outputType = flac ? kBatchWav : kBatchFlac;
        c.toFolder = true;
        c.destFolder = scratch() + "/converted";
        ASSERT_TRUE(QDir().mkpath(c.destFolder));
        ConvertRowJob convert(c);
        RunInBatchFrame(kBatchConvert, convert, list, &host);
        EXPECT_EQ(said(), expected("converted")) << "converted";
        ASSERT_EQ(convert.Results().size(), 1u);
        const QString out = convert.Results()[0].output;
        if (flac) {
            // The decoded WAV's header counts the frames the stream holds.
            const QByteArray w = ReadAll(out);
            ASSERT_GE(w.size(), 44);
            EXPECT_EQ(qFromLittleEndian<quint32>(w.constData() + 40), quint32(frames * 4));
            EXPECT_EQ(SoxFrames(out), frames);
        } else {
            EXPECT_TRUE(RunTool("flac", {"-t", "-s", out}).ok());
            EXPECT_EQ(MetaflacTotal(out), length);
        }
    }
    EXPECT_EQ(ReadAll(partial), bytes) << "the batch wrote its results elsewhere";
}

} // namespace
