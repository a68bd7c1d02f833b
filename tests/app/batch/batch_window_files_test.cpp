// The batch window and the files under its rows: the tag editor on a row (the
// menu's Ctrl+E and the list's own command), the row menu's Stop, a row whose
// file changed or went away after listing (and the results it then shows), a
// No to replacing a normalization's output, the duration a decode learns, raw
// ADTS rows, the channels of AAC rows, the main window's Database command, and what rows and the summary
// show after a run: a destination's change of size, a stopped run's count, a
// failed conversion, a file deleted before the run, and Ctrl+A after a run
// wherever the focus is.
#include "app/batch/batch_fixture.h"
#include "support/file_override.h"
#include "app/batch/batch_ids.h"
#include "app/batch/batch_preview.h"
#include "app/batch/batch_progress.h"
#include "app/batch/database_dialog.h"
#include "app/main_dialog_ids.h"
#include "app/tags/tag_editor_dialog.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/batch_adder.h"
#include "batch/batch_probe.h"
#include "batch/batch_texts.h"
#include "batch/jobs/batch_job_table.h"
#include "codecs/common/ape_codec_test_support.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/message_box.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <sys/stat.h>

using namespace plenvo;
using namespace batchwnd;

namespace {

class BatchWindowFiles : public BatchWindowTest {
protected:
    CBatch& openOn(const QString& dir, int type, bool show = false)
    {
        CPlenvov10Dlg& d = m_dialog ? *m_dialog : makeDialog();
        d.m_strPatchFolder = dir;
        return openBatch(type, show);
    }
    static QString cell(CBatch& b, int row, BatchColumn column)
    {
        return b.List().fileRow(row).text(column);
    }
    static bool playing(CBatchPreview& p)
    {
        bool on = false;
        return p.Channel() && p.Channel()->IsPlaying(on) == player::kOk && on;
    }
    // Play, Next and Previous as the Player page shows them after its state tick.
    static bool playerUsable(CBatch& b)
    {
        b.m_preview->OnTimer(1);
        for (int id : {594, 598, 599})
            if (!b.m_tab->ControlAs<QPushButton>(id)->isEnabled())
                return false;
        return true;
    }
    // What a cell shows (the stored text may hold what the column does not show).
    static QString shown(CBatch& b, int row, BatchColumn column)
    {
        return b.List().data(b.List().index(row, BatchColumnIndex(b.List().batchType(), column))).toString();
    }
    // A key of the window's menu, pressed in the window as the user does.
    static void press(CBatch& b, Qt::Key key)
    {
        b.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&b));
        QTest::keyClick(&b, key, Qt::ControlModifier);
    }
    // A run started by its key; the summary of its finished progress window.
    static QString run(CBatch& b, Qt::Key key)
    {
        QString summary;
        whenProgressFinished([&](CBatchProgress& p) {
            if (auto* l = p.findChild<QLabel*>("ctl816"))
                summary = l->text();
        });
        press(b, key);
        return summary;
    }
    // Listing the files now in a list of the window's type, with the window's
    // output and settings, as Add Files does.
    static BatchListModel& listedNow(CBatch& b, const QStringList& files, BatchListModel& fresh)
    {
        JobHost quiet;
        BatchAdder adder(fresh, b.ProbeSettingsNow(), &quiet);
        adder.AddFiles(files);
        return fresh;
    }
    static void chooseOutput(CBatch& b, const QString& text, const QString& folder)
    {
        CBatchTabCtrlEx& tab = *b.m_tab;
        tab.setCurrentIndex(2);
        auto* combo = tab.ControlAs<QComboBox>(190);
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
        tab.ControlAs<QCheckBox>(194)->setChecked(!folder.isEmpty());
        tab.ControlAs<QLineEdit>(192)->setText(folder);
    }
    // A shown WAV window (m_batch) on good.wav and bad.wav of folder `name`,
    // converting to FLAC in a folder of its own at 86 %; bad.wav is then made
    // no WAV at all, so that every run gives it up. Empty paths when it failed.
    struct GivenUpFile {
        QString bad;
        QString out;
        int row = 0;
    };
    GivenUpFile openWithAFileToGiveUp(const QString& name)
    {
        m_batch.reset();
        const QString dir = folder(name);
        makeWavs(dir, {{"good.wav", 1.0}, {"bad.wav", 1.0}});
        CBatch& b = openOn(dir, 0, true);
        GivenUpFile f{dir + "/bad.wav", m_dir.path() + "/" + name + "-out"};
        chooseOutput(b, "FLAC", f.out);
        setTargets(*b.m_tab, 86, 86);
        if (b.List().fileRowCount() != 2
            || !test::WriteAll(f.bad, QByteArray("Not a sound at all, only words.\n").repeated(125).left(3500))) {
            ADD_FAILURE() << "no window on two files of " << name.toStdString();
            return {};
        }
        f.row = b.List().rowPath(0) == f.bad ? 0 : 1;
        return f;
    }
    // The window's Tag Editor on the selected row: the title set, Save, Close.
    // False when no editor came up. caption: the editor's.
    static bool saveTitleInEditor(CBatch& b, const QString& title, QString* caption = nullptr)
    {
        bool blocked = false;
        test::RunWhenEventLoopBlocks(
            [&] {
                auto* ed = dynamic_cast<CBarTagEditor*>(QApplication::activeModalWidget());
                if (!ed)
                    return;
                if (caption)
                    *caption = ed->windowTitle();
                ed->edit(CBarTagEditor::Title)->setText(title);
                ed->OnSave();
                ed->OnCloseButton();
            },
            1, &blocked);
        b.OnCommand(IDB_TAG_EDITOR);
        QCoreApplication::sendPostedEvents();
        return blocked;
    }
    static QString id3Title(const QString& path)
    {
        const test::ToolResult r = test::RunTool(
            "/usr/bin/python3", {"-c", "import sys\nfrom mutagen.id3 import ID3\nprint(ID3(sys.argv[1])['TIT2'])", path});
        return r.ok() ? QString::fromUtf8(r.out).trimmed() : QString();
    }
};

TEST_F(BatchWindowFiles, TagEditorOpensOnTheSelectedRowAndTheRowFollowsTheFile)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    const QString dir = folder("mp3s");
    makeMp3(dir + "/one.mp3", 0.5);
    makeMp3(dir + "/two.mp3", 0.5);
    CBatch& b = openOn(dir, 1);
    ASSERT_EQ(b.List().fileRowCount(), 2);
    EXPECT_TRUE(b.IsCommandEnabled(IDB_TAG_EDITOR));
    ASSERT_NE(b.CommandAction(IDB_TAG_EDITOR), nullptr);
    EXPECT_EQ(b.CommandAction(IDB_TAG_EDITOR)->shortcut(), QKeySequence("Ctrl+E"));

    // Nothing selected: string 125 and no editor.
    b.m_list->clearSelection();
    ClearShownMessageBoxes();
    b.OnCommand(IDB_TAG_EDITOR);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_EQ(ShownMessageBoxes()[0].text, "Sorry, but You do not select any file. Select any file.");

    // The second row: the editor opens on its file; a saved title reaches the file
    // and the row takes the file's new size.
    b.m_list->SelectRow(1);
    const QString path = b.List().rowPath(1);
    const qint64 sizeBefore = QFileInfo(path).size();
    // Results the row shows: new tags change no sound, so they stand.
    b.List().setLevelTexts(1, {"Left: 80.0 dB; Right: 81.0 dB", "Left: +9.0000 dB; Right: +8.0000 dB",
                               "Left: No; Right: No"});
    QString caption;
    EXPECT_TRUE(saveTitleInEditor(b, "Batch Title", &caption));
    EXPECT_EQ(caption, "two.mp3 - Tag Editor");
    EXPECT_EQ(id3Title(path), "Batch Title");
    const qint64 sizeAfter = QFileInfo(path).size();
    EXPECT_GT(sizeAfter, sizeBefore);
    EXPECT_EQ(b.List().entry(1).listedBytes, sizeAfter);
    EXPECT_EQ(cell(b, 1, BatchColumn::Size), BatchSizeText(double(b.List().entry(1).fileSize)));
    EXPECT_TRUE(StillAsListed(b.List().entry(1)));
    EXPECT_EQ(cell(b, 1, BatchColumn::VolumeLevel), "Left: 80.0 dB; Right: 81.0 dB");
    EXPECT_EQ(cell(b, 1, BatchColumn::Gain), "Left: +9.0000 dB; Right: +8.0000 dB");
    EXPECT_EQ(cell(b, 1, BatchColumn::Clipping), "Left: No; Right: No");
}

// The editor of a row whose file the main window has open: the title it saves
// is in the file that the main window's next Normalize and Save write.
TEST_F(BatchWindowFiles, TagEditorOnTheOpenFileKeepsItsTitleThroughTheNextSave)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    const QString dir = folder("open");
    const QString mp3 = dir + "/song.mp3";
    makeMp3(mp3, 0.5);
    CPlenvov10Dlg& d = makeDialog();
    ASSERT_NO_FATAL_FAILURE(OpenThroughDialog(d, mp3));
    CBatch& b = openOn(dir, 1);
    ASSERT_EQ(b.List().fileRowCount(), 1);
    b.m_list->SelectRow(0);
    ASSERT_TRUE(saveTitleInEditor(b, "Batch Title"));
    ASSERT_EQ(id3Title(mp3), "Batch Title");
    ClearShownMessageBoxes();

    ASSERT_NO_FATAL_FAILURE(TestAndNormalize(d, 0, 4, true));
    d.OnCommand(ID_FILE_SAVE);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes().first().text.toStdString();
    EXPECT_EQ(id3Title(mp3), "Batch Title");
}

TEST_F(BatchWindowFiles, RowMenuStopFollowsThePlayerAndTheSelection)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString dir = folder("wavs");
    makeWavs(dir, {{"a.wav", 2.0}, {"b.wav", 2.0}});
    CBatch& b = openOn(dir, 0);
    b.m_list->SelectRow(0);
    EXPECT_FALSE(b.m_list->IsRowMenuStopEnabled()) << "nothing plays";
    b.OnCommand(IDB_PLAY_PAUSE);
    ASSERT_TRUE(playing(*b.m_preview));
    EXPECT_TRUE(b.m_list->IsRowMenuStopEnabled());
    b.m_list->SelectRow(1);
    EXPECT_FALSE(b.m_list->IsRowMenuStopEnabled()) << "another file than the one playing";
    b.m_list->SelectRow(0);
    b.OnCommand(IDB_STOP);
    EXPECT_FALSE(b.m_list->IsRowMenuStopEnabled());
}

TEST_F(BatchWindowFiles, ARowWhoseFileChangedIsProbedAgainAndThePlayerStaysUsable)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString dir = folder("wavs");
    makeWavs(dir, {{"a.wav", 1.0}, {"b.wav", 1.0}, {"c.wav", 1.0}});
    CBatch& b = openOn(dir, 0);
    ASSERT_EQ(b.List().fileRowCount(), 3);
    ASSERT_EQ(b.List().entry(1).wavFormatTag, 1);

    // b.wav is replaced by an IMA ADPCM file of another length (as a conversion
    // onto itself does); c.wav goes away.
    const QString bPath = b.List().rowPath(1);
    const QString adpcm = m_dir.path() + "/adpcm.wav";
    ASSERT_TRUE(test::RunTool("sox", {"-V1", "-n", "-r", "22050", "-c", "1", "-e", "ima-adpcm", adpcm, "synth",
                                      "3", "sine", "440"}).ok());
    ASSERT_TRUE(QFile::remove(bPath));
    ASSERT_TRUE(QFile::rename(adpcm, bPath));
    ASSERT_TRUE(QFile::remove(b.List().rowPath(2)));

    b.m_list->SelectRow(0);
    b.OnCommand(IDB_PLAY_PAUSE);
    ASSERT_TRUE(playing(*b.m_preview));

    // Next onto the changed row: probed again, and it plays.
    ClearShownMessageBoxes();
    b.OnCommand(IDB_NEXT_FILE);
    EXPECT_EQ(b.List().entry(1).wavFormatTag, 17);
    EXPECT_EQ(b.List().entry(1).channels, 1);
    EXPECT_EQ(b.List().entry(1).listedBytes, QFileInfo(bPath).size());
    EXPECT_EQ(cell(b, 1, BatchColumn::Channels), "1");
    EXPECT_NEAR(double(b.List().entry(1).durationMs), 3000.0, 50.0);
    EXPECT_TRUE(playing(*b.m_preview));
    EXPECT_TRUE(playerUsable(b));

    // Next onto the row whose file is gone: said so, and the player goes on.
    b.OnCommand(IDB_NEXT_FILE);
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_TRUE(ShownMessageBoxes()[0].text.contains("c.wav")) << ShownMessageBoxes()[0].text.toStdString();
    EXPECT_TRUE(ShownMessageBoxes()[0].text.contains("cannot be opened"));
    EXPECT_FALSE(playing(*b.m_preview));
    EXPECT_TRUE(playerUsable(b));
    b.OnCommand(IDB_NEXT_FILE);
    EXPECT_EQ(b.m_list->FirstSelectedRow(), 0);
    EXPECT_TRUE(playing(*b.m_preview));
    b.OnCommand(IDB_STOP);
}

// A tested row whose file was replaced by another (other rate, depth, channels
// and length) shows no results of the old file once it is looked at again:
// played or met by a normalization that then passes it over, it shows what a
// freshly listed row of the new file shows; tested again, the new measurement.
TEST_F(BatchWindowFiles, AReplacedFilesRowLosesTheOldFilesResults)
{
    PLENVO_REQUIRE_TOOLS("sox");
    enum class Then { Play, Normalize, Test };
    const struct {
        const char* name;
        Then then;
    } cases[] = {{"played", Then::Play}, {"normalized, passed over for its depth", Then::Normalize},
                 {"tested again", Then::Test}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_batch.reset();
        const QString dir = folder("replaced" + QString::number(++n));
        makeWavs(dir, {{"a.wav", 1.0}});
        CBatch& b = openOn(dir, 0);
        ASSERT_EQ(b.List().fileRowCount(), 1);
        whenProgressFinished([](CBatchProgress&) {});
        b.OnCommand(IDB_TEST);
        const QString oldLevel = cell(b, 0, BatchColumn::VolumeLevel);
        const QString oldGain = cell(b, 0, BatchColumn::Gain);
        ASSERT_TRUE(oldLevel.startsWith("Left: ")) << oldLevel.toStdString();
        ASSERT_FALSE(oldGain.isEmpty());

        const QString path = b.List().rowPath(0);
        const QString other = m_dir.path() + "/other.wav";
        ASSERT_TRUE(test::RunTool("sox", {"-V1", "-n", "-r", "48000", "-b", "8", "-c", "1", other, "synth", "2.5",
                                          "sine", "440", "vol", "0.2"}).ok());
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(other, path));
        {
            // Written an hour ago: the results database keeps the old file's
            // results under its name and time to the second.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                      QFileDevice::FileModificationTime));
        }
        const ProbeResult fresh = ProbeFile(path, 0, ProbeSettings{}, false, nullptr, nullptr);
        ASSERT_TRUE(fresh.add);

        ClearShownMessageBoxes();
        switch (c.then) {
        case Then::Play:
            b.m_list->SelectRow(0);
            b.OnCommand(IDB_PLAY_PAUSE);
            b.OnCommand(IDB_STOP);
            break;
        case Then::Normalize:
            setTargets(*b.m_tab, 86, 86);
            whenProgressFinished([](CBatchProgress&) {});
            b.OnCommand(IDB_NORMALIZE);
            EXPECT_FALSE(b.List().fileRow(0).checked);
            break;
        case Then::Test:
            whenProgressFinished([](CBatchProgress&) {});
            b.OnCommand(IDB_TEST);
            break;
        }
        if (c.then == Then::Normalize) {
            // The run names the file it passes over for its new depth.
            ASSERT_EQ(ShownMessageBoxes().size(), 1);
            const QString text = ShownMessageBoxes()[0].text;
            EXPECT_TRUE(text.startsWith("Sorry, but the file " + path + " has a bit depth of 8 bits.\nNormalization "
                                        "is set only for files that have a bit depth of  16 bits."))
                << text.toStdString();
            // The bit-scale choice the pointer names shows in the dB unit only.
            EXPECT_EQ(text.contains("See the tab"), b.m_bShowDb != 0) << text.toStdString();
        } else {
            EXPECT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes()[0].text.toStdString();
        }
        // The stream cells are the new file's in every case.
        for (BatchColumn col : {BatchColumn::SampleRate, BatchColumn::Bits, BatchColumn::Channels}) {
            if (c.then != Then::Test) // a test reads the file, it does not list it again
                EXPECT_EQ(cell(b, 0, col), fresh.row.text(col)) << int(col);
        }
        const QString level = cell(b, 0, BatchColumn::VolumeLevel);
        const QString gain = cell(b, 0, BatchColumn::Gain);
        EXPECT_NE(level, oldLevel);
        EXPECT_NE(gain, oldGain);
        if (c.then == Then::Test) {
            EXPECT_TRUE(level.startsWith("Mono Channel: ")) << level.toStdString();
            EXPECT_TRUE(gain.startsWith("Mono Channel: ")) << gain.toStdString();
        } else {
            EXPECT_EQ(level, fresh.row.text(BatchColumn::VolumeLevel));
            EXPECT_EQ(level, " not tested");
            EXPECT_EQ(gain, fresh.row.text(BatchColumn::Gain));
            EXPECT_EQ(b.List().rowColour(0), BatchRowColour::NotTested);
        }
    }
}

// What the program itself wrote into a listed file is no replacement: a row
// normalized in place still reads " tested" when it is played afterwards.
TEST_F(BatchWindowFiles, ARowNormalizedInPlaceKeepsItsResultWhenPlayed)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString dir = folder("wavs");
    makeWavs(dir, {{"a.wav", 1.0}});
    CBatch& b = openOn(dir, 0);
    setTargets(*b.m_tab, 86, 86);
    whenProgressFinished([](CBatchProgress&) {});
    b.OnCommand(IDB_NORMALIZE);
    ASSERT_EQ(cell(b, 0, BatchColumn::Status), " normalized");
    ASSERT_EQ(cell(b, 0, BatchColumn::VolumeLevel), " tested");
    EXPECT_TRUE(StillAsListed(b.List().entry(0)));
    b.m_list->SelectRow(0);
    b.OnCommand(IDB_PLAY_PAUSE);
    EXPECT_TRUE(playing(*b.m_preview));
    b.OnCommand(IDB_STOP);
    EXPECT_EQ(cell(b, 0, BatchColumn::VolumeLevel), " tested");
    EXPECT_EQ(cell(b, 0, BatchColumn::Status), " normalized");
}

// No to replacing a destination's file that an earlier run wrote: the file
// stays byte for byte, and the row says it was not normalized this time (no
// error, no output named, unticked), as a No in converting leaves a row.
TEST_F(BatchWindowFiles, NoToReplacingTheOutputLeavesTheRowNotNormalized)
{
    PLENVO_REQUIRE_TOOLS("sox", "cmp");
    const QString dir = folder("wavs");
    makeWavs(dir, {{"a.wav", 1.0}});
    const QString out = m_dir.path() + "/out";
    CBatch& b = openOn(dir, 0);
    setTargetsAndDestination(*b.m_tab, 86, 86, out, false);
    whenProgressFinished([](CBatchProgress&) {});
    b.OnCommand(IDB_NORMALIZE);
    ASSERT_EQ(cell(b, 0, BatchColumn::Status), " normalized");
    ASSERT_EQ(cell(b, 0, BatchColumn::OutputFileName), out + "/a.wav");
    const QString kept = m_dir.path() + "/kept.wav";
    ASSERT_TRUE(QFile::copy(out + "/a.wav", kept));

    b.List().setChecked(0, true);
    ClearShownMessageBoxes();
    QueueMessageBoxAnswer(IDNO);
    QString summary;
    whenProgressFinished([&](CBatchProgress& p) { summary = p.findChild<QLabel*>("ctl816")->text(); });
    b.OnCommand(IDB_NORMALIZE);
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_EQ(ShownMessageBoxes()[0].text, "Sorry, but the file " + out
                                               + "/a.wav already exists and was not written by this run. "
                                                 "Do You want to replace it?");
    EXPECT_EQ(summary, "0 from 1 file");
    EXPECT_TRUE(test::RunTool("cmp", {kept, out + "/a.wav"}).ok());
    EXPECT_EQ(cell(b, 0, BatchColumn::Status), " not normalized");
    EXPECT_EQ(cell(b, 0, BatchColumn::Errors), "No");
    EXPECT_TRUE(cell(b, 0, BatchColumn::OutputFileName).isEmpty());
    EXPECT_FALSE(b.List().fileRow(0).checked);
    EXPECT_NE(b.List().rowColour(0), BatchRowColour::Errors);
}

// A file normalized in place that may not be changed (marked read-only, or
// immutable where the file system lets chattr mark it) is left as it is with
// the file named as the cause, though its folder takes new names; its row is
// unticked and keeps Errors "No": nothing is wrong with its sound.
TEST_F(BatchWindowFiles, AFileThatMayNotBeChangedIsNamedAndItsRowKeepsErrorsNo)
{
    PLENVO_REQUIRE_TOOLS("sox", "cmp");
    const QString dir = folder("wavs");
    makeWavs(dir, {{"locked.wav", 1.0}, {"read-only.wav", 1.0}});
    const QString locked = dir + "/locked.wav";
    const QString readOnly = dir + "/read-only.wav";
    ASSERT_TRUE(QFile::copy(readOnly, m_dir.path() + "/before.wav"));
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    // chattr +i needs root and a file system that keeps the flag.
    const bool immutable = test::RunTool("chattr", {"+i", locked}).ok();
    const auto unlock = qScopeGuard([&] {
        if (immutable)
            test::RunTool("chattr", {"-i", locked});
    });
    CBatch& b = openOn(dir, 0);
    setTargets(*b.m_tab, 86, 86);
    whenProgressFinished([](CBatchProgress&) {});
    ClearShownMessageBoxes();
    b.OnCommand(IDB_NORMALIZE);
    QStringList expected{"Sorry, but the file " + readOnly + " is marked read-only: it was left as it is."};
    if (immutable)
        expected.prepend("Sorry, but the file " + locked
                         + " was left as it is: it is marked as a file that cannot be changed (immutable or "
                           "append-only).");
    QStringList shown;
    for (const auto& box : ShownMessageBoxes())
        shown << box.text;
    EXPECT_EQ(shown, expected);
    for (int row = 0; row < 2; ++row) {
        if (!immutable && b.List().rowPath(row) == locked)
            continue;
        SCOPED_TRACE(b.List().rowPath(row).toStdString());
        EXPECT_EQ(cell(b, row, BatchColumn::Errors), "No");
        EXPECT_FALSE(b.List().fileRow(row).checked);
        EXPECT_NE(b.List().rowColour(row), BatchRowColour::Errors);
    }
    EXPECT_TRUE(test::RunTool("cmp", {m_dir.path() + "/before.wav", readOnly}).ok());
    if (immutable)
        EXPECT_TRUE(test::RunTool("cmp", {m_dir.path() + "/before.wav", locked}).ok());
}

// A listed file its user may no longer read (mode 000), or whose folder may
// no longer be entered (mode 000 on the folder), is there: Test, Normalize and
// Convert each say in one box that access to it, or to its folder, is
// prohibited, never that it is gone; its row is unticked and keeps what the
// listing found.
TEST_F(BatchWindowFiles, AFileMadeUnreadableAfterTheListingIsSaidToBeDenied)
{
    PLENVO_REQUIRE_TOOLS("sox");
    enum class Made { FileUnreadable, FolderClosed };
    for (const Made made : {Made::FileUnreadable, Made::FolderClosed}) {
        const bool ofFolder = made == Made::FolderClosed;
        SCOPED_TRACE(ofFolder ? "folder 000" : "file 000");
        const QString dir = folder(ofFolder ? "closed" : "unreadable");
        makeWavs(dir, {{"a.wav", 1.0}});
        const QString file = dir + "/a.wav";
        CBatch& b = openOn(dir, 0);
        ASSERT_EQ(b.List().fileRowCount(), 1);
        const QString errors = cell(b, 0, BatchColumn::Errors);
        const QString size = cell(b, 0, BatchColumn::Size);
        setTargets(*b.m_tab, 86, 86);
        setConvertPage(b, "FLAC", m_dir.path() + "/out", false);
        const QByteArray denied = QFile::encodeName(ofFolder ? dir : file);
        ASSERT_EQ(::chmod(denied.constData(), 0), 0);
        const auto reopen = qScopeGuard([&] { ::chmod(denied.constData(), ofFolder ? 0755 : 0644); });
        const struct {
            int command;
            const char* verb;
        } jobs[] = {{IDB_TEST, "tested"}, {IDB_NORMALIZE, "normalized"}, {IDB_CONVERT, "converted"}};
        for (const auto& job : jobs) {
            SCOPED_TRACE(job.verb);
            b.List().setChecked(0, true);
            ClearShownMessageBoxes();
            whenProgressFinished([](CBatchProgress&) {});
            {
                // Root passes over the mode unless it gives up that right for the while.
                plenvo::test::ScopedFileOverrideDrop drop;
                ASSERT_TRUE(drop.ok());
                b.OnCommand(job.command);
            }
            QStringList shown;
            for (const auto& box : ShownMessageBoxes())
                shown << box.text;
            EXPECT_EQ(shown, QStringList{"Sorry, but the file " + file + " cannot be " + job.verb + ": access to "
                                         + (ofFolder ? "its folder " + dir + " is" : QStringLiteral("the file is"))
                                         + " prohibited."});
            EXPECT_FALSE(b.List().fileRow(0).checked);
            EXPECT_EQ(cell(b, 0, BatchColumn::Errors), errors);
            EXPECT_EQ(cell(b, 0, BatchColumn::Size), size);
        }
        EXPECT_FALSE(QFileInfo::exists(m_dir.path() + "/out/a.flac"));
    }
}

TEST_F(BatchWindowFiles, ADecodedLengthFillsTheDurationOfARowWithoutOne)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString dir = folder("wavs");
    makeWavs(dir, {{"a.wav", 1.0}});
    // GSM 6.10: the probe knows no length for it.
    ASSERT_TRUE(test::RunTool("sox", {"-V1", "-n", "-r", "8000", "-c", "1", "-e", "gsm-full-rate", dir + "/g.wav",
                                      "synth", "2", "sine", "440"}).ok());
    CBatch& b = openOn(dir, 0);
    ASSERT_EQ(b.List().fileRowCount(), 2);
    int gsm = b.List().entry(0).wavFormatTag == 49 ? 0 : 1;
    ASSERT_EQ(b.List().entry(gsm).wavFormatTag, 49);
    ASSERT_EQ(b.List().entry(gsm).durationMs, 0);
    const quint64 before = b.List().totals().durationMs;

    b.SendAppMessage(WM_BATCHWND_ROW_DURATION, WPARAM(gsm), LPARAM(2000));
    EXPECT_EQ(cell(b, gsm, BatchColumn::Duration), "00:02:00");
    EXPECT_EQ(b.List().entry(gsm).durationMs, 2000);
    EXPECT_DOUBLE_EQ(b.List().entry(gsm).durationSeconds, 2.0);
    EXPECT_EQ(b.List().totals().durationMs, before + 2000);
    EXPECT_TRUE(b.m_strStatusLeft.contains("Total Duration: 00:03:00")) << b.m_strStatusLeft.toStdString();

    // A row that has its length keeps it in the entry and the totals count it once.
    const int pcm = 1 - gsm;
    b.SendAppMessage(WM_BATCHWND_ROW_DURATION, WPARAM(pcm), LPARAM(1500));
    EXPECT_EQ(cell(b, pcm, BatchColumn::Duration), "00:01:50");
    EXPECT_EQ(b.List().entry(pcm).durationMs, 1000);
    EXPECT_EQ(b.List().totals().durationMs, before + 2000);
}

TEST_F(BatchWindowFiles, ConvertingACompressedWavFillsItsDuration)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString dir = folder("gsm");
    ASSERT_TRUE(test::RunTool("sox", {"-V1", "-n", "-r", "8000", "-c", "1", "-e", "gsm-full-rate", dir + "/g.wav",
                                      "synth", "2", "sine", "440"}).ok());
    CBatch& b = openOn(dir, 0);
    ASSERT_EQ(b.List().fileRowCount(), 1);
    ASSERT_EQ(b.List().entry(0).durationMs, 0);
    CBatchTabCtrlEx& tab = *b.m_tab;
    tab.setCurrentIndex(2);
    auto* combo = tab.ControlAs<QComboBox>(190);
    combo->setCurrentIndex(combo->findText("FLAC"));
    tab.ControlAs<QCheckBox>(194)->setChecked(true);
    tab.ControlAs<QLineEdit>(192)->setText(m_dir.path() + "/out");
    whenProgressFinished([](CBatchProgress&) {});
    b.OnCommand(IDB_CONVERT);
    EXPECT_EQ(cell(b, 0, BatchColumn::Status), " converted");
    EXPECT_NEAR(double(b.List().entry(0).durationMs), 2000.0, 50.0);
    EXPECT_EQ(cell(b, 0, BatchColumn::Duration), BatchDurationText(quint64(b.List().entry(0).durationMs)));
    EXPECT_EQ(b.List().totals().durationMs, quint64(b.List().entry(0).durationMs));
}

TEST_F(BatchWindowFiles, RemoveAllTitlesTheThirdColumnForTheEstimatesToCome)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString dir = folder("wavs");
    makeWavs(dir, {{"a.wav", 0.5}});
    CBatch& b = openOn(dir, 0);
    const int column = BatchColumnIndex(0, BatchColumn::Estimate);
    b.List().setChangeOfSizeTitle(true); // as a normalization leaves it
    EXPECT_EQ(b.List().headerData(column, Qt::Horizontal).toString(), "Change of Size");
    b.OnCommand(IDB_REMOVE_ALL);
    EXPECT_EQ(b.List().headerData(column, Qt::Horizontal).toString(), "Estimated Size");
    EXPECT_TRUE(b.m_strStatusLeft.contains("Estimated Size: ")) << b.m_strStatusLeft.toStdString();
}

TEST_F(BatchWindowFiles, RawAdtsRowsAreSixteenBitAacAndAreTested)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    const QString dir = folder("aac");
    const QString wav = m_dir.path() + "/src.wav";
    ASSERT_TRUE(test::MakeSoxSweepWav(wav, 44100, 2, 1.0));
    ASSERT_TRUE(test::RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", "128k",
                                         dir + "/raw.aac"}).ok());
    CBatch& b = openOn(dir, 5);
    ASSERT_EQ(b.List().fileRowCount(), 1);
    EXPECT_EQ(cell(b, 0, BatchColumn::Errors), "No");
    EXPECT_EQ(cell(b, 0, BatchColumn::Bits), "16");
    EXPECT_FALSE(b.List().entry(0).unsupported);
    EXPECT_TRUE(b.List().fileRow(0).checked);

    whenProgressFinished([](CBatchProgress&) {});
    b.OnCommand(IDB_TEST);
    const QString level = cell(b, 0, BatchColumn::VolumeLevel);
    EXPECT_TRUE(level.startsWith("Left: ") && level.contains("; Right: ")) << level.toStdString();
}

// AAC rows show the channels their streams declare, whatever the MP4 sample
// entry says (2): a channel configuration, or the program config element of
// 2.1 and 6.1. More than two are refused with the channel message, unticked.
TEST_F(BatchWindowFiles, AacRowsShowTheirStreamsChannelsAndRefuseMoreThanTwo)
{
    PLENVO_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const QString dir = folder("aac_channels");
    const std::pair<const char*, const char*> files[] = {
        {"mono.aac", "mono"},   {"stereo.m4a", "stereo"}, {"three.m4a", "2.1"},
        {"three.aac", "2.1"},   {"seven.m4a", "6.1"},     {"eight.aac", "7.1"}};
    for (const auto& [name, layout] : files)
        ASSERT_TRUE(test::RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                             "sine=frequency=440:duration=1.5:sample_rate=44100", "-af",
                                             QStringLiteral("aformat=channel_layouts=%1").arg(layout),
                                             "-c:a", "aac", dir + "/" + name})
                        .ok())
            << name;
    ClearShownMessageBoxes();
    CBatch& b = openOn(dir, 5);
    ASSERT_EQ(b.List().fileRowCount(), int(std::size(files)));
    QStringList expected;
    for (int row = 0; row < b.List().fileRowCount(); ++row) {
        const QString path = b.List().rowPath(row);
        SCOPED_TRACE(path.toStdString());
        const test::ToolResult probe = test::RunTool(
            "ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=channels", "-of",
                        "csv=p=0", path});
        ASSERT_TRUE(probe.ok());
        const QString outside = QString::fromUtf8(probe.out).trimmed();
        EXPECT_EQ(cell(b, row, BatchColumn::Channels), outside);
        const bool refused = outside.toInt() > 2;
        EXPECT_EQ(b.List().entry(row).unsupported, refused);
        EXPECT_EQ(b.List().fileRow(row).checked, !refused);
        if (refused)
            expected << "Sorry, but the file " + path
                    + " has unsupported by the program, format of sound data. The file has an amount of"
                      " channels, more than 2.";
    }
    QStringList shown;
    for (const ShownMessageBox& box : ShownMessageBoxes())
        shown << box.text;
    expected.sort();
    shown.sort();
    EXPECT_EQ(shown, expected);
}

TEST_F(BatchWindowFiles, MainWindowDatabaseCommandOpensTheDialog)
{
    CPlenvov10Dlg& d = makeDialog();
    d.m_bDatabaseReady = 1;
    d.UpdateCommandUi();
    QAction* item = d.FindCommandAction(ID_DATABASE);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->shortcut(), QKeySequence("Alt+D"));
    bool shown = false;
    WhenModal<CDataBase>([&](CDataBase& db) {
        shown = true;
        db.m_btnCancel->click();
    });
    item->trigger();
    EXPECT_TRUE(shown);

    d.m_bDatabaseReady = 0;
    d.UpdateCommandUi();
    EXPECT_FALSE(item->isEnabled());
}

// Every output type ends its run with the bar, the caption and the title at 100 %.
TEST_F(BatchWindowFiles, ConversionsEndAtAHundredPercent)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "lame");
    const QString dir = folder("wavs");
    makeWavs(dir, {{"a.wav", 6}, {"b.wav", 4}});
    const QString flacs = folder("flacs");
    for (const char* name : {"a", "b"})
        ASSERT_TRUE(test::RunTool("flac", {"--silent", "-o", flacs + "/" + name + ".flac", dir + "/" + name + ".wav"}).ok());
    const QString mp3s = folder("mp3s");
    makeMp3(mp3s + "/m.mp3", 5);
    for (const auto& [type, source, entry] : {std::tuple{1, mp3s, QString("MP3")}, std::tuple{1, mp3s, QString("WAV")},
                                               std::tuple{0, dir, QString("MP3")}, std::tuple{2, flacs, QString("MP3")},
                                               std::tuple{0, dir, QString("FLAC")}, std::tuple{2, flacs, QString("WAV")}}) {
        SCOPED_TRACE((source + " " + entry).toStdString());
        m_batch.reset();
        CBatch& b = openOn(source, type);
        CBatchTabCtrlEx& tab = *b.m_tab;
        tab.setCurrentIndex(2);
        auto* combo = tab.ControlAs<QComboBox>(190);
        const int index = combo->findText(entry);
        ASSERT_GE(index, 0);
        combo->setCurrentIndex(index);
        tab.ControlAs<QCheckBox>(194)->setChecked(true);
        tab.ControlAs<QLineEdit>(192)->setText(m_dir.path() + "/out-" + QString::number(type) + entry);
        int bar = -1;
        QString title;
        whenProgressFinished([&](CBatchProgress& p) {
            bar = p.Bar()->value();
            title = p.windowTitle();
        });
        b.OnCommand(IDB_CONVERT);
        EXPECT_EQ(bar, 100);
        EXPECT_TRUE(title.startsWith("100% ")) << title.toStdString();
    }
}

// A file normalized into a destination folder: its row shows what the written
// file weighs against the listed one (a compressed WAV's output can differ by
// its chunks), not "0 bytes"; the listed file keeps its size. In place, the
// row takes the new size.
TEST_F(BatchWindowFiles, NormalizedRowsShowTheOutputsChangeOfSize)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString dir = folder("wavs");
    makeWavs(dir, {{"a.wav", 0.5}, {"b.wav", 0.5}});
    CBatch& b = openOn(dir, 0);
    ASSERT_EQ(b.List().fileRowCount(), 2);
    BatchListModel& list = b.List();
    const qint64 listed = list.entry(0).fileSize;
    const QString sizeText = cell(b, 0, BatchColumn::Size);

    BatchRowReport elsewhere;
    elsewhere.outputPath = m_dir.path() + "/out/a.wav";
    elsewhere.outputSize = listed - 12;
    list.applyRowReport(0, elsewhere);
    EXPECT_EQ(cell(b, 0, BatchColumn::Estimate), "-12 bytes");
    EXPECT_EQ(list.entry(0).sizeChange, -12);
    EXPECT_EQ(list.entry(0).fileSize, listed);
    EXPECT_EQ(cell(b, 0, BatchColumn::Size), sizeText);
    // Normalized again into the folder: the change is still against the listed file.
    list.applyRowReport(0, elsewhere);
    EXPECT_EQ(list.entry(0).sizeChange, -12);

    BatchRowReport inPlace;
    inPlace.outputPath = list.rowPath(1);
    inPlace.newSize = list.entry(1).fileSize + 2048;
    list.applyRowReport(1, inPlace);
    EXPECT_EQ(cell(b, 1, BatchColumn::Estimate), "+2 kB");
    EXPECT_EQ(list.entry(1).fileSize, *inPlace.newSize);
}

// A stopped run's summary blinks, and its count stays readable in every phase.
TEST_F(BatchWindowFiles, CancelledSummaryKeepsItsCountWhileBlinking)
{
    CPlenvov10Dlg& d = makeDialog();
    d.m_nModeCode = kBatchNormalize;
    d.m_nFileType = 0;
    CBatchProgress p(&d);
    p.SendAppMessage(kBatchMsgFileCount, 3);
    d.m_batchRun.filesDone = 1;
    p.SendAppMessage(kBatchMsgNormalizeCanceled);
    p.SendAppMessage(kBatchMsgFinished);
    struct Tick : CBatchProgress {
        static auto fn() { return &Tick::OnTimer; }
    };
    auto* count = p.findChild<QLabel*>("ctl816");
    auto* caption = p.findChild<QLabel*>("ctl223");
    EXPECT_EQ(caption->text(), "Normalized:");
    QStringList styles;
    for (int tick = 0; tick < 4; ++tick) {
        SCOPED_TRACE(tick);
        EXPECT_FALSE(count->isHidden());
        EXPECT_EQ(count->text(), "1 from 3 files");
        styles << count->styleSheet();
        (p.*Tick::fn())(CBatchProgress::kTimerBlink);
    }
    // It still blinks: the phases differ.
    EXPECT_NE(styles[0], styles[1]);
    EXPECT_EQ(styles[0], styles[2]);
}

// A conversion that fails on a row converted before: the row no longer claims
// the earlier result.
TEST_F(BatchWindowFiles, AFailedConversionTakesBackTheRowsEarlierConverted)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    const QString dir = folder("wavs");
    makeWavs(dir, {{"a.wav", 0.5}});
    CBatch& b = openOn(dir, 0);
    ASSERT_EQ(b.List().fileRowCount(), 1);
    CBatchTabCtrlEx& tab = *b.m_tab;
    tab.setCurrentIndex(2);
    auto* combo = tab.ControlAs<QComboBox>(190);
    combo->setCurrentIndex(combo->findText("FLAC"));
    tab.ControlAs<QCheckBox>(194)->setChecked(true);
    const QString out = m_dir.path() + "/out";
    tab.ControlAs<QLineEdit>(192)->setText(out);
    whenProgressFinished([](CBatchProgress&) {});
    b.OnCommand(IDB_CONVERT);
    ASSERT_EQ(cell(b, 0, BatchColumn::Status), " converted");
    ASSERT_FALSE(cell(b, 0, BatchColumn::OutputFileName).isEmpty());

    // The output's name is now taken by a folder: the next conversion fails.
    ASSERT_TRUE(QFile::remove(out + "/a.flac"));
    ASSERT_TRUE(QDir().mkpath(out + "/a.flac"));
    b.List().setChecked(0, true);
    ClearShownMessageBoxes();
    QueueMessageBoxAnswer(IDYES); // replace what holds the name
    whenProgressFinished([](CBatchProgress&) {});
    b.OnCommand(IDB_CONVERT);
    ASSERT_FALSE(ShownMessageBoxes().empty());
    EXPECT_TRUE(ShownMessageBoxes().back().text.contains("error of write")) << ShownMessageBoxes().back().text.toStdString();
    EXPECT_NE(cell(b, 0, BatchColumn::Status), " converted");
    EXPECT_TRUE(cell(b, 0, BatchColumn::OutputFileName).isEmpty());
    EXPECT_NE(b.List().rowColour(0), BatchRowColour::Converted);
}

// A file deleted after listing: after a Test run its row shows no figure of it;
// the status line still counts its row, with the figures of the file that is
// there, and counts it checked again once Ctrl+A ticks it.
TEST_F(BatchWindowFiles, AFileDeletedBeforeARunLeavesTheStatusLine)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString dir = folder("deleted");
    makeWavs(dir, {{"a.wav", 2.0}, {"b.wav", 1.0}});
    CBatch& b = openOn(dir, 0);
    ASSERT_EQ(b.List().fileRowCount(), 2);
    const QString estimate = cell(b, 1, BatchColumn::Estimate).section(" (", 0, 0);
    ASSERT_FALSE(estimate.isEmpty());
    ASSERT_TRUE(statusLeft(b).startsWith(" The list contains: 2 files, 516.883 kB; Total Duration: 00:03:00; "))
        << statusLeft(b).toStdString();
    ASSERT_TRUE(QFile::remove(b.List().rowPath(0)));

    ClearShownMessageBoxes();
    whenProgressFinished([](CBatchProgress&) {});
    b.OnCommand(IDB_TEST);
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_TRUE(ShownMessageBoxes()[0].text.endsWith("cannot be tested: it no longer exists."))
        << ShownMessageBoxes()[0].text.toStdString();
    EXPECT_FALSE(b.List().fileRow(0).checked);
    for (BatchColumn column : {BatchColumn::Size, BatchColumn::Estimate, BatchColumn::Duration, BatchColumn::SampleRate,
                               BatchColumn::Bits, BatchColumn::Channels, BatchColumn::AudioFormat})
        EXPECT_EQ(cell(b, 0, column).toStdString(), "") << int(column);
    EXPECT_EQ(statusLeft(b).toStdString(),
              (" The list contains: 2 files, 172.309 kB; Total Duration: 00:01:00; Estimated Size: " + estimate)
                  .toStdString());
    EXPECT_EQ(statusRight(b).toStdString(),
              (" Total Checked: 1 file, 172.309 kB; Total Duration: 00:01:00; Estimated Size: " + estimate)
                  .toStdString());
    b.show();
    press(b, Qt::Key_A);
    EXPECT_EQ(statusRight(b).toStdString(),
              (" Total Checked: 2 files, 172.309 kB; Total Duration: 00:01:00; Estimated Size: " + estimate)
                  .toStdString());
}

// Five one-second WAVs listed, c.wav then deleted and d.wav replaced by a link
// to another WAV, then Convert (Ctrl+I) to FLAC: both are named and given up,
// and the status line counts the five rows the list shows, with the figures of
// the three files converted; Ctrl+A ticks all five, and the checked count
// says so.
TEST_F(BatchWindowFiles, TheStatusLineCountsEveryRowTheListShows)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    const QString dir = folder("five");
    makeWavs(dir, {{"a.wav", 1.0}, {"b.wav", 1.0}, {"c.wav", 1.0}, {"d.wav", 1.0}, {"e.wav", 1.0}});
    makeWavs(m_dir.path(), {{"elsewhere.wav", 2.0}});
    CBatch& b = openOn(dir, 0, true);
    ASSERT_EQ(b.List().fileRowCount(), 5);
    const QString out = m_dir.path() + "/five-out";
    chooseOutput(b, "FLAC", out);
    ASSERT_TRUE(QFile::remove(dir + "/c.wav"));
    ASSERT_TRUE(QFile::remove(dir + "/d.wav"));
    ASSERT_TRUE(QFile::link(m_dir.path() + "/elsewhere.wav", dir + "/d.wav"));

    ClearShownMessageBoxes();
    EXPECT_EQ(run(b, Qt::Key_I).toStdString(), "3 from 5 files");
    EXPECT_EQ(ShownMessageBoxes().size(), 2);
    for (const char* name : {"a", "b", "e"})
        EXPECT_TRUE(test::RunTool("flac", {"-s", "-t", out + "/" + name + ".flac"}).ok()) << name;
    // What the three files there add up to, as listing them now shows.
    BatchListModel three(kBatchWav);
    listedNow(b, {dir + "/a.wav", dir + "/b.wav", dir + "/e.wav"}, three);
    const QString figures = three.statusLeft().section(", ", 1);
    ASSERT_TRUE(three.statusLeft().startsWith(" The list contains: 3 files, ")) << three.statusLeft().toStdString();
    EXPECT_EQ(statusLeft(b).toStdString(), (" The list contains: 5 files, " + figures).toStdString());
    EXPECT_EQ(statusRight(b).toStdString(), (" Total Checked: 3 files, " + figures).toStdString());
    EXPECT_EQ(b.List().summaryText(false, BatchColumn::Size), three.summaryText(false, BatchColumn::Size));

    press(b, Qt::Key_A);
    for (int row = 0; row < 5; ++row)
        EXPECT_TRUE(b.List().fileRow(row).checked) << row;
    EXPECT_EQ(statusRight(b).toStdString(), (" Total Checked: 5 files, " + figures).toStdString());
}

// Two WAVs of seven channels, each refused by Normalize (Ctrl+J) and its row
// unticked: Ctrl+J again says that no file is selected, and nothing about a
// bit depth, since both files have the 16 bits of the scale; Ctrl+A and Ctrl+J
// name the two files again.
TEST_F(BatchWindowFiles, NoFileSelectedSaysNothingOfTheBitDepthWhereItIsNoReason)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString dir = folder("seven");
    for (const char* name : {"x.wav", "y.wav"})
        ASSERT_TRUE(test::RunTool("sox", {"-n", "-c", "7", "-r", "44100", "-b", "16", dir + "/" + name, "synth",
                                          "0.5", "sine", "440", "vol", "0.3"}).ok());
    CPlenvov10Dlg& d = makeDialog();
    d.m_bShowDb = 1;
    CBatch& b = openOn(dir, 0, true);
    ASSERT_EQ(b.List().fileRowCount(), 2);
    ASSERT_EQ(b.m_tab->Options().bitScale, 16);
    const auto texts = [] {
        QStringList t;
        for (const ShownMessageBox& m : ShownMessageBoxes())
            t << m.text;
        return t.join('\n').toStdString();
    };
    const std::string refusals = (LoadString(sid::kBatchChannelsUnsupported).arg(dir + "/x.wav", "7") + '\n'
                                  + LoadString(sid::kBatchChannelsUnsupported).arg(dir + "/y.wav", "7"))
                                     .toStdString();
    ClearShownMessageBoxes();
    run(b, Qt::Key_J);
    EXPECT_EQ(texts(), refusals);
    ASSERT_FALSE(b.List().fileRow(0).checked);
    ASSERT_FALSE(b.List().fileRow(1).checked);

    ClearShownMessageBoxes();
    press(b, Qt::Key_J);
    EXPECT_EQ(texts(), "Sorry, but You have not selected any files. Therefore, the batch normalization has stopped.");

    press(b, Qt::Key_A);
    ClearShownMessageBoxes();
    run(b, Qt::Key_J);
    EXPECT_EQ(texts(), refusals);
}

// A WAV list of good.wav and bad.wav whose bad.wav is overwritten with text
// after listing. Normalize (Ctrl+J), Test (Ctrl+H) and Convert (Ctrl+I) each
// name bad.wav once with its reason in every run: the first, and the one after
// Check All (Ctrl+A) ticked its row again. The summary counts good.wav done of
// two, and bad.wav's row ends unticked and marked, showing its bytes.
TEST_F(BatchWindowFiles, AFileGivenUpIsNamedAgainInEveryRunAfterCheckAll)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const struct {
        Qt::Key key;
        const char* summary;
        const char* verb;
    } runs[] = {{Qt::Key_J, "1 from 2 files", "normalized"},
                {Qt::Key_H, "1 from 2 files", "tested"},
                {Qt::Key_I, "1 from 2 files", "converted"}};
    int n = 0;
    for (const auto& r : runs) {
        SCOPED_TRACE(r.key);
        const auto [bad, out, row] = openWithAFileToGiveUp("given" + QString::number(++n));
        ASSERT_FALSE(bad.isEmpty());
        CBatch& b = *m_batch;
        for (const bool checkAll : {false, true}) {
            SCOPED_TRACE(checkAll ? "after Ctrl+A" : "first run");
            if (checkAll) {
                press(b, Qt::Key_A);
                ASSERT_TRUE(b.List().fileRow(row).checked);
            }
            QDir(out).removeRecursively();
            ClearShownMessageBoxes();
            EXPECT_EQ(run(b, r.key).toStdString(), r.summary);
            ASSERT_EQ(ShownMessageBoxes().size(), 1);
            EXPECT_EQ(ShownMessageBoxes()[0].text.toStdString(),
                      ("Sorry, but the file " + bad + " cannot be " + r.verb
                       + ": it cannot be read, or it is not a valid WAV file.")
                          .toStdString());
            EXPECT_FALSE(b.List().fileRow(row).checked);
            EXPECT_EQ(cell(b, row, BatchColumn::Errors), "Yes");
            EXPECT_EQ(cell(b, row, BatchColumn::Size), "3.418 kB"); // 3,500 bytes
        }
    }
}

// Ctrl+A is Check All wherever the focus is, with keys delivered as the
// platform does (to the focused widget): a Normalize, Test or Convert started
// from the Folder field or from the list gives the focus back there, and
// Ctrl+A then ticks the file the run gave up, which the next run names again;
// the Folder field's text is not selected by it.
TEST_F(BatchWindowFiles, CtrlAChecksAllAfterARunWhereverTheFocusIs)
{
    PLENVO_REQUIRE_TOOLS("sox");
    // A key to the widget that has the focus; false when none has it.
    const auto key = [](Qt::Key k) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return false;
        QTest::keyClick(focus, k, Qt::ControlModifier);
        return true;
    };
    const Qt::Key runs[] = {Qt::Key_J, Qt::Key_H, Qt::Key_I};
    int n = 0;
    for (const Qt::Key run : runs) {
        SCOPED_TRACE(run);
        const auto [bad, out, row] = openWithAFileToGiveUp("ctrl-a" + QString::number(++n));
        ASSERT_FALSE(bad.isEmpty());
        CBatch& b = *m_batch;
        ASSERT_TRUE(QTest::qWaitForWindowActive(&b));
        for (QWidget* start : {static_cast<QWidget*>(b.m_editFolder), static_cast<QWidget*>(b.m_list)}) {
            SCOPED_TRACE(start->objectName().toStdString());
            start->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), start);
            QDir(out).removeRecursively();
            ClearShownMessageBoxes();
            bool finished = false;
            whenProgressFinished([&](CBatchProgress&) { finished = true; });
            ASSERT_TRUE(key(run));
            ASSERT_TRUE(finished);
            // The given-up file is named in every run, and left unticked.
            ASSERT_EQ(ShownMessageBoxes().size(), 1);
            EXPECT_TRUE(ShownMessageBoxes()[0].text.contains(bad)) << ShownMessageBoxes()[0].text.toStdString();
            EXPECT_FALSE(b.List().fileRow(row).checked);

            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &b; }, 60000));
            EXPECT_EQ(QApplication::focusWidget(), start);
            ASSERT_TRUE(key(Qt::Key_A));
            EXPECT_TRUE(b.List().fileRow(0).checked);
            EXPECT_TRUE(b.List().fileRow(1).checked);
            EXPECT_FALSE(b.m_editFolder->hasSelectedText());
        }
    }
    // The other key a field would take, Ctrl+Del, is Remove All there too; the
    // field's text stays.
    CBatch& b = *m_batch;
    const QString text = b.m_editFolder->text();
    b.m_editFolder->setFocus();
    b.m_editFolder->setCursorPosition(0);
    ASSERT_TRUE(key(Qt::Key_Delete));
    EXPECT_EQ(b.List().fileRowCount(), 0);
    EXPECT_EQ(b.m_editFolder->text(), text);
}

// Two 16-bit stereo WAVs of 3 and 5 seconds, every output the WAV batch
// offers: after Normalize (Ctrl+J) and Test (Ctrl+H) each row's estimate is
// what listing the files now shows for the output chosen, as it was before
// the runs.
TEST_F(BatchWindowFiles, EstimatesAfterARunAreForTheOutputChosen)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString dir = folder("estimates");
    makeWavs(dir, {{"three.wav", 3.0}, {"five.wav", 5.0}});
    CPlenvov10Dlg& d = makeDialog();
    d.m_strPatchFolder = dir;
    CBatch& first = openBatch(0, true);
    auto* combo = first.m_tab->ControlAs<QComboBox>(190);
    QStringList outputs;
    for (int i = 0; i < combo->count(); ++i)
        outputs << combo->itemText(i);
    ASSERT_GE(outputs.size(), 6) << outputs.join(' ').toStdString();
    for (const QString& output : outputs) {
        SCOPED_TRACE(output.toStdString());
        m_batch.reset();
        CBatch& b = openBatch(0, true);
        const QStringList files = {b.List().rowPath(0), b.List().rowPath(1)};
        chooseOutput(b, output, QString());
        setTargets(*b.m_tab, 86, 86);
        BatchListModel before(0);
        listedNow(b, files, before);
        for (int row = 0; row < 2; ++row)
            ASSERT_EQ(cell(b, row, BatchColumn::Estimate).toStdString(),
                      before.fileRow(row).text(BatchColumn::Estimate).toStdString());
        if (output == "FLAC")
            EXPECT_EQ(cell(b, 1, BatchColumn::Estimate).toStdString(), "325.582 kB (flac)");

        run(b, Qt::Key_J);
        ASSERT_EQ(cell(b, 0, BatchColumn::Status), " normalized");
        run(b, Qt::Key_H);
        BatchListModel now(0);
        listedNow(b, files, now);
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(shown(b, row, BatchColumn::Estimate).toStdString(),
                      now.fileRow(row).text(BatchColumn::Estimate).toStdString()) << row;
            EXPECT_EQ(shown(b, row, BatchColumn::Estimate).toStdString(),
                      before.fileRow(row).text(BatchColumn::Estimate).toStdString()) << row;
        }
        EXPECT_EQ(statusLeft(b).toStdString(), now.statusLeft().toStdString());
    }
}

// The opening listing of a folder of 6 s WAVs, with no output stored, and with
// each output stored by an earlier window: every estimate is already for the
// output the combo shows, as choosing it again makes it, and so are the totals.
TEST_F(BatchWindowFiles, EstimatesOfTheFirstListingAreForTheOutputTheComboShows)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString dir = folder("first-estimates");
    makeWavs(dir, {{"one.wav", 6.0}, {"two.wav", 6.0}});
    struct Case {
        int stored; // -1: a fresh profile
        const char* firstEstimate; // of a 6 s 16-bit stereo file, where fixed
    };
    const Case cases[] = {{-1, "93.750 kB (mp3)"}, {0, nullptr}, {1, "93.750 kB (mp3)"}, {2, nullptr}, {3, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        m_batch.reset();
        m_dialog.reset();
        CPlenvov10Dlg& d = makeDialog();
        d.m_strPatchFolder = dir;
        if (c.stored >= 0)
            d.GetApp()->WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("BatchConvType"), c.stored);
        CBatch& b = openBatch(0, true);
        ASSERT_EQ(b.List().fileRowCount(), 2);
        const QStringList files = {b.List().rowPath(0), b.List().rowPath(1)};
        const QString opened0 = shown(b, 0, BatchColumn::Estimate);
        const QString opened1 = shown(b, 1, BatchColumn::Estimate);
        const QString openedTotals = statusLeft(b);
        if (c.firstEstimate)
            EXPECT_EQ(opened0.toStdString(), c.firstEstimate);
        // Choosing the output the combo shows makes the same estimates.
        auto* combo = b.m_tab->ControlAs<QComboBox>(190);
        const QString output = combo->currentText();
        ASSERT_FALSE(output.isEmpty());
        chooseOutput(b, combo->itemText(combo->currentIndex() == 0 ? 1 : 0), QString());
        chooseOutput(b, output, QString());
        EXPECT_EQ(opened0.toStdString(), shown(b, 0, BatchColumn::Estimate).toStdString()) << output.toStdString();
        EXPECT_EQ(opened1.toStdString(), shown(b, 1, BatchColumn::Estimate).toStdString());
        BatchListModel now(0);
        listedNow(b, files, now);
        EXPECT_EQ(opened0.toStdString(), now.fileRow(0).text(BatchColumn::Estimate).toStdString());
        EXPECT_EQ(openedTotals.toStdString(), statusLeft(b).toStdString());
    }
}

// A 24-bit ALAC file with WAV chosen: its estimate is a 24-bit WAV's before
// and after Normalize and Test, and the WAV a conversion then writes is that
// size (ls) but for its header.
TEST_F(BatchWindowFiles, ATwentyFourBitAlacRowKeepsItsWavEstimateAfterRuns)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    const QString dir = folder("alac24");
    const QString wav = m_dir.path() + "/deep.wav";
    ASSERT_TRUE(test::RunTool("sox", {"-V1", "-n", "-r", "48000", "-b", "24", "-c", "2", wav, "synth", "6", "pinknoise",
                                      "vol", "0.1"}).ok());
    const QString alac = dir + "/deep.m4a";
    ASSERT_TRUE(test::RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "alac", "-sample_fmt", "s32p", alac}).ok());
    CPlenvov10Dlg& d = makeDialog();
    d.m_strPatchFolder = dir;
    CBatch& b = openBatch(kBatchAac, true);
    ASSERT_EQ(b.List().fileRowCount(), 1);
    ASSERT_EQ(cell(b, 0, BatchColumn::Bits), "24");
    chooseOutput(b, "WAV", QString());
    EXPECT_EQ(cell(b, 0, BatchColumn::Estimate).toStdString(), "1.648 MB (wav)");
    run(b, Qt::Key_J);
    run(b, Qt::Key_H);
    // The estimates come back as the user brings them: another output, then WAV.
    auto* combo = b.m_tab->ControlAs<QComboBox>(190);
    ASSERT_GE(combo->count(), 2);
    chooseOutput(b, combo->itemText(combo->itemText(0) == "WAV" ? 1 : 0), QString());
    chooseOutput(b, "WAV", QString());
    EXPECT_EQ(shown(b, 0, BatchColumn::Estimate).toStdString(), "1.648 MB (wav)");
    BatchListModel now(kBatchAac);
    listedNow(b, {alac}, now);
    EXPECT_EQ(shown(b, 0, BatchColumn::Estimate).toStdString(), now.fileRow(0).text(BatchColumn::Estimate).toStdString());

    const QString out = m_dir.path() + "/alac-out";
    chooseOutput(b, "WAV", out);
    press(b, Qt::Key_A);
    run(b, Qt::Key_I);
    const qint64 written = QFileInfo(out + "/deep.wav").size();
    EXPECT_NEAR(double(written), 1.648 * 1024 * 1024, 0.001 * 1024 * 1024 + 100);
    EXPECT_EQ(written - 44, 6 * 48000 * 2 * 3);
}

// Two 24-bit ALAC files converted to AAC in place (Yes to the question): the
// rows show the AAC files now under their names, their size (ls), their bits
// and the total, as listing them now does.
TEST_F(BatchWindowFiles, RowsOfFilesAConversionReplacedShowTheNewFiles)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
    const QString dir = folder("inplace");
    QStringList files;
    for (const char* name : {"one", "two"}) {
        const QString wav = m_dir.path() + "/" + name + ".wav";
        ASSERT_TRUE(test::RunTool("sox", {"-V1", "-n", "-r", "44100", "-b", "24", "-c", "2", wav, "synth", "3",
                                          "pinknoise", "vol", "0.1"}).ok());
        files << dir + "/" + name + ".m4a";
        ASSERT_TRUE(test::RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "alac", "-sample_fmt", "s32p",
                                             files.last()}).ok());
    }
    CPlenvov10Dlg& d = makeDialog();
    d.m_strPatchFolder = dir;
    // AAC was chosen last time: the window opens with it in the combo.
    d.GetApp()->WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("BatchConvType"), kBatchAac);
    CBatch& b = openBatch(kBatchAac, true);
    ASSERT_EQ(b.List().fileRowCount(), 2);
    ASSERT_EQ(cell(b, 0, BatchColumn::Bits), "24");
    const QString oldTotal = statusLeft(b);
    auto* combo = b.m_tab->ControlAs<QComboBox>(190);
    const QString aac = combo->currentText();
    ASSERT_TRUE(aac.startsWith("AAC")) << aac.toStdString();
    ClearShownMessageBoxes();
    QueueMessageBoxAnswer(IDYES);
    run(b, Qt::Key_I);
    ASSERT_FALSE(ShownMessageBoxes().isEmpty());
    for (const QString& f : files) {
        const test::ToolResult codec = test::RunTool(
            "ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name", "-of",
                        "default=nw=1:nk=1", f});
        ASSERT_EQ(QString::fromUtf8(codec.out).trimmed(), "aac") << f.toStdString();
    }
    BatchListModel now(kBatchAac);
    listedNow(b, files, now);
    for (int row = 0; row < 2; ++row) {
        const QString path = b.List().rowPath(row);
        const int fresh = now.rowPath(0) == path ? 0 : 1;
        EXPECT_EQ(b.List().entry(row).fileSize, QFileInfo(path).size());
        EXPECT_EQ(cell(b, row, BatchColumn::Size).toStdString(),
                  BatchSizeText(double(QFileInfo(path).size())).toStdString());
        for (BatchColumn c : {BatchColumn::Bits, BatchColumn::BitRate, BatchColumn::Duration, BatchColumn::AudioFormat})
            EXPECT_EQ(cell(b, row, c).toStdString(), now.fileRow(fresh).text(c).toStdString()) << int(c);
        EXPECT_EQ(cell(b, row, BatchColumn::Status), " converted");
    }
    // Their estimates are for the output chosen, as choosing it again makes them.
    const QString estimate = cell(b, 0, BatchColumn::Estimate);
    EXPECT_TRUE(estimate.endsWith(" (m4a)")) << estimate.toStdString();
    chooseOutput(b, "WAV", QString());
    chooseOutput(b, aac, QString());
    EXPECT_EQ(cell(b, 0, BatchColumn::Estimate).toStdString(), estimate.toStdString());
    EXPECT_NE(statusLeft(b), oldTotal);
    EXPECT_EQ(statusLeft(b).section("; ", 0, 1).toStdString(), now.statusLeft().section("; ", 0, 1).toStdString());

    // No preset was chosen: the window's type and bit scale follow the new
    // files as a listing of them does, and the runs take every row.
    EXPECT_EQ(b.BatchType(), now.batchType());
    EXPECT_EQ(b.BatchType(), kBatchAac);
    EXPECT_EQ(b.m_tab->Options().bitScale, 16);
    EXPECT_EQ(b.m_tab->Options().batchType, kBatchAac);
    press(b, Qt::Key_A);
    ClearShownMessageBoxes();
    run(b, Qt::Key_H);
    press(b, Qt::Key_A);
    run(b, Qt::Key_J);
    for (const ShownMessageBox& m : ShownMessageBoxes())
        EXPECT_FALSE(m.text.contains("bit depth")) << m.text.toStdString();
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(cell(b, row, BatchColumn::Status), " normalized") << row;
}

// Rows a run gave up hold nothing of the file they no longer describe: a
// deleted file's levels and gains go, a file overwritten with 3,500 bytes of
// text shows its 3500 bytes in a WAV and an MP3 list and counts them in the
// status line, and after Normalize its "Change of Size" cell holds no estimate.
TEST_F(BatchWindowFiles, GivenUpRowsShowOnlyWhatIsTrueOfTheirFiles)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    {
        const QString dir = folder("levels");
        makeWavs(dir, {{"a.wav", 1.0}, {"b.wav", 1.0}});
        CBatch& b = openOn(dir, 0, true);
        run(b, Qt::Key_H);
        ASSERT_TRUE(cell(b, 0, BatchColumn::VolumeLevel).startsWith("Left: "));
        ASSERT_TRUE(QFile::remove(b.List().rowPath(0)));
        press(b, Qt::Key_A);
        run(b, Qt::Key_H);
        EXPECT_EQ(cell(b, 0, BatchColumn::VolumeLevel), "");
        EXPECT_EQ(cell(b, 0, BatchColumn::Gain), "");
        EXPECT_TRUE(statusLeft(b).startsWith(" The list contains: 2 files, 172.309 kB;")) << statusLeft(b).toStdString();
        EXPECT_EQ(b.List().totals().files, 2);
        m_batch.reset();
    }
    const QByteArray text = QByteArray("Not a sound at all, only words.\n").repeated(125).left(3500);
    for (const int type : {kBatchWav, kBatchMp3}) {
        SCOPED_TRACE(type);
        const QString dir = folder(type == kBatchWav ? "textwav" : "textmp3");
        const QString ext = type == kBatchWav ? ".wav" : ".mp3";
        if (type == kBatchWav) {
            makeWavs(dir, {{"k.wav", 1.0}, {"t.wav", 1.0}});
        } else {
            makeMp3(dir + "/k.mp3", 1.0);
            makeMp3(dir + "/t.mp3", 1.0);
        }
        CBatch& b = openOn(dir, type, true);
        ASSERT_EQ(b.List().fileRowCount(), 2);
        const QString t = dir + "/t" + ext;
        const int row = b.List().rowPath(0) == t ? 0 : 1;
        const qint64 k = QFileInfo(dir + "/k" + ext).size();
        ASSERT_TRUE(test::WriteAll(t, text));
        chooseOutput(b, "MP3", QString());
        if (type == kBatchWav)
            setTargets(*b.m_tab, 86, 86);
        ClearShownMessageBoxes();
        run(b, Qt::Key_J);
        EXPECT_EQ(ShownMessageBoxes().size(), 1);
        EXPECT_EQ(cell(b, row, BatchColumn::Size), "3.418 kB");
        EXPECT_EQ(b.List().entry(row).fileSize, QFileInfo(t).size());
        if (b.List().changeOfSizeTitle())
            EXPECT_EQ(shown(b, row, BatchColumn::Estimate).toStdString(), "");
        const QString both = BatchSizeText(double(k + 3500), true);
        EXPECT_TRUE(statusLeft(b).startsWith(" The list contains: 2 files, " + both + ";"))
            << statusLeft(b).toStdString();
        EXPECT_EQ(b.List().summaryText(false, BatchColumn::Size).toStdString(), both.toStdString());
        m_batch.reset();
    }
}

// A window of each batch type opened with each "BatchConvType" an earlier
// window may have stored (0 to 6, offered here or not): the combo shows an
// entry of its own, and Ctrl+I converts the file into that format (ffprobe
// reads the codec of the file made in the destination).
struct ShownOutputRow {
    const char* name;
    int batchType;        // as the window is opened (an Mp4 window lists ALAC too)
    const char* shown[7]; // the entry shown for the stored values 0 to 6
};

void PrintTo(const ShownOutputRow& row, std::ostream* os)
{
    *os << row.name;
}

class ShownOutputTest : public BatchWindowFiles, public ::testing::WithParamInterface<ShownOutputRow> {
protected:
    // One half-second file of the row's format, made by the outside encoders.
    QString makeSource(const QString& dir)
    {
        const QString tone = m_dir.path() + "/tone.wav";
        if (!QFileInfo::exists(tone) && !test::MakeSoxSweepWav(tone, 44100, 2, 0.5))
            return {};
        const auto tool = [](const QString& program, const QStringList& args) {
            return test::RunTool(program, args).ok();
        };
        const QString name = GetParam().name;
        const QString path = dir + "/s." + (name == "WAV" ? "wav" : name == "MP3" ? "mp3" : name == "FLAC" ? "flac"
                                            : name == "Ogg" ? "ogg" : name == "APE" ? "ape" : "m4a");
        bool made = false;
        if (name == "WAV")
            made = QFile::copy(tone, path);
        else if (name == "MP3")
            made = tool("lame", {"--quiet", "-b", "128", tone, path});
        else if (name == "FLAC")
            made = tool("flac", {"-s", "-f", "-o", path, tone});
        else if (name == "Ogg")
            made = tool("oggenc", {"-Q", "-q", "4", "-o", path, tone});
        else if (name == "APE")
            made = apecodectest::EncodeApeFixture(tone, path);
        else
            made = tool("ffmpeg", {"-v", "error", "-y", "-i", tone, "-c:a", name == "AAC" ? "aac" : "alac", path});
        return made ? path : QString();
    }
};

TEST_P(ShownOutputTest, ConvertMakesTheOutputTheComboShowsForEveryStoredType)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "flac", "oggenc", "ffmpeg", "ffprobe");
    const ShownOutputRow& row = GetParam();
    const QString dir = folder("source");
    const QString source = makeSource(dir);
    ASSERT_FALSE(source.isEmpty());
    struct Output {
        const char* extension;
        const char* codec;
        int type;
    };
    const QMap<QString, Output> outputs = {{"WAV", {"wav", "pcm_s16le", 0}}, {"MP3", {"mp3", "mp3", 1}},
                                           {"FLAC", {"flac", "flac", 2}},    {"OGG", {"ogg", "vorbis", 3}},
                                           {"APE", {"ape", "ape", 4}},       {"AAC/MP4", {"m4a", "aac", 5}}};
    for (int stored = 0; stored <= 6; ++stored) {
        SCOPED_TRACE(testing::Message() << "stored BatchConvType " << stored);
        m_batch.reset();
        m_dialog.reset();
        CPlenvov10Dlg& d = makeDialog();
        d.GetApp()->WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("BatchConvType"), stored);
        CBatch& b = openOn(dir, row.batchType, true);
        ASSERT_EQ(b.List().fileRowCount(), 1);
        auto* combo = b.m_tab->ControlAs<QComboBox>(190);
        const QString shown = combo->currentText();
        EXPECT_EQ(shown.toStdString(), row.shown[stored]);
        ASSERT_TRUE(outputs.contains(shown)) << shown.toStdString();
        const Output& expected = outputs[shown];
        const QString out = m_dir.path() + QStringLiteral("/out-%1").arg(stored);
        chooseOutput(b, shown, out);
        const QString summary = run(b, Qt::Key_I);
        EXPECT_EQ(summary.toStdString(), "1 from 1 file");
        const QStringList made = QDir(out).entryList(QDir::Files);
        ASSERT_EQ(made.size(), 1) << made.join(' ').toStdString();
        EXPECT_EQ(QFileInfo(made.first()).suffix().toStdString(), expected.extension);
        const test::ToolResult codec = test::RunTool(
            "ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name", "-of",
                        "default=nw=1:nk=1", out + "/" + made.first()});
        EXPECT_EQ(QString::fromUtf8(codec.out).trimmed().toStdString(), expected.codec);
        EXPECT_EQ(d.m_nBatchConvType, expected.type);
    }
}

INSTANTIATE_TEST_SUITE_P(
    BatchTypes, ShownOutputTest,
    ::testing::Values(
        ShownOutputRow{"WAV", kBatchWav, {"MP3", "MP3", "FLAC", "OGG", "APE", "AAC/MP4", "WAV"}},
        ShownOutputRow{"MP3", kBatchMp3, {"WAV", "MP3", "WAV", "WAV", "WAV", "WAV", "WAV"}},
        ShownOutputRow{"FLAC", kBatchFlac, {"WAV", "MP3", "WAV", "OGG", "WAV", "AAC/MP4", "WAV"}},
        ShownOutputRow{"Ogg", kBatchOgg, {"WAV", "MP3", "WAV", "WAV", "WAV", "WAV", "WAV"}},
        ShownOutputRow{"APE", kBatchApe, {"WAV", "MP3", "WAV", "OGG", "WAV", "AAC/MP4", "WAV"}},
        ShownOutputRow{"AAC", kBatchAac, {"WAV", "WAV", "WAV", "WAV", "WAV", "AAC/MP4", "WAV"}},
        ShownOutputRow{"ALAC", kBatchAac, {"WAV", "WAV", "WAV", "WAV", "WAV", "AAC/MP4", "WAV"}}),
    [](const ::testing::TestParamInfo<ShownOutputRow>& info) { return std::string(info.param.name); });

} // namespace
