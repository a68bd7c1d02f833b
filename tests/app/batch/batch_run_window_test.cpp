// Batch runs in the windows, offscreen: the progress window's texts, keys and
// buttons; a test-only row job run through the real dispatch (progress window,
// the main window's job timer, the dialog's host); the Normalizing page's options
// and destination folder; open-when-done.
#include "app/batch/batch_fixture.h"
#include "app/batch/batch_ids.h"
#include "app/batch/batch_job_run.h"
#include "app/batch/batch_progress.h"
#include "app/batch/batch_tab.h"
#include "base/job_host.h"
#include "batch/jobs/batch_job_table.h"
#include "batch/test_database.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/message_box.h"
#include "ui/url_opener.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

using namespace plenvo;

namespace {

// Runs batch work through the batch and progress windows and checks the texts, flags and options
// it leaves in the main window. Some tests send messages straight to a CBatchProgress. Others
// start a run by command: the job timer's id reaches FakeJobDialog, which runs a TestRowJob in
// place of the real step, and the job's hook presses buttons in mid-run. Tests of how a run starts
// replace the batch's runProgress instead. A progress window is modal, so whatever must act on it
// is set up before the command that opens it. Controls are found by the object name "ctl" plus
// their id.
QString Text(QWidget& w, int id)
{
    auto* l = w.findChild<QLabel*>(QStringLiteral("ctl%1").arg(id));
    return l ? l->text() : QStringLiteral("<none>");
}

// Null when no push button has that id, also when the control of that id is of another class.
QPushButton* Button(QWidget& w, int id)
{
    return w.findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id));
}

// A row job for the tests: records the files, steps the bar, and may act on the
// progress window in the middle of a file (as the user would while it pumps).
class TestRowJob : public BatchRowJob {
public:
    // File names without their folder, in the order of the run; a row left out of the run does not
    // appear.
    std::vector<QString> visited;
    // Called with run.index after the row's steps and before the row is reported done. May be left
    // empty.
    std::function<void(int index)> during;
    // Returns Done even when the hook has just asked for a cancel, so the file in hand still
    // counts: a cancel during index 1 gives "2 from 3 files".
    BatchRowOutcome RunRow(const BatchRowRun& run, JobHost* host) override
    {
        visited.push_back(QFileInfo(run.path).fileName());
        // These steps come before the hook, so a pause asked for there takes hold at a later pump
        // point, not in this row's loop.
        for (int i = 0; i < 20; ++i)
            Step(host, ProgressTarget::Batch);
        if (during)
            during(run.index);
        return BatchRowOutcome::Done;
    }
};

// The main window with the test's job in place of the step of its timer.
class FakeJobDialog : public CPlenvov10Dlg {
public:
    using CPlenvov10Dlg::CPlenvov10Dlg;
    // Not owned; it points to a local of the test, which must live until the run has ended. Null
    // leaves the real step in place.
    TestRowJob* job = nullptr;
    // The timer ids in order of arrival, including those passed on to the base class.
    std::vector<unsigned> timers;
    int busyAtStart = -1;

protected:
    // Notes the id, then runs the test's job if there is one and the id belongs to a batch job.
    // Otherwise the base class handles the timer.
    void RunBatchJobStep(unsigned timerId) override
    {
        timers.push_back(timerId);
        const std::optional<BatchJob> j = BatchJobForTimer(timerId);
        if (job && j) {
            // The step still comes from the timer, so the run counts as the test or normalization
            // it was started as; just the work on the files is replaced.
            RunDialogBatchJob(*this, j->step, *job);
            return;
        }
        CPlenvov10Dlg::RunBatchJobStep(timerId);
    }
};

// Ends a finished progress window with Enter; returns at once otherwise.
void EnterWhenFinished(CBatchProgress& p)
{
    // A child of the progress window, so the polling ends with it at the latest.
    auto* poll = new QTimer(&p);
    QObject::connect(poll, &QTimer::timeout, [poll, &p] {
        // Enter cancels while a run goes on and means OK after it, so the key has to wait for the
        // end. The timer stops first, so that a second key cannot follow.
        if (p.IsFinished()) {
            poll->stop();
            QTest::keyClick(&p, Qt::Key_Return);
        }
    });
    poll->start(5);
}

class BatchRunWindowTest : public BatchWindowTest {
protected:
    FakeJobDialog& fakeDialog() { return makeDialog<FakeJobDialog>(); }
};

} // namespace

TEST_F(BatchRunWindowTest, ProgressWindowFollowsTheStepsMessages)
{
    CPlenvov10Dlg& d = makeDialog();
    // The mode chooses the wording checked below: kBatchTest gives "Batch Test..." in the caption
    // and "processing" in the list label.
    d.m_nModeCode = kBatchTest;
    d.m_nFileType = 0;
    CBatchProgress p(&d);
    // Constructing the window is enough to make it known to the main window. The job hooks of
    // later tests find it through the same pointer.
    EXPECT_EQ(d.GetBatchProgressWnd().data(), &p);
    CProgressCtrlX& bar = *p.Bar();

    bar.SetPos(98);
    // With parameter 1 a step goes no further than 99: 98 becomes 99 and the next one stays there.
    // With 0 the bar goes on to 100.
    p.SendAppMessage(kBatchMsgStep, 1);
    EXPECT_EQ(int(bar.GetPos()), 99);
    p.SendAppMessage(kBatchMsgStep, 1); // refused at 99, the caption still refreshed
    EXPECT_EQ(int(bar.GetPos()), 99);
    EXPECT_EQ(p.windowTitle(), "99% Batch Test...");
    p.SendAppMessage(kBatchMsgStep, 0);
    EXPECT_EQ(int(bar.GetPos()), 100);

    bar.SetPos(37);
    // Takes one off the bar and refreshes the caption, 37 to 36; at 0 it stays at 0.
    p.SendAppMessage(kBatchMsgUpdatePercent);
    EXPECT_EQ(int(bar.GetPos()), 36);
    EXPECT_EQ(p.windowTitle(), "36% Batch Test...");
    p.SendAppMessage(kBatchMsgSavePercent);
    // The bar's position is handed to the main window, which keeps it in m_nPendingSteps.
    EXPECT_EQ(d.m_nPendingSteps, 36);
    bar.SetPos(0);
    p.SendAppMessage(kBatchMsgUpdatePercent);
    EXPECT_EQ(int(bar.GetPos()), 0);

    struct Count { int n; const char* text; };
    // One file takes the singular, zero and two the plural.
    for (const Count c : {Count{1, "1 file"}, Count{0, "0 files"}, Count{2, "2 files"}}) {
        p.SendAppMessage(kBatchMsgFileCount, WPARAM(c.n));
        EXPECT_EQ(Text(p, 816), c.text);
    }
    EXPECT_EQ(Text(p, 223), "The list of processing contains:");

    d.m_strCurrentItem = "/music/dir/song.wav";
    p.SendAppMessage(kBatchMsgShowFile);
    EXPECT_EQ(Text(p, 830), "song.wav");
    // A path without a folder part is shown whole.
    d.m_strCurrentItem = "bare.wav";
    p.SendAppMessage(kBatchMsgShowFile);
    EXPECT_EQ(Text(p, 830), "bare.wav");

    p.SendAppMessage(kBatchMsgTestCanceled);
    EXPECT_EQ(bar.GetTextSuffix(), "Test is canceled");
    EXPECT_EQ(bar.text(), "Test is canceled");
    // isHidden and not isVisible: this window is never shown, so isVisible would be false even for
    // a label nobody had hidden.
    EXPECT_TRUE(p.findChild<QLabel*>("ctl828")->isHidden());
}

TEST_F(BatchRunWindowTest, ConvertingShowsSourceAndOutput)
{
    CPlenvov10Dlg& d = makeDialog();
    d.m_nModeCode = kBatchConvert;
    d.m_nFileType = 0;
    // With output type 1 the target name comes from m_strOutMp3. Source and target are both cut to
    // their file names.
    d.m_nBatchConvType = 1;
    d.m_strCurrentItem = "/in/a.wav";
    d.m_strOutMp3 = "/out/a.mp3";
    CBatchProgress p(&d);
    p.SendAppMessage(kBatchMsgShowFile);
    EXPECT_EQ(Text(p, 830), "From  \"a.wav\"  to  \"a.mp3\"");
    p.SendAppMessage(kBatchMsgFileCount, 3);
    EXPECT_EQ(Text(p, 223), "The list of converting contains:");
}

TEST_F(BatchRunWindowTest, PauseContinueAndCancelByKeys)
{
    CPlenvov10Dlg& d = makeDialog();
    d.m_nModeCode = kBatchNormalize;
    d.m_nFileType = 0;
    CBatchProgress p(&d);
    QPushButton* pause = Button(p, 32774);
    ASSERT_TRUE(pause);
    // The caption names what the next click does: the first click asks for a pause and shows
    // "Continue", the second takes it back, the third asks again. The loop thus ends suspended, as
    // the texts after it expect.
    const char* captions[] = {"Continue", "Pause", "Continue"};
    for (int i = 0; i < 3; ++i) {
        pause->click();
        EXPECT_EQ(pause->text(), captions[i]);
        EXPECT_EQ(d.m_bPauseRequested, i % 2 == 0 ? 1 : 0);
    }
    EXPECT_EQ(Text(p, 828), "Normalizing is suspended");
    EXPECT_EQ(p.Bar()->GetBarStart(), QColor(255, 234, 45));

    // Enter while the run goes on cancels it: the stop is asked for, the buttons
    // go grey, and a waiting step would be released.
    d.m_bPausedWaiting = 1;
    // Cleared by hand after the third click had set it, so that the 1 found below can come from
    // the cancel alone.
    d.m_bPauseRequested = 0;
    d.m_bNormalizing = 1;
    QTest::keyClick(&p, Qt::Key_Return);
    EXPECT_TRUE(p.IsCancelled());
    EXPECT_EQ(d.m_bStopRequested, 1);
    EXPECT_EQ(d.m_bPauseRequested, 1);
    EXPECT_FALSE(Button(p, 32833)->isEnabled());
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_FALSE(Button(p, 32834)->isEnabled());
    EXPECT_EQ(Text(p, 828), "Please, wait for the cancellation of normalization is fulfilling");
    // No real run is there to end, so the test puts the busy flag and the requests back itself.
    d.m_bNormalizing = 0;
    d.ClearRequestsAtOperationEnd();
}

TEST_F(BatchRunWindowTest, SummaryAfterTheRun)
{
    CPlenvov10Dlg& d = makeDialog();
    d.m_nModeCode = kBatchNormalize;
    d.m_nFileType = 0;
    CBatchProgress p(&d);
    // The window remembers this count as the total; the summary sets filesDone against it, 2 from
    // 3.
    p.SendAppMessage(kBatchMsgFileCount, 3);
    // The number done lives in the main window. It is set by hand here, where a run would count
    // it.
    d.m_batchRun.filesDone = 2;
    p.SendAppMessage(kBatchMsgFinished);
    EXPECT_EQ(Text(p, 816), "2 from 3 files");
    EXPECT_EQ(Text(p, 223), "Normalized:");
    EXPECT_EQ(Text(p, 638), "Processing time:");
    EXPECT_TRUE(Text(p, 811).endsWith(" sec"));
    EXPECT_TRUE(p.findChild<QLabel*>("ctl816")->styleSheet().contains("#cd0a18"));
    // At the end 32834 is available and 32833 is grey; during a cancel both are grey.
    EXPECT_TRUE(Button(p, 32834)->isEnabled());
    EXPECT_FALSE(Button(p, 32833)->isEnabled());
    // After the end Enter is OK.
    QTest::keyClick(&p, Qt::Key_Return);
    EXPECT_EQ(p.result(), QDialog::Accepted);
}

TEST_F(BatchRunWindowTest, ATestRowJobThroughTheRealDispatch)
{
    FakeJobDialog& d = fakeDialog();
    const QString dir = folder("wavs");
    makeWavs(dir, {{"a.wav", 0.2}, {"b.wav", 0.2}, {"c.wav", 0.2}});
    d.m_strPatchFolder = dir;
    CBatch& batch = openBatch(0);
    ASSERT_EQ(batch.List().fileRowCount(), 3);
    // Takes b.wav out of the run, so the count is "2 files" and the job sees a.wav and c.wav.
    batch.List().setChecked(1, false);

    TestRowJob job;
    d.job = &job;
    bool paused = false;
    QString countDuringRun;
    job.during = [&](int index) {
        auto* p = qobject_cast<CBatchProgress*>(d.GetBatchProgressWnd().data());
        ASSERT_TRUE(p);
        // Read in mid-run, because the summary replaces this text when the run ends.
        countDuringRun = Text(*p, 816);
        if (index == 0) {
            // Pause now; Continue comes while the step waits at its pump point.
            p->OnPauseButton();
            // Continue has to come from a timer: the run waits once the hook has returned, and
            // without this second press it would go on waiting. With p as context, the call is
            // dropped if the window has gone.
            QTimer::singleShot(20, p, [&, p] {
                paused = d.m_bPausedWaiting == 1;
                p->OnPauseButton();
            });
        }
    };
    // Leftovers of an earlier run never reach this one.
    d.m_bStopRequested = 1;
    // Armed first, as the command returns after the run has ended and the progress window has
    // closed.
    WhenModal<CBatchProgress>([](CBatchProgress& p) { EnterWhenFinished(p); });
    batch.OnCommand(batchwnd::IDB_TEST);

    // One start gives one timer, and 34 is the one that tests WAV files.
    EXPECT_EQ(d.timers, std::vector<unsigned>{34});
    EXPECT_EQ(job.visited, (std::vector<QString>{"a.wav", "c.wav"}));
    EXPECT_TRUE(paused);
    EXPECT_EQ(countDuringRun, "2 files");
    EXPECT_EQ(d.m_batchRun.filesDone, 2);
    EXPECT_EQ(d.m_bTesting, 0);
    EXPECT_EQ(d.m_bStopRequested, 0);
    EXPECT_EQ(d.m_bPauseRequested, 0);
    EXPECT_EQ(d.m_bPausedWaiting, 0);
    // The requests and busy flags are cleared at the end of the run, while the mode keeps its
    // value.
    EXPECT_EQ(d.m_nModeCode, kBatchTest);
}

TEST_F(BatchRunWindowTest, CancelDuringTheRunEndsWithTheStopSequence)
{
    FakeJobDialog& d = fakeDialog();
    const QString dir = folder("wavs");
    makeWavs(dir, {{"a.wav", 0.2}, {"b.wav", 0.2}, {"c.wav", 0.2}});
    d.m_strPatchFolder = dir;
    CBatch& batch = openBatch(0);
    TestRowJob job;
    d.job = &job;
    QString bar, summary;
    bool finished = false;
    job.during = [&](int index) {
        // Cancel during the second file: that file is finished and counted, the third is not
        // begun.
        if (index == 1)
            qobject_cast<CBatchProgress*>(d.GetBatchProgressWnd().data())->OnCancelButton();
    };
    WhenModal<CBatchProgress>([&](CBatchProgress& p) {
        auto* poll = new QTimer(&p);
        // poll is captured by value because this handler returns before the timer fires; p is the
        // window itself, which outlives its child timer.
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            if (!p.IsFinished())
                return;
            poll->stop();
            finished = true;
            // The texts are copied before Enter, which closes the window they belong to.
            bar = p.Bar()->text();
            summary = Text(p, 816);
            QTest::keyClick(&p, Qt::Key_Return);
        });
        poll->start(5);
    });
    batch.OnCommand(batchwnd::IDB_NORMALIZE);
    ASSERT_TRUE(finished);
    EXPECT_EQ(job.visited.size(), 2u);
    EXPECT_EQ(bar, "Normalizing is canceled");
    EXPECT_EQ(summary, "2 from 3 files");
    // Nothing the cancelled run had left to step is carried into the next one.
    EXPECT_EQ(d.m_nPendingSteps, 0);
    EXPECT_EQ(d.m_bNormalizing, 0);
    EXPECT_EQ(d.m_bStopRequested, 0);
}

TEST_F(BatchRunWindowTest, AJobWithoutAStepClosesItsWindow)
{
    // FLAC normalization has no step in this build: the window must not wait
    // with its close box greyed.
    FakeJobDialog& d = fakeDialog();
    CBatch& batch = openBatch(2);
    bool closedByItself = false;
    // The window is made here so that its result can be read after exec. No job is set, so the
    // timer goes to the base class.
    batch.runProgress = [&] {
        CBatchProgress p(&d);
        p.exec();
        // Nobody presses a key in this test, so exec returns just because the window rejects
        // itself.
        closedByItself = p.result() == QDialog::Rejected;
    };
    batch.StartNormalize();
    EXPECT_TRUE(closedByItself);
    EXPECT_EQ(d.timers, std::vector<unsigned>{38});
}

TEST_F(BatchRunWindowTest, DestinationFolderAtTheStart)
{
    CPlenvov10Dlg& d = makeDialog();
    CBatch& batch = openBatch(0);
    CBatchTabCtrlEx& tab = *batch.m_tab;
    int runs = 0;
    // Counts the runs that get past the checks, without opening a progress window.
    batch.runProgress = [&] { ++runs; };
    auto* option = tab.ControlAs<QCheckBox>(243);
    auto* edit = tab.ControlAs<QLineEdit>(244);
    ASSERT_TRUE(option && edit);
    EXPECT_FALSE(edit->isEnabled());
    option->click();
    EXPECT_TRUE(edit->isEnabled());

    // Missing: made, level by level, and the run starts with it.
    const QString dest = m_dir.path() + "/Music/Out/New";
    // Several levels are missing at once, so making the last folder alone would not be enough.
    edit->setText(dest);
    batch.StartNormalize();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(QFileInfo(dest).isDir());
    EXPECT_TRUE(d.m_batchNormalizeOptions.toFolder);
    EXPECT_EQ(d.m_batchNormalizeOptions.destFolder, dest);

    // Impossible: the message, and no run.
    QFile blocker(m_dir.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    edit->setText(m_dir.path() + "/blocker/sub");
    ClearShownMessageBoxes();
    batch.StartNormalize();
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_TRUE(ShownMessageBoxes()[0].text.startsWith("Sorry, but the folder \"" + m_dir.path() + "/blocker/sub\" opens impossible."));

    // Empty: string 121.
    edit->clear();
    ClearShownMessageBoxes();
    batch.StartNormalize();
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_TRUE(ShownMessageBoxes()[0].text.startsWith("Sorry, but You have not entered"));

    // Not ticked: no check, whatever the edit holds.
    option->click();
    edit->setText(m_dir.path() + "/blocker/sub");
    ClearShownMessageBoxes();
    batch.StartNormalize();
    // The same path that stopped the run above now lets it through: runs goes from 1 to 2, with no
    // message.
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    EXPECT_FALSE(d.m_batchNormalizeOptions.toFolder);
}

TEST_F(BatchRunWindowTest, NormalizeAndTestAreGivenTheResultsDatabase)
{
    CPlenvov10Dlg& d = makeDialog();
    // Both are needed for the path to be handed on as it is: the wish to use the database, and the
    // sign that it was found ready. With the second at 0 the start of a run looks again, as the
    // next test shows.
    d.m_bUseDatabase = 1;
    d.m_bDatabaseReady = 1;
    CBatch& batch = openBatch(0);
    batch.runProgress = [] {};
    const QString db = TestDatabase::PathFromProfile(*d.GetApp());
    ASSERT_FALSE(db.isEmpty());
    batch.StartNormalize();
    EXPECT_TRUE(d.m_batchNormalizeOptions.useDatabase);
    EXPECT_EQ(d.m_batchNormalizeOptions.databasePath, db);
    // The options struct is shared: a test run reads the database from the normalize options too.
    batch.StartTest();
    EXPECT_TRUE(d.m_batchNormalizeOptions.useDatabase);
    EXPECT_EQ(d.m_batchNormalizeOptions.databasePath, db);
}

// A database the start-up check could not make ready (a folder at its path) is
// looked at again as each run starts: said once per run, with its path and
// reason, while it stays unusable; made and used once the folder is gone.
TEST_F(BatchRunWindowTest, ADatabaseNotReadyIsLookedAtAgainAsEachRunStarts)
{
    const QString db = dataFolder() + "/TestLog.csv";
    // Made before the dialog, so that the start-up check already meets a folder where the file
    // should be.
    ASSERT_TRUE(QDir().mkpath(db));
    CPlenvov10Dlg& d = makeDialog();
    ASSERT_EQ(d.m_bDatabaseReady, 0);
    CBatch& batch = openBatch(0);
    batch.runProgress = [] {};
    // The reason between the colon and the full stop is the system's own wording for opening a
    // folder as a file.
    const QString text = "Sorry, but the results database " + db
        + " cannot be used: Is a directory. Files are measured without it, and no results are kept.";
    ClearShownMessageBoxes();
    batch.StartTest();
    EXPECT_FALSE(d.m_batchNormalizeOptions.useDatabase);
    batch.StartNormalize();
    EXPECT_FALSE(d.m_batchNormalizeOptions.useDatabase);
    // Two runs were started, so there are two messages: the first one does not silence the second.
    ASSERT_EQ(ShownMessageBoxes().size(), 2);
    EXPECT_EQ(ShownMessageBoxes()[0].text, text);
    EXPECT_EQ(ShownMessageBoxes()[1].text, text);

    ASSERT_TRUE(QDir().rmdir(db));
    batch.StartTest();
    EXPECT_TRUE(d.m_batchNormalizeOptions.useDatabase);
    EXPECT_EQ(d.m_batchNormalizeOptions.databasePath, db);
    // Still two, as a look that succeeds says nothing.
    EXPECT_EQ(ShownMessageBoxes().size(), 2);
    EXPECT_EQ(batch.m_bDatabaseAvailable, 1);
    // The file has just been made, so it holds the header and no results.
    EXPECT_EQ(plenvo::test::ReadAll(db), TestDatabase::HeaderBytes());

    // Use Database off: nothing is looked at, nothing said.
    ASSERT_TRUE(QFile::remove(db));
    ASSERT_TRUE(QDir().mkdir(db));
    // With the folder back and the ready flag cleared, a look would fail and add a third message;
    // the count staying at two shows there was none.
    d.m_bDatabaseReady = 0;
    // The batch window has its own switch, and this one decides for the run.
    batch.m_bUseDatabase = 0;
    batch.StartTest();
    EXPECT_FALSE(d.m_batchNormalizeOptions.useDatabase);
    EXPECT_EQ(ShownMessageBoxes().size(), 2);
}

TEST_F(BatchRunWindowTest, OpenShowsOnlyAnExistingFolder)
{
    makeDialog();
    CBatch& batch = openBatch(0);
    CBatchTabCtrlEx& tab = *batch.m_tab;
    // The opener then records addresses instead of opening them. The setting outlives the dialog,
    // so the test turns it off at its end.
    SetUrlOpenerScripted(true);
    ClearOpenedUrls();
    tab.ControlAs<QCheckBox>(243)->click();
    auto* edit = tab.ControlAs<QLineEdit>(244);
    const QString script = m_dir.path() + "/run.desktop";
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // An existing file is refused just like a missing path: existing is not enough, it has to be a
    // folder.
    for (const QString& bad : {script, m_dir.path() + "/missing"}) {
        edit->setText(bad);
        ClearShownMessageBoxes();
        tab.OnExploreNormalizeDest();
        EXPECT_EQ(ShownMessageBoxes().size(), 1);
    }
    EXPECT_TRUE(OpenedUrls().isEmpty());
    edit->setText(m_dir.path());
    tab.OnExploreNormalizeDest();
    ASSERT_EQ(OpenedUrls().size(), 1);
    EXPECT_EQ(OpenedUrls()[0], QUrl::fromLocalFile(QDir(m_dir.path()).absolutePath()));
    SetUrlOpenerScripted(false);
}

TEST_F(BatchRunWindowTest, OpenWhenDoneEndsTheWindowAndAsksForOneOfItsType)
{
    CPlenvov10Dlg& d = makeDialog();
    CBatch& batch = openBatch(1);
    batch.runProgress = [] {};
    CBatchTabCtrlEx& tab = *batch.m_tab;
    tab.ControlAs<QCheckBox>(243)->click();
    // Clicked after 243, because open-when-done can be chosen only while a destination folder is
    // in use.
    tab.ControlAs<QCheckBox>(247)->click();
    // Unticking the destination greys open-when-done but keeps its tick.
    tab.ControlAs<QCheckBox>(243)->click();
    EXPECT_FALSE(tab.ControlAs<QCheckBox>(247)->isEnabled());
    // Ticking the destination again is enough. 247 is not clicked a second time, and the new
    // window asked for below shows that its tick was kept.
    tab.ControlAs<QCheckBox>(243)->click();
    const QString dest = m_dir.path() + "/normalized";
    tab.ControlAs<QLineEdit>(244)->setText(dest);
    // Cleared first, so that the 1 found after the run was set by it.
    d.m_bRunBatchWindowAgain = 0;
    batch.StartNormalize();
    // The next window is not opened here. The test checks what is left for the main window to open
    // it with: the flag, the same type and the destination as folder.
    EXPECT_EQ(d.m_bRunBatchWindowAgain, 1);
    EXPECT_EQ(d.m_nNextBatchType, 1);
    EXPECT_EQ(d.m_strPatchFolder, dest);
    EXPECT_EQ(d.m_hBatchWnd.data(), nullptr); // the old window ended
}

TEST_F(BatchRunWindowTest, LevelOptionsReachTheMainWindow)
{
    CPlenvov10Dlg& d = makeDialog();
    d.m_bShowDb = 1;
    CBatch& batch = openBatch(0);
    CBatchTabCtrlEx& tab = *batch.m_tab;
    auto* left = tab.ControlAs<QSlider>(1287);
    auto* right = tab.ControlAs<QSlider>(1288);
    ASSERT_TRUE(left && right);
    // dB unit, 16 bits: both channels at 89.
    EXPECT_EQ(left->value(), 89);
    EXPECT_EQ(d.m_levels.m_nTargetLevelL, 89);

    // Synchronize: the other channel follows by the same difference, clamped.
    ASSERT_FALSE(tab.ControlAs<QCheckBox>(553)->isChecked());
    // Not linked yet, so the sliders move alone and end 15 apart, at 100 and 115.
    left->setValue(100);
    right->setValue(115);
    EXPECT_EQ(left->value(), 100); // not linked yet
    tab.ControlAs<QCheckBox>(553)->click();
    EXPECT_EQ(d.GetApp()->GetProfileInt("Settings", "Synch", 0), 1);
    // Left moves up by 10, so right would go from 115 to 125, but it stops at 120.
    left->setValue(110);
    EXPECT_EQ(right->value(), 120);
    EXPECT_EQ(d.m_levels.m_nTargetLevelR, 120);
    EXPECT_EQ(Text(tab, 836), "120 dB");

    // Ratio copies the left level to the right and greys Synchronize.
    tab.ControlAs<QCheckBox>(621)->click();
    // The right level drops from 120 to the left one's 110.
    EXPECT_EQ(right->value(), 110);
    EXPECT_FALSE(tab.ControlAs<QCheckBox>(553)->isEnabled());
    EXPECT_TRUE(tab.Options().keepChannelRatio);
    // Switched off again, so that the next parts start without the ratio.
    tab.ControlAs<QCheckBox>(621)->click();

    // The 24-bit preset: both at 137, marks 30 and 160.
    tab.OnLevelScale(24);
    EXPECT_EQ(d.m_levels.m_nTargetLevelL, 137);
    EXPECT_EQ(d.m_levels.m_nTargetLevelR, 137);
    EXPECT_EQ(Text(tab, 185), "160");
    EXPECT_EQ(tab.Options().bitScale, 24);

    // To maximum greys the levels, Synchronize and clipping protection, not ratio.
    tab.ControlAs<QCheckBox>(211)->click();
    EXPECT_FALSE(left->isEnabled());
    EXPECT_FALSE(tab.ControlAs<QCheckBox>(839)->isEnabled());
    EXPECT_TRUE(tab.ControlAs<QCheckBox>(621)->isEnabled());
    tab.ControlAs<QCheckBox>(211)->click();
    EXPECT_TRUE(left->isEnabled());

    // The saved options.
    tab.ControlAs<QCheckBox>(839)->click();
    // Compared with the box as it stands, whatever state it began in. The default of -1 tells a
    // missing entry from a saved 0.
    EXPECT_EQ(d.GetApp()->GetProfileInt("Settings", "Clipping Protection", -1),
              tab.ControlAs<QCheckBox>(839)->isChecked() ? 1 : 0);
}

TEST_F(BatchRunWindowTest, EstimatesFollowTheChosenOutputType)
{
    CPlenvov10Dlg& d = makeDialog();
    const QString dir = folder("wavs");
    makeWavs(dir, {{"a.wav", 0.5}});
    d.m_strPatchFolder = dir;
    CBatch& batch = openBatch(0); // WAV: WAV, MP3, FLAC, OGG, APE, AAC/MP4
    ASSERT_EQ(batch.List().fileRowCount(), 1);
    auto* combo = batch.m_tab->ControlAs<QComboBox>(190);
    ASSERT_TRUE(combo);
    for (const auto& [choice, mark] : {std::pair{"FLAC", " (flac)"}, {"MP3", " (mp3)"}, {"APE", " (ape)"}}) {
        SCOPED_TRACE(choice);
        // Choosing a type is enough to renew the row's estimate and the status text; no run is
        // started.
        combo->setCurrentIndex(combo->findText(QString::fromLatin1(choice)));
        EXPECT_TRUE(batch.List().fileRow(0).text(BatchColumn::Estimate).endsWith(QLatin1String(mark)))
            << batch.List().fileRow(0).text(BatchColumn::Estimate).toStdString();
        EXPECT_TRUE(batch.List().statusLeft().contains(QLatin1String("Estimated Size: ")));
    }
}

TEST_F(BatchRunWindowTest, OutputTypeChoiceIsKeptAndHandedOn)
{
    CPlenvov10Dlg& d = makeDialog();
    CBatch& batch = openBatch(2); // FLAC: WAV, MP3, OGG, AAC/MP4
    CBatchTabCtrlEx& tab = *batch.m_tab;
    auto* combo = tab.ControlAs<QComboBox>(190);
    ASSERT_TRUE(combo);
    // The place in the list is not the type's number. This window leaves out FLAC, type 2, so the
    // third entry, OGG, has index 2 but type 3.
    combo->setCurrentIndex(2);
    EXPECT_EQ(tab.GetOutputType(), 3);
    EXPECT_EQ(d.GetApp()->GetProfileInt("Settings", "BatchConvType", -1), 3);
    EXPECT_EQ(d.m_nBatchConvType, 3);
    // Choosing it again changes nothing.
    d.GetApp()->WriteProfileInt("Settings", "BatchConvType", 9);
    tab.OnOutputTypeChange();
    EXPECT_EQ(d.GetApp()->GetProfileInt("Settings", "BatchConvType", -1), 9);
}
