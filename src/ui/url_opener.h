#pragma once
// Opening a web address or a local page with the desktop's handler (the stand-in
// for the shell's "open"). Tests record the addresses instead.
#include <QList>
#include <QUrl>

#include <functional>

#include "base/user_message.h"

class QObject;

namespace plenvo {

// Shows an address (a web page, a local page) with the desktop's opener without
// waiting for it. The opener may start and then find no program to show the
// address; `failed` then runs on the UI thread (while `context` lives), as it does
// when there is no opener at all.
void OpenAddress(const QUrl& url, QObject* context, std::function<void()> failed);

// A local page, at an anchor of it (empty: the top).
void OpenLocalPage(const QString& path, QObject* context, std::function<void()> failed);
void OpenLocalPage(const QString& path, const QString& fragment, QObject* context, std::function<void()> failed);

// The desktop names no cause when nothing showed an address: it is told as the
// shell's "no program for this kind of file".
inline constexpr unsigned kOpenNoProgram = 31;
// The shell's code 2: what was asked for is not there.
inline constexpr unsigned kOpenNotFound = 2;

// The warning box of an address the desktop could not show, by the shell's code.
UserMessage OpenFailedMessage(unsigned code);

// Openers started by OpenAddress whose end has not been handled yet.
int RunningOpeners();

// Tests: while set, OpenAddress records each address and calls its `failed`
// when `answer` is false.
void SetUrlOpenerScripted(bool scripted, bool answer = true);
QList<QUrl> OpenedUrls();
void ClearOpenedUrls();

} // namespace plenvo
