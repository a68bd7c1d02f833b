// The shell commands of the main window: interface language, themes, file
// associations, help and home page, About, and the version check of timer 78.
#include "../shell_fixture.h"
#include "ui/ui_test_support.h"

#include "app/batch/batch_tab.h"
#include "app/batch/batch_window.h"
#include "app/converter/converter_dialog.h"
#include "app/shell/about_dialog.h"
#include "app/shell/language.h"
#include "app/shell/themes.h"
#include "app/shell/update_dialogs.h"
#include "platform/system/version_check.h"
#include "base/string_table.h"
#include "ui/url_opener.h"
#include "support/loopback_http.h"
#include "support/tools.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStyle>
#include <QTest>

using namespace plenvo;

namespace {

// Gives the main window its commands by id through OnCommand and OnTimer, and checks what comes of
// them: profile values, message box texts, ticked menu items, opened addresses and written files.
// Boxes and addresses are recorded in lists that keep growing, so a test clears them between steps
// or reads the last entry. Language, paint theme, opener and environment belong to the whole
// process and are put back by the fixture or by the test that changes them. A command that shows a
// modal box returns only when the box closes, so the ModalDriver that answers it is made first.
class ShellCommands : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Addresses are recorded from here on instead of being handed to the desktop. The list is
        // shared by all tests, so it is emptied as well.
        SetUrlOpenerScripted(true);
        ClearOpenedUrls();
    }
    void TearDown() override
    {
        SetUrlOpenerScripted(false);
        // The loaded texts outlive the dialog; without this a language loaded by one test would
        // still be in use in the next.
        UnloadLanguage();
        ShellTest::TearDown();
    }
    // Holds every box since the last clear, in the order shown. Comparing the whole list therefore
    // also proves that no further box appeared.
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const auto& b : ShownMessageBoxes())
            texts << b.text;
        return texts;
    }
    // Gives the checked ids in the order of the list passed in; an id without a menu action fails
    // the test and is skipped. Ticks are brought up to date by UpdateCommandUi, so callers run
    // that first.
    QList<unsigned> ticked(CPlenvov10Dlg& dlg, const QList<unsigned>& ids) const
    {
        QList<unsigned> on;
        for (unsigned id : ids) {
            QAction* a = dlg.FindCommandAction(id);
            EXPECT_NE(a, nullptr) << id;
            if (a && a->isChecked())
                on << id;
        }
        return on;
    }
    // Taken from the program's own table, so an entry added there is covered by the tick checks
    // without a change here.
    static QList<unsigned> languageIds()
    {
        QList<unsigned> ids;
        for (const auto& e : shell::LanguageTable())
            ids << e.commandId;
        return ids;
    }
    static QList<unsigned> themeIds()
    {
        QList<unsigned> ids;
        for (const auto& e : shell::ThemeTable())
            ids << e.commandId;
        return ids;
    }
};

} // namespace

// ------------------------------------------------------------ language

TEST_F(ShellCommands, ChoosingALanguageStoresItsCodeAndAsksForARestart)
{
    CPlenvov10Dlg& dlg = makeDialog();
    // Text 88 is the restart message itself, which makes it a handy probe for whether the running
    // texts have changed.
    const QString before = LoadString(88);
    dlg.OnCommand(ID_LANGUAGE_GERMAN);
    EXPECT_EQ(m_profile->GetProfileString("Settings", "Language"), "de");
    EXPECT_EQ(boxTexts(), QStringList{"Program should be restarted to set another interface language."});
    // The running texts stay; the tick follows the stored code at once.
    EXPECT_EQ(LoadString(88), before);
    dlg.UpdateCommandUi();
    EXPECT_EQ(ticked(dlg, languageIds()), QList<unsigned>{ID_LANGUAGE_GERMAN});
    EXPECT_EQ(dlg.m_strLanguage, "de");

    // The same choice again writes the same and asks again.
    dlg.OnCommand(ID_LANGUAGE_GERMAN);
    // The list was not cleared after the first choice, so two boxes mean one for each.
    EXPECT_EQ(ShownMessageBoxes().size(), 2);
    EXPECT_EQ(m_profile->GetProfileString("Settings", "Language"), "de");
}

TEST_F(ShellCommands, EveryLanguageCommandStoresTheProgramsOwnCode)
{
    CPlenvov10Dlg& dlg = makeDialog();
    ASSERT_EQ(shell::LanguageTable().size(), 17);
    // A set, so that two entries storing the same code would leave fewer than 17 in it.
    QSet<QString> codes;
    for (const auto& e : shell::LanguageTable()) {
        dlg.OnCommand(e.commandId);
        codes.insert(m_profile->GetProfileString("Settings", "Language"));
        dlg.UpdateCommandUi();
        EXPECT_EQ(ticked(dlg, languageIds()), QList<unsigned>{e.commandId}) << e.label;
    }
    EXPECT_EQ(codes.size(), 17);
    // Pinned by name because stored codes are matched as they stand: "hr", tried in the next test,
    // belongs to no entry, and a profile holding "cr" would lose its tick if the code were
    // changed.
    EXPECT_TRUE(codes.contains("cr"));
    EXPECT_TRUE(codes.contains("cn"));
}

TEST_F(ShellCommands, AStoredCodeOfNoEntryTicksNothing)
{
    for (const char* stored : {"RU", "hr", "../../etc/passwd"}) {
        // Written before the dialog is made, so that the dialog starts with it, as after a
        // restart.
        m_profile->WriteProfileString("Settings", "Language", stored);
        CPlenvov10Dlg& dlg = makeDialog();
        dlg.UpdateCommandUi();
        EXPECT_TRUE(ticked(dlg, languageIds()).isEmpty()) << stored;
        // No language file is looked for by such a value: the texts stay English.
        EXPECT_EQ(LoadString(88), "Program should be restarted to set another interface language.");
    }
}

// ------------------------------------------------------------ themes

TEST_F(ShellCommands, ThemesStoreTheirNamesAndFollowTheButtonRule)
{
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.OnCommand(ID_THEME_OFFICE_XP);
    EXPECT_EQ(m_profile->GetProfileString("Settings", "Theme"), "xtpThemeOfficeXP");
    // This is the look of the buttons, not the chosen theme. Office XP sets 2 and Grey leaves it
    // at 2; Windows XP sets 0 and Office 2000 leaves it at 0; Office 2003 sets 3.
    EXPECT_EQ(dlg.m_nThemeCode, 2);
    const QString officeXpButtons = dlg.m_btnTest->styleSheet();
    EXPECT_FALSE(officeXpButtons.isEmpty());
    // Grey changes the menus, not the buttons.
    dlg.OnCommand(ID_THEME_GREY);
    // The profile holds this name, not the "Grey" of the command. The next start finds the theme
    // by it, so a changed name would lose the choice of existing users.
    EXPECT_EQ(m_profile->GetProfileString("Settings", "Theme"), "xtpThemeWhidbey");
    EXPECT_EQ(dlg.m_nThemeCode, 2);
    EXPECT_EQ(dlg.m_btnTest->styleSheet(), officeXpButtons);
    EXPECT_EQ(shell::CurrentPaintTheme(), shell::kPaintWhidbey);
    dlg.UpdateCommandUi();
    EXPECT_EQ(ticked(dlg, themeIds()), QList<unsigned>{ID_THEME_GREY});

    // Windows XP: native buttons, the combo box keeps its frame.
    dlg.OnCommand(ID_THEME_WINDOWS_XP);
    EXPECT_EQ(dlg.m_nThemeCode, 0);
    EXPECT_TRUE(dlg.m_btnNormalize->styleSheet().isEmpty());
    EXPECT_TRUE(dlg.m_comboFile->hasFrame());
    // Office 2000 from there: new menus, the buttons stay native.
    dlg.OnCommand(ID_THEME_OFFICE_2000);
    EXPECT_EQ(dlg.m_nThemeCode, 0);
    EXPECT_EQ(QApplication::style()->name().toLower(), "windows");
    dlg.OnCommand(ID_THEME_OFFICE_2003);
    EXPECT_EQ(dlg.m_nThemeCode, 3);
    EXPECT_FALSE(dlg.m_comboFile->hasFrame());
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
}

TEST_F(ShellCommands, EachThemeLooksDifferentAndSurvivesARestart)
{
    // Two themes sharing a colour would leave fewer than five in the set.
    QSet<QRgb> windows, highlights;
    for (const auto& e : shell::ThemeTable()) {
        windows.insert(shell::PaintThemePalette(e.paintTheme).color(QPalette::Window).rgb());
        highlights.insert(shell::PaintThemePalette(e.paintTheme).color(QPalette::Highlight).rgb());
    }
    EXPECT_EQ(windows.size(), 5);
    EXPECT_EQ(highlights.size(), 5);

    for (const auto& e : shell::ThemeTable()) {
        SCOPED_TRACE(e.storedName);
        {
            CPlenvov10Dlg& dlg = makeDialog();
            dlg.OnCommand(e.commandId);
        }
        // Without this reset the theme set by the first dialog would still be in force, and the
        // checks below would pass even if the second dialog ignored the profile.
        shell::ApplyPaintTheme(shell::kPaintNativeXP); // what a new process starts with
        CPlenvov10Dlg& again = makeDialog();
        EXPECT_EQ(shell::CurrentPaintTheme(), e.paintTheme);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window),
                  shell::PaintThemePalette(e.paintTheme).color(QPalette::Window));
        again.UpdateCommandUi();
        EXPECT_EQ(ticked(again, themeIds()), QList<unsigned>{e.commandId});
    }
}

// A control that cannot act must not look like one that can, under every theme
// and button look.
TEST_F(ShellCommands, DisabledControlsAreDrawnDisabledUnderEveryTheme)
{
    for (const auto& e : shell::ThemeTable()) {
        SCOPED_TRACE(e.storedName);
        shell::ApplyPaintTheme(e.paintTheme);
        // Both pictures are taken at the same size, so that the enabled state is all that can make
        // them differ.
        auto look = [&](QWidget* w, bool enabled) {
            w->setEnabled(enabled);
            w->resize(120, 30);
            return w->grab().toImage();
        };
        QPushButton button(QStringLiteral("Add"));
        QLineEdit edit(QStringLiteral("Title"));
        // A negative code marks a theme that brings no button look, and the button keeps the one
        // it has. The cast must not see it: -1 would become 65535.
        if (e.themeCode >= 0)
            shell::ApplyButtonTheme({&button}, static_cast<unsigned short>(e.themeCode), nullptr);
        EXPECT_NE(look(&button, true), look(&button, false));
        EXPECT_NE(look(&edit, true), look(&edit, false));
    }
    // The paint theme is process-wide, so the tests that follow get the native one back.
    shell::ApplyPaintTheme(shell::kPaintNativeXP);
}

// ------------------------------------------------------------ associations

TEST_F(ShellCommands, SetDefaultWritesTheUsersDesktopFilesAndSaysSo)
{
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.OnCommand(ID_DEFAULT_FOR_FLAC);
    EXPECT_EQ(boxTexts(),
              QStringList{"The Plenvo has been set successfully as the program by default for FLAC files"});
    // The command has to write two files: the desktop entry, under data/applications, and the
    // default for the type, in config/mimeapps.list. Both are looked for under the test's own
    // root.
    const QString root = qEnvironmentVariable("PLENVO_TEST_ROOT");
    EXPECT_TRUE(QFile::exists(root + "/data/applications/plenvo.desktop"));
    QFile list(root + "/config/mimeapps.list");
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_TRUE(list.readAll().contains("audio/flac=plenvo.desktop;"));
}

// ------------------------------------------------------------ help, home page, About

TEST_F(ShellCommands, HelpOpensOurPageOrSaysItIsMissing)
{
    CPlenvov10Dlg& dlg = makeDialog();
    // The command reads InstallPath each time it runs, so one dialog serves all four cases and the
    // value can change between them.
    m_profile->WriteProfileString("Settings", "InstallPath", PLENVO_RES_DIR);
    dlg.OnCommand(ID_HELP_PLENVO);
    ASSERT_EQ(OpenedUrls().size(), 1);
    EXPECT_EQ(OpenedUrls()[0], QUrl::fromLocalFile(QStringLiteral(PLENVO_RES_DIR) + "/help/index.html"));
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());

    ClearOpenedUrls();
    // This folder exists but has no help/index.html, so the box names the full path that was tried
    // and the opener is not called.
    m_profile->WriteProfileString("Settings", "InstallPath", m_dir.path());
    dlg.OnCommand(ID_HELP_PLENVO);
    EXPECT_TRUE(OpenedUrls().isEmpty());
    EXPECT_EQ(boxTexts(), QStringList{"Sorry, but the help page cannot be found: " + m_dir.path() + "/help/index.html"});

    // No program can show the page: the user is told which page it was.
    ClearShownMessageBoxes();
    m_profile->WriteProfileString("Settings", "InstallPath", PLENVO_RES_DIR);
    // The second argument makes the scripted opener report failure. The address is recorded even
    // so, which is why the list is cleared afterwards.
    SetUrlOpenerScripted(true, false);
    dlg.OnCommand(ID_HELP_PLENVO);
    EXPECT_EQ(boxTexts(), QStringList{"Sorry, but no program could show the help page: "
                                      + QStringLiteral(PLENVO_RES_DIR) + "/help/index.html"});
    SetUrlOpenerScripted(true);
    ClearOpenedUrls();

    // No installation folder recorded: nothing happens.
    ClearShownMessageBoxes();
    // Has to come after the dialog was made, since its start stores InstallPath when there is
    // none.
    m_profile->Remove("Settings", "InstallPath");
    dlg.OnCommand(ID_HELP_PLENVO);
    EXPECT_TRUE(OpenedUrls().isEmpty());
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
}

TEST_F(ShellCommands, HomePageOpensTheConfiguredAddressAndAFailureIsShown)
{
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.OnCommand(ID_OPEN_HOMEPAGE);
    ASSERT_EQ(OpenedUrls().size(), 1);
    EXPECT_EQ(OpenedUrls()[0], QUrl("https://www.plenvo.example"));
    m_profile->WriteProfileString("Settings", "HomePage", "https://example.org/plenvo");
    SetUrlOpenerScripted(true, false);
    dlg.OnCommand(ID_OPEN_HOMEPAGE);
    // The failed attempt is recorded too, and the new HomePage is used without a new dialog.
    EXPECT_EQ(OpenedUrls().last(), QUrl("https://example.org/plenvo"));
    EXPECT_EQ(boxTexts(), QStringList{"No program is associated with this kind of file."});
    // A code that has no text of its own is shown by its number. The function returns 0 once the
    // box has been shown.
    EXPECT_EQ(dlg.ShowShellExecuteError(42), 0);
    EXPECT_EQ(boxTexts().last(), "The address could not be opened (error 42).");
}

// The desktop's real opener (a stand-in on PATH): every address and folder the
// program hands to the desktop (the About box's two links, the converter's and the
// batch Converting tab's Open, Help, the home page, the download page) says so in
// a box when no program showed it or there is no opener, and nothing when one
// did. The window is not held while the opener runs.
TEST_F(ShellCommands, EveryAddressAndFolderSaysWhenNothingShowedIt)
{
    SetUrlOpenerScripted(false);
    const QString bin = m_dir.path() + "/bin";
    ASSERT_TRUE(QDir().mkpath(bin));
    // The space is there on purpose: the folder must arrive as one argument, encoded as
    // "out%20put" in the address.
    const QString folder = m_dir.path() + "/out put";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString opened = m_dir.path() + "/opened";
    const QByteArray oldPath = qgetenv("PATH");
    // A guard, because a failed ASSERT leaves the test early and the later tests would be left
    // with a PATH that finds no tools.
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", oldPath); });
    m_profile->WriteProfileString("Settings", "InstallPath", PLENVO_RES_DIR);
    m_profile->WriteProfileString("Settings", "HomePage", "https://example.org/plenvo");
    m_profile->WriteProfileString("Settings", "SupportAddress", "help@example.org");
    m_profile->WriteProfileString("Settings", "UpdateServer", "https://example.org/update");
    CPlenvov10Dlg& dlg = makeDialog();
    const QString help = QStringLiteral(PLENVO_RES_DIR) + "/help/index.html";
    const QString noProgram = "No program is associated with this kind of file.";

    // The About box's link as the user follows it: the address its label holds.
    const auto followLink = [&](QLabel* CAboutDlg::*link) {
        // Made before the command, which returns only when the box is closed; the driver does that
        // by clicking OK. The label is passed as a pointer to member, so the same steps serve both
        // links.
        test::ModalDriver<CAboutDlg> driver([&](CAboutDlg* about) {
            static const QRegularExpression href(QStringLiteral("href=\"([^\"]+)\""));
            emit (about->*link)->linkActivated(href.match((about->*link)->text()).captured(1));
            QTest::mouseClick(about->m_btnOK, Qt::LeftButton);
        });
        dlg.OnCommand(ID_APP_ABOUT);
        EXPECT_EQ(driver.seen(), 1);
    };
    // The dialog is never run modally, so its set-up is called by hand, and UpdateData(false)
    // carries the folder into the box that Open reads. The dialog is destroyed on return, perhaps
    // before the opener has ended, so the box about a failure cannot depend on it.
    const auto converterOpen = [&] {
        CConverterDlg conv(dlg, FILE_TYPE_MP3);
        conv.OnInitDialog();
        conv.m_strFolder = folder;
        conv.UpdateData(false);
        QTest::mouseClick(conv.m_btnOpen, Qt::LeftButton);
    };
    // Kept outside the lambda so that the window is still there while its opener runs; the next
    // run replaces it.
    std::unique_ptr<CBatch> batch;
    const auto batchOpen = [&] {
        batch = std::make_unique<CBatch>(&dlg);
        ASSERT_TRUE(batch->OnInitDialog());
        CBatchTabCtrlEx* tab = batch->m_tab;
        tab->setCurrentIndex(2);
        tab->ControlAs<QCheckBox>(194)->click();
        tab->ControlAs<QLineEdit>(192)->setText(folder);
        tab->ControlAs<QPushButton>(196)->click();
    };

    // The address is what the opener must receive as its argument; failedBox is the one box
    // expected when nothing showed it. Help has its own text, the others share noProgram.
    // OpenDownloadPage gives 42 in all five opener cases, since the outcome is known only later
    // and is told by the box.
    const struct {
        const char* what;
        std::function<void()> command;
        QString address;
        QString failedBox;
    } entries[] = {
        {"About web link", [&] { followLink(&CAboutDlg::m_linkWeb); }, "https://example.org/plenvo", noProgram},
        {"About e-mail link", [&] { followLink(&CAboutDlg::m_linkMail); }, "mailto:help@example.org", noProgram},
        {"converter Open", converterOpen, QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded), noProgram},
        {"batch Converting Open", batchOpen, QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded), noProgram},
        {"Help", [&] { dlg.OnCommand(ID_HELP_PLENVO); }, QUrl::fromLocalFile(help).toString(),
         "Sorry, but no program could show the help page: " + help},
        {"Open Homepage", [&] { dlg.OnCommand(ID_OPEN_HOMEPAGE); }, "https://example.org/plenvo", noProgram},
        {"download page", [&] { EXPECT_EQ(dlg.OpenDownloadPage(), 42); },
         "https://example.org/update/UP8ML/Plenvo.exe", noProgram},
    };
    // Without xdg-open the user's BROWSER opens it, judged by its exit too.
    enum Opener { Shows, FindsNoProgram, Missing, BrowserShows, BrowserFails };
    const QByteArray oldBrowser = qgetenv("BROWSER");
    const auto restoreBrowser = qScopeGuard([&] { qputenv("BROWSER", oldBrowser); });
    for (const auto& e : entries) {
        for (Opener opener : {Shows, FindsNoProgram, Missing, BrowserShows, BrowserFails}) {
            const std::string what = std::string(e.what) + ", opener " + std::to_string(int(opener));
            // Nothing of the round before may stay: an old script would stand in for the opener
            // that should be absent, and an old "opened" file would look like an address handed
            // over.
            QFile::remove(bin + "/xdg-open");
            QFile::remove(bin + "/browser");
            QFile::remove(opened);
            qunsetenv("BROWSER");
            const bool browser = opener == BrowserShows || opener == BrowserFails;
            if (opener != Missing) {
                // As xdg-open does: 3 when no program for the address was found.
                const QString name = bin + (browser ? "/browser" : "/xdg-open");
                // The script writes its first argument without a line end, so the file can be
                // compared with the address as it is, then exits with 0 or 3. It needs only the
                // shell, as printf is built in and PATH will hold no other tools.
                ASSERT_TRUE(test::WriteAll(name, "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.toUtf8() + "'\nexit "
                                                     + (opener == Shows || opener == BrowserShows ? "0" : "3")
                                                     + "\n"));
                // The script is written as a plain file and could not be started without the right
                // to execute it.
                ASSERT_TRUE(QFile::setPermissions(name, QFile::ReadOwner | QFile::ExeOwner));
            }
            // A list of two names parted by a colon. Only "browser" exists in bin, so when it
            // fails there is no second program to show the address.
            if (browser)
                qputenv("BROWSER", "browser:firefox");
            // Nothing but bin is searched, so the desktop's real xdg-open or browser can never be
            // started by this test.
            qputenv("PATH", bin.toUtf8());
            ClearShownMessageBoxes();
            e.command();
            // The end of an opener is noticed through the event loop, so events are handled while
            // waiting, for at most 600 times 100 ms, or one minute.
            for (int i = 0; i < 600 && RunningOpeners() > 0; ++i)
                MessagePump::WaitForEvents(100);
            ASSERT_EQ(RunningOpeners(), 0) << what;
            // One more pass, so that a box still waiting in the event queue is shown before the
            // texts are compared.
            QCoreApplication::processEvents();
            EXPECT_EQ(QString::fromUtf8(test::ReadAll(opened)), opener == Missing ? QString() : e.address) << what;
            EXPECT_EQ(boxTexts(), opener == Shows || opener == BrowserShows ? QStringList() : QStringList{e.failedBox})
                << what;
        }
    }
}

// A folder name that is no folder never reaches the desktop: the converter says
// it is not there, naming a folder that is gone (removed since it was chosen).
TEST_F(ShellCommands, TheConverterOpensOnlyAFolder)
{
    CPlenvov10Dlg& dlg = makeDialog();
    const QString file = m_dir.path() + "/run.desktop";
    ASSERT_TRUE(test::WriteAll(file, "[Desktop Entry]\n"));
    const QString removed = m_dir.path() + "/removed";
    ASSERT_TRUE(QDir().mkpath(removed) && QDir().rmdir(removed));
    // A file and an empty name get the same general text. A folder that is not there is named,
    // without a slash at its end: "removed/" is reported as "removed".
    const struct {
        QString folder;
        QString says;
    } cases[] = {
        {file, "The file was not found."},
        {QString(), "The file was not found."},
        {m_dir.path() + "/missing", "Sorry, but the folder " + m_dir.path() + "/missing does not exist."},
        {removed + "/", "Sorry, but the folder " + removed + " does not exist."},
    };
    for (const auto& c : cases) {
        CConverterDlg conv(dlg, FILE_TYPE_MP3);
        conv.OnInitDialog();
        // Typed into the box: Open takes what the window shows.
        conv.m_editFolder->setText(c.folder);
        ClearShownMessageBoxes();
        QTest::mouseClick(conv.m_btnOpen, Qt::LeftButton);
        EXPECT_EQ(boxTexts(), QStringList{c.says}) << c.folder.toStdString();
    }
    // The opener is scripted here, so an empty list after all four cases means that none of the
    // names got as far as the desktop.
    EXPECT_TRUE(OpenedUrls().isEmpty());
}

TEST_F(ShellCommands, AboutShowsTheConfiguredAddressesAndOkCloses)
{
    m_profile->WriteProfileString("Settings", "HomePage", "https://example.org/home");
    m_profile->WriteProfileString("Settings", "SupportAddress", "help@example.org");
    CPlenvov10Dlg& dlg = makeDialog();
    bool sawLinks = false;
    // Runs while OnCommand is still inside the modal box. What it sees is kept in sawLinks and
    // checked after the box has closed.
    test::ModalDriver<CAboutDlg> driver([&](CAboutDlg* about) {
        sawLinks = about->m_linkWeb->text().contains("https://example.org/home")
            && about->m_linkMail->text().contains("mailto:help@example.org");
        emit about->m_linkWeb->linkActivated("https://example.org/home");
        QTest::mouseClick(about->m_btnOK, Qt::LeftButton);
    });
    dlg.OnCommand(ID_APP_ABOUT);
    EXPECT_EQ(driver.seen(), 1);
    EXPECT_TRUE(sawLinks);
    EXPECT_EQ(OpenedUrls(), QList<QUrl>{QUrl("https://example.org/home")});
}

// ------------------------------------------------------------ version check

namespace {
// The update server: a loopback server answering with the version file.
class VersionServer : public test::LoopbackHttpServer {
public:
    // The reply is fixed when the server is made. The tests look at how many requests came, not at
    // what they asked for.
    explicit VersionServer(const QByteArray& body) : LoopbackHttpServer(test::HttpOk(body)) {}
    QString base() const { return url().toString(); }
};

// Taken in UTC, as the program's own date must be for the comparisons to hold; a local date would
// differ from it for some hours of the day in most time zones.
NextCheckDate Today()
{
    const QDate d = QDateTime::currentDateTimeUtc().date();
    return NextCheckDate{quint32(d.day()), quint32(d.month()), quint32(d.year())};
}
} // namespace

TEST_F(ShellCommands, FirstVersionCheckOnlyRecordsTheDate)
{
    // Far above the 8800 that counts as the same version further down, so a check that did ask the
    // server would also find something to offer.
    VersionServer server("VersionPlenvo\n9999\n");
    ASSERT_TRUE(server.listen());
    m_profile->WriteProfileString("Settings", "UpdateServer", server.base());
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.OnTimer(TIMER_VERSION_CHECK);
    EXPECT_EQ(ReadNextCheckDate(*m_profile), Today());
    EXPECT_EQ(server.requests(), 0);
    // The handler stops its own timer, so the check does not repeat while the program runs.
    EXPECT_FALSE(dlg.IsTimerActive(TIMER_VERSION_CHECK));
}

TEST_F(ShellCommands, NewerVersionDeclinedMovesTheNextCheckOn)
{
    VersionServer server("VersionPlenvo\n8801\n");
    ASSERT_TRUE(server.listen());
    m_profile->WriteProfileString("Settings", "UpdateServer", server.base());
    const NextCheckDate today = Today();
    // A stored date of today counts as due, so the timer asks the server at once.
    WriteNextCheckDate(*m_profile, today);
    CPlenvov10Dlg& dlg = makeDialog();
    // Declining opens the reminder box within the same OnTimer call, so both drivers have to be in
    // place before it.
    test::ModalDriver<CUpdate> decline([](CUpdate* box) { QTest::mouseClick(box->m_btnCancel, Qt::LeftButton); });
    test::ModalDriver<CReminde> remind([](CReminde* box) {
        box->m_comboDays->setCurrentIndex(2); // "180"
        QTest::mouseClick(box->m_btnOK, Qt::LeftButton);
    });
    dlg.OnTimer(TIMER_VERSION_CHECK);
    // How many requests one check makes is left open. The count is kept only to show below that a
    // second timer call adds none.
    const int asked = server.requests();
    EXPECT_GE(asked, 1);
    EXPECT_EQ(decline.seen(), 1);
    EXPECT_EQ(remind.seen(), 1);
    // The new date is reckoned from the stored one: entry 2 moves it on by 180 days.
    EXPECT_EQ(ReadNextCheckDate(*m_profile), AdvanceNextCheck(today, RemindChoice::Days180));
    EXPECT_TRUE(OpenedUrls().isEmpty());

    // Now the check is not due: no request.
    dlg.OnTimer(TIMER_VERSION_CHECK);
    EXPECT_EQ(server.requests(), asked);
}

TEST_F(ShellCommands, NewerVersionAcceptedOpensTheDownloadPage)
{
    VersionServer server("VersionPlenvo\n8801\n");
    ASSERT_TRUE(server.listen());
    m_profile->WriteProfileString("Settings", "UpdateServer", server.base());
    WriteNextCheckDate(*m_profile, Today());
    CPlenvov10Dlg& dlg = makeDialog();
    test::ModalDriver<CUpdate> accept([](CUpdate* box) { QTest::mouseClick(box->m_btnOK, Qt::LeftButton); });
    dlg.OnTimer(TIMER_VERSION_CHECK);
    EXPECT_EQ(accept.seen(), 1);
    EXPECT_EQ(OpenedUrls(), QList<QUrl>{QUrl(server.base() + "/UP8ML/Plenvo.exe")});
    // Accepting leaves the date as it was and shows no reminder, so the check is still due the
    // next time it runs.
    EXPECT_EQ(ReadNextCheckDate(*m_profile), Today());
}

// Version 8800 is the program's own, so that reply stays silent, while a reply without a number
// brings a box. In both cases the stored date is left alone and the check stays due.
TEST_F(ShellCommands, SameVersionShowsNothingAndABadReplySaysWhy)
{
    for (const auto& [body, text] :
         {std::pair<QByteArray, QString>{"VersionPlenvo\n8800\n", QString()},
          {"<html>gone</html>", "Sorry, but the answer of the update server holds no version number."}}) {
        VersionServer server(body);
        ASSERT_TRUE(server.listen());
        // Each round has its own server with its own address, so the value is written again before
        // the dialog is made.
        m_profile->WriteProfileString("Settings", "UpdateServer", server.base());
        WriteNextCheckDate(*m_profile, Today());
        ClearShownMessageBoxes();
        CPlenvov10Dlg& dlg = makeDialog();
        dlg.OnTimer(TIMER_VERSION_CHECK);
        EXPECT_GE(server.requests(), 1);
        EXPECT_EQ(boxTexts(), text.isEmpty() ? QStringList() : QStringList{text});
        EXPECT_EQ(ReadNextCheckDate(*m_profile), Today()) << "nothing changes";
    }
}

// The box is used by itself, without the main window. Choice() follows the selected entry even
// after Escape, so a caller has to look at result() before using it. Entry 0 is 30 days and entry
// 3 is never.
TEST_F(ShellCommands, ReminderCancelStoresNothingAndEscapeIsCancel)
{
    CReminde remind(0);
    QTest::keyClick(&remind, Qt::Key_Escape);
    EXPECT_EQ(remind.result(), QDialog::Rejected);
    EXPECT_EQ(remind.m_comboDays->count(), 4);
    // The space before the number is part of the entry and is compared with it.
    EXPECT_EQ(remind.m_comboDays->currentText(), " 30");
    EXPECT_EQ(int(remind.Choice()), int(RemindChoice::Days30));
    remind.m_comboDays->setCurrentIndex(3);
    EXPECT_EQ(int(remind.Choice()), int(RemindChoice::Never));
}
