// The timer hub, the application messages and the small services of the window.
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <thread>

#include "app/panel/panel_state.h"
#include "platform/events/pump.h"
#include "platform/system/file_io.h"
#include "base/string_table.h"
#include "shell_fixture.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/controls/xscrollbar.h"

using namespace plenvo;

namespace {

// Notes whether the one-shot timer was already killed when its step ran.
class StepRecordingDialog : public CPlenvov10Dlg {
public:
    using CPlenvov10Dlg::CPlenvov10Dlg;
    std::vector<std::pair<unsigned, bool>> steps; // timer id, still armed at the step
    std::vector<unsigned> messages;

protected:
    // The timer's state is read before the base step runs, because the step itself could change
    // it. The call is then forwarded, so the real step still takes place.
    void RunBatchJobStep(unsigned timerId) override
    {
        steps.emplace_back(timerId, IsTimerActive(timerId));
        CPlenvov10Dlg::RunBatchJobStep(timerId);
    }
    // Records each message at the moment it is handled, not when it is sent. The queued-close test
    // relies on that difference.
    LRESULT OnAppMessage(unsigned message, WPARAM w, LPARAM l) override
    {
        messages.push_back(message);
        return CPlenvov10Dlg::OnAppMessage(message, w, l);
    }
};

// A channel held in plain fields. A test sets playing and position to say what the dialog will
// read, and looks at volume and paused to see what the dialog asked for. Each call returns 0.
class FakeChannel : public PlayerChannel {
public:
    bool playing = true;
    bool paused = false;
    unsigned position = 0;
    float volume = 0.0f;
    int IsPlaying(bool& p) override { p = playing; return 0; }
    int GetPaused(bool& p) override { p = paused; return 0; }
    int GetPositionMs(unsigned& ms) override { ms = position; return 0; }
    int SetVolume(float v) override { volume = v; return 0; }
    int SetPaused(bool p) override { paused = p; return 0; }
};

} // namespace

TEST_F(ShellTest, StateTimerGreysTheWindowWhileAWorkerRuns)
{
    CPlenvov10Dlg& dlg = makeDialog();
    // No worker is started: the flag alone stands for one, and OnTimer is called directly, so the
    // test does not wait for a real tick.
    dlg.g_bWorkerBusy.store(1);
    dlg.OnTimer(TIMER_UI_STATE);
    EXPECT_FALSE(dlg.m_comboFile->isEnabled());
    EXPECT_FALSE(dlg.m_radioPeakLevel->isEnabled());
    EXPECT_FALSE(dlg.m_radioAverageLevel->isEnabled());
    EXPECT_FALSE(dlg.IsToolbarButtonEnabled(ID_TB_EXIT));
    EXPECT_FALSE(dlg.IsToolbarButtonEnabled(ID_TB_PROCESSOR));
    EXPECT_FALSE(dlg.FindCommandAction(ID_APP_EXIT)->isEnabled());
    EXPECT_EQ(dlg.GetStatusText(1), LoadString(367));
    // The flag is 0 after a busy tick and 1 after an idle one, so it tells which of the two states
    // the controls were last put in.
    EXPECT_EQ(dlg.m_bIdleUiApplied, 0);
    dlg.close(); // the Close item is greyed meanwhile
    EXPECT_FALSE(dlg.IsClosing());

    dlg.g_bWorkerBusy.store(0);
    // The file type and test mode are set before the idle tick because that tick decides which
    // radio buttons are enabled again and which one is checked.
    dlg.m_nFileType = FILE_TYPE_MP3;
    dlg.m_nTestLevelMode = 1;
    dlg.OnTimer(TIMER_UI_STATE);
    EXPECT_TRUE(dlg.m_comboFile->isEnabled());
    EXPECT_TRUE(dlg.IsToolbarButtonEnabled(ID_TB_EXIT));
    EXPECT_TRUE(dlg.FindCommandAction(ID_APP_EXIT)->isEnabled());
    EXPECT_FALSE(dlg.m_radioPeakLevel->isEnabled()); // no peak test for MP3
    EXPECT_TRUE(dlg.m_radioAverageLevel->isEnabled());
    EXPECT_TRUE(dlg.m_radioAverageLevel->isChecked());
    EXPECT_TRUE(dlg.GetStatusText(1).isEmpty());
    EXPECT_EQ(dlg.m_bIdleUiApplied, 1);
    EXPECT_FALSE(dlg.m_btnPlay->isEnabled()); // no working copy

    // A test running on the window's own thread greys the file box.
    dlg.m_bOperationBusy = 1;
    // The idle state has already been applied by the tick before. This one must still grey the
    // controls, so an applied idle state may not stop later ticks from looking at the busy flags.
    dlg.OnTimer(TIMER_UI_STATE);
    EXPECT_FALSE(dlg.m_comboFile->isEnabled());
    EXPECT_FALSE(dlg.FindCommandAction(ID_APP_EXIT)->isEnabled());
}

TEST_F(ShellTest, HideProgressTimerActsOnlyWithItsFlag)
{
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.m_progressStatus->show();
    // The handler is called by hand long before the 3000 ms are over. While the flag is clear it
    // must leave the timer armed as well as the bar visible, or the bar would have no later tick
    // to hide it.
    dlg.SetTimer(TIMER_HIDE_PROGRESS, 3000);
    dlg.OnTimer(TIMER_HIDE_PROGRESS); // flag clear: nothing
    EXPECT_FALSE(dlg.m_progressStatus->isHidden());
    EXPECT_TRUE(dlg.IsTimerActive(TIMER_HIDE_PROGRESS));

    dlg.m_bStatusProgressShown = 1;
    // The position is moved to 100 first, so that the 0 read below shows that the handler resets
    // the bar as well as hiding it.
    dlg.m_progressStatus->SetPos(100.0f);
    dlg.OnTimer(TIMER_HIDE_PROGRESS);
    EXPECT_TRUE(dlg.m_progressStatus->isHidden());
    EXPECT_FLOAT_EQ(dlg.m_progressStatus->GetPos(), 0.0f);
    EXPECT_EQ(dlg.m_bStatusProgressShown, 0);
    EXPECT_FALSE(dlg.IsTimerActive(TIMER_HIDE_PROGRESS));
}

TEST_F(ShellTest, BatchTimersAreOneShotAndKilledBeforeTheirStep)
{
    auto& dlg = makeDialog<StepRecordingDialog>();
    RecordingWindow batchWindow;
    dlg.SetBatchWnd(&batchWindow);
    for (unsigned id : {TIMER_BATCH_NORMALIZE_MP3, TIMER_BATCH_NORMALIZE_WAV, TIMER_BATCH_CONVERT_WAV_AAC}) {
        // The long interval keeps the real timer from firing during the test, so the only tick is
        // the direct OnTimer call on the next line.
        dlg.SetTimer(id, 100000);
        dlg.OnTimer(id);
        EXPECT_FALSE(dlg.IsTimerActive(id)) << id;
    }
    // The count is asserted first because the loop below would pass without checking anything if
    // no step had been recorded.
    ASSERT_EQ(dlg.steps.size(), 3u);
    for (const auto& [id, armed] : dlg.steps)
        EXPECT_FALSE(armed) << id;
    // Only the WAV normalization step refreshes the batch list.
    EXPECT_EQ(batchWindow.messages, std::vector<unsigned>{WM_BATCH_REFRESH_LIST});
}

TEST_F(ShellTest, BatchTimerTable)
{
    struct Case {
        unsigned id;
        CPlenvov10Dlg::BatchStep step;
    };
    // The ids are written as numbers instead of the TIMER_ names, so renumbering a constant makes
    // this table fail. The lookup is static and needs no dialog.
    for (const Case& c : {Case{31, &CPlenvov10Dlg::BatchNormalizeMp3Step},
                          Case{57, &CPlenvov10Dlg::BatchNormalizeM4aStep},
                          Case{33, &CPlenvov10Dlg::BatchTestMp3Step},
                          Case{34, &CPlenvov10Dlg::BatchTestWavStep},
                          Case{13, &CPlenvov10Dlg::BatchConvertApeToAacStep},
                          Case{14, &CPlenvov10Dlg::BatchConvertAacToAacStep},
                          Case{110, &CPlenvov10Dlg::BatchConvertWavToAacStep},
                          Case{59, &CPlenvov10Dlg::BatchConvertFlacToAacStep}})
        EXPECT_TRUE(CPlenvov10Dlg::FindBatchStep(c.id) == c.step) << c.id;
    // An id without a batch step must give a null pointer and not a neighbour's step: 30 and 60
    // lie right beside the valid 31 and 59.
    for (unsigned notAStep : {1u, 2u, 46u, 47u, 78u, 120u, 30u, 60u})
        EXPECT_TRUE(CPlenvov10Dlg::FindBatchStep(notAStep) == nullptr) << notAStep;
}

TEST_F(ShellTest, CommandLineFileThatCannotBeOpenedDoesNotHang)
{
    // The name is set before the dialog is made, so that whatever the dialog does on creation
    // already sees it. The file itself is never created.
    g_cmdInfo.m_strFileName = m_dir.path() + "/missing.wav";
    CPlenvov10Dlg& dlg = makeDialog();
    // The one-shot fires once and is not armed again; the clock only guards a hang.
    QElapsedTimer t;
    t.start();
    // Unlike the tests that call OnTimer themselves, this loop pumps events and lets the real
    // timer fire. It ends when the timer is disarmed or after 60 seconds, and the check below
    // tells the two apart.
    while (dlg.IsTimerActive(TIMER_COMMAND_LINE_FILE) && t.elapsed() < 60000)
        MessagePump::WaitForEvents(50);
    EXPECT_FALSE(dlg.IsTimerActive(TIMER_COMMAND_LINE_FILE));
}

TEST_F(ShellTest, PlaybackPositionAndEndOfPlayback)
{
    CPlenvov10Dlg& dlg = makeDialog();
    FakeChannel channel;
    dlg.SetPlayerChannel(&channel);
    dlg.m_bRepeatAll = 0;
    // 61234 ms is 1 minute, 1 second and 234 ms. The labels show 01, 01 and 23, the last digit
    // being cut off, and the seek bar counts in steps of 100 ms, so it stands at 612.
    channel.position = 61234;
    dlg.SetTimer(TIMER_PLAYBACK_POSITION, 100000);
    dlg.OnTimer(TIMER_PLAYBACK_POSITION);
    EXPECT_EQ(dlg.GetLabel(IDC_LABEL_POS_MIN)->text(), QStringLiteral("01"));
    EXPECT_EQ(dlg.GetLabel(IDC_LABEL_POS_SEC)->text(), QStringLiteral("01"));
    EXPECT_EQ(dlg.GetLabel(IDC_LABEL_POS_HUNDREDTHS)->text(), QStringLiteral("23"));
    EXPECT_EQ(dlg.m_seekBar->GetPosition(), 612); // the seek bar takes the position unclamped

    channel.position = 0;
    dlg.m_seekBar->SetScrollRange(0, 1000);
    dlg.OnTimer(TIMER_PLAYBACK_POSITION);
    EXPECT_EQ(dlg.m_seekBar->GetPosition(), 1); // at least 100 ms

    // The channel stopped by itself: the player line is reset once.
    dlg.m_btnStop->setEnabled(true);
    // Mute is switched on and the Stop button enabled beforehand, so that the reset has something
    // to undo.
    dlg.m_bMuted = 1;
    channel.playing = false;
    // The end of playback is noticed by the state timer, not by the position timer. This tick
    // therefore also has to kill the position timer, which would otherwise go on polling a stopped
    // channel.
    dlg.OnTimer(TIMER_UI_STATE);
    EXPECT_EQ(dlg.m_seekBar->GetPosition(), 0);
    EXPECT_FALSE(dlg.IsTimerActive(TIMER_PLAYBACK_POSITION));
    EXPECT_FALSE(dlg.m_btnStop->isEnabled());
    EXPECT_EQ(dlg.m_bMuted, 0);
    EXPECT_EQ(dlg.GetLabel(IDC_LABEL_POS_HUNDREDTHS)->text(), QStringLiteral("00"));
}

TEST_F(ShellTest, FadesTakeTenSteps)
{
    CPlenvov10Dlg& dlg = makeDialog();
    FakeChannel channel;
    dlg.SetPlayerChannel(&channel);
    dlg.Panel().m_fFadeLevel = 0.0f;
    dlg.m_fFadeStep = 0.08f;
    dlg.m_nFadeCount = 0;
    dlg.SetTimer(TIMER_FADE_IN, 100000);
    for (int i = 0; i < 10; ++i)
        dlg.OnTimer(TIMER_FADE_IN);
    // Ten steps of 0.08 from 0 give 0.8. The comparison needs a tolerance because 0.08 has no
    // exact float value and the error adds up.
    EXPECT_NEAR(channel.volume, 0.8f, 1e-5);
    // The tick after the tenth step ends the fade.
    EXPECT_TRUE(dlg.IsTimerActive(TIMER_FADE_IN));
    dlg.OnTimer(TIMER_FADE_IN);
    EXPECT_NEAR(channel.volume, 0.8f, 1e-5);
    EXPECT_FALSE(dlg.IsTimerActive(TIMER_FADE_IN));

    // Only the step counter is set back. The level stays at the 0.8 the fade-in reached, and the
    // same step of 0.08 now brings it down to 0 in ten ticks.
    dlg.m_nFadeCount = 0;
    dlg.SetTimer(TIMER_FADE_OUT, 100000);
    for (int i = 0; i < 10; ++i)
        dlg.OnTimer(TIMER_FADE_OUT);
    EXPECT_NEAR(channel.volume, 0.0f, 1e-5);
    // The channel is paused only by the eleventh tick, when the volume is already 0, so the pause
    // does not cut into audible sound.
    EXPECT_FALSE(channel.paused);
    dlg.OnTimer(TIMER_FADE_OUT);
    EXPECT_TRUE(channel.paused);
    EXPECT_FALSE(dlg.IsTimerActive(TIMER_FADE_OUT));
}

TEST_F(ShellTest, EveryApplicationMessageReachesItsHandler)
{
    struct Case {
        unsigned message;
        CPlenvov10Dlg::AppMessageHandler handler;
    };
    // The handler cannot be worked out from the offset: 0x40 is type 5 while 0x41 is type 3, and
    // 0x4C and 0x4D are types 11 and 10. Some steps have two ways in: BatchNormalizeMp3Step
    // answers to offset 0x1F here and to timer 31 above.
    const Case cases[] = {
        {WM_APP + 0x04, &CPlenvov10Dlg::OnConversionType0},
        {WM_APP + 0x06, &CPlenvov10Dlg::OnMp3DllNotify},
        {WM_APP + 0x07, &CPlenvov10Dlg::OnProgressTitle},
        {WM_APP + 0x09, &CPlenvov10Dlg::OnConversionType0FromMp3},
        {WM_APP + 0x0B, &CPlenvov10Dlg::BatchNormalizeWavStep},
        {WM_APP + 0x1F, &CPlenvov10Dlg::BatchNormalizeMp3Step},
        {WM_APP + 0x21, &CPlenvov10Dlg::OnConvertMp3ToMp3},
        {WM_APP + 0x27, &CPlenvov10Dlg::BatchConvertWavStep},
        {WM_APP + 0x28, &CPlenvov10Dlg::BatchConvertMp3Step},
        {WM_APP + 0x2B, &CPlenvov10Dlg::OnRunBatchWindow},
        {WM_APP + 0x3E, &CPlenvov10Dlg::OnConversionType2},
        {WM_APP + 0x40, &CPlenvov10Dlg::OnConversionType5},
        {WM_APP + 0x41, &CPlenvov10Dlg::OnConversionType3},
        {WM_APP + 0x42, &CPlenvov10Dlg::OnConversionType4},
        {WM_APP + 0x44, &CPlenvov10Dlg::OnConversionType6},
        {WM_APP + 0x45, &CPlenvov10Dlg::OnConversionType7},
        {WM_APP + 0x46, &CPlenvov10Dlg::OnConversionType8},
        {WM_APP + 0x47, &CPlenvov10Dlg::OnConversionType9},
        {WM_APP + 0x4C, &CPlenvov10Dlg::OnConversionType11},
        {WM_APP + 0x4D, &CPlenvov10Dlg::OnConversionType10},
        {WM_APP + 0x4E, &CPlenvov10Dlg::OnConversionType12},
        {WM_APP + 0x4F, &CPlenvov10Dlg::OnConversionType13},
        {WM_APP + 0x50, &CPlenvov10Dlg::OnConversionType14},
        {WM_APP + 0x51, &CPlenvov10Dlg::OnConversionType15},
        {WM_APP + 0x53, &CPlenvov10Dlg::OnConversionType16},
        {WM_APP + 0x54, &CPlenvov10Dlg::OnConversionType17},
        {WM_APP + 0x55, &CPlenvov10Dlg::OnConversionType18},
        {WM_APP + 0x56, &CPlenvov10Dlg::OnConversionType19},
        {WM_APP + 0x57, &CPlenvov10Dlg::OnConversionType20},
        {WM_APP + 0x58, &CPlenvov10Dlg::OnCloseFile},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(CPlenvov10Dlg::FindAppMessageHandler(c.message) == c.handler) << std::hex << c.message;
    // 0x52 is a gap between the entries 0x51 and 0x53, so the lookup must match exactly and give
    // null for it.
    EXPECT_TRUE(CPlenvov10Dlg::FindAppMessageHandler(WM_APP + 0x52) == nullptr);

    // Each is accepted by the window (the handlers of later work do nothing yet).
    CPlenvov10Dlg& dlg = makeDialog();
    for (const Case& c : cases)
        EXPECT_EQ(dlg.SendAppMessage(c.message), 0);
}

TEST_F(ShellTest, CloseFileFromAWorkerArrivesQueued)
{
    auto& dlg = makeDialog<StepRecordingDialog>();
    std::thread worker([&dlg] { dlg.SendAppMessage(WM_CLOSE_FILE); });
    // The join comes before the check, so the worker has certainly sent its message and no longer
    // touches the dialog when the vector is read. An empty vector then means the message is
    // waiting in the window's queue, which processEvents empties on this thread.
    worker.join();
    EXPECT_TRUE(dlg.messages.empty()); // never handled on the worker's thread
    processEvents();
    EXPECT_EQ(dlg.messages, std::vector<unsigned>{WM_CLOSE_FILE});
}

TEST_F(ShellTest, Accessors)
{
    CPlenvov10Dlg& dlg = makeDialog(false);
    dlg.m_nConvertPercent = 37;
    // SetConvertPercent stores its argument in m_nSourceChannels, while GetConvertPercent reads
    // m_nConvertPercent. The two are not a pair: after this call with 1, the getter still returns
    // 37.
    dlg.SetConvertPercent(1);
    EXPECT_EQ(dlg.m_nSourceChannels, 1);
    EXPECT_EQ(dlg.GetConvertPercent(), 37);
    dlg.SetModeCode(3);
    EXPECT_EQ(dlg.m_nModeCode, 3);
    dlg.SetAacBitrate(96000);
    EXPECT_EQ(dlg.m_nBitrate, 96000);
    dlg.SetBitsPerSample(24);
    EXPECT_EQ(dlg.m_nBitsPerSample, 24);
    dlg.SetBatchConvType(4);
    EXPECT_EQ(dlg.m_nBatchConvType, 4);
    dlg.SetPauseRequested(1);
    EXPECT_EQ(dlg.IsPauseRequested(), 1);
    EXPECT_EQ(dlg.GetApp(), m_profile.get());
    AacSettings* aac = dlg.GetAacSettings();
    // The extension code chooses the ending of the output name: code 3 turns song.wav into
    // song.m4b in the same folder. It has to be set before MakeAacOutputName, which reads it.
    aac->m_nAacExtensionCode = 3;
    dlg.m_strFileName = "/m/song.wav";
    dlg.MakeAacOutputName();
    EXPECT_EQ(dlg.m_strOutAac, QStringLiteral("/m/song.m4b"));
    // The pointer is the address of the dialog's own string, not of a copy, so a caller that
    // writes through it changes the dialog's file name.
    EXPECT_EQ(dlg.GetFileNamePtr(), &dlg.m_strFileName);
    dlg.SetTargetLevels(89, 41);
    EXPECT_EQ(dlg.m_levels.m_nTargetLevelL, 89);
    EXPECT_EQ(dlg.m_levels.m_nTargetLevelR, 41);
}

TEST_F(ShellTest, HandlesCloseOnceAndACdKeepsItsHandle)
{
    CPlenvov10Dlg& dlg = makeDialog(false);
    const QString path = m_dir.path() + "/w.tmp";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    dlg.g_hWorkingFile = OpenReadWrite(path);
    ASSERT_NE(dlg.g_hWorkingFile, kInvalidFile);
    // Drive type 5 is the Windows value for a CD-ROM drive. With it CloseWorkingFileUnlessCd
    // leaves the handle open, whereas CloseWorkingFile below closes it whatever the drive type is.
    dlg.m_nSourceDriveType = 5;
    dlg.CloseWorkingFileUnlessCd();
    EXPECT_NE(dlg.g_hWorkingFile, kInvalidFile);
    dlg.m_nDataSize = 10;
    dlg.CloseWorkingFile();
    EXPECT_EQ(dlg.g_hWorkingFile, kInvalidFile);
    EXPECT_EQ(dlg.m_nDataSize, 0);
    // The size is set to 10 again to make a second reset visible. With the handle already invalid,
    // the call must leave the size alone.
    dlg.m_nDataSize = 10;
    dlg.CloseWorkingFile(); // second close: nothing changes
    EXPECT_EQ(dlg.m_nDataSize, 10);
}

TEST_F(ShellTest, FailedRestoreShowsMessage529)
{
    CPlenvov10Dlg& dlg = makeDialog(false);
    dlg.m_strOldName = m_dir.path() + "/song.old";
    // Neither the backup nor the working copy is created, so the restore has nothing to copy from
    // and returns 0.
    dlg.g_pszOldBackupPath = dlg.m_strOldName; // missing
    dlg.g_pszWorkingPath = m_dir.path() + "/song.tmp";
    dlg.m_strOpenPath = m_dir.path() + "/song.wav";
    EXPECT_EQ(dlg.RestoreWorkingCopy(), 0);
    // The copies are the program's: the user's file is named.
    const auto boxes = ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1);
    // Only the start of the text is compared: message 529 followed by the path the user opened.
    // The .old and .tmp paths must not take its place.
    EXPECT_TRUE(boxes[0].text.startsWith(LoadString(529) + dlg.m_strOpenPath + " ")) << boxes[0].text.toStdString();
    dlg.g_pszWorkingPath = QString();
    dlg.g_pszOldBackupPath = QString();
}

TEST_F(ShellTest, SizeLineUsesTheWholeSize)
{
    CPlenvov10Dlg& dlg = makeDialog();
    const QString path = m_dir.path() + "/big.wav";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 5 is widened to 64 bits before the shift, since 5 << 30 does not fit a 32-bit int. The file
    // is only resized and no data is written, so a file system with sparse files hardly uses any
    // space for it.
    ASSERT_TRUE(f.resize(qint64(5) << 30)) << "the test folder cannot hold a sparse 5 GiB file";
    f.close();
    dlg.g_hWorkingFile = OpenRead(path);
    ASSERT_NE(dlg.g_hWorkingFile, kInvalidFile);
    dlg.FormatFileSizeText();
    EXPECT_TRUE(dlg.GetLabel(IDC_LABEL_SIZE)->text().endsWith(QStringLiteral("5 GB")))
        << dlg.GetLabel(IDC_LABEL_SIZE)->text().toStdString();
    // 5 GiB is 5368709120 bytes, that is 1 * 2^32 + 2^30, which gives a high part of 1 and a low
    // part of 1 << 30. A text made from the low part alone would say 1 GB.
    EXPECT_EQ(dlg.m_nFileSizeHigh, 1);
    EXPECT_EQ(dlg.m_nFileSizeLow, 1 << 30);
    dlg.CloseWorkingFile();
}

TEST_F(ShellTest, FileListAndNameCheck)
{
    CPlenvov10Dlg& dlg = makeDialog();
    for (const char* name : {"song.mp3", "Cover.jpg", "track.FLAC"}) {
        QFile f(m_dir.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A folder whose name ends like an audio file must not be listed. Of the three files, the
    // picture is dropped and the upper-case FLAC ending is still recognised.
    QDir(m_dir.path()).mkdir("x.wav");
    dlg.FillFileCombo(m_dir.path());
    QStringList listed;
    for (int i = 0; i < dlg.m_comboFile->count(); ++i)
        listed << dlg.m_comboFile->itemText(i);
    // The list is sorted so that the test does not depend on the order in which the folder's
    // entries are read.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"song.mp3", "track.FLAC"}));

    dlg.m_strOpenPath = "/music/a.MPGA";
    EXPECT_EQ(dlg.ValidateFileName(1), 0);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    dlg.m_strOpenPath = "/music/a.wma";
    // The answer is queued before the call because ValidateFileName shows its question and waits
    // for the reply inside the call. With No it returns 1 and the file does not count as loaded.
    QueueMessageBoxAnswer(IDNO);
    EXPECT_EQ(dlg.ValidateFileName(1), 1);
    EXPECT_EQ(dlg.m_bFileLoaded, 0);
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_TRUE(ShownMessageBoxes()[0].text.contains("\"wma\""));
}

TEST_F(ShellTest, CopyingStatusShowsOnlyWhileACopyRuns)
{
    CPlenvov10Dlg& dlg = makeDialog();
    const QString copying = LoadString(367);
    // The Open dialog is merely open: the window is greyed, nothing is copied.
    dlg.m_bLoadingFile = 1;
    // A load alone greys the window but sets no status text. The copying text needs g_bWorkerBusy
    // as well, which the next step sets.
    dlg.OnTimer(TIMER_UI_STATE);
    EXPECT_FALSE(dlg.m_comboFile->isEnabled());
    EXPECT_TRUE(dlg.GetStatusText(1).isEmpty());

    // The open's copy starts while the load still runs.
    dlg.g_bWorkerBusy.store(1);
    dlg.OnTimer(TIMER_UI_STATE);
    EXPECT_EQ(dlg.GetStatusText(1), copying);

    // The copy failed and the load is still ending (its message is up).
    dlg.g_bWorkerBusy.store(0);
    dlg.OnTimer(TIMER_UI_STATE);
    EXPECT_TRUE(dlg.GetStatusText(1).isEmpty());
    dlg.m_bLoadingFile = 0;
    dlg.OnTimer(TIMER_UI_STATE);
    EXPECT_TRUE(dlg.GetStatusText(1).isEmpty());

    // An operation's own status is not replaced by the copy's.
    dlg.m_bOperationBusy = 1;
    // The operation's text is in place before the worker flag is set, so the tick finds both busy
    // flags on and has to leave the text as it is.
    dlg.SetStatusText(1, QStringLiteral("  Test of the volume level is fulfilling"));
    dlg.g_bWorkerBusy.store(1);
    dlg.OnTimer(TIMER_UI_STATE);
    EXPECT_EQ(dlg.GetStatusText(1), QStringLiteral("  Test of the volume level is fulfilling"));
    // The flags are cleared at the end, as a set g_bWorkerBusy makes the dialog refuse close().
    dlg.g_bWorkerBusy.store(0);
    dlg.m_bOperationBusy = 0;
}
