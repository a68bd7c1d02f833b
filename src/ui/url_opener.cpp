#include "ui/url_opener.h"

#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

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

void OpenLocalPage(const QString& path, QObject* context, std::function<void()> failed)
{
    OpenLocalPage(path, QString(), context, std::move(failed));
}

void OpenLocalPage(const QString& path, const QString& fragment, QObject* context, std::function<void()> failed)
{
    QUrl url = QUrl::fromLocalFile(path);
    if (!fragment.isEmpty())
        url.setFragment(fragment);
    if (g_scripted) {
        g_opened.append(url);
        if (!g_answer && failed)
            failed();
        return;
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(url) && failed)
            failed();
        return;
    }
    // The opener may hand over to the viewer only when that ends, so it is never
    // waited for, and never owned: ending this program must not end the viewer.
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({url.toString()});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const QPointer<QObject> alive(context);
    auto report = [alive, failed] {
        if (alive && failed)
            failed();
    };
    QObject::connect(process, &QProcess::finished, process, [process, report](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status != QProcess::NormalExit || code != 0)
            report();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            process->deleteLater();
            report();
        }
    });
    process->start();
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
