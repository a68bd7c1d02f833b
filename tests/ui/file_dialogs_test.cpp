/*
 * Checks the file dialog functions twice over: with answers queued by the test, and with real Qt
 * dialogs worked by a ModalDriver. In scripted mode a call takes the next queued answer and leaves
 * a record of what was asked; a real dialog leaves none. The mode, the queue, the records and the
 * dismissed flag outlive a test, so the fixture resets the first three and the one test that sets
 * the flag clears it. A driver must exist before the call it serves, because that call blocks
 * until the dialog ends.
 */
#include <gtest/gtest.h>

#include "support/tools.h"
#include "ui/ui_test_support.h"
#include "ui/file_dialogs.h"
#include "ui/message_box.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

using namespace plenvo;
using plenvo::test::ModalDriver;

namespace {

// An answer left in the queue would be handed to the first call of the next test, and old records
// would spoil its counts, so both are emptied before each test.
class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDialogsScripted(true);
        ClearFileDialogAnswers();
        ClearAskedFileDialogs();
    }
    // Also runs when an ASSERT ends a test early, so real dialogs never stay switched on for the
    // next one.
    void TearDown() override { SetDialogsScripted(true); }
};

const QString kFilter = QStringLiteral("WAV files (*.wav *.wave);;MP3 files (*.mp3);;All files (*)");

} // namespace

TEST_F(FileDialogs, ScriptedAnswersAndRecords)
{
    // One answer for each call below, taken in this order. A list is a single answer, so both MP3
    // names come back from the same call.
    QueueFileDialogAnswer({"/music/a.wav"});
    QueueFileDialogAnswer({"/music/a.mp3", "/music/b.MP3"});
    QueueFileDialogAnswer({"/out/c.mp3"});
    QueueFileDialogAnswer({"/out"});

    QString selected;
    EXPECT_EQ(GetOpenFileName(nullptr, "Open", "/music", kFilter, &selected), "/music/a.wav");
    // The selected filter follows from the extension of the returned name, as no user picked one.
    EXPECT_EQ(selected, "WAV files (*.wav *.wave)");
    EXPECT_EQ(GetOpenFileNames(nullptr, "Add", "/music", kFilter, &selected),
              (QStringList{"/music/a.mp3", "/music/b.MP3"}));
    EXPECT_EQ(selected, "MP3 files (*.mp3)");
    // Set back to the WAV entry, so that the MP3 entry expected below can only come from c.mp3 and
    // not from the call before.
    selected = "WAV files (*.wav *.wave)";
    EXPECT_EQ(GetSaveFileName(nullptr, "Save As", "/out", kFilter, &selected), "/out/c.mp3");
    EXPECT_EQ(selected, "MP3 files (*.mp3)");
    EXPECT_EQ(GetExistingDirectory(nullptr, "Folder", "/"), "/out");

    const QList<AskedFileDialog> asked = AskedFileDialogs();
    // An ASSERT, because the lines below index all four records.
    ASSERT_EQ(asked.size(), 4);
    EXPECT_EQ(asked[0].kind, AskedFileDialog::Open);
    EXPECT_EQ(asked[0].caption, "Open");
    EXPECT_EQ(asked[0].dir, "/music");
    EXPECT_EQ(asked[0].filter, kFilter);
    EXPECT_EQ(asked[1].kind, AskedFileDialog::OpenMany);
    EXPECT_EQ(asked[2].kind, AskedFileDialog::Save);
    EXPECT_EQ(asked[3].kind, AskedFileDialog::Folder);
}

TEST_F(FileDialogs, EmptyQueueOrEmptyAnswerIsCancel)
{
    // The first call takes this empty answer; the other three find the queue empty. Both must look
    // like a cancel.
    QueueFileDialogAnswer({});
    // A cancel must leave the caller's filter as it was.
    QString selected = "unchanged";
    EXPECT_TRUE(GetOpenFileName(nullptr, "Open", "", kFilter, &selected).isEmpty());
    EXPECT_EQ(selected, "unchanged");
    EXPECT_TRUE(GetOpenFileNames(nullptr, "Add", "", kFilter).isEmpty());
    EXPECT_TRUE(GetSaveFileName(nullptr, "Save", "", kFilter).isEmpty());
    EXPECT_TRUE(GetExistingDirectory(nullptr, "Folder", "").isEmpty());
    // A cancelled dialog was still asked for, so it is recorded.
    EXPECT_EQ(AskedFileDialogs().size(), 4);
}

// The quiet exit: a file dialog asked for afterwards is cancelled at once,
// shown to nobody, whatever answers were queued.
TEST_F(FileDialogs, DismissedDialogsAreCancelledUnshown)
{
    // The switch is shared with the message boxes: dismissing them also dismisses file dialogs.
    SetMessageBoxesDismissed(true);
    QueueFileDialogAnswer({"/music/a.wav"});
    for (const bool scripted : {true, false}) {
        SetDialogsScripted(scripted);
        // Only a safeguard: a dialog shown by mistake is rejected instead of blocking the test.
        // Its result would be empty as well, so the seen() count is what tells the two apart.
        ModalDriver<QFileDialog> driver([](QFileDialog* d) { d->reject(); });
        EXPECT_TRUE(GetOpenFileName(nullptr, "Open", "", kFilter).isEmpty());
        EXPECT_TRUE(GetOpenFileNames(nullptr, "Add", "", kFilter).isEmpty());
        EXPECT_TRUE(GetSaveFileName(nullptr, "Save", "", kFilter).isEmpty());
        EXPECT_TRUE(GetExistingDirectory(nullptr, "Folder", "").isEmpty());
        EXPECT_EQ(driver.seen(), 0) << "a dialog was shown";
    }
    // Unlike a scripted cancel, a dismissed dialog leaves no record.
    EXPECT_TRUE(AskedFileDialogs().isEmpty());
    // The fixture does not touch this flag, so leaving it set would dismiss the dialogs of later
    // tests too.
    SetMessageBoxesDismissed(false);
    ClearFileDialogAnswers();
}

TEST_F(FileDialogs, RealOpenDialogReturnsTheChosenFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("song.wav");
    // The file has to exist, since Qt's open mode does not accept a name that is not there.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    SetDialogsScripted(false);
    QString caption;
    ModalDriver<QFileDialog> driver([&](QFileDialog* d) {
        caption = d->windowTitle();
        // Typed as a user would (selectFile leaves a focused name field alone).
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name == nullptr) {
            // An ASSERT here would only leave the lambda, with the dialog still open; the failure
            // is noted and the dialog rejected so that the call returns.
            ADD_FAILURE() << "no file name field";
            d->reject();
            return;
        }
        name->setText(path);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own checks still run.
        static_cast<QDialog*>(d)->accept(); // as the Open button does
    });
    EXPECT_EQ(GetOpenFileName(nullptr, "Open", dir.path(), kFilter), path);
    EXPECT_EQ(caption, "Open");
    EXPECT_TRUE(AskedFileDialogs().isEmpty());
}

// A save name typed without any dot gets the default suffix, in the script as in
// the real dialog; a name with a dot stays as typed.
TEST_F(FileDialogs, SaveNameWithoutDotGetsTheDefaultSuffix)
{
    // Only the file name is searched for a dot, not the folder: my.dir/c still gets its suffix. A
    // dot at the end counts as one, so "c." stays, and an empty suffix adds nothing.
    const struct {
        const char* typed;
        const char* suffix;
        const char* returned;
    } cases[] = {
        {"/out/c", "wav", "/out/c.wav"},
        {"/out/c.mp3", "wav", "/out/c.mp3"},
        {"/out/C.WAV", "wav", "/out/C.WAV"},
        {"/out/c.", "wav", "/out/c."},
        {"/out/my.dir/c", "m4a", "/out/my.dir/c.m4a"},
        {"/out/c", "", "/out/c"},
    };
    for (const auto& c : cases) {
        QueueFileDialogAnswer({c.typed});
        EXPECT_EQ(GetSaveFileName(nullptr, "Save As", "/out", kFilter, nullptr, c.suffix), c.returned) << c.typed;
    }
}

// The real dialog asks before replacing the file the suffix names, not the
// name as typed.
TEST_F(FileDialogs, RealSaveDialogAsksAboutTheSuffixedName)
{
    QTemporaryDir dir;
    // Only cross.wav exists, while plain "cross" is typed below. A check made on the typed name
    // would find nothing to replace and ask no question.
    const QString existing = dir.filePath("cross.wav");
    ASSERT_TRUE(plenvo::test::WriteAll(existing, "the user's other file"));
    SetDialogsScripted(false);
    QString question;
    // A driver acts only on its own type, so the question and the file dialog need one each, both
    // in place before the call blocks.
    ModalDriver<QMessageBox> replace([&](QMessageBox* box) {
        question = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    ModalDriver<QFileDialog> driver([&](QFileDialog* d) {
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name == nullptr) {
            ADD_FAILURE() << "no file name field";
            d->reject();
            return;
        }
        name->setText(dir.filePath("cross"));
        static_cast<QDialog*>(d)->accept(); // as the Save button does
    });
    EXPECT_EQ(GetSaveFileName(nullptr, "Save As", dir.path(), kFilter, nullptr, "wav"), existing);
    EXPECT_EQ(replace.seen(), 1);
    EXPECT_TRUE(question.contains("cross.wav")) << question.toStdString();
}
