// Stop, pause and exit of long operations, and the reset at their end.
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "base/string_table.h"
#include "shell_fixture.h"
#include "support/tools.h"
#include "ui/controls/progress_ctrl_x.h"

using namespace plenvo;

// PumpMessagesAndCheckCancel returns 1 to carry on and 0 to stop. The call that returns 0 also
// clears m_bStopRequested, so one request ends one loop and the third call returns 1 again.
TEST_F(ShellTest, StopIsReportedOnceAndConsumed)
{
    CPlenvov10Dlg& dlg = makeDialog();
    EXPECT_EQ(dlg.PumpMessagesAndCheckCancel(), 1);
    dlg.RequestStop();
    EXPECT_EQ(dlg.PumpMessagesAndCheckCancel(), 0);
    EXPECT_EQ(dlg.m_bStopRequested, 0);
    EXPECT_EQ(dlg.PumpMessagesAndCheckCancel(), 1);
}

// While m_bPausedWaiting is 1 a stop is held back: the check still returns 1 and m_bStopRequested
// stays set. The first check after the wait flag drops delivers it.
TEST_F(ShellTest, StopWaitsWhileALoopIsPaused)
{
    CPlenvov10Dlg& dlg = makeDialog();
    EXPECT_EQ(dlg.PumpWhilePaused(), 0); // no wait: nothing touched
    // Set by hand to stand for a loop inside its pause wait, so no real wait has to run here.
    dlg.m_bPausedWaiting = 1;
    dlg.RequestStop();
    EXPECT_EQ(dlg.PumpMessagesAndCheckCancel(), 1);
    EXPECT_EQ(dlg.PumpWhilePaused(), 1);
    EXPECT_EQ(dlg.m_bStopRequested, 1);
    dlg.m_bPausedWaiting = 0;
    EXPECT_EQ(dlg.PumpMessagesAndCheckCancel(), 0);
}

// TogglePause(1) flips the request whether or not a loop waits. TogglePause(0) has an effect only
// while m_bPausedWaiting is 1, as the last two steps show with the flag going from 0 to 1.
TEST_F(ShellTest, PauseToggles)
{
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.TogglePause(1);
    dlg.TogglePause(1);
    EXPECT_EQ(dlg.m_bPauseRequested, 0); // pressed twice: no pause
    dlg.TogglePause(0);
    EXPECT_EQ(dlg.m_bPauseRequested, 0); // Cancel wakes only a waiting loop
    dlg.m_bPausedWaiting = 1;
    dlg.TogglePause(0);
    EXPECT_EQ(dlg.m_bPauseRequested, 1);
}

TEST_F(ShellTest, PauseWaitBlocksUntilContinueWithoutSpinning)
{
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.TogglePause(1);
    // Continue is pressed once the wait has blocked for events twice (after a
    // wake-up it blocks again); a spinning wait never blocks.
    bool blocked = false;
    // Recorded inside the callback because m_bPausedWaiting is already back to 0 once the wait
    // returns.
    bool waitingAtContinue = false;
    test::RunWhenEventLoopBlocks(
        [&dlg, &waitingAtContinue] {
            waitingAtContinue = dlg.m_bPausedWaiting == 1;
            dlg.TogglePause(1); // Continue
        },
        2, &blocked);
    // Runs the nested wait on this thread and returns only after the callback has toggled the
    // pause, so the callback must be registered before this call.
    dlg.WaitWhilePauseRequested();
    EXPECT_TRUE(blocked) << "the pause wait must block, not spin";
    EXPECT_TRUE(waitingAtContinue);
    EXPECT_EQ(dlg.m_bPauseRequested, 0);
    EXPECT_EQ(dlg.m_bPausedWaiting, 0);
    EXPECT_EQ(dlg.PumpMessagesAndCheckCancel(), 1);
}

TEST_F(ShellTest, CancelDuringPauseEndsTheWaitThenStops)
{
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.TogglePause(1);
    // Has to be scheduled before the wait starts, since it is the wait's own event processing that
    // fires the timer.
    QTimer::singleShot(50, &dlg, [&dlg] {
        // The Cancel button: wake the wait, then ask for the stop.
        dlg.TogglePause(0);
        dlg.RequestStop();
        // Waking the wait does not clear m_bPausedWaiting at once. The stop is therefore still
        // held here, and is delivered by the first check after WaitWhilePauseRequested has
        // returned.
        EXPECT_EQ(dlg.PumpMessagesAndCheckCancel(), 1); // still waiting
    });
    dlg.WaitWhilePauseRequested();
    EXPECT_EQ(dlg.PumpMessagesAndCheckCancel(), 0);
}

TEST_F(ShellTest, StaleStopDoesNotAbortTheNextOperation)
{
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.BeginOperation();
    dlg.RequestStop();
    dlg.TogglePause(1);
    dlg.RestoreIdleUi(0); // the operation ended another way
    EXPECT_EQ(dlg.m_bStopRequested, 0);
    EXPECT_EQ(dlg.m_bPauseRequested, 0);
    EXPECT_EQ(dlg.PumpMessagesAndCheckCancel(), 1);

    // EndOperation must drop a leftover stop by itself, without RestoreIdleUi having run.
    dlg.RequestStop();
    dlg.EndOperation();
    EXPECT_EQ(dlg.PumpMessagesAndCheckCancel(), 1);
}

TEST_F(ShellTest, FailedOperationLeavesTheModifiedStateAlone)
{
    CPlenvov10Dlg& dlg = makeDialog();
    // Both starting values are needed: a reset that forced m_bModified to a fixed 0 or 1 would
    // pass one round and fail the other.
    for (int before : {0, 1}) {
        dlg.m_bModified = before;
        // Set before BeginOperation, because this is the title the reset must bring back in place
        // of the percent title set afterwards.
        dlg.setWindowTitle("Plenvo 8.8 - song.wav");
        dlg.BeginOperation();
        dlg.setWindowTitle("37% - Plenvo 8.8 - song.wav");
        dlg.m_bTestEnabled = 0;
        dlg.m_bConvertBusy = 1;
        dlg.m_progressStatus->show();
        dlg.RestoreIdleUi(0);
        EXPECT_EQ(dlg.m_bModified, before);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Plenvo 8.8 - song.wav"));
        EXPECT_EQ(dlg.m_bTestEnabled, 1);
        EXPECT_EQ(dlg.m_bConvertBusy, 0);
        EXPECT_TRUE(dlg.m_progressStatus->isHidden());
        EXPECT_TRUE(dlg.m_meterLeft->IsTextAtBarEnd());
        EXPECT_EQ(dlg.m_btnNormalize->text(), LoadString(366));
    }
}

TEST_F(ShellTest, RestoreIdleUiDeletesTheOldBackup)
{
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.m_strOldName = m_dir.path() + "/song.old";
    QFile f(dlg.m_strOldName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Closed before the reset, as Windows refuses to delete a file that is still open.
    f.close();
    dlg.g_pszOldBackupPath = dlg.m_strOldName;
    dlg.RestoreIdleUi(0);
    EXPECT_FALSE(QFile::exists(dlg.m_strOldName));
    EXPECT_TRUE(dlg.g_pszOldBackupPath.isNull());
}

namespace {
// One row of input and expected result. pending is a short so that its lowest value, -32768, can
// be tested, and expectedUpdates is the number of WM_BATCH_UPDATE_PERCENT messages.
struct PendingCase {
    short pending;
    int fileType;
    int decoded;
    int expectedUpdates;
    short expectedEnd;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// PendingCase. Without it a failure would show the row as raw bytes.
void PrintTo(const PendingCase& c, std::ostream* os)
{
    *os << "pending " << c.pending << " type " << c.fileType << " decoded " << c.decoded;
}
// WithParamInterface is added instead of deriving from TestWithParam, because ShellTest already
// brings in the testing::Test base.
class PendingStepsTest : public ShellTest, public ::testing::WithParamInterface<PendingCase> {};
} // namespace

// With m_bBatchNormalizing set, the reset reports to the progress window in a fixed order. For 5
// pending WAV steps that is save percent, state error, five updates, normalize canceled and
// finished, nine messages in all.
TEST_P(PendingStepsTest, AbandonedBatchNormalizationTellsTheProgressWindow)
{
    const PendingCase c = GetParam();
    CPlenvov10Dlg& dlg = makeDialog();
    RecordingWindow progress;
    dlg.SetBatchProgressWnd(&progress);
    dlg.setWindowTitle("batch title");
    // Differs from the window title on purpose, so a reset that wrote the saved title back would
    // be noticed.
    dlg.m_strSavedTitle = "saved";
    dlg.m_bBatchNormalizing = 1;
    dlg.m_bConvertBusy = 1;
    dlg.m_nFileType = c.fileType;
    dlg.m_nPendingSteps = c.pending;

    dlg.RestoreIdleUi(c.decoded);

    std::vector<unsigned> expected{WM_BATCH_SAVE_PERCENT, WM_BATCH_STATE_ERROR};
    expected.insert(expected.end(), size_t(c.expectedUpdates), WM_BATCH_UPDATE_PERCENT);
    expected.push_back(WM_BATCH_NORMALIZE_CANCELED);
    expected.push_back(WM_BATCH_FINISHED);
    EXPECT_EQ(progress.messages, expected);
    EXPECT_EQ(dlg.m_nPendingSteps, c.expectedEnd);
    EXPECT_EQ(dlg.m_bBatchNormalizing, 0);
    EXPECT_EQ(dlg.m_bConvertBusy, 0);
    EXPECT_EQ(dlg.m_bStopRequested, 0); // the stop set for Ogg is consumed
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("batch title")); // title untouched
}

// The counter ends one below zero after a countdown: 5 sends five updates and ends at -1, 0 sends
// none and ends at -1, -3 becomes -4. At -32768 it stays put, as a short has no lower value. Ogg
// with decoded 0 sends only two updates for 5 pending steps but also ends at -1; with decoded 1 it
// behaves like WAV.
INSTANTIATE_TEST_SUITE_P(Arithmetic, PendingStepsTest,
                         ::testing::Values(PendingCase{0, FILE_TYPE_WAV, 0, 0, -1},
                                           PendingCase{-3, FILE_TYPE_WAV, 0, 0, -4},
                                           PendingCase{5, FILE_TYPE_WAV, 0, 5, -1},
                                           PendingCase{5, FILE_TYPE_OGG, 0, 2, -1},
                                           PendingCase{5, FILE_TYPE_OGG, 1, 5, -1},
                                           PendingCase{-32768, FILE_TYPE_WAV, 0, 0, -32768}),
                         [](const auto& info) {
                             // Type and decoded are part of the name because three rows share
                             // pending 5 and GoogleTest needs unique names. It also rejects the
                             // minus sign of negative values, so the text goes through CaseName.
                             const PendingCase& c = info.param;
                             return test::CaseName("pending" + std::to_string(c.pending) + "_type"
                                                   + std::to_string(c.fileType) + "_decoded"
                                                   + std::to_string(c.decoded));
                         });

// FlushBatchProgress sends the same opening messages and updates as the batch reset, but ends with
// WM_BATCH_CONVERT_CANCELED and sends no finished message.
TEST_F(ShellTest, FlushBatchProgressAndAClosedProgressWindow)
{
    CPlenvov10Dlg& dlg = makeDialog();
    {
        // Lives in an inner scope so that it is destroyed while the dialog still refers to it; the
        // dialog's pointer must then read as null.
        RecordingWindow progress;
        dlg.SetBatchProgressWnd(&progress);
        dlg.m_nPendingSteps = 2;
        dlg.FlushBatchProgress();
        EXPECT_EQ(progress.messages,
                  (std::vector<unsigned>{WM_BATCH_SAVE_PERCENT, WM_BATCH_STATE_ERROR, WM_BATCH_UPDATE_PERCENT,
                                         WM_BATCH_UPDATE_PERCENT, WM_BATCH_CONVERT_CANCELED}));
    }
    // The window is gone: the messages go nowhere and nothing breaks.
    EXPECT_TRUE(dlg.GetBatchProgressWnd().isNull());
    dlg.m_nPendingSteps = 3;
    // The countdown runs to -1 even with no receiver.
    dlg.FlushBatchProgress();
    EXPECT_EQ(dlg.m_nPendingSteps, -1);
}

TEST_F(ShellTest, ExitRequestedDuringAJobClosesOnlyAfterTheLoopsUnwind)
{
    CPlenvov10Dlg& dlg = makeDialog();
    // Differs from the default 0 passed to GetProfileInt below, so reading 42 proves that closing
    // wrote the setting.
    dlg.m_nLevelVolume = 42;
    dlg.m_bConvertBusy = 1;
    dlg.OnCommand(ID_TB_EXIT); // toolbar Exit while busy only records the wish
    EXPECT_EQ(dlg.m_bExitRequested, 1);
    EXPECT_FALSE(dlg.IsClosing());

    // The reset picks up the recorded wish and does the closing work at once: timer stopped,
    // settings written, taskbar object gone. Only the dialog's result waits for the event loop.
    dlg.RestoreIdleUi(0);
    EXPECT_TRUE(dlg.IsClosing());
    EXPECT_NE(dlg.result(), QDialog::Accepted); // not closed inside the reset
    EXPECT_FALSE(dlg.IsTimerActive(TIMER_UI_STATE));
    EXPECT_EQ(m_profile->GetProfileInt("Settings", "LevelVolume", 0), 42);
    EXPECT_EQ(g_pTaskbarList, nullptr);
    processEvents();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// Unlike the toolbar Exit during a conversion, this command is dropped while m_bOperationBusy is
// set and leaves no wish behind, so it has to be sent again.
TEST_F(ShellTest, ExitCommandFollowsItsRule)
{
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.m_bOperationBusy = 1;
    dlg.OnCommand(ID_APP_EXIT); // disabled while a test runs
    EXPECT_EQ(dlg.m_bExitRequested, 0);
    EXPECT_FALSE(dlg.IsClosing());
    dlg.m_bOperationBusy = 0;
    dlg.OnCommand(ID_APP_EXIT);
    EXPECT_TRUE(dlg.IsClosing());
}

TEST_F(ShellTest, CloseBoxIsIgnoredWhileAWorkerRuns)
{
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.g_bWorkerBusy.store(1);
    dlg.close();
    EXPECT_FALSE(dlg.IsClosing());
    dlg.g_bWorkerBusy.store(0);
    // The refused close was not remembered; a second one is needed once the worker flag is 0.
    dlg.close();
    EXPECT_TRUE(dlg.IsClosing());
    processEvents();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// QDialog turns Escape into reject() and Enter on a default button into accept(), so calling both
// directly covers the keys. Events are processed before the checks so that a deferred close would
// show up too.
TEST_F(ShellTest, EscapeAndEnterDoNotCloseTheWindow)
{
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.reject();
    dlg.accept();
    processEvents();
    EXPECT_FALSE(dlg.IsClosing());
    EXPECT_NE(dlg.result(), QDialog::Accepted);
}

// The percentage is cut, not rounded: 42.7 gives 42% and 99.9 gives 99%. Each title is built from
// m_strSavedTitle, so prefixes do not pile up.
TEST_F(ShellTest, PercentInTitle)
{
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.m_strSavedTitle = "Plenvo 8.8 - song.wav";
    dlg.m_progressStatus->SetPos(42.7f);
    dlg.ShowPercentInTitle();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("42% - Plenvo 8.8 - song.wav"));
    dlg.m_progressStatus->SetPos(99.9f);
    dlg.ShowPercentInTitle();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("99% - Plenvo 8.8 - song.wav"));

    // One progress step of the MP3 library: bar, title.
    dlg.m_progressStatus->SetPos(10.0f);
    // The message moves the bar on by one, from 10 to 11, before the title is rebuilt from the new
    // position.
    EXPECT_EQ(dlg.SendAppMessage(WM_PROGRESS_TITLE), 0);
    EXPECT_FLOAT_EQ(dlg.m_progressStatus->GetPos(), 11.0f);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("11% - Plenvo 8.8 - song.wav"));
}

// Only m_bOpenFailed changes between the two calls, so it alone decides: at 1 the bar and its hide
// timer are left running, at 0 both end and m_bStatusProgressShown is cleared.
TEST_F(ShellTest, StopProgressOnlyAfterAShownResult)
{
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.g_pszWorkingPath = m_dir.path() + "/song.tmp";
    dlg.m_progressStatus->show();
    dlg.SetTimer(TIMER_HIDE_PROGRESS, 3000);
    dlg.m_bStatusProgressShown = 1;
    dlg.m_bOpenFailed = 1;
    dlg.StopProgress();
    EXPECT_FALSE(dlg.m_progressStatus->isHidden());
    EXPECT_TRUE(dlg.IsTimerActive(TIMER_HIDE_PROGRESS));
    dlg.m_bOpenFailed = 0;
    dlg.StopProgress();
    EXPECT_TRUE(dlg.m_progressStatus->isHidden());
    EXPECT_FALSE(dlg.IsTimerActive(TIMER_HIDE_PROGRESS));
    EXPECT_EQ(dlg.m_bStatusProgressShown, 0);
}
