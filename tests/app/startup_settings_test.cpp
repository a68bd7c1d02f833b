// Start-up: single instance, the settings of a fresh and of an edited profile,
// the initial state of the main window.
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSlider>

#include <functional>

#include "app/app.h"
#include "platform/system/single_instance.h"
#include "base/string_table.h"
#include "shell_fixture.h"
#include "support/tools.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/controls/slider_color.h"

using namespace plenvo;

// Two instances in one process: the test holds the lock itself, so the app's InitInstance fails to
// take it and returns false.
TEST_F(ShellTest, SecondInstanceShowsMessage303AndTouchesNothing)
{
    const QString lockFolder = m_dir.path() + "/lock";
    // Must live to the end of the test: once this lock is released, InitInstance could succeed and
    // start a real second program.
    SingleInstanceLock first(lockFolder);
    ASSERT_TRUE(first.TryAcquire());

    const QString appProfile = Profile::app().FilePath();
    // The app's own profile lies outside the fixture's temporary folder and may already exist on
    // the machine, so the test compares its existence before and after instead of expecting it to
    // be absent.
    const bool profileExisted = QFile::exists(appProfile);

    CPlenvov10App app({QStringLiteral("plenvo"), QStringLiteral("/music/song.wav")});
    // Must come before InitInstance, so that the app looks for the lock in the folder where
    // `first` holds it.
    app.SetLockFolderForTests(lockFolder);
    EXPECT_FALSE(app.InitInstance());

    const auto boxes = ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, LoadString(303));
    // The low four bits of a message box style name its buttons; the mask drops the icon and other
    // bits above them, which are not checked here.
    EXPECT_EQ(boxes[0].style & 0xF, MB_OK);
    // The command line is not even read, and no profile appears.
    EXPECT_TRUE(g_cmdInfo.m_strFileName.isEmpty());
    EXPECT_EQ(QFile::exists(appProfile), profileExisted);
    // The refused start must leave the holder's lock in place.
    EXPECT_TRUE(first.IsHeld());
}

// The profile file does not exist before makeDialog, so the entries found afterwards were written
// by the start itself. The values stored and the values the dialog then holds are checked apart,
// since they differ for some entries.
TEST_F(ShellTest, FreshProfileGetsItsDefaultsAndTheDatabase)
{
    CPlenvov10Dlg& dlg = makeDialog();
    m_profile->Sync();
    Profile& p = *m_profile;
    const QString settings = QStringLiteral("Settings");

    const QString patchLog = p.GetProfileString(settings, "PatchLog");
    EXPECT_EQ(patchLog, dataFolder() + "/TestLog.csv");
    EXPECT_FALSE(p.GetProfileString(settings, "InstallPath").isEmpty());
    // The fallback -7 is none of the expected values, so a missing entry fails the check. A
    // fallback of -1 would hide a missing LevelVolume, whose stored default is -1.
    EXPECT_EQ(p.GetProfileInt(settings, "DataBaseSize", -7), 1);
    EXPECT_EQ(p.GetProfileInt(settings, "LevelVolume", -7), -1);
    // The start leaves these entries unwritten. Three of them still have a working default in the
    // dialog, checked further down: Looping gives m_bRepeatAll 1, while Beep and BatchConvType
    // give 0.
    for (const char* absent : {"ShowDb", "BatchConvType", "Looping", "Beep"})
        EXPECT_FALSE(p.Contains(settings, absent)) << absent;

    EXPECT_EQ(p.GetProfileInt("Lame", "Preset", -7), 25);
    EXPECT_EQ(p.GetProfileInt("Lame", "VbrMethod", -7), 5);
    // 64005 is 0xFA05 (250 * 256 + 5), the same number be.quality is compared with below.
    EXPECT_EQ(p.GetProfileInt("Lame", "Quality", -7), 64005);
    EXPECT_EQ(p.GetProfileInt("Lame", "SampleRate", -7), 44100);
    EXPECT_EQ(p.GetProfileInt("Lame", "Lowpassfreq", -7), 15160);
    EXPECT_EQ(p.GetProfileString("OGG", "Base Quality"), QStringLiteral("0.4"));
    EXPECT_EQ(p.GetProfileInt("OGG", "Nominal Bitrate", -7), 128000);
    EXPECT_EQ(p.GetProfileInt("FLAC", "Level", -7), 5);
    EXPECT_EQ(p.GetProfileInt("FLAC", "Verify", -7), 1);
    EXPECT_EQ(p.GetProfileInt("APE", "Level", -7), 3000);
    EXPECT_EQ(p.GetProfileInt("WAVE", "Bits", -7), 0);
    EXPECT_EQ(p.GetProfileInt("ALAC", "Fast_Mode", -7), 0);
    EXPECT_EQ(p.GetProfileInt("AAC", "Profile", -7), 2);
    EXPECT_EQ(p.GetProfileInt("AAC", "Bitrate", -7), 128000);

    // QFileInfo gives 0 for a missing file, so this proves both that the start created the log and
    // that its content has the exact expected length.
    EXPECT_EQ(QFileInfo(patchLog).size(), 226);
    EXPECT_EQ(dlg.m_bDatabaseReady, 1);

    // What the record holds after the reads.
    const BE_CONFIG& be = dlg.m_encoder.m_beConfig;
    // The profile number is not always the record's number: Preset is stored as 25 and VbrMethod
    // as 5, yet both are held as -1. Code that writes the record back must not store that -1 as it
    // stands.
    EXPECT_EQ(be.preset, -1);
    EXPECT_EQ(be.vbrMethod, -1);
    EXPECT_EQ(be.quality, 0xFA05);
    EXPECT_EQ(be.mode, 4);
    EXPECT_EQ(be.structSize, 331u);
    EXPECT_EQ(be.id3Track, QStringLiteral("1"));
    EXPECT_EQ(be.id3Genre, 95);
    EXPECT_FLOAT_EQ(dlg.m_encoder.m_ogg.m_fQuality, 0.4f);
    EXPECT_EQ(dlg.m_nLevelVolume, -1);
    EXPECT_EQ(dlg.m_bRepeatAll, 1);
    EXPECT_EQ(dlg.m_bBeep, 0);
    EXPECT_EQ(dlg.m_nBatchConvType, 0);
}

namespace {
// One row: the value put into the profile before the start, the member it ends up in, and what
// both hold afterwards. `member` is a function because the settings are spread over the dialog and
// several records inside it.
struct StoredValueCase {
    const char* section;
    const char* entry;
    int stored;
    std::function<int(const CPlenvov10Dlg&)> member;
    int expectedMember;
    // Tells a value that is merely read as another from one that is also corrected in the profile.
    // Lame VbrMethod 7 is held as -1 and stays 7; 6 is held as -1 too, but the profile then holds
    // 5.
    int expectedStoredAfter; // what the profile holds after the start
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StoredValueCase; without it a failure would print the raw bytes of the row.
void PrintTo(const StoredValueCase& c, std::ostream* os)
{
    *os << c.section << "/" << c.entry << "=" << c.stored;
}

// WithParamInterface adds GetParam without a second ::testing::Test base, which ShellTest already
// brings.
class StoredValueTest : public ShellTest, public ::testing::WithParamInterface<StoredValueCase> {};
} // namespace

TEST_P(StoredValueTest, ReadsAsTheRulesSay)
{
    const StoredValueCase& c = GetParam();
    // Written before the dialog is made, because the settings are read while it is being built.
    m_profile->WriteProfileInt(c.section, c.entry, c.stored);
    CPlenvov10Dlg& dlg = makeDialog();
    EXPECT_EQ(c.member(dlg), c.expectedMember);
    // -12345 appears in no row, so an entry removed by the start cannot pass as a kept one.
    EXPECT_EQ(m_profile->GetProfileInt(c.section, c.entry, -12345), c.expectedStoredAfter);
}

// The rows pair accepted values with rejected ones. FLAC Level 10 is replaced by 5 in both places,
// LevelVolume 1000 by -1 in both, while ShowDb 5 counts as 1 and stays 5 in the profile.
INSTANTIATE_TEST_SUITE_P(
    Sentinels, StoredValueTest,
    ::testing::Values(
        StoredValueCase{"Lame", "VbrMethod", 7, [](auto& d) { return d.m_encoder.m_beConfig.vbrMethod; }, -1, 7},
        StoredValueCase{"Lame", "VbrMethod", 3, [](auto& d) { return d.m_encoder.m_beConfig.vbrMethod; }, 3, 3},
        StoredValueCase{"Lame", "VbrMethod", 6, [](auto& d) { return d.m_encoder.m_beConfig.vbrMethod; }, -1, 5},
        StoredValueCase{"Lame", "ATHcontrol", 9, [](auto& d) { return d.m_encoder.m_beConfig.athControl; }, 0, 9},
        StoredValueCase{"Lame", "ATHcontrol", 2, [](auto& d) { return d.m_encoder.m_beConfig.athControl; }, 2, 2},
        StoredValueCase{"Lame", "DeEmphasis", 5, [](auto& d) { return d.m_encoder.m_beConfig.deEmphasis; }, 0, 5},
        StoredValueCase{"Lame", "Mode", 5, [](auto& d) { return d.m_encoder.m_beConfig.mode; }, 4, 4},
        StoredValueCase{"Lame", "Preset", 7, [](auto& d) { return d.m_encoder.m_beConfig.preset; }, 7, 7},
        StoredValueCase{"Lame", "Preset", 25, [](auto& d) { return d.m_encoder.m_beConfig.preset; }, -1, 25},
        StoredValueCase{"OGG", "VbrMethod", 5, [](auto& d) { return d.m_encoder.m_ogg.m_nVbrMethod; }, 0, 5},
        StoredValueCase{"OGG", "VbrMethod", 2, [](auto& d) { return d.m_encoder.m_ogg.m_nVbrMethod; }, 2, 2},
        StoredValueCase{"FLAC", "Level", 10, [](auto& d) { return d.m_encoder.m_flac.m_nLevel; }, 5, 5},
        StoredValueCase{"APE", "Level", 4000, [](auto& d) { return int(d.m_encoder.m_nApeLevel); }, 4000, 4000},
        StoredValueCase{"AAC", "Extension", 3, [](auto& d) { return d.m_encoder.m_aac.m_nAacExtensionCode; }, 3, 3},
        StoredValueCase{"Settings", "DataBaseSize", 0, [](auto& d) { return d.m_nDatabaseSize; }, 1, 1},
        StoredValueCase{"Settings", "LevelVolume", 1000, [](auto& d) { return int(d.m_nLevelVolume); }, -1, -1},
        StoredValueCase{"Settings", "LevelVolume", 55, [](auto& d) { return int(d.m_nLevelVolume); }, 55, 55},
        StoredValueCase{"Settings", "ShowDb", 5, [](auto& d) { return d.m_bShowDb; }, 1, 5},
        StoredValueCase{"Settings", "BatchConvType", 3, [](auto& d) { return d.m_nBatchConvType; }, 3, 3},
        StoredValueCase{"Settings", "Looping", 0, [](auto& d) { return d.m_bRepeatAll; }, 0, 0},
        StoredValueCase{"Settings", "Beep", 1, [](auto& d) { return d.m_bBeep; }, 1, 1},
        StoredValueCase{"Settings", "Test Level", 7, [](auto& d) { return int(d.m_nTestLevelMode); }, 1, 7}),
    [](const auto& info) {
        const StoredValueCase& c = info.param;
        // The stored value is part of the name because entries repeat (Lame VbrMethod has three
        // rows) and test names must be unique. "Test Level" holds a space, which GoogleTest does
        // not accept in a name.
        return test::CaseName(std::string(c.section) + "_" + c.entry + "_" + std::to_string(c.stored));
    });

TEST_F(ShellTest, OggBaseQualityIsReadWithoutTheUsersLocale)
{
    // The leading space must be skipped and the reading must stop at the "x", leaving 0.75.
    m_profile->WriteProfileString("OGG", "Base Quality", " 0.75xyz");
    PLENVO_GERMAN_LOCALE(german); // where "0.75" would stop at the point
    // Built only after the locale is set, since the quality is parsed during the build.
    CPlenvov10Dlg& dlg = makeDialog();
    EXPECT_FLOAT_EQ(dlg.m_encoder.m_ogg.m_fQuality, 0.75f);
}

TEST_F(ShellTest, InitialMemberValues)
{
    // False skips OnInitDialog, so these are the values the constructor alone leaves.
    CPlenvov10Dlg& dlg = makeDialog(false);
    EXPECT_EQ(dlg.m_nFileType, 0);
    EXPECT_EQ(dlg.m_nChannels, 2);
    EXPECT_EQ(dlg.m_nBitsPerSample, 16);
    EXPECT_EQ(dlg.m_nModeCode, -1);
    EXPECT_EQ(dlg.m_nBatchOutputType, -1);
    EXPECT_EQ(dlg.m_nMp3ChannelMode, -1);
    EXPECT_EQ(dlg.m_nSourceDriveType, 3);
    EXPECT_EQ(dlg.m_nApeFileLevel, 3000);
    // This is 1 although no file has been opened, so it does not tell on its own whether a
    // document is open.
    EXPECT_EQ(dlg.m_bFileLoaded, 1);
    EXPECT_EQ(dlg.m_bBackupOnSave, 1);
    EXPECT_EQ(dlg.m_bUseDatabase, 1);
    EXPECT_EQ(dlg.m_nSliderPosLeft, 100);
    EXPECT_EQ(dlg.m_strLevelUnitText, QStringLiteral("0 dB"));
    EXPECT_EQ(dlg.m_nAllocGranularity, 65536);
    EXPECT_FLOAT_EQ(dlg.m_levels.m_fPeakLevelL, -1.0f);
    EXPECT_FLOAT_EQ(dlg.m_levels.m_fPeakLevelR, -1.0f);
    EXPECT_FLOAT_EQ(dlg.m_levels.m_fNoClipGainL, 400.0f);
    EXPECT_FLOAT_EQ(dlg.m_levels.m_fPeakNoClipR, 400.0f);
    // 128 is the midpoint, that is silence, of unsigned 8-bit samples.
    EXPECT_EQ(dlg.m_levels.m_byMinSample8L, 128);
    for (int flag : {dlg.m_bModified, dlg.m_bOperationBusy, dlg.m_bConvertBusy, dlg.m_bJobRunning,
                     dlg.m_bStopRequested, dlg.m_bExitRequested, dlg.m_bPauseRequested,
                     dlg.m_bPausedWaiting, dlg.m_bBatchNormalizing, dlg.m_bBatchTesting, dlg.m_bSaving})
        EXPECT_EQ(flag, 0);
    EXPECT_EQ(dlg.m_crGreen, QColor(20, 179, 97));
    // The fixture's WaitForOpenWorker waits for this to return to 0, so it has to start there.
    EXPECT_EQ(dlg.g_bWorkerBusy.load(), 0);
}

TEST_F(ShellTest, WindowStartsIdleWithTimersAndBars)
{
    CPlenvov10Dlg& dlg = makeDialog();
    EXPECT_TRUE(dlg.IsTimerActive(TIMER_UI_STATE));
    // SetUp cleared g_cmdInfo, so there is no file name to arm this timer;
    // CommandLineFileArmsTimer120 covers the other case.
    EXPECT_FALSE(dlg.IsTimerActive(TIMER_COMMAND_LINE_FILE));

    EXPECT_FALSE(dlg.IsToolbarButtonEnabled(ID_TB_SAVE));
    EXPECT_FALSE(dlg.IsToolbarButtonEnabled(ID_TB_UNDO));
    EXPECT_FALSE(dlg.IsToolbarButtonEnabled(ID_TB_REDO));
    EXPECT_TRUE(dlg.IsToolbarButtonEnabled(ID_TB_EXIT));
    ASSERT_NE(dlg.FindToolbarControl(ID_TB_OPEN), nullptr);
    EXPECT_EQ(dlg.FindToolbarControl(ID_TB_OPEN)->toolTip(), QStringLiteral("Open (Ctrl+O)"));
    EXPECT_EQ(dlg.FindToolbarControl(ID_TB_OPEN)->text(), QStringLiteral("Open"));

    // Exit and Open work; commands of later work are there but greyed.
    ASSERT_NE(dlg.FindCommandAction(ID_APP_EXIT), nullptr);
    EXPECT_TRUE(dlg.FindCommandAction(ID_APP_EXIT)->isEnabled());
    ASSERT_NE(dlg.FindCommandAction(ID_FILE_OPEN), nullptr);
    EXPECT_TRUE(dlg.FindCommandAction(ID_FILE_OPEN)->isEnabled());
    ASSERT_NE(dlg.FindCommandAction(ID_TAG_EDITOR), nullptr);
    EXPECT_FALSE(dlg.FindCommandAction(ID_TAG_EDITOR)->isEnabled());
    ASSERT_NE(dlg.FindCommandAction(ID_THEME_GREY), nullptr);

    // The doubled keys of the accelerator table go to this window's own commands.
    EXPECT_TRUE(dlg.FindCommandAction(ID_TAG_EDITOR)->shortcuts().contains(QKeySequence("Ctrl+E")));
    EXPECT_TRUE(dlg.FindCommandAction(ID_PLAY_PAUSE)->shortcuts().contains(QKeySequence("Ctrl+U")));
    EXPECT_EQ(dlg.FindCommandAction(ID_EDIT_UNDO)->shortcuts().size(), 2);

    // isHidden asks about the widget's own state; isVisible would also be false merely because the
    // parent window is not shown.
    EXPECT_TRUE(dlg.m_progressStatus->isHidden());
    EXPECT_EQ(dlg.m_progressStatus->GetTextSuffix(), QStringLiteral(" Completed"));
    EXPECT_EQ(dlg.m_sliderVolume->value(), 10);
    for (int id : {IDC_BUTTON_PLAY, IDC_BUTTON_STOP, IDC_BUTTON_MUTE, IDC_BUTTON_NEXT})
        EXPECT_FALSE(dlg.GetDlgItem(id)->isEnabled()) << id;
    EXPECT_TRUE(dlg.GetLabel(IDC_LABEL_CLIPPING_LEFT)->isHidden());
    EXPECT_EQ(dlg.GetLabel(IDC_LABEL_PROPERTY)->text(), QStringLiteral(" Property"));
    EXPECT_TRUE(dlg.GetLabel(IDC_LABEL_SIZE)->text().isEmpty());
}

TEST_F(ShellTest, CommandLineFileArmsTimer120)
{
    // Set before the dialog is built. The name alone arms the timer: the file is never created.
    // TearDown clears the global again for the next test.
    g_cmdInfo.m_strFileName = m_dir.path() + "/song.wav";
    CPlenvov10Dlg& dlg = makeDialog();
    EXPECT_TRUE(dlg.IsTimerActive(TIMER_COMMAND_LINE_FILE));
}

TEST_F(ShellTest, LevelPanelFollowsTheLevelUnit)
{
    struct Case {
        int showDb;
        int sliderMax, sliderPos;
        const char *target, *min, *mid, *max, *suffix;
    };
    // In percent the slider position is the value itself, 100 for "100%". In dB the range 0 to 30
    // is shifted by 15: position 0 is -15, 15 is "0 dB" and 30 is +15.
    for (const Case c : {Case{0, 100, 100, "100%", "0", "50", "100", ""},
                         Case{1, 30, 15, "0 dB", "-15", "0", "+15", " dB"}}) {
        SCOPED_TRACE(c.showDb);
        m_profile->WriteProfileInt("Settings", "ShowDb", c.showDb);
        // The second turn replaces the first dialog: makeDialog constructs the new one, then
        // destroys the old one, then runs OnInitDialog. No reference or widget pointer may be kept
        // from one turn to the next.
        CPlenvov10Dlg& dlg = makeDialog();
        // The checks alternate between the left and right side, so each property is tested on one
        // channel only.
        EXPECT_EQ(dlg.m_sliderLevelLeft->maximum(), c.sliderMax);
        EXPECT_EQ(dlg.m_sliderLevelRight->value(), c.sliderPos);
        EXPECT_EQ(dlg.m_staticTargetLeft->text(), QString::fromUtf8(c.target));
        EXPECT_EQ(dlg.GetLabel(IDC_LABEL_LEFT_SCALE_MIN)->text(), QString::fromUtf8(c.min));
        EXPECT_EQ(dlg.GetLabel(IDC_LABEL_RIGHT_SCALE_MID)->text(), QString::fromUtf8(c.mid));
        EXPECT_EQ(dlg.GetLabel(IDC_LABEL_LEFT_SCALE_MAX)->text(), QString::fromUtf8(c.max));
        EXPECT_EQ(dlg.m_meterLeft->GetTextSuffix(), QString::fromUtf8(c.suffix));
    }
}
