// The batch window: its frame per type, the chooser, the enable rules, the adding
// commands with the scan box's pause and cancel, and Close during a scan.
#include "app/batch/batch_fixture.h"
#include "app/batch/batch_ids.h"
#include "app/batch/batch_tab.h"
#include "app/batch/batch_type_chooser.h"
#include "app/shell/add_folders_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QHeaderView>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>

using namespace plenvo;
using namespace batchwnd;

namespace {

// What the window should show for one batch type. captions names only the columns compared by
// text; the others are covered by the column count alone.
struct LayoutCase {
    int type;
    const char* title;
    int columns;
    QList<QPair<int, const char*>> captions; // column -> caption
};

// Column numbers belong to one layout and shift between types: MP3 has Clipping at 6, so its
// Errors and Duration sit at 7 and 8, where WAV has them at 6 and 7. Types 5 and 6 expect the same
// title and count, and each entry checks different captions.
const LayoutCase kLayouts[] = {
    {1, "Mp3 Batch Processor - Plenvo 8.8", 16,
     {{1, "File Name"}, {6, "Clipping"}, {7, "Errors"}, {8, "Duration"}, {11, "Mode"}, {15, "Output File Name"}}},
    {0, "Wav Batch Processor - Plenvo 8.8", 14,
     {{6, "Errors"}, {7, "Duration"}, {9, "Bits"}, {11, "Audio Format"}, {12, "Status"}, {13, "Output File Name"}}},
    {2, "FLAC Batch Processor - Plenvo 8.8", 14, {{7, "Duration"}, {13, "Output File Name"}}},
    {3, "Ogg Batch Processor - Plenvo 8.8", 15, {{9, "Bit Rate"}, {11, "Coding Method"}, {13, "Status"}}},
    {4, "APE Batch Processor - Plenvo 8.8", 14, {{12, "Status"}}},
    {5, "Mp4 (AAC, ALAC) Batch Processor - Plenvo 8.8", 15, {{9, "Bit Rate"}, {11, "Bits"}, {14, "Output File Name"}}},
    {6, "Mp4 (AAC, ALAC) Batch Processor - Plenvo 8.8", 15, {{12, "Audio Format"}}},
};

} // namespace

TEST_F(BatchWindowTest, TitleColumnsAndPagesFollowTheBatchType)
{
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.type);
        CBatch& b = openBatch(c.type);
        EXPECT_EQ(b.windowTitle(), QString::fromUtf8(c.title));
        QAbstractItemModel* model = b.m_list->model();
        // The count must hold before captions are looked up by index, so a mismatch ends the test
        // here.
        ASSERT_EQ(model->columnCount(), c.columns);
        EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QString());
        for (const auto& [column, caption] : c.captions)
            EXPECT_EQ(model->headerData(column, Qt::Horizontal).toString(), QString::fromUtf8(caption)) << column;
        // Four pages; MP3 and Ogg have no bit-depth presets, AAC/ALAC no 8-bit one.
        ASSERT_EQ(b.m_tab->count(), 4);
        EXPECT_EQ(b.m_tab->tabText(3), "Player");
        // Type 0 gets all three controls, type 5 gets 616 and 620 but not 617, and type 1 gets
        // none of the three.
        const bool presets = c.type != 1 && c.type != 3;
        EXPECT_EQ(b.m_tab->Control(616) != nullptr, presets);
        EXPECT_EQ(b.m_tab->Control(617) != nullptr, presets && c.type != 5 && c.type != 6);
        EXPECT_EQ(b.m_tab->Control(620) != nullptr, presets);
        EXPECT_TRUE(b.m_tab->Control(147) && b.m_tab->Control(831) && b.m_tab->Control(189));
        // The window goes away before the next type opens its own, so b must not be used after
        // this line.
        m_batch.reset();
    }
}

TEST_F(BatchWindowTest, ScaleMarksFollowUnitTypeAndTestLevel)
{
    using L = QStringList;
    // Called on the class, so no window is needed. In the second unit, type 1 at level 0 gives the
    // same marks as type 3 at level 1, because an MP3 batch averages whatever the level says; type
    // 3 at level 0 gets the scale from 0 to 100 instead.
    EXPECT_EQ(CBatchTabCtrlEx::ScaleMarks(true, 3, 0), (L{"30", "80", "89", "120"}));
    EXPECT_EQ(CBatchTabCtrlEx::ScaleMarks(false, 1, 0), (L{"30", "", "100", "120"}));
    EXPECT_EQ(CBatchTabCtrlEx::ScaleMarks(false, 3, 1), (L{"30", "", "100", "120"}));
    EXPECT_EQ(CBatchTabCtrlEx::ScaleMarks(false, 3, 0), (L{"0", "50", "", "100"}));
}

// The Normalizing page's level heading names the mode the window opens with
// (the remembered "Test Level"; an MP3 batch always averages), in both units
// and every batch type, before any mode radio is clicked.
TEST_F(BatchWindowTest, LevelHeadingNamesTheRememberedMode)
{
    // The main dialog is made first because its unit flag has to be set before each window opens;
    // the two levels, two units and seven types make 28 windows.
    CPlenvov10Dlg& d = makeDialog();
    for (int remembered : {0, 1}) {
        m_profile->WriteProfileInt("Settings", "Test Level", remembered);
        for (bool db : {true, false}) {
            d.m_bShowDb = db ? 1 : 0;
            for (int type = 0; type <= 6; ++type) {
                SCOPED_TRACE(QString("type %1, Test Level %2, %3").arg(type).arg(remembered).arg(db ? "dB" : "percent").toStdString());
                CBatch& b = openBatch(type);
                // With 0 remembered, type 1 still expects the average heading and type 0 the peak
                // one; with 1 remembered, every type expects average.
                const bool average = remembered == 1 || type == 1;
                EXPECT_EQ(b.m_tab->ControlAs<QRadioButton>(294)->isChecked(), average);
                EXPECT_EQ(b.m_tab->ControlAs<QLabel>(187)->text().toStdString(),
                          average ? "Normalization Level (Average Level)" : "Normalization Level (Peak Level)");
                m_batch.reset();
            }
        }
    }
}

TEST_F(BatchWindowTest, MenuAndToolbarCarryTheCommandsAndKeys)
{
    CBatch& b = openBatch(1);
    QStringList menus;
    for (QAction* a : b.m_menuBar->actions())
        menus << a->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&Actions", "&Playback", "&Window", "&Options", "&Help"}));
    const QList<QPair<unsigned, const char*>> keys = {
        {IDB_ADD_FILES, "Ctrl+F"}, {IDB_ADD_FOLDER, "Ctrl+D"}, {IDB_ADD_FOLDERS, "Ctrl+Q"},
        {IDB_ADD_PLAYLISTS, "Ctrl+M"}, {IDB_REMOVE, "Del"}, {IDB_REMOVE_ALL, "Ctrl+Del"},
        {IDB_CHECK_ALL, "Ctrl+A"}, {IDB_UNCHECK_ALL, "Ctrl+B"}, {IDB_ALWAYS_ON_TOP, "Alt+B"},
        {IDB_USE_DATABASE, "Alt+U"}, {IDB_CLEAR_DATABASE, "Alt+C"}, {IDB_DATABASE, "Alt+D"},
        {IDB_TEST, "Ctrl+H"}, {IDB_NORMALIZE, "Ctrl+J"}, {IDB_CONVERT, "Ctrl+I"}};
    for (const auto& [id, key] : keys) {
        // Stops before the null action would be dereferenced on the next line.
        ASSERT_TRUE(b.CommandAction(id)) << id;
        EXPECT_EQ(b.CommandAction(id)->shortcut().toString(QKeySequence::PortableText), QString::fromLatin1(key)) << id;
    }
    QStringList tips;
    for (QAction* a : b.m_toolBar->actions())
        tips << a->toolTip();
    // Comparing the whole list fixes the order too, with Remove All ahead of Remove. A separator
    // is also an action of a QToolBar, so adding one would change this list.
    EXPECT_EQ(tips, (QStringList{"Add Files (Ctrl+F)", "Add Folder (Ctrl+D)", "Add Folders (Ctrl+Q)",
                                 "Add Playlists (Ctrl+M)", "Remove All (Ctrl+Del)", "Remove (Del)",
                                 "Check All (Ctrl+A)", "Uncheck All (Ctrl+B)", "Move Down (Down Arrow)",
                                 "Move Up (Up Arrow)", "Help (F1)", "Close (Alt+F4)"}));
}

TEST_F(BatchWindowTest, EmptyListDisablesListAndJobCommands)
{
    CPlenvov10Dlg& d = makeDialog();
    // Set before the window opens, so that the database commands are tested in their off state:
    // using and opening the database are expected disabled, while clearing it stays enabled.
    d.m_bDatabaseReady = 0;
    CBatch& b = openBatch(0);
    for (unsigned id : {IDB_REMOVE, IDB_REMOVE_ALL, IDB_CHECK_ALL, IDB_UNCHECK_ALL, IDB_MOVE_UP, IDB_MOVE_DOWN, IDB_TEST,
                        IDB_NORMALIZE, IDB_CONVERT, IDB_TAG_EDITOR, IDB_NEXT_FILE, IDB_PREVIOUS_FILE,
                        IDB_USE_DATABASE, IDB_DATABASE})
        EXPECT_FALSE(b.IsCommandEnabled(id)) << id;
    // These commands need no row in the list: volume, the four ways of adding, clearing the
    // database and closing.
    for (unsigned id : {IDB_VOLUME_UP, IDB_VOLUME_DOWN, IDB_ADD_FILES, IDB_ADD_FOLDER, IDB_ADD_FOLDERS,
                        IDB_ADD_PLAYLISTS, IDB_CLEAR_DATABASE, IDB_CLOSE})
        EXPECT_TRUE(b.IsCommandEnabled(id)) << id;
    EXPECT_FALSE(b.IsCommandChecked(IDB_USE_DATABASE));

    // Alt+B twice returns to the normal z-order, the mark following.
    b.OnCommand(IDB_ALWAYS_ON_TOP);
    EXPECT_TRUE(b.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(b.IsCommandChecked(IDB_ALWAYS_ON_TOP));
    b.OnCommand(IDB_ALWAYS_ON_TOP);
    EXPECT_FALSE(b.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(b.IsCommandChecked(IDB_ALWAYS_ON_TOP));
}

TEST_F(BatchWindowTest, UseDatabaseTogglesTheMainWindowsChoice)
{
    CPlenvov10Dlg& d = makeDialog();
    // The toggle can be tested only with a ready database, so this precondition is checked before
    // anything else.
    ASSERT_TRUE(d.m_bDatabaseReady);
    d.m_bUseDatabase = 1;
    CBatch& b = openBatch(1);
    EXPECT_TRUE(b.IsCommandChecked(IDB_USE_DATABASE));
    // The command writes the main dialog's field directly, and the check mark is expected to
    // follow that same field.
    b.OnCommand(IDB_USE_DATABASE);
    EXPECT_EQ(d.m_bUseDatabase, 0);
    EXPECT_FALSE(b.IsCommandChecked(IDB_USE_DATABASE));
}

TEST_F(BatchWindowTest, ChooserPreselectsAndStoresOnlyOnOk)
{
    CPlenvov10Dlg& d = makeDialog();
    // Starts from a value other than 1, so that the chooser's own write of 1 on construction can
    // be seen.
    d.m_nFileType = 0;
    {
        // First run: MP3 preselected and written at once.
        CTypeBP chooser(&d);
        EXPECT_TRUE(chooser.m_radios[0]->isChecked());
        EXPECT_EQ(d.m_nFileType, 1);
        // The radio index is not the file type: radio 0 gives type 1, radio 3 type 2 and radio 4
        // type 3. The click changes the main dialog's type at once, without waiting for OK.
        chooser.m_radios[3]->click(); // FLAC
        EXPECT_EQ(d.m_nFileType, 2);
        chooser.m_checkMaximize->click();
        EXPECT_EQ(m_profile->GetProfileInt("Settings", "Maximize", 0), 1);
        chooser.m_btnCancel->click();
        EXPECT_EQ(chooser.result(), QDialog::Rejected);
        // The default of 100 comes back, which shows that Cancel left the key unwritten. The
        // Maximize box, by contrast, was stored as soon as it was clicked.
        EXPECT_EQ(m_profile->GetProfileInt("Settings", "Processor", 100), 100);
    }
    {
        CTypeBP chooser(&d);
        chooser.m_radios[4]->click(); // Ogg Vorbis
        // The box opens checked from the 1 stored by the first chooser, so this click turns it
        // off. The read below uses a default of 1, so a 0 can only come from the profile.
        chooser.m_checkMaximize->click();
        chooser.m_btnOK->click();
        EXPECT_EQ(chooser.result(), QDialog::Accepted);
        // The profile keeps the radio index, 4, while the main dialog keeps the file type, 3.
        EXPECT_EQ(m_profile->GetProfileInt("Settings", "Processor", 100), 4);
        EXPECT_EQ(m_profile->GetProfileInt("Settings", "Maximize", 1), 0);
        EXPECT_EQ(d.m_nFileType, 3);
    }
    // Nothing is clicked in this third chooser; its checked radio comes from the stored index.
    CTypeBP again(&d);
    EXPECT_TRUE(again.m_radios[4]->isChecked());
}

TEST_F(BatchWindowTest, StoredOutputTypeIsCheckedAgainstTheBatchType)
{
    struct Case { int type; int stored; int outputType; int storedAfter; };
    // A stored value that doesn't suit the type falls back and is written back: type 1 with 2
    // stored ends as 0 in both places. A suitable one stays, as 6 does for type 5. The output type
    // may also differ from the stored value: type 0 with 0 stored gives 1 and leaves the 0 in the
    // profile.
    const Case cases[] = {{1, 2, 0, 0}, {1, 1, 1, 1}, {0, 0, 1, 0}, {0, 10, 0, 0}, {5, 6, 6, 6}, {5, 1, 0, 0}, {2, 5, 5, 5}};
    CPlenvov10Dlg& d = makeDialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.stored);
        m_profile->WriteProfileInt("Settings", "BatchConvType", c.stored);
        d.m_nFileType = c.type;
        // Built directly, with no further call before the checks, because the constructor itself
        // must do the correction.
        CBatch b(&d);
        EXPECT_EQ(d.m_nBatchConvType, c.outputType);
        // The default of -1 is in none of the cases, so a missing key could not pass as a match.
        EXPECT_EQ(m_profile->GetProfileInt("Settings", "BatchConvType", -1), c.storedAfter);
    }
}

TEST_F(BatchWindowTest, AddFilesListsEachAcceptedFileOnce)
{
    const QString dir = folder("music");
    makeWavs(dir, {{"a.wav", 0.5}, {"b.wav", 0.25}});
    test::WriteAll(dir + "/notes.txt", "x");
    CBatch& b = openBatch(0);
    ASSERT_TRUE(b.m_strFolder.isEmpty());
    // The answer has to be queued before the command, which asks for its files while it runs. Of
    // the three names, notes.txt is expected to be turned away, leaving two rows.
    QueueFileDialogAnswer({dir + "/a.wav", dir + "/notes.txt", dir + "/b.wav"});
    b.OnCommand(IDB_ADD_FILES);
    ASSERT_EQ(b.List().fileRowCount(), 2);
    // The window had no folder: it takes the first file's, and the profile too.
    EXPECT_EQ(b.m_strFolder, dir);
    EXPECT_EQ(b.m_editFolder->text(), dir);
    EXPECT_EQ(m_profile->GetProfileString("Settings", "PatchFolder", QString()), dir);
    EXPECT_TRUE(statusLeft(b).startsWith(" The list contains: 2 files")) << statusLeft(b).toStdString();
    EXPECT_TRUE(b.m_list->DropHintText().isEmpty());
    // The same files again add nothing.
    QueueFileDialogAnswer({dir + "/b.wav"});
    b.OnCommand(IDB_ADD_FILES);
    EXPECT_EQ(b.List().fileRowCount(), 2);
    // A cancelled dialog changes nothing.
    const QString before = statusLeft(b);
    // No answer is queued this time, so the dialog acts as cancelled.
    b.OnCommand(IDB_ADD_FILES);
    EXPECT_EQ(statusLeft(b), before);
    // The dialog offered the batch type's filter first and the window's folder.
    const auto asked = AskedFileDialogs();
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.last().caption, "Add Files ");
    // By now the window has taken the music folder from the first add, so the dialog starts there.
    EXPECT_EQ(asked.last().dir, dir);
}

TEST_F(BatchWindowTest, RemoveTakesTheSelectedFilesAndSaysWhenNoneIs)
{
    const QString dir = folder("music");
    makeWavs(dir, {{"a.wav", 0.25}, {"b.wav", 0.25}, {"c.wav", 0.25}});
    m_profile->WriteProfileString("Settings", "PatchFolder", dir);
    CPlenvov10Dlg& d = makeDialog();
    d.m_strPatchFolder = dir;
    CBatch& b = openBatch(0);
    ASSERT_EQ(b.List().fileRowCount(), 3);
    EXPECT_EQ(b.List().rowCount(), 5); // with the two summary rows
    // Opening a filled window selects row 0, so the selection must be cleared to reach the case of
    // nothing selected.
    b.m_list->clearSelection();
    ClearShownMessageBoxes();
    b.OnCommand(IDB_REMOVE);
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_EQ(ShownMessageBoxes()[0].text, "Sorry, but You do not select any file. Select any file.");
    EXPECT_EQ(b.List().fileRowCount(), 3);

    // Rows 0 and 2 and a summary row selected: the two files go, the summary rows stay.
    QItemSelection sel;
    // With three files in rows 0 to 2, row 3 is the first summary row. The ranges cover only two
    // columns; the Rows flag below widens them to whole rows.
    for (int row : {0, 2, 3})
        sel.select(b.List().index(row, 0), b.List().index(row, 1));
    b.m_list->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    b.OnCommand(IDB_REMOVE);
    // Removal must allow for shifting rows: once row 0 is gone, c.wav has moved from row 2 to row
    // 1, and taking row 2 would hit a summary row. b.wav left alone shows that the right two went.
    ASSERT_EQ(b.List().fileRowCount(), 1);
    EXPECT_EQ(b.List().rowPath(0), dir + "/b.wav");
    EXPECT_TRUE(statusLeft(b).startsWith(" The list contains: 1 file,")) << statusLeft(b).toStdString();
    b.OnCommand(IDB_REMOVE_ALL);
    // The summary rows exist only along with files, so the count drops to 0 and not to 2.
    EXPECT_EQ(b.List().rowCount(), 0);
    EXPECT_FALSE(b.IsCommandEnabled(IDB_REMOVE));
}

TEST_F(BatchWindowTest, MoveUpAndDownMoveTheSelection)
{
    const QString dir = folder("music");
    makeWavs(dir, {{"a.wav", 0.25}, {"b.wav", 0.25}});
    CPlenvov10Dlg& d = makeDialog();
    d.m_strPatchFolder = dir;
    CBatch& b = openBatch(0);
    ASSERT_EQ(b.List().rowCount(), 4);
    // Drops the selection of row 0 made on opening; with it in place, the first Move Down would go
    // to row 1 instead of starting at row 0.
    b.m_list->clearSelection();
    b.OnCommand(IDB_MOVE_DOWN); // nothing selected: row 0
    EXPECT_EQ(b.m_list->FirstSelectedRow(), 0);
    b.OnCommand(IDB_MOVE_UP); // from row 0: stays
    EXPECT_EQ(b.m_list->FirstSelectedRow(), 0);
    b.m_list->SelectRow(1); // the last file row: down stops there, the summary rows take none
    b.OnCommand(IDB_MOVE_DOWN);
    EXPECT_EQ(b.m_list->FirstSelectedRow(), 1);
    b.OnCommand(IDB_MOVE_UP);
    EXPECT_EQ(b.m_list->FirstSelectedRow(), 0);
    EXPECT_EQ(b.List().fileRowCount(), 2); // rows themselves never move
    EXPECT_EQ(b.List().rowPath(0), dir + "/a.wav");
}

TEST_F(BatchWindowTest, HeaderSortKeepsTheSummaryRowsLast)
{
    const QString dir = folder("music");
    // The durations are chosen so that name and duration orders differ: descending by name gives
    // c, b, a, while descending by duration would give b, a, c.
    makeWavs(dir, {{"a.wav", 0.5}, {"c.wav", 0.25}, {"b.wav", 0.75}});
    CPlenvov10Dlg& d = makeDialog();
    d.m_strPatchFolder = dir;
    CBatch& b = openBatch(0);
    ASSERT_EQ(b.List().fileRowCount(), 3);
    // File Name sorts descending on every click.
    for (int i = 0; i < 2; ++i) {
        // The second pass repeats the click on the same header; a sort that flipped its direction
        // would put a.wav on top.
        b.m_list->SortByHeader(1);
        EXPECT_EQ(b.List().rowPath(0), dir + "/c.wav");
        EXPECT_EQ(b.List().rowPath(2), dir + "/a.wav");
        EXPECT_TRUE(b.List().isSummaryRow(3) && b.List().isSummaryRow(4));
    }
    EXPECT_EQ(b.m_list->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(BatchWindowTest, AddFolderWithoutFilesOfTheTypeWarnsAndKeepsTheFolder)
{
    const QString music = folder("music");
    const QString pictures = folder("pictures");
    makeWavs(music, {{"a.wav", 0.25}});
    test::WriteAll(pictures + "/x.png", "png");
    CPlenvov10Dlg& d = makeDialog();
    d.m_strPatchFolder = music;
    CBatch& b = openBatch(3); // Ogg
    QueueFileDialogAnswer({pictures});
    // Forgets boxes shown while the window opened, so the count below belongs to the command.
    ClearShownMessageBoxes();
    b.OnCommand(IDB_ADD_FOLDER);
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_EQ(ShownMessageBoxes()[0].text,
              "Sorry, but the open folder " + pictures + " does not contain any Ogg files.");
    // The two places part here: the window stays on the folder it had, while the profile takes the
    // one just picked, even though it gave no files.
    EXPECT_EQ(b.m_editFolder->text(), music);
    EXPECT_EQ(m_profile->GetProfileString("Settings", "PatchFolder", QString()), pictures);
}

TEST_F(BatchWindowTest, OpeningListingShowsTheFolderOrTheDropHint)
{
    {
        CBatch& b = openBatch(0);
        EXPECT_FALSE(b.m_bHintHidden);
        EXPECT_FALSE(b.m_list->DropHintText().isEmpty());
        EXPECT_EQ(b.List().rowCount(), 0);
        m_batch.reset();
    }
    const QString dir = folder("music");
    makeWavs(dir, {{"a.wav", 0.25}, {"temp.wav", 0.25}});
    // The main dialog outlives the first window, so a changed folder there is enough for the next
    // window to list it.
    m_dialog->m_strPatchFolder = dir;
    CBatch& b = openBatch(0);
    EXPECT_TRUE(b.m_bHintHidden);
    ASSERT_EQ(b.List().fileRowCount(), 1); // "temp.wav" is never offered by a scan
    EXPECT_EQ(b.List().rowPath(0), dir + "/a.wav");
    // Opening selects the first row; tests that need an empty selection have to clear it.
    EXPECT_EQ(b.m_list->FirstSelectedRow(), 0);
}

TEST_F(BatchWindowTest, DropAddsFilesAndSearchesFoldersLeavingOtherTypes)
{
    const QString dir = folder("drop");
    // b.wav lies one level below the dropped folder, so it is found only if the search goes down
    // into subfolders.
    const QString tree = folder("drop/tree/deeper");
    makeWavs(dir, {{"a.wav", 0.25}});
    makeWavs(tree, {{"b.wav", 0.25}});
    test::WriteAll(dir + "/readme.txt", "x");
    CBatch& b = openBatch(0);
    ClearShownMessageBoxes();
    b.AddDroppedPaths({dir + "/a.wav", dir + "/tree", dir + "/readme.txt"});
    ASSERT_EQ(b.List().fileRowCount(), 2);
    // Rows follow the order of the drop: a.wav takes row 0, then comes what the folder search
    // found.
    EXPECT_EQ(b.List().rowPath(1), tree + "/b.wav");
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    // A dropped folder that gave files is the window's folder; the settings keep theirs.
    EXPECT_EQ(b.m_strFolder, dir + "/tree");
    EXPECT_EQ(m_profile->GetProfileString("Settings", "PatchFolder", QString()), dir);
    EXPECT_TRUE(statusLeft(b).startsWith(" The list contains: 2 files")) << statusLeft(b).toStdString();
}

TEST_F(BatchWindowTest, ColumnMenuHidesColumnsAndTheNextWindowKeepsThem)
{
    CBatch& b = openBatch(1);
    const QStringList menu = b.m_list->ColumnMenuTexts();
    // Two sizing entries and a separator come first, then one entry for each of the 16 MP3
    // columns, so column n is at index 3 + n.
    ASSERT_EQ(menu.size(), 3 + 16);
    EXPECT_EQ(menu.mid(0, 3), (QStringList{"Size Column To Fit", "Size All Columns to Fit", ""}));
    EXPECT_EQ(menu[3 + 15], "Output File Name");
    // Read while the column is visible, because Qt reports a width of 0 for a hidden one.
    const int width = b.m_list->columnWidth(5);
    b.m_list->ShowColumn(5, false);
    // Hiding and showing column 15 again must leave it visible, so that only column 5 is hidden in
    // the next window.
    b.m_list->ShowColumn(15, false);
    b.m_list->ShowColumn(15, true);
    EXPECT_FALSE(b.m_list->IsColumnVisible(5));
    EXPECT_TRUE(b.m_list->IsColumnVisible(15));
    b.m_list->setColumnWidth(1, 321);
    b.OnCommand(IDB_CLOSE);
    m_batch.reset();

    CBatch& again = openBatch(1);
    EXPECT_FALSE(again.m_list->IsColumnVisible(5));
    EXPECT_EQ(again.m_list->columnWidth(1), 321);
    again.m_list->ShowColumn(5, true);
    // The width from before hiding must survive both the hiding and the change of window.
    EXPECT_EQ(again.m_list->columnWidth(5), width);
    // Another layout keeps its own.
    m_batch.reset();
    EXPECT_TRUE(openBatch(0).m_list->IsColumnVisible(5));
}

// A tree whose scan takes many entries, so that requests arrive in the middle.
class BatchScanTest : public BatchWindowTest {
protected:
    // Makes files + 1 WAVs, since first.wav stays in the root beside its copies: makeTree(40)
    // gives 41. The copies go round four subfolders, so number 5 becomes d1/f005.wav. Copying one
    // sweep saves running sox for each file.
    QString makeTree(int files)
    {
        const QString root = folder("tree");
        const QString first = root + "/first.wav";
        EXPECT_TRUE(test::MakeSoxSweepWav(first, 8000, 1, 0.1));
        for (int i = 0; i < files; ++i) {
            const QString sub = folder(QStringLiteral("tree/d%1").arg(i % 4));
            QFile::copy(first, QStringLiteral("%1/f%2.wav").arg(sub).arg(i, 3, 10, QLatin1Char('0')));
        }
        return root;
    }
};

TEST_F(BatchScanTest, PauseBlocksForEventsUntilCancel)
{
    const QString root = makeTree(40);
    CBatch& b = openBatch(0, true);
    QueueFileDialogAnswer({root});
    int rowsWhenPaused = -1;
    bool blocked = false;
    bool commandsOffDuringScan = false;
    // The first item shown pauses the scan from the box; the wait must block for
    // events, and the Cancel that then arrives ends the scan.
    QTimer::singleShot(0, &b, [&] {
        commandsOffDuringScan = !b.IsCommandEnabled(IDB_REMOVE_ALL) && !b.IsCommandEnabled(IDB_ADD_FILES)
                                && !b.IsCommandEnabled(IDB_TEST);
        // A failure here leaves only the lambda; the test goes on, and blocked, still false,
        // reports it below.
        ASSERT_TRUE(b.IsScanning());
        b.SendAppMessage(WM_BATCHWND_SCAN_PAUSE);
        rowsWhenPaused = b.List().fileRowCount();
        // The callback runs once the loop has no more events and waits. A pause that kept spinning
        // would not get there, and blocked would stay false.
        test::RunWhenEventLoopBlocks([&] {
            EXPECT_EQ(b.List().fileRowCount(), rowsWhenPaused);
            b.SendAppMessage(WM_BATCHWND_SCAN_CANCEL);
        }, 2, &blocked);
    });
    b.OnCommand(IDB_ADD_FOLDERS);
    EXPECT_TRUE(blocked);
    EXPECT_TRUE(commandsOffDuringScan);
    // Neither the pause nor the cancel may let another row in, so the count is still the one noted
    // at the pause.
    EXPECT_EQ(b.List().fileRowCount(), rowsWhenPaused);
    EXPECT_LT(b.List().fileRowCount(), 41);
    EXPECT_FALSE(b.IsScanning());
    // The next scan goes normally and adds the rest.
    QueueFileDialogAnswer({root});
    b.OnCommand(IDB_ADD_FOLDERS);
    // 40 copies and first.wav make 41; files listed before the cancel are met again but not added
    // twice.
    EXPECT_EQ(b.List().fileRowCount(), 41);
}

TEST_F(BatchScanTest, CloseDuringAScanCancelsItFirst)
{
    const QString root = makeTree(40);
    CBatch& b = openBatch(0, true);
    QueueFileDialogAnswer({root});
    // Starts as true, so that the test fails if the timer never runs.
    bool closedDuringScan = true;
    QTimer::singleShot(0, &b, [&] {
        b.OnCommand(IDB_CLOSE);
        // Read right after the command returns, still inside the scan: Close may only ask for the
        // cancel there, and the window goes once the scan has ended.
        closedDuringScan = b.result() == QDialog::Rejected && !b.isVisible();
    });
    b.OnCommand(IDB_ADD_FOLDERS);
    EXPECT_FALSE(closedDuringScan);
    EXPECT_FALSE(b.IsScanning());
    EXPECT_FALSE(b.isVisible());
    EXPECT_EQ(b.List().rowCount(), 0); // closing empties the list
    // The main dialog must not keep a handle to the closed window.
    EXPECT_EQ(m_dialog->m_hBatchWnd, nullptr);
}

// Not a check: run by hand under Xvfb (--gtest_also_run_disabled_tests, with
// PLENVO_SHOTS_DIR set) to look at an MP3 and a WAV window whose rows show every
// state colour.
TEST_F(BatchWindowTest, DISABLED_Screenshots)
{
    const QString out = qEnvironmentVariable("PLENVO_SHOTS_DIR");
    ASSERT_FALSE(out.isEmpty());
    struct Shot { int type; const char* name; const char* ext; };
    for (const Shot& shot : {Shot{1, "batch-mp3.png", "mp3"}, Shot{0, "batch-wav.png", "wav"}}) {
        const QString dir = folder(QString::fromLatin1(shot.ext));
        // The number in front of each name keeps the files in row order, which the fixed row
        // numbers below rely on.
        const char* names[] = {"01 Intro", "02 Morning Light", "03 Harbour", "04 Long Road Home", "05 Static",
                               "06 Coda", "07 Reprise"};
        const double seconds[] = {1.5, 2.0, 0.75, 2.5, 1.0, 1.25, 0.5};
        for (int i = 0; i < 7; ++i) {
            const QString path = dir + "/" + names[i] + "." + shot.ext;
            if (shot.type == 1)
                makeMp3(path, seconds[i]);
            else
                ASSERT_TRUE(test::MakeSoxSweepWav(path, 44100, 2, seconds[i]));
        }
        // The second round reuses the first round's dialog and changes only its folder.
        CPlenvov10Dlg& d = m_dialog ? *m_dialog : makeDialog();
        d.m_strPatchFolder = dir;
        CBatch& b = openBatch(shot.type, true);
        BatchListModel& m = b.List();
        ASSERT_EQ(m.fileRowCount(), 7);
        m.setRowText(1, BatchColumn::VolumeLevel, QStringLiteral(" tested"));
        m.setRowText(2, BatchColumn::VolumeLevel, QStringLiteral("Left: 91.2 dB; Right: 90.8 dB"));
        m.setRowText(2, BatchColumn::Gain, QStringLiteral("Left: -2.2 dB; Right: -1.8 dB"));
        // Only the MP3 layout has a Clipping column, so the WAV window shows its row 3 with a
        // level alone.
        if (shot.type == 1) {
            m.setRowText(3, BatchColumn::VolumeLevel, QStringLiteral("Left: 96.0 dB; Right: 97.5 dB"));
            m.setRowText(3, BatchColumn::Clipping, QStringLiteral("Left: No; Right: Yes"));
        } else {
            m.setRowText(3, BatchColumn::VolumeLevel, QStringLiteral("Left: 87.4 dB; Right: 87.9 dB"));
        }
        m.setRowText(4, BatchColumn::Errors, QStringLiteral("Yes"));
        m.setRowText(5, BatchColumn::Status, QStringLiteral(" converted"));
        m.setChecked(6, false);
        // The rows were changed directly in the model, so the totals have to be brought up to date
        // before the picture is taken.
        b.RefreshTotals();
        b.resize(1280, 760);
        b.m_list->SelectRow(0);
        // Gives pending layout and paint events up to 20 rounds of at most 20 ms each before the
        // window is grabbed.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(b.grab().save(out + "/" + shot.name));
        m_batch.reset();
    }
}
