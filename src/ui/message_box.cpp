/*
 * Shows message boxes described by Windows-style flags and returns Windows-style button ids, using
 * QMessageBox underneath. ShowMessageBox decides in a fixed order: a program that is ending gets
 * the closed-box answer, scripted mode answers from a queue on the calling thread, other threads
 * are sent to the UI thread, and a process without a QApplication logs the text. What remains is a
 * real box. The "don't show again" tick travels as an extra bit in the result, which
 * MessageBoxRemembered stores in the profile and removes. The two mode flags are atomic, and the
 * script's lists share a mutex.
 */
#include "base/string_ids.h"
#include "ui/message_box.h"

#include "platform/events/ui_thread.h"
#include "platform/system/profile.h"
#include "base/string_table.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QtDebug>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace plenvo {

namespace {
const char* const kDontShowAgainSection = "DontShowAgain";

std::atomic<bool> g_scripted{false};
std::atomic<bool> g_dismissed{false};

struct Script {
    std::mutex mutex;
    QList<int> answers;
    QList<ShownMessageBox> shown;
};

Script& script()
{
    static Script s;
    return s;
}

QString applicationTitle()
{
    // The fixed title stands in when the string table has no text for it.
    const QString title = LoadString(sid::kAppTitle);
    return title.isEmpty() ? QStringLiteral("Plenvo 8.8") : title;
}

// End-to-end checks read what the running program said: with PLENVO_MESSAGE_LOG
// naming a file, each box shown appends its text there, followed by a form feed
// line.
void RecordShownBox(const QString& text)
{
    const QString log = qEnvironmentVariable("PLENVO_MESSAGE_LOG");
    if (log.isEmpty())
        return;
    QFile f(log);
    // Opened in append mode for each box, so earlier texts are kept. If the file can't be opened
    // the box is still shown, without a record.
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(text.toUtf8() + "\n\f\n");
}

using ButtonMap = std::vector<std::pair<QMessageBox::StandardButton, int>>;

ButtonMap buttonsFor(unsigned style)
{
    // The low four bits choose the button set. The order within each set matters, because
    // DefaultButtonIndex counts along it.
    switch (style & 0xF) {
    case MB_OKCANCEL:
        return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY},
                {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_YESTOALLNOCANCEL:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::YesToAll, IDYESTOALL},
                {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_RETRYCANCEL:
        return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default:
        return {{QMessageBox::Ok, IDOK}};
    }
}

std::size_t DefaultButtonIndex(unsigned style, const ButtonMap& buttons)
{
    // An index past the end falls back to the first button: MB_DEFBUTTON3 with Yes and No gives 2,
    // which is not below 2, so Yes becomes the default.
    const std::size_t index = (style & MB_DEFBUTTON3) ? 2 : (style & MB_DEFBUTTON2) ? 1 : 0;
    return index < buttons.size() ? index : 0;
}

QMessageBox::Icon iconFor(unsigned style)
{
    switch (style & 0xF0) {
    case MB_ICONSTOP:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int showBox(const QString& text, const QString& title, unsigned style, QWidget* owner)
{
    // On the heap: a nested loop may destroy the owner, and with it the box.
    QPointer<QMessageBox> box = new QMessageBox(owner);
    box->setWindowTitle(title);
    box->setTextFormat(Qt::PlainText); // file names are not markup
    box->setText(text);
    box->setIcon(iconFor(style));
    if (style & MB_TOPMOST)
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    const ButtonMap buttons = buttonsFor(style);
    for (const auto& b : buttons)
        box->addButton(b.first);
    box->setDefaultButton(buttons[DefaultButtonIndex(style, buttons)].first);
    QCheckBox* check = nullptr;
    if (style & MB_DONOTSHOWAGAIN) {
        check = new QCheckBox(QStringLiteral("Don't show again"));
        // The box takes ownership of the check box, so it needs no delete of its own.
        box->setCheckBox(check);
    }
    box->exec();
    // The QPointer is null if the box was destroyed during exec(). The check box went with it, so
    // nothing below may run.
    if (!box)
        return IDCANCEL;

    // Stands when the box ended without a clicked button; otherwise the loop replaces it with the
    // id paired with that button.
    int result = ClosedBoxAnswer(style);
    if (QAbstractButton* clicked = box->clickedButton()) {
        const QMessageBox::StandardButton sb = box->standardButton(clicked);
        for (const auto& b : buttons)
            if (b.first == sb)
                result = b.second;
    }
    // Added as a bit beside the button id, so callers that pass this style must mask it off before
    // comparing.
    if (check && check->isChecked())
        result |= static_cast<int>(MB_DONOTSHOWAGAIN);
    // Deleted by hand, since an owner would otherwise keep each finished box until its own end.
    delete box.data();
    return result;
}

} // namespace

int ShowMessageBox(const QString& text, const QString& caption, unsigned style, QWidget* owner)
{
    // The program is ending: nobody is left to answer.
    if (MessageBoxesDismissed())
        return ClosedBoxAnswer(style);
    const QString title = caption.isEmpty() ? applicationTitle() : caption;
    if (DialogsScripted()) {
        // Answered on the calling thread, so a test never waits for a UI loop.
        Script& s = script();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.shown.append(ShownMessageBox{text, title, style});
        // Without a queued answer the style's default button is taken. DefaultAnswer doesn't lock
        // the mutex, which is already held here.
        int answer = s.answers.isEmpty() ? DefaultAnswer(style) : s.answers.takeFirst();
        if (!(style & MB_DONOTSHOWAGAIN))
            answer &= ~static_cast<int>(MB_DONOTSHOWAGAIN); // no check box to tick
        return answer;
    }
    if (!IsUiThread()) {
        int result = IDCANCEL;
        // Runs this function again on the UI thread, where the thread test passes and the box is
        // shown.
        RunOnUiThreadAndWait([&] { result = ShowMessageBox(text, caption, style, owner); });
        return result;
    }
    // Widgets need a QApplication. In a process without one the text goes to the log and the
    // default answer keeps the caller going.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        qWarning("%s: %s", qPrintable(title), qPrintable(text));
        return DefaultAnswer(style);
    }
    RecordShownBox(text);
    return showBox(text, title, style, owner);
}

int AfxMessageBox(const QString& text, unsigned style, unsigned /*helpId*/)
{
    return ShowMessageBox(text, QString(), style, nullptr);
}

int MessageBoxRemembered(const QString& key, const QString& text, const QString& caption,
                         unsigned style, int answerWhenHidden)
{
    // The profile belongs to the UI thread; scripted boxes answer where they are asked.
    if (!DialogsScripted() && !IsUiThread()) {
        int result = IDCANCEL;
        RunOnUiThreadAndWait(
            [&] { result = MessageBoxRemembered(key, text, caption, style, answerWhenHidden); });
        return result;
    }
    const QString section = QString::fromLatin1(kDontShowAgainSection);
    Profile& profile = Profile::app();
    // The stored value says that the box is hidden, not what was answered, so the caller supplies
    // the answer. An empty key is neither looked up nor stored, and its box is shown each time.
    if (!key.isEmpty() && profile.GetProfileInt(section, key, 0) != 0)
        return answerWhenHidden;
    const int result = ShowMessageBox(text, caption, style | MB_DONOTSHOWAGAIN);
    // The tick counts with whichever button was pressed, Cancel included.
    if ((result & static_cast<int>(MB_DONOTSHOWAGAIN)) && !key.isEmpty()) {
        profile.WriteProfileInt(section, key, 1);
        profile.Sync();
    }
    // Without the extra bit, callers can compare the result with IDYES and the like directly.
    return result & ~static_cast<int>(MB_DONOTSHOWAGAIN);
}

int ClosedBoxAnswer(unsigned style)
{
    // Closing a box without a button counts as its Cancel, No or only button.
    if ((style & 0xF) == MB_YESNO)
        return IDNO;
    const ButtonMap buttons = buttonsFor(style);
    // A box with just OK gives IDOK, and sets with a Cancel button give IDCANCEL.
    return buttons.size() == 1 ? buttons.front().second : IDCANCEL;
}

void SetMessageBoxesDismissed(bool dismissed)
{
    g_dismissed.store(dismissed);
}

bool MessageBoxesDismissed()
{
    return g_dismissed.load();
}

// Rejects the active modal window again and again, since closing one may bring up the one beneath
// it, until none is left or `keep` is on top. The result tells whether a window was asked to
// close, not whether it did.
bool RejectModalWindows(const QWidget* keep, bool force)
{
    bool any = false;
    // QPointers turn null when their window is destroyed, so a new window at the same address
    // isn't taken for one already tried.
    QList<QPointer<QWidget>> tried;
    while (QWidget* w = QApplication::activeModalWidget()) {
        if (w == keep)
            break;
        any = true;
        if (tried.contains(w)) {
            // Its own Cancel left it open (a running job's progress window).
            auto* dialog = qobject_cast<QDialog*>(w);
            if (!force || !dialog)
                break;
            // The qualified call skips any override in the dialog's class, so its own handling
            // can't keep it open.
            dialog->QDialog::done(QDialog::Rejected);
            // Still active even after that, so trying again would loop without end.
            if (QApplication::activeModalWidget() == w)
                break;
            continue;
        }
        tried.append(w);
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->close();
    }
    return any;
}

void SetDialogsScripted(bool scripted)
{
    // File dialogs read this flag too, so one switch scripts both kinds.
    g_scripted.store(scripted);
}

bool DialogsScripted()
{
    return g_scripted.load();
}

void QueueMessageBoxAnswer(int answer)
{
    Script& s = script();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An answer may carry MB_DONOTSHOWAGAIN to act as a ticked check box; ShowMessageBox drops the
    // bit when the style has none.
    s.answers.append(answer);
}

void ClearMessageBoxAnswers()
{
    Script& s = script();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.answers.clear();
}

QList<ShownMessageBox> ShownMessageBoxes()
{
    Script& s = script();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A copy made under the lock, which later boxes don't change.
    return s.shown;
}

void ClearShownMessageBoxes()
{
    Script& s = script();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.shown.clear();
}

int DefaultAnswer(unsigned style)
{
    const ButtonMap buttons = buttonsFor(style);
    // Uses the same index as showBox, so scripted answers agree with the button preselected in a
    // real box.
    return buttons[DefaultButtonIndex(style, buttons)].second;
}

unsigned UserMessageStyle(const UserMessage& m)
{
    unsigned style = m.yesNo ? (m.yesToAll ? MB_YESTOALLNOCANCEL : MB_YESNO) : MB_OK;
    switch (m.icon) {
    case UserMessage::Icon::Error: style |= MB_ICONERROR; break;
    case UserMessage::Icon::Warning: style |= MB_ICONWARNING; break;
    case UserMessage::Icon::Information: style |= MB_ICONINFORMATION; break;
    case UserMessage::Icon::Question: style |= MB_ICONQUESTION; break;
    }
    // No is third after Yes and Yes to All, but second in a plain Yes/No box. Without yesNo there
    // is no No button, and defaultNo has no effect.
    if (m.yesNo && m.defaultNo)
        style |= m.yesToAll ? MB_DEFBUTTON3 : MB_DEFBUTTON2; // the No button
    if (m.doNotShowAgain)
        style |= MB_DONOTSHOWAGAIN | MB_TOPMOST;
    return style;
}

} // namespace plenvo
