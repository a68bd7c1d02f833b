// The Options menu: Beep when finished (kept in the profile), Always on Top and
// Use Database (back to their defaults at every start), Clear Database; the calls
// of the batch window.
#include "../shell_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "batch/test_database.h"
#include "support/tools.h"

using namespace plenvo;

namespace {

// Runs the option commands of the main window through OnCommand(), menu actions or direct handler
// calls, then checks the flags, menu ticks, profile values and database file they leave behind. A
// flag and its tick are separate state: the tests change the flag, call UpdateCommandUi() and then
// read the action. A second makeDialog() within one test stands for the next program start on the
// same profile, so it tells stored options from those that fall back to their defaults. Other
// tests call the batch window's entry points directly or run the dialog's event loop.
class Options : public ShellTest {};

} // namespace

TEST_F(Options, BeepIsKeptInTheProfileAndTicked)
{
    {
        // The reference ends with its block, so nothing can use this window after the second
        // makeDialog().
        CPlenvov10Dlg& dlg = makeDialog();
        EXPECT_EQ(dlg.m_bBeep, 0);
        dlg.OnCommand(ID_BEEP_WHEN_FINISHED);
        // The fallback -5 is neither 0 nor 1, so an entry that was never written cannot pass for a
        // stored value.
        EXPECT_EQ(m_profile->GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Beep"), -5), 1);
        dlg.UpdateCommandUi();
        EXPECT_TRUE(dlg.FindCommandAction(ID_BEEP_WHEN_FINISHED)->isChecked());
    }
    {
        // The next start remembers it; toggling again stores 0.
        CPlenvov10Dlg& dlg = makeDialog();
        EXPECT_EQ(dlg.m_bBeep, 1);
        // Read without a call to UpdateCommandUi() here, so the tick must already be right when
        // makeDialog() returns.
        EXPECT_TRUE(dlg.FindCommandAction(ID_BEEP_WHEN_FINISHED)->isChecked());
        dlg.OnCommand(ID_BEEP_WHEN_FINISHED);
        EXPECT_EQ(m_profile->GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Beep"), -5), 0);
        dlg.UpdateCommandUi();
        EXPECT_FALSE(dlg.FindCommandAction(ID_BEEP_WHEN_FINISHED)->isChecked());
    }
}

TEST_F(Options, AlwaysOnTopAndUseDatabaseAreNotStored)
{
    {
        CPlenvov10Dlg& dlg = makeDialog();
        // Use Database is refused while this flag is 0, and the toggle below would then change
        // nothing.
        dlg.m_bDatabaseReady = 1;
        EXPECT_EQ(dlg.m_bAlwaysOnTop, 0);
        EXPECT_EQ(dlg.m_bUseDatabase, 1);
        dlg.OnCommand(ID_ALWAYS_ON_TOP);
        dlg.OnCommand(ID_USE_DATABASE);
        EXPECT_TRUE(dlg.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        dlg.UpdateCommandUi();
        EXPECT_TRUE(dlg.FindCommandAction(ID_ALWAYS_ON_TOP)->isChecked());
        EXPECT_FALSE(dlg.FindCommandAction(ID_USE_DATABASE)->isChecked());
        dlg.OnCommand(ID_ALWAYS_ON_TOP);
        EXPECT_FALSE(dlg.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // The third toggle leaves the option on (off, on, off, on). Use Database was left at 0, so
        // both differ from their defaults and a stored value would show at the next start.
        dlg.OnCommand(ID_ALWAYS_ON_TOP);
    }
    CPlenvov10Dlg& dlg = makeDialog();
    EXPECT_EQ(dlg.m_bAlwaysOnTop, 0);
    EXPECT_FALSE(dlg.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(dlg.m_bUseDatabase, 1);
}

TEST_F(Options, WithoutTheDatabaseItsItemsAreGreyAndKeepTheirTick)
{
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.m_bDatabaseReady = 1;
    dlg.UpdateCommandUi();
    EXPECT_TRUE(dlg.FindCommandAction(ID_USE_DATABASE)->isChecked());
    dlg.m_bDatabaseReady = 0;
    // The flag goes to 0 while the tick still stands from the update above. A tick that followed
    // the flag would now go off; it stays because the update leaves it alone while the database is
    // not ready.
    dlg.m_bUseDatabase = 0;
    dlg.UpdateCommandUi();
    EXPECT_FALSE(dlg.FindCommandAction(ID_USE_DATABASE)->isEnabled());
    EXPECT_FALSE(dlg.FindCommandAction(ID_CLEAR_DATABASE)->isEnabled());
    EXPECT_TRUE(dlg.FindCommandAction(ID_USE_DATABASE)->isChecked());
    // And the key does nothing.
    dlg.OnCommand(ID_USE_DATABASE);
    // A toggle that ran would have turned the 0 into 1.
    EXPECT_EQ(dlg.m_bUseDatabase, 0);
}

TEST_F(Options, ExactlyOneUnitIsTicked)
{
    CPlenvov10Dlg& dlg = makeDialog();
    for (int db : {0, 1}) {
        // Both ticks come from this one flag, so the second pass must also take away the tick that
        // the first gave to percent.
        dlg.m_bShowDb = db;
        dlg.UpdateCommandUi();
        EXPECT_EQ(dlg.FindCommandAction(ID_SHOW_PERCENT)->isChecked(), db == 0);
        EXPECT_EQ(dlg.FindCommandAction(ID_SHOW_DB)->isChecked(), db == 1);
    }
}

TEST_F(Options, ClearDatabaseLeavesTheHeaderAndSaysSo)
{
    CPlenvov10Dlg& dlg = makeDialog();
    ASSERT_EQ(dlg.m_bDatabaseReady, 1);
    const QString path = TestDatabase::PathFromProfile(*m_profile);
    // The test appends to this file, so the path must not depend on the current directory.
    ASSERT_TRUE(QFileInfo(path).isAbsolute());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("\"/music/a.wav\",2024,1,2,3,4,5,6,400.000000,400.000000,400.000000,400.000000,"
            "50.000000,50.000000,400.000000,400.000000,400.000000,400.000000\r\n");
    // Closing writes out the buffered record, so the size read next includes it.
    f.close();
    ASSERT_GT(QFileInfo(path).size(), TestDatabase::DatabaseHeaderSize);

    dlg.OnCommand(ID_CLEAR_DATABASE);
    EXPECT_EQ(plenvo::test::ReadAll(path), TestDatabase::HeaderBytes());
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_EQ(ShownMessageBoxes()[0].text, QStringLiteral("The database had been successfully cleared!"));
    EXPECT_EQ(ShownMessageBoxes()[0].style, MB_ICONINFORMATION);
}

TEST_F(Options, ClearDatabaseThatCannotWriteSaysNothing)
{
    CPlenvov10Dlg& dlg = makeDialog();
    // "PatchLog" names a file in a folder that is not there.
    m_profile->WriteProfileString(QStringLiteral("Settings"), QStringLiteral("PatchLog"),
                                  m_dir.path() + QStringLiteral("/gone/TestLog.csv"));
    // Calling the handler directly skips the rule check of OnCommand(), so the silence comes from
    // the handler itself.
    dlg.OnClearDatabase();
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    EXPECT_FALSE(QFile::exists(m_dir.path() + QStringLiteral("/gone/TestLog.csv")));
}

TEST_F(Options, BatchAddFolderListsTheFolderAndOpensNothing)
{
    CPlenvov10Dlg& dlg = makeDialog();
    const QString folder = m_dir.path() + QStringLiteral("/music");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(folder + QStringLiteral("/b.wav"), 8000, 1, 0.1));
    ASSERT_TRUE(plenvo::test::WriteAll(folder + QStringLiteral("/notes.txt"), "x"));
    // An old entry, unsaved changes, an undo step and a lit Save button give the reset something
    // to clear in each place checked below.
    dlg.m_comboFile->addItem(QStringLiteral("old.wav"));
    dlg.m_bModified = 1;
    dlg.m_bCanUndo = 1;
    dlg.EnableToolbarButton(ID_TB_SAVE, true);

    dlg.ResetFileComboForType(folder);
    ASSERT_EQ(dlg.m_comboFile->count(), 1);
    EXPECT_EQ(dlg.m_comboFile->itemText(0), QStringLiteral("b.wav"));
    // The entry is listed but not selected, although the open path already names it.
    EXPECT_EQ(dlg.m_comboFile->currentIndex(), -1);
    EXPECT_EQ(dlg.m_strOpenPath, folder + QStringLiteral("/b.wav"));
    EXPECT_EQ(dlg.m_bModified, 0);
    EXPECT_EQ(dlg.m_bCanUndo, 0);
    EXPECT_FALSE(dlg.IsToolbarButtonEnabled(ID_TB_SAVE));

    // A folder without audio files: the folder itself.
    const QString empty = m_dir.path() + QStringLiteral("/empty");
    ASSERT_TRUE(QDir().mkpath(empty));
    dlg.ResetFileComboForType(empty);
    EXPECT_EQ(dlg.m_comboFile->count(), 0);
    EXPECT_EQ(dlg.m_strOpenPath, empty);
}

TEST_F(Options, BatchTargetLevelSetsOneChannel)
{
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.m_levels.m_nTargetLevelL = 5;
    dlg.m_levels.m_nTargetLevelR = 7;
    // The last argument picks the channel: false writes the left level, true the right. The pair
    // goes from 5/7 to 90/7 and then to 90/95.
    dlg.SetTargetLevel(QStringLiteral("-3 dB"), 90, false);
    EXPECT_EQ(dlg.m_strLevelUnitText, QStringLiteral("-3 dB"));
    EXPECT_EQ(dlg.m_levels.m_nTargetLevelL, 90);
    EXPECT_EQ(dlg.m_levels.m_nTargetLevelR, 7);
    dlg.SetTargetLevel(QStringLiteral("95%"), 95, true);
    EXPECT_EQ(dlg.m_levels.m_nTargetLevelR, 95);
    EXPECT_EQ(dlg.m_levels.m_nTargetLevelL, 90);
}

// Changing the window flag re-creates the window: the running dialog must stay,
// shown and running its loop, until the program really ends.
TEST_F(Options, AlwaysOnTopKeepsTheRunningWindow)
{
    CPlenvov10Dlg& dlg = makeDialog();
    bool stayedVisible = true;
    int toggles = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &dlg, [&] {
        if (toggles < 2) {
            dlg.OnCommand(ID_ALWAYS_ON_TOP);
            ++toggles;
            stayedVisible = stayedVisible && dlg.isVisible();
            // The count is already raised here: 1 after switching on, 2 after switching off.
            EXPECT_EQ(dlg.windowFlags().testFlag(Qt::WindowStaysOnTopHint), toggles == 1);
            return;
        }
        timer.stop();
        dlg.done(QDialog::Rejected);
    });
    // With interval 0 the timer fires on each pass of the event loop. The first two ticks toggle
    // the flag, the third stops the timer and ends the dialog.
    timer.start(0);
    dlg.show();
    dlg.exec();
    EXPECT_EQ(toggles, 2);
    EXPECT_TRUE(stayedVisible);
    // Hiding a QDialog ends its exec(), and changing window flags hides the window. Had that ended
    // the loop early, the third tick would not have come and the timer would still be active.
    EXPECT_FALSE(timer.isActive()) << "the loop ended before the program did";
}

// The player's switches show their flags: Repeat All comes on from "Looping",
// and choosing an item (its own toggle) or a button keeps mark and flag together.
TEST_F(Options, PlayerSwitchesShowTheirFlags)
{
    CPlenvov10Dlg& dlg = makeDialog();
    ASSERT_EQ(dlg.m_bLooping, 1);
    QAction* repeatAll = dlg.FindCommandAction(ID_PLAY_REPEAT_ALL);
    QAction* repeat = dlg.FindCommandAction(ID_PLAY_REPEAT);
    QAction* shuffle = dlg.FindCommandAction(ID_PLAY_SHUFFLE);
    EXPECT_TRUE(repeatAll->isChecked());
    EXPECT_FALSE(repeat->isChecked());
    EXPECT_FALSE(shuffle->isChecked());

    // trigger() flips the mark of a checkable action by itself, and the handler flips the flag.
    // Each must change exactly once, from 1 to 0, or the update below would bring the tick back.
    repeatAll->trigger();
    EXPECT_EQ(dlg.m_bLooping, 0);
    EXPECT_EQ(m_profile->GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Looping"), -5), 0);
    dlg.UpdateCommandUi();
    EXPECT_FALSE(repeatAll->isChecked());

    // The buttons switch the flags; the menu follows at the next update.
    dlg.OnRepeat();
    dlg.OnShuffle();
    dlg.UpdateCommandUi();
    EXPECT_TRUE(repeat->isChecked());
    EXPECT_TRUE(shuffle->isChecked());
    repeat->trigger();
    dlg.UpdateCommandUi();
    EXPECT_EQ(dlg.m_bReplay, 0);
    EXPECT_FALSE(repeat->isChecked());
}
