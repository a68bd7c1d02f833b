// The level panel and the player of the real main dialog, offscreen: sliders and
// spins with their preview, the display modes, Play/Pause with its fades over
// SDL's dummy driver, Stop, the stop before a file operation, and the playlist.
#include "../shell_fixture.h"

#include "app/engine/wav_open_dialog.h"
#include "app/panel/panel_state.h"
#include "app/panel/playlist_walk.h"
#include "app/tags/tag_editor_dialog.h"
#include "app/services/file_name_check.h"
#include "platform/system/file_io.h"
#include "platform/system/paths.h"
#include "support/tools.h"
#include "ui/controls/level_scale.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/controls/slider_color.h"
#include "ui/controls/spin_button_ctrl.h"
#include "ui/controls/xscrollbar.h"
#include "ui/file_dialogs.h"
#include "platform/system/file_names.h"
#include "ui/ui_test_support.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/vfs.h>


using namespace plenvo;
using namespace plenvo::test;

namespace {

class PanelTest : public ShellTest {
protected:
    void SetUp() override
    {
        qputenv("SDL_AUDIODRIVER", "dummy");
        ShellTest::SetUp();
    }
    void TearDown() override
    {
        if (m_dialog) {
            m_dialog->StopPlayback();
            m_dialog->m_pWavCopyWorker.reset();
            CloseFile(m_dialog->g_hWorkingFile);
        }
        ShellTest::TearDown();
    }
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }
    QString label(CPlenvov10Dlg& d, int id) { return d.GetLabel(id) ? d.GetLabel(id)->text() : QString(); }

    // A sox-made WAV opened the way the loader opens one, its copy worker waited for.
    void openWav(CPlenvov10Dlg& d, const QString& source, double seconds, int channels)
    {
        ASSERT_TRUE(RunTool("sox", {"-n", "-r", "44100", "-b", "16", "-c", QString::number(channels), source,
                                    "synth", QString::number(seconds), "sine", "440", "vol", "0.5"})
                        .ok());
        OpenWavAndWait(d, source);
    }

    // The test drives the timers itself: the window's own ticks (any of which runs
    // the end-of-track rule) must not race it.
    static void quietTimers(CPlenvov10Dlg& d)
    {
        for (unsigned id : {TIMER_UI_STATE, TIMER_PLAYBACK_POSITION, TIMER_FADE_IN, TIMER_FADE_OUT})
            d.KillTimer(id);
    }

    // Runs a timer's step n times, as the timer hub would.
    static void tick(CPlenvov10Dlg& d, unsigned id, int n)
    {
        for (int i = 0; i < n; ++i)
            d.OnTimer(id);
    }
};

} // namespace

TEST_F(PanelTest, Mp3SliderStepsAreFrameGainSteps)
{
    CPlenvov10Dlg& d = makeDialog();
    d.m_nFileType = FILE_TYPE_MP3;
    d.m_bShowDb = 0;
    d.ResetLevelScaleForMp3();
    d.m_fLevelL = 90.0f;
    d.m_fMaxLevelNoClipL = 100.0f;
    d.m_sliderLevelLeft->setSliderPosition(0);
    d.OnHScroll(IDC_SLIDER_LEVEL_LEFT);
    EXPECT_EQ(d.m_staticTargetLeft->text(), "-15.2%");
    EXPECT_EQ(d.m_nLevelPosL, -9);
    EXPECT_EQ(d.m_spinLeft->GetPos(), 0);
    EXPECT_NEAR(d.m_meterLeft->GetPos(), 90.0f - 15.2f, 1e-4);

    d.m_bShowDb = 1;
    d.ResetLevelScaleForMp3();
    d.m_spinRight->SetRange(0, 18);
    d.OnVScroll(IDC_SPIN_RIGHT, 18);
    EXPECT_EQ(d.m_staticTargetRight->text(), "+13.5 dB");
    EXPECT_EQ(d.m_nLevelPosR, 9);
    EXPECT_EQ(d.m_sliderLevelRight->value(), 18);
    EXPECT_EQ(d.m_nSliderPosR, 18);
}

TEST_F(PanelTest, AbsoluteModeMovesOnlyTheTarget)
{
    CPlenvov10Dlg& d = makeDialog();
    d.m_bShowDb = 1;
    d.OnShowPercent();
    ASSERT_EQ(d.m_bShowDb, 0);
    ASSERT_EQ(d.m_nTestLevel, 0);
    d.m_nLevelPosL = 3;
    d.m_fLevelL = 50.0f;
    d.m_meterLeft->SetPos(50.0f);
    d.m_sliderLevelLeft->setSliderPosition(85);
    d.OnHScroll(IDC_SLIDER_LEVEL_LEFT);
    EXPECT_EQ(d.m_staticTargetLeft->text(), "85%");
    EXPECT_EQ(d.m_spinLeft->GetPos(), 85);
    EXPECT_EQ(d.m_nSliderPosL, 85);
    EXPECT_EQ(d.m_nLevelPosL, 3);
    EXPECT_FLOAT_EQ(d.m_meterLeft->GetPos(), 50.0f);
}

TEST_F(PanelTest, RelativePreviewScalesAndColoursTheMeter)
{
    CPlenvov10Dlg& d = makeDialog();
    d.m_nFileType = FILE_TYPE_WAV;
    d.m_bShowDb = 0;
    d.OnShowDb();
    d.m_fLevelL = 88.36f;
    d.m_fMaxLevelNoClipL = 88.33f;
    d.m_sliderLevelLeft->setSliderPosition(15);
    d.OnHScroll(IDC_SLIDER_LEVEL_LEFT);
    EXPECT_EQ(d.m_staticTargetLeft->text(), "0 dB");
    EXPECT_EQ(d.m_nLevelPosL, 0);
    EXPECT_FLOAT_EQ(d.m_meterLeft->GetPos(), 88.36f);
    EXPECT_EQ(d.m_meterLeft->GetUpper(), 100);
    EXPECT_TRUE(d.m_meterLeft->IsTiedText());
    EXPECT_EQ(d.m_meterLeft->GetBarEnd(), QColor(255, 0, 3));
    EXPECT_FALSE(d.GetLabel(IDC_LABEL_CLIPPING_LEFT)->isHidden());
    EXPECT_EQ(label(d, IDC_LABEL_MAX_LEVEL_LEFT), "Max Level 88.2 dB");
    EXPECT_EQ(label(d, IDC_LABEL_RECOMMENDED), "Recommended Maximum Level without Clipping 88.2 dB");

    // Down by 1 dB: no clipping, the labels keep their texts.
    d.m_sliderLevelLeft->setSliderPosition(14);
    d.OnHScroll(IDC_SLIDER_LEVEL_LEFT);
    EXPECT_EQ(d.m_nLevelPosL, -1);
    EXPECT_EQ(d.m_meterLeft->GetBarEnd(), QColor(0, 0, 255));
    EXPECT_TRUE(d.GetLabel(IDC_LABEL_CLIPPING_LEFT)->isHidden());
    EXPECT_EQ(label(d, IDC_LABEL_MAX_LEVEL_LEFT), "Max Level 88.2 dB");

    // Average level, percent: the right spin at 0 moves only the right channel.
    d.OnTestAverageLevel();
    d.OnShowPercent();
    d.m_nLevelPosL = 4;
    d.OnVScroll(IDC_SPIN_RIGHT, 0);
    EXPECT_EQ(d.m_staticTargetRight->text(), "-15%");
    EXPECT_EQ(d.m_nLevelPosR, -15);
    EXPECT_EQ(d.m_nLevelPosL, 4);
}

TEST_F(PanelTest, NotMeasuredMovesOnlyTheSetting)
{
    CPlenvov10Dlg& d = makeDialog();
    d.m_bShowDb = 0;
    d.OnShowDb();
    ASSERT_FLOAT_EQ(d.m_fLevelL, -1.0f);
    d.m_meterLeft->SetPos(0.0f);
    d.m_sliderLevelLeft->setSliderPosition(20);
    d.OnHScroll(IDC_SLIDER_LEVEL_LEFT);
    EXPECT_EQ(d.m_nLevelPosL, 5);
    EXPECT_FLOAT_EQ(d.m_meterLeft->GetPos(), 0.0f);
    // A measured 0.0 is a measurement.
    d.m_fLevelL = 0.0f;
    d.OnHScroll(IDC_SLIDER_LEVEL_LEFT);
    EXPECT_FLOAT_EQ(d.m_meterLeft->GetPos(), 5.0f);
    EXPECT_EQ(d.m_meterLeft->GetUpper(), 60);
    EXPECT_FALSE(d.m_meterLeft->IsTiedText());
}

TEST_F(PanelTest, KeyboardOnTheSliderRunsTheUpdate)
{
    CPlenvov10Dlg& d = makeDialog();
    d.m_bShowDb = 0;
    d.OnShowDb();
    d.m_sliderLevelRight->setFocus();
    QTest::keyClick(d.m_sliderLevelRight, Qt::Key_Right);
    EXPECT_EQ(d.m_sliderLevelRight->value(), 16);
    EXPECT_EQ(d.m_staticTargetRight->text(), "+1 dB");
    EXPECT_EQ(d.m_nLevelPosR, 1);
    EXPECT_EQ(d.m_spinRight->GetPos(), 16);
}

TEST_F(PanelTest, DisplayModeSwitchesResetThePanelOnce)
{
    CPlenvov10Dlg& d = makeDialog();
    d.m_bShowDb = 0;
    d.m_nTestLevel = 0;
    d.m_nBitsPerSample = 24;
    d.m_nLevelPosL = 5;
    d.m_fLevelL = 70.0f;
    d.OnShowDb();
    EXPECT_EQ(d.m_bShowDb, 1);
    EXPECT_EQ(d.GetApp()->GetProfileInt("Settings", "ShowDb", -1), 1);
    EXPECT_FLOAT_EQ(d.m_fLevelL, -1.0f);
    EXPECT_EQ(d.m_nLevelPosL, 0); // the re-centred row applies no hidden gain
    EXPECT_EQ(label(d, IDC_LABEL_LEFT_SCALE_MIN), "-15");
    EXPECT_EQ(d.m_staticTargetLeft->text(), "0 dB");
    EXPECT_EQ(d.m_meterLeft->GetTextSuffix(), " dB");
    // A second Show > dB changes and writes nothing.
    d.GetApp()->WriteProfileInt("Settings", "ShowDb", 7);
    d.OnShowDb();
    EXPECT_EQ(d.GetApp()->GetProfileInt("Settings", "ShowDb", -1), 7);

    // Average level in percent on a 24-bit file: the reference caption shows.
    d.OnShowPercent();
    d.OnTestAverageLevel();
    EXPECT_EQ(d.GetApp()->GetProfileInt("Settings", "Test Level", -1), 1);
    EXPECT_EQ(label(d, IDC_LABEL_SCALE_CAPTION), "100% = 137 dB");
    EXPECT_FALSE(d.GetLabel(IDC_LABEL_SCALE_CAPTION)->isHidden());
    EXPECT_EQ(d.m_staticTargetLeft->text(), "0%");
    d.OnShowDb();
    EXPECT_TRUE(d.GetLabel(IDC_LABEL_SCALE_CAPTION)->isHidden());

    // MP3 scales by unit.
    d.m_nFileType = FILE_TYPE_MP3;
    d.OnShowPercent();
    EXPECT_EQ(label(d, IDC_LABEL_LEFT_SCALE_MIN), "-15.2");
    EXPECT_EQ(label(d, IDC_LABEL_RIGHT_SCALE_MAX), "+15.2");
    EXPECT_EQ(d.m_sliderLevelLeft->value(), 9);
    d.OnShowDb();
    EXPECT_EQ(label(d, IDC_LABEL_LEFT_SCALE_MIN), "-13.5");
    EXPECT_EQ(d.m_sliderLevelRight->value(), 9);
}

TEST_F(PanelTest, MonoAbsoluteLayoutShowsOnlyTheLeftRow)
{
    CPlenvov10Dlg& d = makeDialog();
    d.show();
    d.m_bShowDb = 0;
    d.m_nTestLevel = 0;
    d.m_nFileType = FILE_TYPE_WAV;
    d.m_nSourceChannels = 1;
    d.BuildLevelDisplay();
    EXPECT_EQ(d.m_nChannels, 1);
    EXPECT_TRUE(d.m_meterRight->isHidden());
    EXPECT_TRUE(d.m_sliderLevelRight->isHidden());
    EXPECT_FALSE(d.m_sliderLevelLeft->isHidden());
    EXPECT_EQ(label(d, IDC_LABEL_LEFT_CHANNEL), "Mono Channel");
    EXPECT_EQ(label(d, IDC_LABEL_AVERAGE_LEVEL), "(Peak Level)");
    EXPECT_EQ(d.m_sliderLevelLeft->maximum(), 100);
    EXPECT_TRUE(label(d, IDC_LABEL_CHANNELS).endsWith("1"));

    d.m_nSourceChannels = 2;
    d.BuildLevelDisplay();
    EXPECT_FALSE(d.m_meterRight->isHidden());
    EXPECT_FALSE(d.m_sliderLevelRight->isHidden());
    EXPECT_EQ(label(d, IDC_LABEL_PEAK_LEVEL), "(Peak Level)");
}

TEST_F(PanelTest, VolumeSliderWithoutPlaybackChangesOnlyTheSetting)
{
    CPlenvov10Dlg& d = makeDialog();
    d.m_sliderVolume->setSliderPosition(0);
    d.OnHScroll(IDC_SLIDER_VOLUME);
    EXPECT_EQ(d.m_nLevelVolume, 0);
    EXPECT_FLOAT_EQ(d.Panel().m_fVolume, -1.0f);
    d.m_sliderVolume->setValue(95);
    d.OnVolumeUp();
    EXPECT_EQ(d.m_sliderVolume->value(), 100);
    d.m_sliderVolume->setValue(5);
    d.OnVolumeDown();
    EXPECT_EQ(d.m_sliderVolume->value(), 0);
    EXPECT_EQ(d.m_nLevelVolume, 0);
}

// While the open's worker still writes the working copy, Play leaves it alone:
// a key press does nothing and the play that a walk asks for waits for the end.
TEST_F(PanelTest, PlayWaitsForTheWorkerWritingTheWorkingCopy)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CPlenvov10Dlg& d = makeDialog();
    openWav(d, path("song.wav"), 1.0, 2);
    const QByteArray working = ReadAll(d.g_pszWorkingPath);
    ASSERT_FALSE(working.isEmpty());

    d.g_bWorkerBusy.store(1);
    d.OnPlayPause();
    d.SetTimer(TIMER_PLAY_LOADED, 100);
    d.OnTimer(TIMER_PLAY_LOADED);
    EXPECT_FALSE(d.m_pFmodChannel);
    EXPECT_EQ(d.m_bPlayStarted, 0);
    EXPECT_EQ(ReadAll(d.g_pszWorkingPath), working);
    EXPECT_EQ(d.m_bCanPlay, 1);

    d.g_bWorkerBusy.store(0);
    d.OnTimer(TIMER_PLAY_LOADED);
    quietTimers(d);
    EXPECT_TRUE(d.m_pFmodChannel);
    EXPECT_EQ(d.m_bPlayStarted, 1);
    d.OnStop();
}

TEST_F(PanelTest, PlayPauseResumeStopAndGiveTheWorkingCopyBack)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CPlenvov10Dlg& d = makeDialog();
    const QString source = path("song.wav");
    openWav(d, source, 3.0, 2);
    // A file of the user's that bears the play copy's name stays as it is.
    const QString users = path("temp.wav");
    ASSERT_TRUE(WriteAll(users, QByteArray("mine")));
    const QByteArray working = ReadAll(d.g_pszWorkingPath);
    ASSERT_FALSE(working.isEmpty());
    d.m_nLevelVolume = -1; // first Play of the program without a stored volume

    d.OnPlayPause();
    quietTimers(d);
    ASSERT_TRUE(d.m_pFmodChannel);
    EXPECT_EQ(d.m_bPlayStarted, 1);
    EXPECT_EQ(d.m_sliderVolume->value(), 10);
    EXPECT_FLOAT_EQ(d.Panel().m_fVolume, 0.1f);
    EXPECT_TRUE(d.m_btnStop->isEnabled());
    EXPECT_TRUE(d.Panel().HasPlayCopy());
    const QString playPath = d.Panel().m_playCopy.playPath;
    EXPECT_TRUE(playPath.startsWith(ScratchFolder()));
    EXPECT_FALSE(QFile::exists(d.g_pszWorkingPath));
    EXPECT_EQ(ReadAll(playPath), working);
    EXPECT_EQ(ReadAll(users), QByteArray("mine"));
    EXPECT_EQ(d.m_seekBar->GetRange(), 30);

    // The fade in: ten steps to the volume, then the timer ends.
    float v = 0;
    tick(d, TIMER_FADE_IN, 11);
    d.Panel().channel->Sdl().GetVolume(v);
    EXPECT_NEAR(v, 0.1f, 1e-6);
    EXPECT_EQ(d.m_nFadeSteps, 10);

    // The position advances with the device.
    unsigned pos = 0;
    ASSERT_TRUE(WaitUntil([&] { d.m_pFmodChannel->GetPositionMs(pos); return pos > 200; }));
    tick(d, TIMER_PLAYBACK_POSITION, 1);
    EXPECT_GT(d.m_seekBar->GetPosition(), 0);

    // Pause: ten steps down, paused at the eleventh tick.
    d.OnPlayPause();
    tick(d, TIMER_FADE_OUT, 10);
    bool paused = true;
    d.m_pFmodChannel->GetPaused(paused);
    EXPECT_FALSE(paused);
    tick(d, TIMER_FADE_OUT, 1);
    d.m_pFmodChannel->GetPaused(paused);
    EXPECT_TRUE(paused);
    d.Panel().channel->Sdl().GetVolume(v);
    EXPECT_NEAR(v, 0.0f, 1e-6);

    // Resume: from silence back to the volume.
    d.OnPlayPause();
    d.m_pFmodChannel->GetPaused(paused);
    EXPECT_FALSE(paused);
    d.Panel().channel->Sdl().GetVolume(v);
    EXPECT_NEAR(v, 0.01f, 1e-6);
    tick(d, TIMER_FADE_IN, 11);
    d.Panel().channel->Sdl().GetVolume(v);
    EXPECT_NEAR(v, 0.1f, 1e-5);

    // Mute and Stop: the stream and the play copy stay for a replay.
    d.OnMute();
    EXPECT_EQ(d.m_bMuted, 1);
    d.OnStop();
    EXPECT_EQ(d.m_bMuted, 0);
    EXPECT_FALSE(d.m_pFmodChannel);
    EXPECT_FALSE(d.m_btnStop->isEnabled());
    EXPECT_TRUE(QFile::exists(playPath));
    d.OnPlayPause(); // replays
    ASSERT_TRUE(d.m_pFmodChannel);
    EXPECT_EQ(d.m_nDurationMs, 3000);

    // The stop before a file operation gives the working copy back.
    d.StopPlayback();
    EXPECT_FALSE(d.m_pFmodChannel);
    EXPECT_FALSE(d.Panel().HasPlayCopy());
    EXPECT_EQ(ReadAll(d.g_pszWorkingPath), working);
    EXPECT_FALSE(QFile::exists(playPath));
    EXPECT_EQ(ReadAll(users), QByteArray("mine"));
}

// The tag editor may rewrite the file: playback stops before it opens.
TEST_F(PanelTest, TagEditorStopsPlaybackFirst)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CPlenvov10Dlg& d = makeDialog();
    openWav(d, path("song.wav"), 3.0, 2);
    d.OnPlayPause();
    quietTimers(d);
    ASSERT_TRUE(d.m_pFmodChannel);
    bool playingWhenShown = true;
    plenvo::test::ModalDriver<QDialog> driver([&](QDialog* editor) {
        playingWhenShown = d.m_pFmodChannel != nullptr;
        EXPECT_TRUE(dynamic_cast<CBarTagEditor*>(editor));
        editor->reject();
    });
    d.OnTagEditor();
    EXPECT_EQ(driver.seen(), 1);
    EXPECT_FALSE(playingWhenShown);
    EXPECT_FALSE(d.m_pFmodChannel);
}

TEST_F(PanelTest, EndOfTrackResetsTheDisplayAndRepeatReplays)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CPlenvov10Dlg& d = makeDialog();
    openWav(d, path("short.wav"), 0.3, 1);
    d.m_bLooping = 0;
    d.OnPlayPause();
    quietTimers(d);
    ASSERT_TRUE(d.m_pFmodChannel);
    EXPECT_EQ(d.m_seekBar->GetRange(), 3);
    ASSERT_TRUE(WaitUntil([&] { bool p = true; d.m_pFmodChannel->IsPlaying(p); return !p; }));
    d.m_seekBar->SetScrollPos(2);
    tick(d, TIMER_PLAYBACK_POSITION, 1);
    EXPECT_FALSE(d.m_pFmodChannel);
    EXPECT_EQ(d.m_seekBar->GetPosition(), 0);
    EXPECT_FALSE(d.m_btnStop->isEnabled());
    EXPECT_EQ(label(d, IDC_LABEL_POS_SEC), "00");

    // With Repeat on, the end of the track plays the same stream again.
    d.OnRepeat();
    ASSERT_EQ(d.m_bReplay, 1);
    d.OnPlayPause();
    quietTimers(d);
    ASSERT_TRUE(WaitUntil([&] { bool p = true; d.m_pFmodChannel->IsPlaying(p); return !p; }));
    d.m_seekBar->SetScrollPos(2);
    tick(d, TIMER_PLAYBACK_POSITION, 1);
    quietTimers(d);
    ASSERT_TRUE(d.m_pFmodChannel);
    bool playing = false;
    d.m_pFmodChannel->IsPlaying(playing);
    EXPECT_TRUE(playing);
}

TEST_F(PanelTest, AnUnplayableWorkingCopyIsReportedAndNothingPlays)
{
    CPlenvov10Dlg& d = makeDialog();
    const QString working = path("bad.tmp");
    ASSERT_TRUE(WriteAll(working, QByteArray("not audio at all, just text")));
    d.g_pszWorkingPath = working;
    d.m_strFileName = working;
    d.m_nBitsPerSample = 16;
    ClearShownMessageBoxes();
    d.OnPlayPause();
    EXPECT_FALSE(d.m_pFmodChannel);
    EXPECT_EQ(ShownMessageBoxes().size(), 1u);
    EXPECT_TRUE(ShownMessageBoxes().front().text.startsWith("Sorry, but "));
    EXPECT_EQ(ReadAll(working), QByteArray("not audio at all, just text"));
    EXPECT_EQ(d.m_bCanPlay, 1);
    EXPECT_EQ(d.Panel().m_bPlayGuard, 1);
    // 20-bit data: nothing is played and nothing is said.
    ClearShownMessageBoxes();
    d.m_nBitsPerSample = 20;
    d.OnPlayPause();
    EXPECT_FALSE(d.m_pFmodChannel);
    EXPECT_TRUE(ShownMessageBoxes().empty());
}

// Another program removed the working copy: Play says so about the user's file,
// never naming the program's copy, and plays nothing.
TEST_F(PanelTest, PlayWithoutItsWorkingCopyNamesTheUsersFile)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CPlenvov10Dlg& d = makeDialog();
    const QString source = path("song.wav");
    openWav(d, source, 1.0, 2);
    ASSERT_TRUE(QFile::remove(d.g_pszWorkingPath));
    ClearShownMessageBoxes();
    d.OnPlayPause();
    EXPECT_FALSE(d.m_pFmodChannel);
    ASSERT_EQ(ShownMessageBoxes().size(), 1u);
    EXPECT_EQ(ShownMessageBoxes().front().text,
              "Sorry, but the file " + source + " cannot be played: its working copy is no longer there.");
}

// ---- the playlist ----

TEST_F(PanelTest, AWalkOverEntriesThatAllFailEnds)
{
    CPlenvov10Dlg& d = makeDialog();
    d.m_comboFile->addItems({"a.wav", "b.wav", "c.wav", "d.wav"});
    d.m_comboFile->setCurrentIndex(0);
    int attempts = 0;
    d.Panel().loadSelected = [&attempts] { ++attempts; return 0; };
    EXPECT_EQ(d.PlayNextEntry(), 0);
    EXPECT_EQ(attempts, 4);
    EXPECT_EQ(d.m_bNavigating, 0);
    d.OnShuffle();
    attempts = 0;
    EXPECT_EQ(d.PlayPrevious(), 0);
    EXPECT_EQ(attempts, 4);

    // A deleted entry drops out of the list as the loader rebuilds it; the walk
    // goes on to the following one.
    d.OnShuffle();
    d.m_comboFile->setCurrentIndex(0);
    QStringList loaded;
    d.Panel().loadSelected = [&d, &loaded] {
        const QString entry = d.m_comboFile->currentText();
        if (entry == "b.wav") {
            d.m_comboFile->removeItem(d.m_comboFile->currentIndex());
            return 0;
        }
        loaded << entry;
        return 1;
    };
    EXPECT_EQ(d.PlayNextEntry(), 1);
    EXPECT_EQ(loaded, QStringList({"c.wav"}));
}

// Shuffle through the real loader: every file of the folder is opened once per
// round, the file open at the start included.
TEST_F(PanelTest, ShuffleOpensEveryFileOncePerRound)
{
    CPlenvov10Dlg& d = makeDialog();
    quietTimers(d);
    const QString folder = path("shuffle");
    ASSERT_TRUE(QDir().mkpath(folder));
    QSet<QString> all;
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) {
        ASSERT_TRUE(RunTool("sox", {"-n", "-r", "8000", "-b", "16", "-c", "1", folder + "/" + name, "synth", "0.05",
                                    "sine", "440"})
                        .ok());
        all.insert(folder + "/" + name);
    }
    ASSERT_EQ(d.LoadFile(folder + "/b.wav"), 1);
    WaitForOpenWorker(d);
    d.OnShuffle();
    for (int round = 0; round < 2; ++round) {
        QSet<QString> opened;
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(d.PlayNextEntry(), 1) << "round " << round << " draw " << i;
            WaitForOpenWorker(d);
            opened.insert(d.m_strOpenPath);
        }
        EXPECT_EQ(opened, all) << "round " << round;
        EXPECT_EQ(d.m_comboFile->count(), 4);
    }
}

// Next and Previous through the real loader over a folder of WAV files, in
// name order: wrap-around both ways, a file deleted behind
// the list's back and a file that is no audio are passed over.
TEST_F(PanelTest, NextAndPreviousWalkAFolder)
{
    CPlenvov10Dlg& d = makeDialog();
    quietTimers(d);
    const QString folder = path("music");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"})
        ASSERT_TRUE(RunTool("sox", {"-n", "-r", "8000", "-b", "16", "-c", "1", folder + "/" + name, "synth", "0.05",
                                    "sine", "440"})
                        .ok());
    const QStringList names = ListAudioFiles(folder);
    ASSERT_EQ(names.size(), 4);
    ASSERT_EQ(d.LoadFile(folder + "/" + names.at(1)), 1);
    WaitForOpenWorker(d);
    ASSERT_EQ(d.m_comboFile->count(), 5); // the names, then the opened file's path

    enum Change { None, Delete, Garble };
    const struct Step {
        bool next;
        Change change; // made to `changed` before the walk
        int changed;
        int expected;  // index in `names` of the file open afterwards
        int messages;  // shown by the loader on the way
    } steps[] = {
        {true, None, 0, 2, 0},   // past the opened file's own entry
        {true, None, 0, 3, 0},
        {true, None, 0, 0, 0},   // wraps to the first
        {false, None, 0, 3, 0},  // and back to the last
        {false, Delete, 2, 1, 1}, // "cannot be found", then the one before it
        {true, None, 0, 3, 0},
        {true, Garble, 0, 1, 1},  // no audio: reported, dropped, then the next
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        const QString target = folder + "/" + names.at(s.changed);
        if (s.change == Delete)
            ASSERT_TRUE(QFile::remove(target));
        if (s.change == Garble)
            ASSERT_TRUE(WriteAll(target, QByteArray("no audio in here")));
        ClearShownMessageBoxes();
        EXPECT_EQ(s.next ? d.PlayNextEntry() : d.PlayPrevious(), 1) << "step " << i;
        WaitForOpenWorker(d);
        EXPECT_EQ(d.m_strOpenPath, folder + "/" + names.at(s.expected)) << "step " << i;
        QStringList texts;
        for (const ShownMessageBox& m : ShownMessageBoxes())
            texts << m.text;
        EXPECT_EQ(texts.size(), s.messages) << "step " << i << ": " << texts.join(" | ").toStdString();
        EXPECT_EQ(d.m_bNavigating, 0);
    }
}

// The file box lists the folder by name as a file manager does, whatever order
// the file system keeps (hash order on ext4, newest first on tmpfs), and Next
// from the first file walks that order: a folder on the build tree's file
// system and one on tmpfs. Names that are not UTF-8 are listed with their bytes
// and open.
TEST_F(PanelTest, TheFileBoxAndNextGoByName)
{
    CPlenvov10Dlg& d = makeDialog();
    quietTimers(d);
    const QString base = path("base.wav");
    ASSERT_TRUE(RunTool("sox", {"-n", "-r", "8000", "-b", "16", "-c", "1", base, "synth", "0.05", "sine", "440"})
                    .ok());
    const QByteArray wav = ReadAll(base);
    ASSERT_FALSE(wav.isEmpty());
    // Made in this order; neither it, its reverse nor a plain byte sort is the
    // order wanted.
    const QStringList made = {"z.wav", "a.wav", "M.wav", "10.wav", "9.wav",
                              FileNameFromNative("\xE9.wav"), FileNameFromNative("\xE8.wav")};
    const QStringList byName = {"9.wav", "10.wav", "a.wav", "M.wav", "z.wav",
                                FileNameFromNative("\xE8.wav"), FileNameFromNative("\xE9.wav")};
    const struct {
        const char* what;
        QString root;
        long type; // statfs magic the folder must be on, 0 for any
    } places[] = {
        {"build tree", QCoreApplication::applicationDirPath(), 0},
        {"tmpfs", "/dev/shm", 0x01021994 /* TMPFS_MAGIC */},
    };
    for (const auto& place : places) {
        struct statfs fs {};
        if (statfs(QFile::encodeName(place.root).constData(), &fs) != 0
            || (place.type != 0 && long(fs.f_type) != place.type))
            GTEST_SKIP() << place.root.toStdString() << " is no " << place.what;
        QTemporaryDir dir(place.root + "/plenvo-order-XXXXXX");
        ASSERT_TRUE(dir.isValid()) << place.what;
        const QString folder = dir.path();
        // QTemporaryDir cannot remove the names that are not UTF-8.
        const auto removeFolder = qScopeGuard([&] { RunTool("rm", {"-rf", folder}); });
        for (const QString& name : made) {
            ScopedFile fd(CreateAlways(folder + "/" + name));
            ASSERT_TRUE(fd.isValid() && WriteAll(fd.get(), wav)) << place.what;
        }

        // Opened as the user opens a file: the Open command and its dialog.
        QueueFileDialogAnswer({folder + "/9.wav"});
        d.OnFileOpen();
        WaitForOpenWorker(d);
        ASSERT_EQ(d.m_strOpenPath, folder + "/9.wav") << place.what;
        QStringList entries;
        for (int i = 0; i < d.m_comboFile->count(); ++i)
            entries << d.m_comboFile->itemText(i);
        EXPECT_EQ(entries, byName + QStringList{folder + "/9.wav"}) << place.what;

        // Next, pressed once the window allows it, through every file and round.
        for (int step = 1; step <= byName.size(); ++step) {
            d.OnTimer(TIMER_UI_STATE);
            ASSERT_TRUE(d.m_btnNext->isEnabled()) << place.what << " step " << step;
            d.m_btnNext->click();
            WaitForOpenWorker(d);
            EXPECT_EQ(d.m_strOpenPath, folder + "/" + byName.at(step % byName.size()))
                << place.what << " step " << step;
        }
        EXPECT_TRUE(ShownMessageBoxes().isEmpty()) << place.what;

        // The open file let go before its folder goes.
        d.StopPlayback();
        d.m_pWavCopyWorker.reset();
        CloseFile(d.g_hWorkingFile);
    }
}

// Not part of the suite: scripts/panel-screenshots runs it under Xvfb to grab the
// main window with a stereo and a mono file in % and dB, peak and average.
TEST_F(PanelTest, DISABLED_Screenshots)
{
    const QString out = qEnvironmentVariable("PLENVO_SHOTS_DIR");
    ASSERT_FALSE(out.isEmpty());
    struct Shot {
        const char* name;
        int channels;
        bool showDb;
        int testLevel;
        float left, right, maxLeft, maxRight;
        int slider; // a level slider position that previews above the maximum on one side
    } shots[] = {
        {"stereo-percent-peak", 2, false, 0, 71.4f, 64.9f, 0, 0, 85},
        {"stereo-db-peak", 2, true, 0, 87.3f, 84.1f, 88.33f, 89.9f, 17},
        {"mono-percent-average", 1, false, 1, 92.6f, 0, 97.2f, 0, 20},
        {"mono-db-average", 1, true, 1, 78.5f, 0, 83.0f, 0, 20},
    };
    CPlenvov10Dlg& d = makeDialog();
    d.resize(760, 560); // in device-independent pixels: twice as many at scale 2
    d.move(0, 0);
    d.show();
    for (const Shot& s : shots) {
        d.StopPlayback();
        d.m_pWavCopyWorker.reset();
        openWav(d, path(QString::fromLatin1(s.name) + ".wav"), 12.5, s.channels);
        d.m_bShowDb = s.showDb ? 0 : 1;
        s.showDb ? d.OnShowDb() : d.OnShowPercent();
        d.m_nTestLevel = s.testLevel ? 0 : 1;
        s.testLevel ? d.OnTestAverageLevel() : d.OnTestPeakLevel();
        d.m_nSourceChannels = short(s.channels);
        d.BuildLevelDisplay();
        d.m_fLevelL = s.left;
        d.m_fLevelR = s.right;
        d.m_fMaxLevelNoClipL = s.maxLeft;
        d.m_fMaxLevelNoClipR = s.maxRight;
        for (int c = 0; c < s.channels; ++c) {
            CProgressCtrlX* m = c == 0 ? d.m_meterLeft : d.m_meterRight;
            m->SetRange(0, panel::MeterScaleFor(c == 0 ? s.left : s.right));
            m->SetPos(c == 0 ? s.left : s.right);
            m->SetBarColors(QColor(0, 0, 153), QColor(0, 0, 255));
        }
        d.m_sliderLevelLeft->setSliderPosition(s.slider);
        d.OnHScroll(IDC_SLIDER_LEVEL_LEFT);
        d.OnPlayPause();
        WaitUntil([&] { unsigned p = 0; d.m_pFmodChannel->GetPositionMs(p); return p > 2300; });
        tick(d, TIMER_FADE_IN, 11);
        tick(d, TIMER_PLAYBACK_POSITION, 1);
        d.ShowDuration();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(RunTool("import", {"-window", "root", out + "/" + s.name + ".png"}).ok());
    }
}
