// A conversion from the main window's menu to the result on disk, as a user goes
// through it: the converter window, Convert, the progress window, OK.
#include "../shell_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "app/converter/converter_dialog.h"
#include "app/converter/user_at_the_converter.h"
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
