/*
 * Checks the message box functions in three modes: scripted, real and dismissed. Scripted boxes
 * take queued answers, or the default button when none is left, and are recorded. Real boxes run
 * their own modal loop and are worked from inside it by a ModalDriver created beforehand.
 * Dismissed boxes answer at once and leave no record. Mode, queue, records and the stored "don't
 * show again" choices outlive a single test, so they have to be reset. The last test covers the
 * related task of closing nested modal windows from the inside out.
 */
#include <gtest/gtest.h>

#include "ui/ui_test_support.h"
#include "platform/events/worker.h"
#include "platform/system/profile.h"
#include "ui/message_box.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <thread>

using namespace plenvo;
using plenvo::test::ModalDriver;

namespace {

class MessageBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDialogsScripted(true);
        ClearShownMessageBoxes();
        ClearMessageBoxAnswers();
    }
    // A test that showed real boxes may end early by an ASSERT; this still puts the scripted mode
    // back.
    void TearDown() override { SetDialogsScripted(true); }
};

// The bit that asks for the check box in a style reports its tick in an answer. Styles are
// unsigned and answers int, hence the cast.
constexpr int kTicked = static_cast<int>(MB_DONOTSHOWAGAIN);

} // namespace

TEST_F(MessageBoxes, ScriptedDefaultAnswerIsTheDefaultButton)
{
    // Without a default flag the first button answers. MB_DEFBUTTON2 picks the second, No in a
    // yes/no box, and MB_DEFBUTTON3 the third, which is No when "yes to all" stands between Yes
    // and No. A flag for a button the box lacks falls back to the first.
    const struct {
        unsigned style;
        int answer;
    } cases[] = {
        {MB_OK | MB_ICONSTOP, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_ABORTRETRYIGNORE, IDABORT},
        {MB_YESNOCANCEL | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DONOTSHOWAGAIN, IDYES},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, IDNO},
        {MB_YESTOALLNOCANCEL | MB_DEFBUTTON3, IDNO},
        {MB_OK | MB_DEFBUTTON2, IDOK}, // no second button
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DefaultAnswer(c.style), c.answer) << c.style;
        EXPECT_EQ(ShowMessageBox("q", "t", c.style), c.answer) << c.style;
    }
    // One record for each ShowMessageBox call; asking DefaultAnswer leaves none.
    EXPECT_EQ(ShownMessageBoxes().size(), std::size(cases));
}

TEST_F(MessageBoxes, ScriptedBoxesAreRecordedAndAnsweredInOrder)
{
    // Two answers for three boxes: the third finds the queue empty and gets its default, OK.
    QueueMessageBoxAnswer(IDNO);
    QueueMessageBoxAnswer(IDCANCEL | kTicked); // no check box: the tick cannot happen
    EXPECT_EQ(ShowMessageBox("Save changes?", QString(), MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
    // AfxMessageBox shares the queue and the records with ShowMessageBox. It takes no caption, so
    // its record shows the application title.
    EXPECT_EQ(AfxMessageBox("Second", MB_OKCANCEL, 1234), IDCANCEL);
    EXPECT_EQ(ShowMessageBox("Third", "Converter", MB_OK), IDOK);

    const QList<ShownMessageBox> shown = ShownMessageBoxes();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].text, "Save changes?");
    EXPECT_EQ(shown[0].caption, "Plenvo 8.8"); // the application title
    EXPECT_EQ(shown[0].style, MB_YESNOCANCEL | MB_ICONQUESTION);
    EXPECT_EQ(shown[1].caption, "Plenvo 8.8");
    EXPECT_EQ(shown[2].caption, "Converter");
}

TEST_F(MessageBoxes, ScriptedBoxFromAWorkerNeedsNoUiLoop)
{
    QueueMessageBoxAnswer(IDRETRY);
    int answer = 0;
    // A box that had to be carried to the UI thread would hang here, because join() keeps that
    // thread from processing events. The answer is read after the join, so it needs no lock.
    std::thread worker([&] { answer = ShowMessageBox("Disk busy", "", MB_RETRYCANCEL); });
    worker.join(); // the UI thread processes nothing meanwhile
    EXPECT_EQ(answer, IDRETRY);
}

TEST_F(MessageBoxes, DontShowAgainIsKeptInTheProfile)
{
    Profile& profile = Profile::app();
    // A stored 1 from an earlier run would hide the box on the first call, so both entries are
    // removed first.
    profile.Remove("DontShowAgain", "OverwriteWarning");
    profile.Remove("DontShowAgain", "Unticked");

    QueueMessageBoxAnswer(IDYES | kTicked);
    // The tick bit is taken off: the caller gets plain IDYES, and the tick goes to the profile.
    // The last argument, IDNO, is the answer for when the box is hidden.
    EXPECT_EQ(MessageBoxRemembered("OverwriteWarning", "Overwrite?", "", MB_YESNO, IDNO), IDYES);
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    // The caller passed only MB_YESNO; the check box is added by MessageBoxRemembered.
    EXPECT_TRUE(ShownMessageBoxes()[0].style & MB_DONOTSHOWAGAIN);
    EXPECT_EQ(profile.GetProfileInt("DontShowAgain", "OverwriteWarning", 0), 1);

    // Hidden from now on, with the caller's answer.
    EXPECT_EQ(MessageBoxRemembered("OverwriteWarning", "Overwrite?", "", MB_YESNO, IDNO), IDNO);
    // The hidden call adds no record, so the count stays at 1.
    EXPECT_EQ(ShownMessageBoxes().size(), 1);

    // Not ticked: asked every time.
    QueueMessageBoxAnswer(IDOK);
    // This call takes the queued answer and the next one the default. Both boxes are recorded,
    // which brings the count from 1 to 3.
    EXPECT_EQ(MessageBoxRemembered("Unticked", "Note", "", MB_OK), IDOK);
    EXPECT_EQ(MessageBoxRemembered("Unticked", "Note", "", MB_OK), IDOK);
    EXPECT_EQ(ShownMessageBoxes().size(), 3);
    // Without a tick nothing is stored, not even a 0.
    EXPECT_FALSE(profile.Contains("DontShowAgain", "Unticked"));
}

TEST_F(MessageBoxes, RealBoxShowsTheStyleAndReportsButtonAndTick)
{
    SetDialogsScripted(false);
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool hasCheckBox = false;
    // What the test wants to know is copied out while the box is open, since ShowMessageBox does
    // not hand the box to its caller.
    ModalDriver<QMessageBox> driver([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        hasCheckBox = box->checkBox() != nullptr;
        if (box->checkBox())
            box->checkBox()->setChecked(true);
        box->button(QMessageBox::No)->click();
    });
    const int r = ShowMessageBox("Stop <b>now</b>?", "", MB_YESNOCANCEL | MB_ICONWARNING | MB_DONOTSHOWAGAIN);
    EXPECT_EQ(driver.seen(), 1);
    // ShowMessageBox itself leaves the tick in the result, so a caller using this style must mask
    // it off before comparing.
    EXPECT_EQ(r, IDNO | kTicked);
    EXPECT_EQ(title, "Plenvo 8.8");
    EXPECT_EQ(text, "Stop <b>now</b>?");
    EXPECT_EQ(icon, QMessageBox::Warning);
    // An exact comparison, so an extra button fails as well as a missing one.
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_TRUE(hasCheckBox);
}

TEST_F(MessageBoxes, ClosingARealBoxGivesItsCancelOrOnlyButton)
{
    SetDialogsScripted(false);
    // Closing answers Cancel where there is such a button, OK where that is the only one, and No
    // for a plain yes/no box.
    const struct {
        unsigned style;
        int answer;
    } cases[] = {
        {MB_OK | MB_ICONINFORMATION, IDOK},
        {MB_YESNOCANCEL, IDCANCEL},
        {MB_RETRYCANCEL, IDCANCEL},
        {MB_YESNO, IDNO},
        {MB_YESTOALLNOCANCEL, IDCANCEL},
    };
    for (const auto& c : cases) {
        // A new driver for each box, because one driver acts only once.
        ModalDriver<QMessageBox> driver([](QMessageBox* box) { box->close(); });
        EXPECT_EQ(ShowMessageBox("x", "y", c.style), c.answer) << c.style;
    }
}

// Return presses the default button: the first, or the second where the style
// says so (a question whose Yes loses something for good).
TEST_F(MessageBoxes, ReturnOnARealBoxPressesItsDefaultButton)
{
    SetDialogsScripted(false);
    const struct {
        unsigned style;
        int answer;
    } cases[] = {
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, IDNO},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESTOALLNOCANCEL | MB_DEFBUTTON3, IDNO},
    };
    for (const auto& c : cases) {
        // The key goes to the box and not to a button, so the box has to find its own default.
        ModalDriver<QMessageBox> driver([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
        EXPECT_EQ(ShowMessageBox("x", "y", c.style), c.answer) << c.style;
        // The scripted mode would give the same answers, so this count proves that a real box was
        // worked.
        EXPECT_EQ(driver.seen(), 1);
    }
}

TEST_F(MessageBoxes, UserMessageStyleGivesNoAsDefaultOnlyToAYesNoQuestion)
{
    UserMessage m;
    m.icon = UserMessage::Icon::Warning;
    // Without yesNo there is no No button, so defaultNo has no effect and a plain OK box results.
    m.defaultNo = true;
    EXPECT_EQ(UserMessageStyle(m), MB_OK | MB_ICONWARNING);
    m.yesNo = true;
    EXPECT_EQ(UserMessageStyle(m), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    // "Yes to all" moves No from the second place to the third, so the default flag has to move
    // with it.
    m.yesToAll = true;
    EXPECT_EQ(UserMessageStyle(m), MB_YESTOALLNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3);
    m.yesToAll = false;
    m.defaultNo = false;
    EXPECT_EQ(UserMessageStyle(m), MB_YESNO | MB_ICONWARNING);
}

TEST_F(MessageBoxes, YesToAllBoxOffersFourButtonsAndReportsEach)
{
    SetDialogsScripted(false);
    const struct {
        QMessageBox::StandardButton click;
        int answer;
    } cases[] = {
        {QMessageBox::Yes, IDYES},
        {QMessageBox::YesToAll, IDYESTOALL},
        {QMessageBox::No, IDNO},
        {QMessageBox::Cancel, IDCANCEL},
    };
    for (const auto& c : cases) {
        QMessageBox::StandardButtons buttons;
        // The buttons are read before the click, which ends the box.
        ModalDriver<QMessageBox> driver([&](QMessageBox* box) {
            buttons = box->standardButtons();
            box->button(c.click)->click();
        });
        EXPECT_EQ(ShowMessageBox("Replace?", "", MB_YESTOALLNOCANCEL | MB_ICONWARNING), c.answer);
        EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::Cancel);
    }
}

TEST_F(MessageBoxes, RealBoxFromAWorkerIsShownOnTheUiThread)
{
    SetDialogsScripted(false);
    QThread* boxThread = nullptr;
    ModalDriver<QMessageBox> driver([&](QMessageBox* box) {
        boxThread = box->thread();
        box->button(QMessageBox::Retry)->click();
    });
    std::atomic<int> busy{0};
    int answer = 0;
    WorkerThread worker;
    ASSERT_TRUE(worker.Start([&] { answer = ShowMessageBox("Busy", "", MB_RETRYCANCEL); }, busy));
    // The worker waits for an answer that only this thread can bring, so the wait must keep
    // processing events. A plain join, enough for the scripted box above, would block both
    // threads.
    ASSERT_TRUE(worker.WaitPumping(600));
    EXPECT_EQ(answer, IDRETRY);
    // The test body runs on the UI thread, so the box must belong to the same one.
    EXPECT_EQ(boxThread, QThread::currentThread());
}

TEST_F(MessageBoxes, OwnerDestroyedWhileTheBoxIsOpen)
{
    SetDialogsScripted(false);
    auto* owner = new QWidget;
    owner->show();
    // The owner is deleted from within the box's own loop, and the call still has to return.
    ModalDriver<QMessageBox> driver([&](QMessageBox*) { delete owner; });
    // IDCANCEL although the style has no Cancel button: a plain close of this box would give IDNO,
    // so the caller can tell the two apart.
    EXPECT_EQ(ShowMessageBox("x", "y", MB_YESNO, owner), IDCANCEL);
    EXPECT_EQ(driver.seen(), 1);
}

// The quiet exit: a box asked for afterwards shows nothing and answers at once
// as if closed without a button.
TEST_F(MessageBoxes, DismissedBoxesAnswerAtOnceAsIfClosed)
{
    // The same answers as for closing a real box. The last row also shows that no tick is
    // reported.
    const struct {
        unsigned style;
        int answer;
    } cases[] = {
        {MB_OK | MB_ICONINFORMATION, IDOK},
        {MB_OKCANCEL, IDCANCEL},
        {MB_YESNOCANCEL, IDCANCEL},
        {MB_RETRYCANCEL, IDCANCEL},
        {MB_YESNO, IDNO},
        {MB_YESTOALLNOCANCEL, IDCANCEL},
        {MB_OK | MB_DONOTSHOWAGAIN, IDOK},
    };
    SetMessageBoxesDismissed(true);
    for (const bool scripted : {false, true}) {
        SetDialogsScripted(scripted);
        for (const auto& c : cases) {
            // Closes a box shown by mistake. That gives the same answer, so only the seen() check
            // can catch it.
            ModalDriver<QMessageBox> driver([](QMessageBox* box) { box->close(); });
            EXPECT_EQ(ShowMessageBox("x", "y", c.style), c.answer) << c.style;
            EXPECT_EQ(driver.seen(), 0) << "a box was shown";
        }
    }
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    // The fixture does not reset this flag; left set, it would silence the boxes of later tests.
    SetMessageBoxesDismissed(false);
}

namespace {
// A window whose own Cancel leaves it open (a running job's progress).
class StubbornDialog : public QDialog {
public:
    using QDialog::QDialog;
    // An ordinary virtual reject() does nothing here, so the fallback below names
    // QDialog::reject() to get past it.
    void reject() override {}
};
} // namespace

// Modal windows end innermost first, each by its own Cancel; one that stays
// open ends only when forced, and nothing below it ends before it.
TEST_F(MessageBoxes, ModalWindowsAreRejectedInnermostFirst)
{
    QDialog outer;
    // Declared after its parent, so it is destroyed first and leaves the parent's list of
    // children; otherwise the parent would delete an object on the stack.
    StubbornDialog inner(&outer);
    QStringList ended;
    QObject::connect(&outer, &QDialog::finished, [&ended](int r) { ended << QString("outer %1").arg(r); });
    QObject::connect(&inner, &QDialog::finished, [&ended](int r) { ended << QString("inner %1").arg(r); });
    bool bothOpenWithoutForce = false;
    // exec() blocks, so each step is started by a timer beforehand and runs in the loop it belongs
    // to: this one in outer's, the next in inner's. By then both windows are open.
    QTimer::singleShot(0, &outer, [&] {
        QTimer::singleShot(0, &inner, [&] {
            // The result says that a modal window was open, not that one has ended: inner refuses,
            // and outer must not be closed beneath it.
            EXPECT_TRUE(RejectModalWindows(nullptr, false));
            bothOpenWithoutForce = inner.isVisible() && outer.isVisible();
            EXPECT_TRUE(RejectModalWindows(nullptr, true));
        });
        inner.exec();
    });
    // A fault that leaves them open fails instead of hanging.
    QTimer::singleShot(10000, &outer, [&] {
        if (inner.isVisible() || outer.isVisible()) {
            ADD_FAILURE() << "left open";
            inner.QDialog::reject();
            outer.reject();
        }
    });
    outer.exec();
    EXPECT_TRUE(bothOpenWithoutForce);
    // 0 is QDialog::Rejected, so both ended as cancelled, and the order shows inner ending first.
    EXPECT_EQ(ended.join(","), "inner 0,outer 0");
    EXPECT_FALSE(RejectModalWindows(nullptr, true)) << "nothing is open any more";
}
