// The small windows other parts of the program call: the wait box, the
// folder-scan box and the file dialog with its folder history, each opened
// offscreen and driven like a user would.
#include "../shell_fixture.h"

#include "app/shell/add_folders_dialog.h"
#include "app/shell/wait_dialog.h"
#include "app/shell/x_file_dialog.h"
#include "ui/file_dialogs.h"
#include "base/string_table.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace plenvo;

namespace {

// Drives the dialogs with Qt events and direct calls, then checks widget state, the messages a
// RecordingWindow receives in place of the batch window, and the values stored in m_profile. File
// dialogs run from a script: a test queues an answer, DoModal consumes it, and AskedFileDialogs
// reports what was requested. That queue and log live outside the fixture, so SetUp empties both
// to keep one test's answers out of the next. The folder history is checked both through CXFileDlg
// and directly on FolderHistory.
class ShellDialogs : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ClearFileDialogAnswers();
        ClearAskedFileDialogs();
    }
};

QColor TextColour(const QLabel* l)
{
    return l->palette().color(QPalette::WindowText);
}

} // namespace

// ------------------------------------------------------------ wait box

TEST_F(ShellDialogs, SavingBoxHasTheAnimationAndNoCancel)
{
    CPlenvov10Dlg& dlg = makeDialog();
    // The second argument picks the form of the box: 0 shows the picture without Cancel, while 1,
    // used in the next test, shows Cancel without the picture.
    CWaitDlg box(&dlg, 0, &dlg);
    box.show();
    EXPECT_EQ(dlg.m_hWaitWnd, &box);
    EXPECT_FALSE(box.m_btnCancel->isVisible());
    EXPECT_TRUE(box.m_picture->isVisible());
    EXPECT_FALSE(box.m_picture->pixmap().isNull());
    box.SetMessage(LoadString(402) + "/m/a.wav" + LoadString(403), false);
    EXPECT_EQ(box.m_labelMessage->text(), "Please, wait for saving of the file /m/a.wav is fulfilling");
    EXPECT_EQ(TextColour(box.m_labelMessage), QColor(0, 0, 0));

    // Minimizing the box minimizes the main window; restoring restores it.
    dlg.show();
    // Qt delivers the state change inside setWindowState, so the main window can be checked at
    // once without running an event loop.
    box.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(dlg.isMinimized());
    box.setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(dlg.isMinimized());
    box.Close();
    EXPECT_FALSE(box.isVisible());
}

TEST_F(ShellDialogs, ListBoxCancelAsksTheBatchWindowAndStaysOpen)
{
    CPlenvov10Dlg& dlg = makeDialog();
    RecordingWindow batch;
    dlg.SetBatchWnd(&batch);
    CWaitDlg box(&dlg, 1, &dlg);
    box.show();
    box.SetMessage(LoadString(505), true);
    EXPECT_EQ(TextColour(box.m_labelMessage), QColor(55, 57, 203));
    EXPECT_TRUE(box.m_btnCancel->isVisible());
    EXPECT_FALSE(box.m_picture->isVisible());

    // The progress message carries no path. The box reads m_strCurrentItem from the main window,
    // so the item has to be set before the message is sent.
    dlg.m_strCurrentItem = "/music/b.flac";
    box.SendAppMessage(CWaitDlg::WM_SHOW_PROGRESS);
    EXPECT_EQ(box.m_labelProgress->text(), "Processing: /music/b.flac");
    EXPECT_TRUE(box.m_labelProgress->font().bold());

    QTest::mouseClick(box.m_btnCancel, Qt::LeftButton);
    QTest::keyClick(&box, Qt::Key_Escape);
    // The click and Esc each send one request. The box only asks, and leaves closing to others.
    EXPECT_EQ(batch.messages, (std::vector<unsigned>{WM_APP + 0x39, WM_APP + 0x39}));
    EXPECT_TRUE(box.isVisible());
    // batch is a local that dlg points to, so the pointer is cleared before batch goes out of
    // scope.
    dlg.SetBatchWnd(nullptr);
}

// ------------------------------------------------------------ folder-scan box

TEST_F(ShellDialogs, FolderScanPauseTogglesAndCancelWhileMinimizedShowsTheBatchWindow)
{
    CPlenvov10Dlg& dlg = makeDialog();
    RecordingWindow batch;
    dlg.SetBatchWnd(&batch);
    // Allocated on the heap because WA_DeleteOnClose makes Qt delete the box; a stack object would
    // be destroyed twice. The QPointer turns null once that happens.
    auto* box = new CAddFoldersDlg(&dlg, &dlg);
    QPointer<CAddFoldersDlg> alive(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    EXPECT_EQ(dlg.m_hAddFoldersWnd, box);

    QTest::mouseClick(box->m_btnPause, Qt::LeftButton);
    EXPECT_EQ(box->m_btnPause->text(), "Continue");
    QTest::mouseClick(box->m_btnPause, Qt::LeftButton);
    EXPECT_EQ(box->m_btnPause->text(), "Pause");
    // If Enter triggered a button, an extra message would show up in the exact list compared
    // below.
    QTest::keyClick(box, Qt::Key_Return); // Enter does nothing
    dlg.m_strCurrentItem = "/music/x/c.mp3";
    box->SendAppMessage(CAddFoldersDlg::WM_SCAN_PROGRESS);
    EXPECT_EQ(box->m_labelProgress->text(), "Processing: /music/x/c.mp3");

    box->setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(box->m_bMinimized, 1);
    QTest::keyClick(box, Qt::Key_Escape); // Esc is Cancel
    // The two 0x33 come from the two Pause clicks. 0x3B and 0x3C are the pair that a minimized box
    // also sends from EndScan, and here they precede the cancel message 0x34.
    EXPECT_EQ(batch.messages, (std::vector<unsigned>{WM_APP + 0x33, WM_APP + 0x33, WM_APP + 0x3B, WM_APP + 0x3C,
                                                     WM_APP + 0x34}));
    // Delete-on-close goes through deleteLater, and no event loop runs here, so the deferred
    // deletion is flushed by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull()) << "cancel closes the box";
    dlg.SetBatchWnd(nullptr);
}

TEST_F(ShellDialogs, FolderScanEndWhileMinimizedShowsTheBatchWindowOnce)
{
    CPlenvov10Dlg& dlg = makeDialog();
    RecordingWindow batch;
    dlg.SetBatchWnd(&batch);
    CAddFoldersDlg box(&dlg, &dlg);
    box.show();
    // Ending the scan with the box not minimized sends nothing, so the pair expected below comes
    // from the second call alone.
    box.EndScan();
    EXPECT_TRUE(batch.messages.empty());
    box.setWindowState(Qt::WindowMinimized);
    box.EndScan();
    EXPECT_EQ(batch.messages, (std::vector<unsigned>{WM_APP + 0x3B, WM_APP + 0x3C}));
    dlg.SetBatchWnd(nullptr);
}

// ------------------------------------------------------------ file dialog and history

TEST_F(ShellDialogs, ChosenFoldersGoOnTopOfTheHistoryOnce)
{
    const QString filter = "WAV files (*.wav);;MP3 files (*.mp3)";
    QueueFileDialogAnswer({"/Music/a.mp3"}); // chosen with the second filter
    CXFileDlg open(QString(), true, QString(), QString(), CXFileDlg::kDefaultFlags, filter, m_profile.get());
    open.SetTitle("Open      ");
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathName(), "/Music/a.mp3");
    EXPECT_EQ(m_profile->GetProfileString("FolderHistory", "Folder0"), "/Music");
    EXPECT_EQ(m_profile->GetProfileString("FolderHistory", "Folder"), "/Music");
    // The stored filter number counts from 1, so the MP3 entry is 2.
    EXPECT_EQ(m_profile->GetProfileInt("Settings", "NumberFilter", 0), 2);

    QueueFileDialogAnswer({"/Other/b.wav"});
    CXFileDlg second(QString(), true, QString(), QString(), CXFileDlg::kDefaultFlags, filter, m_profile.get());
    // With an empty initial folder, the dialog starts in the latest one from the history.
    EXPECT_EQ(second.StartFolder(), "/Music");
    ASSERT_EQ(second.DoModal(), IDOK);
    // The same folder in other case moves to the top instead of being added.
    QueueFileDialogAnswer({"/music/c.wav"});
    CXFileDlg third(QString(), true, QString(), QString(), CXFileDlg::kDefaultFlags, filter, m_profile.get());
    ASSERT_EQ(third.DoModal(), IDOK);
    // The list was /Other, /Music. Adding /music matches /Music regardless of case, moves it to
    // the front and takes the new spelling, which gives /music, /Other and no third entry.
    EXPECT_EQ(m_profile->GetProfileString("FolderHistory", "Folder0"), "/music");
    EXPECT_EQ(m_profile->GetProfileString("FolderHistory", "Folder1"), "/Other");
    EXPECT_FALSE(m_profile->Contains("FolderHistory", "Folder2"));

    const QList<AskedFileDialog> asked = AskedFileDialogs();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0].caption, "Open      ");
    EXPECT_EQ(asked[1].dir, "/Music");

    // Cancel changes nothing.
    QueueFileDialogAnswer({});
    // An empty answer stands for the user cancelling.
    CXFileDlg cancelled(QString(), true, QString(), QString(), CXFileDlg::kDefaultFlags, filter, m_profile.get());
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(m_profile->GetProfileString("FolderHistory", "Folder0"), "/music");
}

TEST_F(ShellDialogs, HistoryKeepsAHundredAndStopsAtAGap)
{
    FolderHistory h;
    // 101 distinct folders, /f0 to /f100, are one more than the limit of 100. Each goes in front,
    // so /f0 drops off the end and /f1 is left at index 99.
    for (int i = 0; i < 101; ++i)
        h.Add(QStringLiteral("/f%1").arg(i));
    ASSERT_EQ(h.Entries().size(), FolderHistory::kMaxEntries);
    EXPECT_EQ(h.Entries().front(), "/f100");
    EXPECT_EQ(h.Entries().back(), "/f1"); // the oldest went
    h.Save(*m_profile);
    EXPECT_EQ(m_profile->GetProfileString("FolderHistory", "Folder99"), "/f1");
    EXPECT_FALSE(m_profile->Contains("FolderHistory", "Folder100"));

    // A shorter history removes the numbered values it no longer uses.
    FolderHistory shorter;
    // Add trims the surrounding blanks, as the stored value below shows.
    shorter.Add("  /only  ");
    shorter.Save(*m_profile);
    EXPECT_EQ(m_profile->GetProfileString("FolderHistory", "Folder0"), "/only");
    EXPECT_FALSE(m_profile->Contains("FolderHistory", "Folder1"));

    m_profile->WriteProfileString("FolderHistory", "Folder0", "/a");
    // Folder1 is absent after the save above, so Load stops there and never reaches /c.
    m_profile->WriteProfileString("FolderHistory", "Folder2", "/c");
    m_profile->WriteProfileString("FolderHistory", "Folder", "/A");
    FolderHistory loaded;
    loaded.Load(*m_profile);
    EXPECT_EQ(loaded.Entries(), QStringList{"/a"});
    // The stored "/A" matches the entry "/a" regardless of case, and the edit text takes the
    // spelling used in the list.
    EXPECT_EQ(loaded.EditText(), "/a");
}

TEST_F(ShellDialogs, SaveAsAddsTheDefaultExtension)
{
    QueueFileDialogAnswer({"/out/song"});
    CXFileDlg save("/out", false, "wav", "/in/song.wav", CXFileDlg::kDefaultFlags, "WAV files (*.wav)",
                   m_profile.get());
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetPathName(), "/out/song.wav");
    // The proposed path joins the start folder /out with just the file name of /in/song.wav; the
    // source folder is dropped.
    EXPECT_EQ(AskedFileDialogs().last().dir, "/out/song.wav");
}
