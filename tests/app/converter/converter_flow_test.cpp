// A conversion from the main window's menu to the result on disk, as a user goes
// through it: the converter window, Convert, the progress window, OK.
#include "../shell_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "app/converter/converter_dialog.h"
#include "app/converter/user_at_the_converter.h"
#include "codecs/common/ape_codec_test_support.h"
#include "ui/message_box.h"
#include "ui/controls/progress_ctrl_x.h"
#include "support/tools.h"
#include "ui/url_opener.h"

using namespace plenvo;
using plenvo::test::UserAtTheConverter;

namespace {

class ConverterFlow : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        PLENVO_REQUIRE_TOOLS("sox", "flac");
        m_source = m_dir.path() + "/song.wav";
        ASSERT_TRUE(test::MakeSoxSweepWav(m_source, 44100, 2, 1.0));
    }
    void TearDown() override
    {
        SetUrlOpenerScripted(false);
        ClearMessageBoxAnswers();
        ShellTest::TearDown();
    }

    CPlenvov10Dlg& openWav()
    {
        CPlenvov10Dlg& d = makeDialog();
        OpenWavAndWait(d, m_source);
        return d;
    }

    QString m_source;
};

} // namespace

TEST_F(ConverterFlow, WavToFlacFromTheMenuEndsWithTheWrittenSize)
{
    CPlenvov10Dlg& d = openWav();
    if (HasFatalFailure())
        return;
    const QString out = m_dir.path() + "/out/deeper";
    UserAtTheConverter user([&](CConverterDlg& conv) { conv.m_editFolder->setText(out); });
    d.OnCommand(ID_CONVERT_WAV_FLAC);
    EXPECT_TRUE(user.pressedConvert);
    EXPECT_TRUE(user.progressSeen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const QString flacPath = out + "/song.flac";
    ASSERT_TRUE(QFileInfo(flacPath).isFile());
    EXPECT_TRUE(test::RunTool("flac", {"-t", "-s", flacPath}).ok());
    EXPECT_TRUE(user.sizeLine.startsWith(QStringLiteral("Size of the file: "))) << user.sizeLine.toStdString();
    EXPECT_EQ(d.m_bStopRequested, 0);
    // Nothing but the result in the destination folder.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("song.flac")});
}

// Every target ends with the bar and the title at 100 %.
TEST_F(ConverterFlow, EveryTargetEndsAtAHundredPercent)
{
    CPlenvov10Dlg& d = openWav();
    if (HasFatalFailure())
        return;
    for (const unsigned command : {ID_CONVERT_WAV_MP3, ID_CONVERT_WAV_FLAC, ID_CONVERT_WAV_OGG, ID_CONVERT_WAV_WAV}) {
        SCOPED_TRACE(command);
        const QString out = m_dir.path() + "/out" + QString::number(command);
        UserAtTheConverter user([&](CConverterDlg& conv) { conv.m_editFolder->setText(out); });
        d.OnCommand(command);
        EXPECT_EQ(user.title, QStringLiteral("100% Converting..."));
        EXPECT_EQ(user.barText, QStringLiteral("100% Completed"));
    }
}

// A decoded source ends there too, MP3 to WAV included.
TEST_F(ConverterFlow, EveryRouteOfAnMp3EndsAtAHundredPercent)
{
    PLENVO_REQUIRE_TOOLS("lame");
    const QString mp3 = m_dir.path() + "/tune.mp3";
    ASSERT_TRUE(test::RunTool("lame", {"--quiet", m_source, mp3}).ok());
    CPlenvov10Dlg& d = makeDialog();
    AdoptOpenFile(d, mp3, FILE_TYPE_MP3);
    for (const unsigned command : {ID_CONVERT_MP3_WAV, ID_CONVERT_MP3_MP3}) {
        SCOPED_TRACE(command);
        const QString out = m_dir.path() + "/out" + QString::number(command);
        UserAtTheConverter user([&](CConverterDlg& conv) { conv.m_editFolder->setText(out); });
        d.OnCommand(command);
        EXPECT_TRUE(user.progressSeen);
        EXPECT_EQ(user.title, QStringLiteral("100% Converting..."));
        EXPECT_EQ(user.barText, QStringLiteral("100% Completed"));
        EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 1);
    }
}

// "No" to the overwrite question: the progress window closes at once, the
// converter with it, and the file there stays as it was.
TEST_F(ConverterFlow, NoToOverwriteLeavesTheFileAndClosesBothWindows)
{
    CPlenvov10Dlg& d = openWav();
    if (HasFatalFailure())
        return;
    const QString existing = m_dir.path() + "/song.flac";
    ASSERT_TRUE(test::WriteAll(existing, QByteArray("the user's own file")));
    QueueMessageBoxAnswer(IDNO);
    UserAtTheConverter user([](CConverterDlg&) {});
    d.OnCommand(ID_CONVERT_WAV_FLAC);
    EXPECT_TRUE(user.progressSeen);
    EXPECT_TRUE(user.sizeLine.isEmpty()) << "the progress window offered OK";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(test::ReadAll(existing), QByteArray("the user's own file"));
    ASSERT_FALSE(ShownMessageBoxes().isEmpty());
    EXPECT_EQ(ShownMessageBoxes().first().text,
              QStringLiteral("Sorry, but the file ") + existing + QStringLiteral(" exists. Do You want to overwrite it?"));
    EXPECT_EQ(ShownMessageBoxes().first().style, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
}

// Both options set and another folder chosen: the file manager shows the
// destination's folder, and the result is put in the file list to open.
TEST_F(ConverterFlow, TheOptionsExploreTheDestinationAndReopenTheResult)
{
    CPlenvov10Dlg& d = openWav();
    if (HasFatalFailure())
        return;
    SetUrlOpenerScripted(true, true);
    ClearOpenedUrls();
    const QString out = m_dir.path() + "/elsewhere";
    UserAtTheConverter user([&](CConverterDlg& conv) {
        conv.m_editFolder->setText(out);
        conv.m_checkExplore->click();
        conv.m_checkOpenResult->click();
    });
    d.OnCommand(ID_CONVERT_WAV_FLAC);
    ASSERT_TRUE(QFileInfo(out + "/song.flac").isFile());
    ASSERT_EQ(OpenedUrls().size(), 1);
    EXPECT_EQ(OpenedUrls().first(), QUrl::fromLocalFile(out));
    EXPECT_EQ(d.m_comboFile->currentText(), out + "/song.flac");
    EXPECT_TRUE(d.IsTimerActive(TIMER_REOPEN_AFTER_CONVERT));
}

// ---- the Converter button's question about unsaved changes ----

namespace {

struct UnsavedCase {
    const char* name;
    const char* file;
    // Makes `out` from the 16-bit stereo WAV `wav`.
    bool (*make)(const QString& wav, const QString& out);
    int answer;
    double tolerance; // dB between our decode and ffmpeg's (lossy formats)
};

bool Ffmpeg(const QStringList& args)
{
    return test::RunTool("ffmpeg", QStringList{"-v", "error", "-y"} + args).ok();
}

bool CopyWav(const QString& w, const QString& o) { return QFile::copy(w, o); }
bool LameMp3(const QString& w, const QString& o) { return test::RunTool("lame", {"--quiet", "-b", "192", w, o}).ok(); }
bool FlacFile(const QString& w, const QString& o) { return test::RunTool("flac", {"-s", "-f", "-o", o, w}).ok(); }
bool AacMp4(const QString& w, const QString& o) { return Ffmpeg({"-i", w, "-c:a", "aac", "-b:a", "192k", o}); }
bool ImaAdpcmWav(const QString& w, const QString& o) { return Ffmpeg({"-i", w, "-c:a", "adpcm_ima_wav", o}); }
bool Mp3InWav(const QString& w, const QString& o)
{
    return Ffmpeg({"-i", w, "-c:a", "libmp3lame", "-b:a", "192k", "-f", "wav", o});
}
bool OggFile(const QString& w, const QString& o) { return test::RunTool("oggenc", {"-Q", "-q", "5", "-o", o, w}).ok(); }
bool ApeFile(const QString& w, const QString& o) { return apecodectest::EncodeApeFixture(w, o); }
bool AlacM4a(const QString& w, const QString& o) { return Ffmpeg({"-i", w, "-c:a", "alac", o}); }

const UnsavedCase kUnsavedCases[] = {
    {"WavYes", "s.wav", CopyWav, IDYES, 0.01},   {"WavNo", "s.wav", CopyWav, IDNO, 0.01},
    {"Mp3Yes", "s.mp3", LameMp3, IDYES, 0.1},    {"Mp3No", "s.mp3", LameMp3, IDNO, 0.1},
    {"FlacYes", "s.flac", FlacFile, IDYES, 0.01}, {"FlacNo", "s.flac", FlacFile, IDNO, 0.01},
    {"AacMp4Yes", "s.m4a", AacMp4, IDYES, 0.3},  {"AacMp4No", "s.m4a", AacMp4, IDNO, 0.3},
    // Every other kind of working copy: decoded through the ACM or by the format's
    // decoder; MPEG sound in a WAV file is copied as an MP3 file is.
    {"WavImaAdpcmNo", "s.wav", ImaAdpcmWav, IDNO, 0.1}, {"WavHoldingMp3No", "s.wav", Mp3InWav, IDNO, 0.1},
    {"OggNo", "s.ogg", OggFile, IDNO, 0.1},             {"ApeNo", "s.ape", ApeFile, IDNO, 0.01},
    {"AlacNo", "s.m4a", AlacM4a, IDNO, 0.01},
};

// The peaks of each channel (dBFS) as ffmpeg decodes a file of any of these
// kinds, the program's working copies included (their names say nothing).
std::vector<double> DecodedPeaks(const QString& file, const QString& scratch)
{
    const QString wav = scratch + "/peaks.wav";
    QFile::remove(wav);
    if (!Ffmpeg({"-i", file, "-c:a", "pcm_s16le", wav}))
        return {};
    return test::SoxStats(wav, "Pk lev dB");
}

void ExpectPeaksNear(const std::vector<double>& got, const std::vector<double>& want, double tolerance,
                     const char* what)
{
    ASSERT_EQ(got.size(), 2u) << what;
    ASSERT_EQ(want.size(), 2u) << what;
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR(got[ch], want[ch], tolerance) << what << ", channel " << ch;
}

class UnsavedChangesAtTheConverter : public ConverterFlow, public ::testing::WithParamInterface<UnsavedCase> {};

} // namespace

// Opened through File Open, tested and normalized, then Ctrl+K: Yes saves first
// and the converter writes the saved file; No drops the changes, so the
// converter, the working copy (what plays and what a later Normalize starts
// from), the meters and Save all tell the file as it is on disk.
TEST_P(UnsavedChangesAtTheConverter, TheAnswerDecidesWhatIsConverted)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "lame", "flac", "oggenc");
    const UnsavedCase& c = GetParam();
    const QString wav = m_dir.path() + "/tones.wav";
    ASSERT_TRUE(test::RunTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "2", "sine", "440",
                                      "sine", "660", "remix", "1v0.5", "2v0.25"})
                    .ok());
    const QString music = m_dir.path() + "/music";
    ASSERT_TRUE(QDir().mkpath(music));
    const QString song = music + "/" + c.file;
    ASSERT_TRUE(c.make(wav, song));
    const std::vector<double> original = DecodedPeaks(song, m_dir.path());
    ASSERT_EQ(original.size(), 2u);
    ASSERT_LT(original[1], -10.0);

    CPlenvov10Dlg& d = makeDialog();
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    OpenThroughDialog(d, song);
    if (HasFatalFailure())
        return;
    // What kind of working copy the open makes: the file copied, or decoded to PCM.
    const QString workingKind = test::FfprobeStreams(d.g_pszWorkingPath);
    const bool mp3 = d.m_nFileType == FILE_TYPE_MP3;
    TestAndNormalize(d, 100, 4, mp3);
    if (HasFatalFailure())
        return;
    const QString working = d.g_pszWorkingPath;
    ASSERT_GT(DecodedPeaks(working, m_dir.path())[1], original[1] + 4.0) << "Normalize did not change the working copy";
    QAction* converter = d.FindToolbarControl(ID_TB_CONVERTER);
    ASSERT_NE(converter, nullptr);
    ASSERT_TRUE(converter->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+K"))));
    ASSERT_TRUE(converter->isEnabled());

    // What the window is when the converter opens.
    std::vector<double> workingAtConverter;
    QString workingKindAtConverter;
    bool saveOffered = true, undoOffered = true, redoOffered = true;
    float meterLeft = -1, meterRight = -1;
    int modified = -1;
    const QString out = m_dir.path() + "/out";
    UserAtTheConverter user([&](CConverterDlg& conv) {
        workingAtConverter = DecodedPeaks(working, m_dir.path());
        workingKindAtConverter = test::FfprobeStreams(working);
        d.UpdateCommandUi();
        saveOffered = d.IsToolbarButtonEnabled(ID_TB_SAVE) || d.FindCommandAction(ID_FILE_SAVE)->isEnabled();
        undoOffered = d.IsToolbarButtonEnabled(ID_TB_UNDO) || d.FindCommandAction(ID_EDIT_UNDO)->isEnabled();
        redoOffered = d.IsToolbarButtonEnabled(ID_TB_REDO) || d.FindCommandAction(ID_EDIT_REDO)->isEnabled();
        meterLeft = d.m_meterLeft->GetPos();
        meterRight = d.m_meterRight->GetPos();
        modified = d.m_bModified;
        conv.m_editFolder->setText(out);
    });
    QueueMessageBoxAnswer(c.answer);
    QTest::keyClick(&d, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(user.pressedConvert) << "the converter did not open";
    ASSERT_TRUE(user.progressSeen);
    ASSERT_FALSE(ShownMessageBoxes().isEmpty());
    EXPECT_EQ(ShownMessageBoxes().first().text, QStringLiteral("Sorry, but You did not save changes in the file ") + song
                                                  + QStringLiteral(".\nDo You want to save changes?"));
    EXPECT_EQ(ShownMessageBoxes().first().style & 0xFF, MB_YESNO | MB_ICONWARNING);

    const std::vector<double> fileNow = DecodedPeaks(song, m_dir.path());
    if (c.answer == IDYES)
        EXPECT_GT(fileNow[1], original[1] + 4.0) << "Yes did not save the changes";
    else
        ExpectPeaksNear(fileNow, original, 0.001, "the file after No");
    // The converter's WAV is the file on disk as sox reads it.
    const QStringList outputs = QDir(out).entryList(QDir::Files);
    ASSERT_EQ(outputs.size(), 1) << outputs.join(' ').toStdString();
    ExpectPeaksNear(test::SoxStats(out + "/" + outputs.first(), "Pk lev dB"), fileNow, c.tolerance, "the output");
    ExpectPeaksNear(workingAtConverter, fileNow, c.tolerance, "the working copy");
    EXPECT_EQ(workingKindAtConverter, workingKind);
    EXPECT_EQ(modified, 0);
    EXPECT_FALSE(saveOffered);
    EXPECT_FALSE(undoOffered);
    EXPECT_FALSE(redoOffered);
    if (c.answer == IDNO) {
        // As after opening the file again: nothing measured yet.
        EXPECT_EQ(meterLeft, 0.0f);
        EXPECT_EQ(meterRight, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsavedChangesAtTheConverter, ::testing::ValuesIn(kUnsavedCases),
                         [](const auto& info) { return std::string(info.param.name); });


