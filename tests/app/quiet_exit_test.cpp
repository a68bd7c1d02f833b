// The quiet exit (SIGTERM, SIGHUP) while a box or a modal window is open. The
// signal is raised in this process through the program's own handlers once the
// window shows; the boxes are real ones, not scripted: every open window
// closes, innermost first, and the exit runs with its clean-up.
#include "shell_fixture.h"
#include "support/tools.h"

#include "platform/events/pump.h"
#include "platform/system/termination_signals.h"

#include <QApplication>
#include <QDir>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <csignal>
#include <functional>

using namespace plenvo;
using namespace plenvo::test;

namespace {

QPointer<CPlenvov10Dlg> g_target;

// The handlers the program installs at start, once for the process; the
// signal goes to the dialog under test.
bool WatchSignalsOnce()
{
    static const bool installed = WatchTerminationSignals([] {
        if (g_target)
            g_target->OnTerminationSignal();
    });
    return installed;
}

// Records which windows show and hide, and runs a step when a window shows.
// A box the signal leaves open is closed after a long while, so that the fault
// fails the test instead of holding it up for ever.
class WindowWatch : public QObject {
public:
    WindowWatch()
    {
        qApp->installEventFilter(this);
        QTimer::singleShot(30000, this, [this] {
            heldUp = QApplication::activeModalWidget() != nullptr;
            RejectModalWindows(nullptr, true);
        });
    }
    ~WindowWatch() override
    {
        qApp->removeEventFilter(this);
        EXPECT_FALSE(heldUp) << "a window stayed open after the signal";
    }

    // Called (once) when a window of the class named shows.
    void onShow(const char* className, std::function<void(QWidget*)> step)
    {
        m_steps.push_back({className, std::move(step)});
    }

    QStringList shown;  // class names, in order
    QStringList hidden; // class names, in order
    bool heldUp = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !w->isWindow() || !qobject_cast<QDialog*>(w))
            return false;
        const QString name = QString::fromLatin1(w->metaObject()->className());
        if (e->type() == QEvent::Show) {
            shown << name;
            for (auto& s : m_steps) {
                if (s.step && w->inherits(s.className)) {
                    auto step = std::move(s.step);
                    s.step = nullptr;
                    step(w);
                }
            }
        } else if (e->type() == QEvent::Hide) {
            hidden << name;
        }
        return false;
    }

private:
    struct Step {
        const char* className;
        std::function<void(QWidget*)> step;
    };
    std::vector<Step> m_steps;
};

class QuietExitTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_TRUE(WatchSignalsOnce());
        SetDialogsScripted(false); // real boxes
        ASSERT_TRUE(QDir().mkpath(music()));
    }
    void TearDown() override
    {
        SetDialogsScripted(true);
        releaseOpenFile();
        ShellTest::TearDown();
    }

    QString music() const { return m_dir.filePath("music"); }

    CPlenvov10Dlg& makeTarget()
    {
        CPlenvov10Dlg& d = makeDialog();
        d.m_nLevelVolume = 37;
        g_target = &d;
        return d;
    }

    // The end of the modal main dialog, waited for with a bound.
    static void WaitForTheEnd(CPlenvov10Dlg& d)
    {
        for (int i = 0; i < 100 && d.result() != QDialog::Accepted; ++i)
            MessagePump::WaitForEvents(50);
        processEvents();
        EXPECT_TRUE(d.IsClosing());
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a window is still open";
    }

    // What the exit writes to the profile.
    void ExpectTheExitsSettings()
    {
        EXPECT_EQ(m_profile->GetProfileInt("Settings", "LevelVolume", 0), 37);
    }
};

// A WAV cut short named on the command line: its warning box is open when the
// signal comes. The box closes, nothing else is shown, and the exit removes the
// working copy and keeps the user's file as it was.
TEST_F(QuietExitTest, TheCommandLineFilesWarningDoesNotHoldTheExitUp)
{
    PLENVO_REQUIRE_TOOLS("sox");
    for (const int signo : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signo);
        const QString folder = music() + "/" + QString::number(signo);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString whole = folder + "/whole.wav";
        ASSERT_TRUE(RunTool("sox", {"-q", "-n", "-r", "44100", "-c", "2", "-b", "16", whole, "synth", "2",
                                    "sine", "440", "vol", "0.5"})
                        .ok());
        const QString file = folder + "/cut.wav";
        const QByteArray bytes = ReadAll(whole).left(44 + 4 * 20000);
        ASSERT_TRUE(WriteAll(file, bytes));
        ASSERT_TRUE(QFile::remove(whole));

        g_cmdInfo.m_strFileName = file;
        CPlenvov10Dlg& d = makeTarget();
        WindowWatch watch;
        QString boxText;
        watch.onShow("QMessageBox", [&boxText, signo](QWidget* w) {
            boxText = static_cast<QMessageBox*>(w)->text();
            std::raise(signo);
        });
        d.KillTimer(TIMER_COMMAND_LINE_FILE);
        d.OnTimer(TIMER_COMMAND_LINE_FILE);
        WaitForTheEnd(d);

        EXPECT_EQ(watch.shown.join(","), "QMessageBox");
        EXPECT_TRUE(boxText.contains(file) && boxText.contains("shorter than its header says"))
            << boxText.toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).join(","), "cut.wav");
        EXPECT_EQ(ReadAll(file), bytes);
        ExpectTheExitsSettings();
        m_dialog.reset();
        SetMessageBoxesDismissed(false);
    }
}

// A settings sheet with a box on top of it: both close, the box first, and
// the exit runs once the sheet's loop has unwound.
TEST_F(QuietExitTest, ABoxOnAModalSheetCloseInnermostFirst)
{
    CPlenvov10Dlg& d = makeTarget();
    WindowWatch watch;
    int answer = -1;
    watch.onShow("CDlgSheet", [&answer](QWidget* sheet) {
        QTimer::singleShot(0, sheet, [&answer, sheet] {
            answer = ShowMessageBox(QStringLiteral("A question on the sheet"), QString(),
                                    MB_YESNOCANCEL | MB_ICONQUESTION, sheet);
        });
    });
    watch.onShow("QMessageBox", [](QWidget*) { std::raise(SIGTERM); });
    d.OnEncoderProperties();
    EXPECT_EQ(answer, IDCANCEL);
    WaitForTheEnd(d);
    EXPECT_EQ(watch.shown.join(","), "CDlgSheet,QMessageBox");
    ASSERT_GE(watch.hidden.size(), 2);
    EXPECT_EQ(watch.hidden.mid(0, 2).join(","), "QMessageBox,CDlgSheet");
    ExpectTheExitsSettings();
}

// A job that asks a question while it runs: the box closes as if closed
// without a button, the job stops at its next check, and its end runs the exit.
TEST_F(QuietExitTest, ABoxInsideARunningJobEndsTheJobAndThenTheProgram)
{
    CPlenvov10Dlg& d = makeTarget();
    WindowWatch watch;
    watch.onShow("QMessageBox", [](QWidget*) { std::raise(SIGTERM); });
    d.m_bOperationBusy = 1;
    int answer = -1;
    int units = 0;
    int unitsAfterTheBox = 0;
    while (d.PumpMessagesAndCheckCancel() == 1 && units < 1000) {
        ++units;
        if (answer >= 0)
            ++unitsAfterTheBox;
        if (units == 3)
            answer = ShowMessageBox(QStringLiteral("Go on?"), QString(), MB_YESNO | MB_ICONQUESTION, &d);
        MessagePump::WaitForEvents(20);
    }
    EXPECT_EQ(answer, IDNO);
    EXPECT_LT(unitsAfterTheBox, 50) << "the job did not stop";
    EXPECT_FALSE(d.IsClosing()) << "closed while the job still ran";
    d.m_bOperationBusy = 0;
    d.EndOperation();
    WaitForTheEnd(d);
    EXPECT_EQ(watch.shown.join(","), "QMessageBox");
    ExpectTheExitsSettings();
}

} // namespace
