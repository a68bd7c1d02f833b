// Close (Ctrl+W, WM_APP+0x58): the save question and its three answers, what is
// let go and what is kept, and the resets of the result panel.
#include "../shell_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>

#include "base/string_ids.h"
#include "base/string_table.h"
#include "platform/system/file_io.h"
#include "support/tools.h"
#include "ui/controls/progress_ctrl_x.h"

using namespace plenvo;
using plenvo::test::ReadAll;

namespace {

// Closes a loaded file through the command, the direct call and the worker's message, and also
// tests the reset of the result panel by itself. opened() puts the dialog into the state of a
// loaded WAV, and modify() adds unsaved changes. A test then queues its answer to the save
// question, closes, and uses expectClosed for the dialog's state and expectFileUntouched for the
// disk. m_song is the file that exists, while m_open is the path the dialog holds as open; they
// differ only in the test of a failing save.
class CloseFile : public ShellTest {
protected:
    // A WAV open in the window as the openers leave it: the working copy beside it
    // open in g_hWorkingFile, a temporary copy, the name chosen in the file box.
    CPlenvov10Dlg& opened(const QString& openPath = {})
    {
        CPlenvov10Dlg& dlg = makeDialog();
        m_song = m_dir.path() + QStringLiteral("/song.wav");
        // These are EXPECT checks because ASSERT needs a function returning void, and this one
        // returns the dialog.
        EXPECT_TRUE(plenvo::test::MakeSoxSweepWav(m_song, 44100, 2, 0.5));
        // Read before anything is changed; expectFileUntouched compares the file with these bytes.
        m_original = ReadAll(m_song);
        m_working = m_dir.path() + QStringLiteral("/song.tmp");
        m_temp = m_dir.path() + QStringLiteral("/song.temp");
        EXPECT_TRUE(QFile::copy(m_song, m_working));
        EXPECT_TRUE(QFile::copy(m_song, m_temp));
        // An empty argument means the real song. A test can pass another path to make the dialog
        // hold a file that cannot be saved.
        m_open = openPath.isEmpty() ? m_song : openPath;

        dlg.m_comboFile->addItem(QStringLiteral("song.wav"));
        dlg.m_comboFile->setCurrentIndex(0);
        dlg.m_strOpenPath = m_open;
        dlg.g_pszSourcePath = m_open;
        dlg.m_nFileType = FILE_TYPE_WAV;
        dlg.m_wFormatTag = 1;
        dlg.g_pszWorkingPath = m_working;
        dlg.g_pszTempCopyPath = m_temp;
        // A real open handle gives the later check for kInvalidFile its meaning.
        dlg.g_hWorkingFile = OpenReadWrite(m_working);
        EXPECT_NE(dlg.g_hWorkingFile, kInvalidFile);
        // None of these four values is the one a close leaves (0, 0, -1 and -1.0), so expectClosed
        // can tell a reset from a field that never changed.
        dlg.m_nDataSize = 1000;
        dlg.m_nDataOffset = 44;
        dlg.m_nMp3ChannelMode = 3;
        dlg.m_levels.m_fPeakLevelL = 50.0f;
        dlg.SetTitleWithFileName();
        dlg.SetDlgItemText(IDC_LABEL_CHANNELS, QStringLiteral(" Channels      2"));
        dlg.GetLabel(IDC_LABEL_CLIPPING_LEFT)->show();
        return dlg;
    }
    void modify(CPlenvov10Dlg& dlg)
    {
        dlg.m_bModified = 1;
        dlg.m_bCanUndo = 1;
        dlg.m_bCanRedo = 1;
        // The buttons are enabled by hand, so finding them disabled later is the work of the
        // close.
        for (unsigned id : {ID_TB_SAVE, ID_TB_UNDO, ID_TB_REDO})
            dlg.EnableToolbarButton(id, true);
    }
    QString question() const
    {
        return QStringLiteral("Sorry, but You did not save changes in the file ") + m_open +
               QStringLiteral(".\nDo You want to save changes?");
    }
    // What every finished close leaves.
    void expectClosed(CPlenvov10Dlg& dlg)
    {
        EXPECT_TRUE(dlg.m_strOpenPath.isEmpty());
        // The closed path is not lost: it moves to the previous-path member while the current one
        // is emptied.
        EXPECT_EQ(dlg.m_strPrevOpenPath, m_open);
        // isNull asks for more than isEmpty: the path has to be a null string, not merely one
        // without characters.
        EXPECT_TRUE(dlg.g_pszWorkingPath.isNull());
        EXPECT_TRUE(dlg.g_pszTempCopyPath.isNull());
        EXPECT_FALSE(QFile::exists(m_working));
        EXPECT_FALSE(QFile::exists(m_temp));
        EXPECT_EQ(dlg.g_hWorkingFile, kInvalidFile);
        EXPECT_EQ(dlg.windowTitle(), LoadString(sid::kAppTitle));
        EXPECT_EQ(dlg.m_comboFile->currentIndex(), -1);
        EXPECT_TRUE(dlg.m_comboFile->currentText().isEmpty());
        EXPECT_EQ(dlg.m_comboFile->count(), 1); // the list stays
        EXPECT_EQ(dlg.m_bModified, 0);
        EXPECT_FALSE(dlg.IsToolbarButtonEnabled(ID_TB_SAVE));
        EXPECT_FALSE(dlg.IsToolbarButtonEnabled(ID_TB_UNDO));
        EXPECT_FALSE(dlg.IsToolbarButtonEnabled(ID_TB_REDO));
        EXPECT_EQ(dlg.m_levels.m_fPeakLevelL, -1.0f);
        EXPECT_EQ(dlg.m_nDataSize, 0);
        EXPECT_EQ(dlg.m_nDataOffset, 0);
        EXPECT_EQ(dlg.m_nMp3ChannelMode, -1);
        EXPECT_TRUE(dlg.GetLabel(IDC_LABEL_CHANNELS)->text().isEmpty());
        EXPECT_TRUE(dlg.GetLabel(IDC_LABEL_CLIPPING_LEFT)->isHidden());
        EXPECT_EQ(dlg.GetLabel(IDC_LABEL_RECOMMENDED)->text(), QStringLiteral("Recommended  Level "));
        // The menu actions get their state from UpdateCommandUi, so it has to run before they are
        // read.
        dlg.UpdateCommandUi();
        EXPECT_FALSE(dlg.FindCommandAction(ID_FILE_CLOSE)->isEnabled());
        EXPECT_FALSE(dlg.FindCommandAction(ID_FILE_SAVE)->isEnabled());
    }
    // The file on disk is as it was, with no backup beside it.
    void expectFileUntouched()
    {
        EXPECT_EQ(ReadAll(m_song), m_original);
        EXPECT_FALSE(QFile::exists(m_dir.path() + QStringLiteral("/song.bak")));
    }

    QString m_song, m_working, m_temp, m_open;
    QByteArray m_original;
};

} // namespace

TEST_F(CloseFile, WithoutChangesNoQuestionAndTheCopiesGo)
{
    CPlenvov10Dlg& dlg = opened();
    // Goes through the command id, where most of the other tests call OnFileClose directly, so the
    // routing of the command is covered too.
    dlg.OnCommand(ID_FILE_CLOSE);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    expectClosed(dlg);
    expectFileUntouched();
}

TEST_F(CloseFile, NoDropsTheChangesWithoutSaving)
{
    CPlenvov10Dlg& dlg = opened();
    modify(dlg);
    QueueMessageBoxAnswer(IDNO);
    dlg.OnFileClose();
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_EQ(ShownMessageBoxes()[0].text, question());
    // The style is compared as a whole, so an extra or missing flag fails as well.
    EXPECT_EQ(ShownMessageBoxes()[0].style, MB_ICONWARNING | MB_YESNOCANCEL);
    expectClosed(dlg);
    expectFileUntouched();
}

TEST_F(CloseFile, CancelKeepsTheFileOpenAndModified)
{
    CPlenvov10Dlg& dlg = opened();
    modify(dlg);
    QueueMessageBoxAnswer(IDCANCEL);
    dlg.OnFileClose();
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_EQ(dlg.m_strOpenPath, m_song);
    EXPECT_EQ(dlg.g_pszWorkingPath, m_working);
    EXPECT_TRUE(QFile::exists(m_working));
    // Cancel must leave the working copy with its content, not just its name, because the changes
    // live there.
    EXPECT_EQ(ReadAll(m_working), m_original);
    EXPECT_EQ(dlg.m_bModified, 1);
    // Undo and Redo are gone; Save is still possible.
    EXPECT_EQ(dlg.m_bCanUndo, 0);
    EXPECT_EQ(dlg.m_bCanRedo, 0);
    dlg.UpdateCommandUi();
    EXPECT_TRUE(dlg.FindCommandAction(ID_FILE_SAVE)->isEnabled());
    EXPECT_FALSE(dlg.FindCommandAction(ID_EDIT_UNDO)->isEnabled());
    EXPECT_FALSE(dlg.FindCommandAction(ID_EDIT_REDO)->isEnabled());
    expectFileUntouched();
}

TEST_F(CloseFile, YesWithASaveThatFailsStopsTheCloseAndLosesNothing)
{
    // The file's folder is gone, so the save cannot put the changes there.
    CPlenvov10Dlg& dlg = opened(m_dir.path() + QStringLiteral("/gone/song.wav"));
    modify(dlg);
    QueueMessageBoxAnswer(IDYES);
    dlg.OnFileClose();
    // Drops answers that the save did not use, so they cannot reach a later box.
    ClearMessageBoxAnswers();
    // How many boxes the failed save shows, and their wording, is left open; only the success text
    // is ruled out.
    for (const ShownMessageBox& box : ShownMessageBoxes())
        EXPECT_FALSE(box.text.startsWith(QStringLiteral("Changes were saved successfully"))) << box.text.toStdString();
    EXPECT_EQ(dlg.m_strOpenPath, m_open);
    EXPECT_EQ(dlg.m_bModified, 1);
    EXPECT_TRUE(QFile::exists(m_working));
    EXPECT_EQ(dlg.g_pszWorkingPath, m_working);
    // The save made by a close writes no backup, yet this setting has to read 1 afterwards, on the
    // failing path as on the good one.
    EXPECT_EQ(dlg.m_bBackupOnSave, 1);
    expectFileUntouched();
}

TEST_F(CloseFile, YesSavesWithoutBackupAndSaysSo)
{
    CPlenvov10Dlg& dlg = opened();
    modify(dlg);
    // The changes: the working copy holds other audio than the file.
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(m_working + QStringLiteral(".new.wav"), 22050, 1, 0.3));
    // The dialog still holds the old working copy open. It is released first, or the handle would
    // go on pointing at the removed file.
    dlg.CloseWorkingFile();
    // QFile::rename does not overwrite an existing file, so the old copy has to go first.
    ASSERT_TRUE(QFile::remove(m_working));
    ASSERT_TRUE(QFile::rename(m_working + QStringLiteral(".new.wav"), m_working));
    const QByteArray changed = ReadAll(m_working);
    QueueMessageBoxAnswer(IDYES);
    dlg.OnFileClose();
    ClearMessageBoxAnswers();
    ASSERT_FALSE(ShownMessageBoxes().isEmpty());
    // Other boxes may come before it, so only the last one is checked.
    EXPECT_EQ(ShownMessageBoxes().last().text,
              QStringLiteral("Changes were saved successfully in the file ") + m_song + QStringLiteral("."))
        << ShownMessageBoxes().last().text.toStdString();
    EXPECT_EQ(ShownMessageBoxes().last().style, MB_ICONINFORMATION);
    // The saved file equals the working copy byte for byte.
    EXPECT_EQ(ReadAll(m_song), changed);
    EXPECT_FALSE(QFile::exists(m_dir.path() + QStringLiteral("/song.bak")));
    EXPECT_EQ(dlg.m_bBackupOnSave, 1);
    expectClosed(dlg);
}

TEST_F(CloseFile, TheMessageFromAWorkerClosesTheFileToo)
{
    CPlenvov10Dlg& dlg = opened();
    // The call returns the result of the handler, so the close has been done by the time the state
    // is checked.
    EXPECT_EQ(dlg.SendAppMessage(WM_CLOSE_FILE), 0);
    expectClosed(dlg);
}

TEST_F(CloseFile, ACopyPathNamingTheOpenFileIsNeverDeleted)
{
    CPlenvov10Dlg& dlg = opened();
    dlg.CloseWorkingFile();
    // The working path now names the user's own file. The close still clears the path but must
    // leave the file on disk.
    dlg.g_pszWorkingPath = m_song;
    dlg.OnFileClose();
    expectFileUntouched();
    EXPECT_TRUE(dlg.g_pszWorkingPath.isNull());
}

TEST_F(CloseFile, MaxLevelLabelsFollowTheTestModeAndChannels)
{
    struct Case {
        unsigned short mode;
        unsigned short channels;
        bool left, right;
    };
    // Mode 0 hides both labels. Mode 1 shows the left one, and the right one only with two
    // channels, so 1/1 gives left alone.
    for (const Case c : {Case{0, 2, false, false}, Case{1, 2, true, true}, Case{1, 1, true, false}}) {
        CPlenvov10Dlg& dlg = opened();
        dlg.m_nTestLevelMode = c.mode;
        dlg.m_nChannels = c.channels;
        dlg.OnFileClose();
        QLabel* left = dlg.GetLabel(IDC_LABEL_MAX_LEVEL_LEFT);
        QLabel* right = dlg.GetLabel(IDC_LABEL_MAX_LEVEL_RIGHT);
        // isHidden gives the label's own state; isVisible would also be false whenever the window
        // around it is not shown.
        EXPECT_EQ(!left->isHidden(), c.left) << c.mode << "/" << c.channels;
        EXPECT_EQ(!right->isHidden(), c.right) << c.mode << "/" << c.channels;
        if (c.left)
            EXPECT_EQ(left->text(), QStringLiteral("Maximum Level"));
        // The close shows the peak caption whatever the mode.
        EXPECT_EQ(dlg.GetLabel(IDC_LABEL_RECOMMENDED)->text(), QStringLiteral("Recommended  Level "));
        // The dialog goes before the folder that its paths point into. removeRecursively deletes
        // the folder itself as well, so it has to be made again for the next round.
        m_dialog.reset();
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }
}

TEST_F(CloseFile, ResultPanelResetShowsTheCaptionOfTheTestMode)
{
    for (unsigned short mode : {0, 1}) {
        CPlenvov10Dlg& dlg = opened();
        dlg.m_nTestLevelMode = mode;
        // A position other than zero, so that the 0 expected after the reset shows a change.
        dlg.m_meterLeft->SetPos(70.0f);
        dlg.SetStatusText(1, QStringLiteral("busy"));
        dlg.ResetResultPanel();
        EXPECT_EQ(dlg.GetLabel(IDC_LABEL_RECOMMENDED)->text(),
                  mode == 0 ? QStringLiteral("Recommended  Level ")
                            : QStringLiteral("Recommended Maximum Level without Clipping"));
        EXPECT_TRUE(dlg.GetLabel(IDC_LABEL_SCALE_CAPTION)->isHidden());
        EXPECT_TRUE(dlg.m_strOpenPath.isEmpty());
        EXPECT_EQ(dlg.m_levels.m_fPeakLevelL, -1.0f);
        EXPECT_EQ(dlg.m_meterLeft->GetPos(), 0.0f);
        EXPECT_TRUE(dlg.GetStatusText(1).isEmpty());
        EXPECT_EQ(dlg.m_comboFile->currentIndex(), -1);
        EXPECT_EQ(dlg.windowTitle(), LoadString(sid::kAppTitle));
        // The working copy is not the panel's business.
        EXPECT_EQ(dlg.g_pszWorkingPath, m_working);
        // The reset leaves the working file open, so the test closes it before it drops the dialog
        // and clears the folder.
        dlg.CloseWorkingFile();
        m_dialog.reset();
        // The working copies are still here, and QFile::copy does not overwrite, so opened() would
        // fail in the next round without a clean folder.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }
}

// Under the meters stands one caption of the level kind, at start and after a
// reset (a failed open), for the stereo rows and for a mono row alike.
TEST_F(CloseFile, OneLevelKindCaptionStandsUnderTheMeters)
{
    CPlenvov10Dlg& dlg = makeDialog();
    // Collects the captions that are not hidden. Comparing the list with a single entry checks
    // both that the right one is shown and that the other is not.
    const auto shownKinds = [&] {
        QStringList shown;
        for (int id : {IDC_LABEL_PEAK_LEVEL, IDC_LABEL_AVERAGE_LEVEL}) {
            if (!dlg.GetLabel(id)->isHidden())
                shown << dlg.GetLabel(id)->text().trimmed();
        }
        return shown;
    };
    EXPECT_EQ(shownKinds(), QStringList{"(Peak Level)"});
    // The modes run 1, 0, 1, 0, starting from the peak caption of a new dialog. Each round
    // therefore expects the other caption than the round before, and one that was merely left
    // standing is caught.
    const struct {
        bool stereo;
        unsigned short mode;
        const char* caption;
    } cases[] = {{true, 1, "(Average Level)"}, {false, 0, "(Peak Level)"}, {false, 1, "(Average Level)"},
                 {true, 0, "(Peak Level)"}};
    for (const auto& c : cases) {
        // What a stereo or mono file left (both captions as an opener's failure did).
        dlg.ApplyChannelLayout(c.stereo, sid::kPeakLevel);
        dlg.GetLabel(IDC_LABEL_PEAK_LEVEL)->show();
        dlg.GetLabel(IDC_LABEL_AVERAGE_LEVEL)->show();
        dlg.m_nTestLevelMode = c.mode;
        dlg.ResetResultPanel();
        EXPECT_EQ(shownKinds(), QStringList{c.caption}) << c.stereo << " " << c.mode;
        // The reset keeps the channel layout it finds: the right meter stays hidden after a mono
        // file and shown after a stereo one.
        EXPECT_EQ(dlg.m_meterRight->isHidden(), !c.stereo);
    }
}

TEST_F(CloseFile, TimeDisplaysReturnToZero)
{
    CPlenvov10Dlg& dlg = opened();
    // All six fields get a value other than zero, so one that the close skips fails, and the id in
    // the message tells which.
    for (int id : {IDC_LABEL_POS_MIN, IDC_LABEL_POS_SEC, IDC_LABEL_POS_HUNDREDTHS, IDC_LABEL_TOTAL_MIN,
                   IDC_LABEL_TOTAL_SEC, IDC_LABEL_TOTAL_HUNDREDTHS})
        dlg.SetDlgItemText(id, QStringLiteral("42"));
    dlg.OnFileClose();
    for (int id : {IDC_LABEL_POS_MIN, IDC_LABEL_POS_SEC, IDC_LABEL_POS_HUNDREDTHS, IDC_LABEL_TOTAL_MIN,
                   IDC_LABEL_TOTAL_SEC, IDC_LABEL_TOTAL_HUNDREDTHS})
        EXPECT_EQ(dlg.GetLabel(id)->text(), QStringLiteral("00")) << id;
}
