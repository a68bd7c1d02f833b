#pragma once
// Opening a web address or a local page with the desktop's handler (the stand-in
// for the shell's "open"). Tests record the addresses instead.
#include <QList>
#include <QUrl>

#include <functional>

class QObject;

namespace plenvo {

// True when the desktop accepted the address (its opener may still find no
// program for it afterwards).
bool OpenUrl(const QUrl& url);

// Shows an address (a web page, a local page) with the desktop's opener without
// waiting for it. The opener may start and then find no program to show the
// address; `failed` then runs on the UI thread (while `context` lives), as it does
// when there is no opener at all.
void OpenAddress(const QUrl& url, QObject* context, std::function<void()> failed);

// A local page, at an anchor of it (empty: the top).
void OpenLocalPage(const QString& path, QObject* context, std::function<void()> failed);
void OpenLocalPage(const QString& path, const QString& fragment, QObject* context, std::function<void()> failed);

// Openers started by OpenAddress whose end has not been handled yet.
int RunningOpeners();

// Tests: while set, OpenUrl and OpenAddress record each address; OpenUrl returns
// `answer`, OpenAddress calls its `failed` when `answer` is false.
void SetUrlOpenerScripted(bool scripted, bool answer = true);
QList<QUrl> OpenedUrls();
void ClearOpenedUrls();

} // namespace plenvo
