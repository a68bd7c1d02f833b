#include "ui/url_opener.h"

#include <QDesktopServices>

namespace plenvo {

namespace {
bool g_scripted = false;
bool g_answer = true;
QList<QUrl> g_opened;
} // namespace

bool OpenUrl(const QUrl& url)
{
    if (g_scripted) {
        g_opened.append(url);
        return g_answer;
    }
    return QDesktopServices::openUrl(url);
}

void SetUrlOpenerScripted(bool scripted, bool answer)
{
    g_scripted = scripted;
    g_answer = answer;
}

QList<QUrl> OpenedUrls()
{
    return g_opened;
}

void ClearOpenedUrls()
{
    g_opened.clear();
}

} // namespace plenvo
