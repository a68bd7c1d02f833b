// The main window's keys as a user presses them, wherever the focus is: the
// accelerator table goes first, so the player's letters and F1 act from the File
// Name field too, and the field still takes every other key.
#include "../shell_fixture.h"

#include "support/tools.h"
#include "ui/url_opener.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>

using namespace plenvo;

namespace {

class WindowKeys : public ShellTest {
protected:
    void SetUp() override
    {
        qputenv("SDL_AUDIODRIVER", "dummy");
        ShellTest::SetUp();
        SetUrlOpenerScripted(true);
        ClearOpenedUrls();
    }
    void TearDown() override
    {
        if (m_dialog)
            m_dialog->StopPlayback();
        releaseOpenFile();
        SetUrlOpenerScripted(false);
        ShellTest::TearDown();
    }

    // A folder of eight one-minute songs, "01-song.wav" to "08-song.wav".
    QString makeSongs()
    {
        const QString folder = m_dir.path() + "/music";
        EXPECT_TRUE(QDir().mkpath(folder));
        for (int i = 1; i <= 8; ++i) {
            const QString song = folder + QStringLiteral("/%1-song.wav").arg(i, 2, 10, QLatin1Char('0'));
            EXPECT_TRUE(test::RunTool("sox", {"-n", "-r", "8000", "-b", "16", "-c", "1", song, "synth", "60", "sine",
                                              QString::number(200 + 50 * i)})
                            .ok());
        }
        return folder;
    }

    // The program started with `file` on its command line: its start timer's
    // tick opens the file and plays it, then the window is activated (as a
    // desktop does once the user turns to it), which puts the focus in the File
    // Name field.
    CPlenvov10Dlg& startWith(const QString& file)
    {
        CPlenvov10Dlg& d = OpenFromCommandLine(file);
        // The window's own tick gives the field back once the open has ended.
        EXPECT_TRUE(WaitUntil([&d] { return d.m_comboFile->isEnabled(); }));
        d.show();
        d.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        return d;
    }

    // The window's own state timer has offered the command.
    static bool offered(CPlenvov10Dlg& d, unsigned command)
    {
        return WaitUntil([&d, command] { return d.FindCommandAction(command)->isEnabled(); });
    }

    // A key as the user's keyboard sends it: to the widget that has the focus.
    static void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, mods);
        QCoreApplication::processEvents();
    }
};

} // namespace

// N three times after a command-line open, the focus left in the File Name field
// where the open put it: the next three songs in turn, and nothing typed.
TEST_F(WindowKeys, NextFromTheFileNameFieldAfterACommandLineOpen)
{
    const QString folder = makeSongs();
    CPlenvov10Dlg& d = startWith(folder + "/01-song.wav");
    ASSERT_EQ(d.m_strOpenPath, folder + "/01-song.wav");
    EXPECT_EQ(d.windowTitle(), "01-song.wav - Plenvo 8.8");
    ASSERT_EQ(QApplication::focusWidget(), d.m_comboFile);
    for (const char* song : {"02-song.wav", "03-song.wav", "04-song.wav"}) {
        ASSERT_TRUE(offered(d, ID_PLAY_NEXT)) << song;
        press(Qt::Key_N);
        WaitForOpenWorker(d);
        EXPECT_EQ(d.m_strOpenPath, folder + "/" + song);
        EXPECT_EQ(d.windowTitle(), QString::fromLatin1(song) + " - Plenvo 8.8");
        EXPECT_EQ(d.m_comboFile->currentText(), QString::fromLatin1(song)); // no "n" typed after it
    }
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
}

// With the focus in the field, every letter of the Playback menu does what the
// menu shows and types nothing; F1 is Help; other keys still go into the field,
// and Enter still loads the entry named there.
TEST_F(WindowKeys, TheTableWinsInTheFileNameFieldAndOtherKeysType)
{
    const QString folder = makeSongs();
    const QString install = m_dir.path() + "/install";
    ASSERT_TRUE(QDir().mkpath(install + "/help"));
    ASSERT_TRUE(test::WriteAll(install + "/help/index.html", QByteArray("<html>help</html>")));
    m_profile->WriteProfileString("Settings", "InstallPath", install);
    CPlenvov10Dlg& d = startWith(folder + "/03-song.wav");
    QLineEdit* field = d.m_comboFile->lineEdit();
    const auto focusField = [&] {
        ASSERT_TRUE(WaitUntil([&d] { return d.m_comboFile->isEnabled(); }));
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), d.m_comboFile);
    };

    ASSERT_TRUE(offered(d, ID_PLAY_PREVIOUS));
    focusField();
    press(Qt::Key_P);
    WaitForOpenWorker(d);
    EXPECT_EQ(d.m_strOpenPath, folder + "/02-song.wav");

    const struct {
        Qt::Key key;
        unsigned command;
    } toggles[] = {
        {Qt::Key_S, ID_PLAY_SHUFFLE},
        {Qt::Key_R, ID_PLAY_REPEAT},
        {Qt::Key_L, ID_PLAY_REPEAT_ALL},
    };
    const auto state = [&d] { return std::tuple{d.m_bShuffle, d.m_bReplay, d.m_bLooping}; };
    for (const auto& t : toggles) {
        ASSERT_TRUE(offered(d, t.command)) << t.command;
        focusField();
        const auto before = state();
        const QString shown = d.m_comboFile->currentText();
        press(t.key);
        EXPECT_NE(state(), before) << t.command;
        EXPECT_EQ(d.m_comboFile->currentText(), shown) << t.command;
        press(t.key); // back as it was
        EXPECT_EQ(state(), before) << t.command;
    }
    EXPECT_EQ(d.m_strOpenPath, folder + "/02-song.wav");

    focusField();
    press(Qt::Key_F1);
    EXPECT_EQ(OpenedUrls(), QList<QUrl>{QUrl::fromLocalFile(install + "/help/index.html")});

    // Keys outside the table are the field's: letters, capitals, Backspace, Enter.
    focusField();
    field->clear();
    for (Qt::Key key : {Qt::Key_Q, Qt::Key_W, Qt::Key_5})
        press(key);
    QTest::keyClick(QApplication::focusWidget(), 'N', Qt::ShiftModifier);
    EXPECT_EQ(field->text(), "qw5N");
    press(Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "qw5");
    field->setText(d.m_comboFile->itemText(6)); // "07-song.wav", as chosen from the list
    press(Qt::Key_Return);
    WaitForOpenWorker(d);
    EXPECT_EQ(d.m_strOpenPath, folder + "/07-song.wav");
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
}
