#pragma once
// Opening a web address or a local page with the desktop's handler (the stand-in
// for the shell's "open"). Tests record the addresses instead.
#include <QList>
#include <QUrl>

namespace plenvo {

// True when the desktop accepted the address.
bool OpenUrl(const QUrl& url);

// Tests: while set, OpenUrl records each address and returns `answer`.
void SetUrlOpenerScripted(bool scripted, bool answer = true);
QList<QUrl> OpenedUrls();
void ClearOpenedUrls();

} // namespace plenvo
