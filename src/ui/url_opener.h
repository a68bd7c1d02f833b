#pragma once
// Opening a web address or a local page with the desktop's handler (the stand-in
// for the shell's "open"). Tests record the addresses instead.
#include <QList>
#include <QUrl>

#include <functional>

class QObject;

namespace plenvo {

// True when the desktop accepted the address.
bool OpenUrl(const QUrl& url);

// Shows a local page with the desktop's opener without waiting for it. The opener
// may start and then find no program to show the page; `failed` then runs on the
// UI thread (while `context` lives), as it does when there is no opener at all.
void OpenLocalPage(const QString& path, QObject* context, std::function<void()> failed);
// The same at an anchor of the page (empty: the top).
void OpenLocalPage(const QString& path, const QString& fragment, QObject* context, std::function<void()> failed);

// Tests: while set, OpenUrl and OpenLocalPage record each address; OpenUrl returns
// `answer`, OpenLocalPage calls its `failed` when `answer` is false.
void SetUrlOpenerScripted(bool scripted, bool answer = true);
QList<QUrl> OpenedUrls();
void ClearOpenedUrls();

} // namespace plenvo
