#pragma once
// The one way the program shows message boxes. Styles and results keep the Windows
// program's values so that callers read as they were specified.
//
// In tests the seam is scripted (SetDialogsScripted(true)): nothing is shown, every
// box is recorded, and answers come from a queue (default: the box's first button,
// i.e. IDOK or IDYES... see DefaultAnswer).
#include "base/user_message.h"

#include <QList>
#include <QString>

class QWidget;

namespace plenvo {

// Buttons (low 4 bits of the style).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
// Yes / Yes to All / No / Cancel (a value Windows leaves unused).
constexpr unsigned MB_YESTOALLNOCANCEL = 0x7;
// Icons.
constexpr unsigned MB_ICONSTOP = 0x10;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_TOPMOST = 0x40000;
// The second or third button is the default (Return presses it).
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;
// A "Don't show again" check box; the result carries the same bit when ticked.
constexpr unsigned MB_DONOTSHOWAGAIN = 0x04000000;

// Results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDYESTOALL = 14;

// A box with the given caption (empty: the application title "Plenvo 8.8").
// Returns the button pressed, plus MB_DONOTSHOWAGAIN when the check box was ticked.
// Safe from any thread: a call from a worker is shown on the UI thread and waits.
int ShowMessageBox(const QString& text, const QString& caption, unsigned style,
                   QWidget* owner = nullptr);

// The style a UserMessage is shown with: its icon, its buttons, its default
// button and the "Don't show again" box.
unsigned UserMessageStyle(const UserMessage& message);

// The class library's form: caption = application title; the help id is kept for
// the record only.
int AfxMessageBox(const QString& text, unsigned style = MB_OK, unsigned helpId = 0);

// A box whose "Don't show again" choice is kept in the profile (section
// "DontShowAgain", value `key`): once ticked, later calls return `answerWhenHidden`
// at once without showing anything. The result is the button alone (the check-box
// bit is kept in the profile, not returned).
int MessageBoxRemembered(const QString& key, const QString& text, const QString& caption,
                         unsigned style, int answerWhenHidden = IDOK);

// The answer of a box closed without a button: Cancel, No (Yes/No) or its only
// button.
int ClosedBoxAnswer(unsigned style);

// The quiet exit (a termination signal): from then on every box is answered at
// once with ClosedBoxAnswer and shows nothing, so no box holds the exit up.
void SetMessageBoxesDismissed(bool dismissed);
bool MessageBoxesDismissed();

// Ends every modal window open above `keep`, innermost first, as its own Cancel
// does (reject; close for a window that is no dialog). With `force`, a dialog
// that stays open after that is ended without asking it. True when one was open.
bool RejectModalWindows(const QWidget* keep, bool force);

// ---- test scripting ----
struct ShownMessageBox {
    QString text;
    QString caption;
    unsigned style = 0;
};

void SetDialogsScripted(bool scripted);
bool DialogsScripted();
// Next answers, in order (a result ID, optionally with MB_DONOTSHOWAGAIN or'ed in).
void QueueMessageBoxAnswer(int answer);
void ClearMessageBoxAnswers();
QList<ShownMessageBox> ShownMessageBoxes();
void ClearShownMessageBoxes();
// The answer a scripted box gives when the queue is empty: its default button's
// (IDOK, IDYES, IDABORT or IDRETRY by its buttons; the second or third one with
// MB_DEFBUTTON2 or MB_DEFBUTTON3).
int DefaultAnswer(unsigned style);

} // namespace plenvo
