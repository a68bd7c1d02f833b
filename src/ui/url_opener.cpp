#include "ui/url_opener.h"

#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <iterator>

#include "base/string_ids.h"
#include "base/string_table.h"

namespace plenvo {

namespace {
bool g_scripted = false;
bool g_answer = true;
QList<QUrl> g_opened;
int g_running = 0;
} // namespace

void OpenLocalPage(const QString& path, QObject* context, std::function<void()> failed)
{
    OpenLocalPage(path, QString(), context, std::move(failed));
}

void OpenLocalPage(const QString& path, const QString& fragment, QObject* context, std::function<void()> failed)
{
    QUrl url = QUrl::fromLocalFile(path);
    if (!fragment.isEmpty())
        url.setFragment(fragment);
    OpenAddress(url, context, std::move(failed));
}

void OpenAddress(const QUrl& url, QObject* context, std::function<void()> failed)
{
    if (g_scripted) {
        g_opened.append(url);
        if (!g_answer && failed)
            failed();
        return;
    }
    // The desktop's own openUrl counts the opener's start as success; the opener's
    // exit says whether a program took the address. Without xdg-open the user's
    // BROWSER is the opener (its first entry, the address as its one argument,
    // or in place of its %s), judged by its exit the same way.
    const QString address = url.toString(QUrl::FullyEncoded);
    QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    QStringList arguments{address};
    if (opener.isEmpty()) {
        const QString browser = qEnvironmentVariable("BROWSER").section(QLatin1Char(':'), 0, 0).trimmed();
        QStringList words = QProcess::splitCommand(browser);
        if (!words.isEmpty())
            opener = QStandardPaths::findExecutable(words.takeFirst());
        bool placed = false;
        for (QString& w : words) {
            if (w.contains(QLatin1String("%s"))) {
                w.replace(QLatin1String("%s"), address);
                placed = true;
            }
        }
        arguments = placed ? words : words << address;
    }
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(url) && failed)
            failed();
        return;
    }
    // The opener may hand over to the viewer only when that ends, so it is never
    // waited for, and never owned: ending this program must not end the viewer.
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments(arguments);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const QPointer<QObject> alive(context);
    auto ended = [process, alive, failed](bool ok) {
        process->deleteLater();
        --g_running;
        if (!ok && alive && failed)
            failed();
    };
    QObject::connect(process, &QProcess::finished, process, [ended](int code, QProcess::ExitStatus status) {
        ended(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [ended](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            ended(false);
    });
    ++g_running;
    process->start();
}

UserMessage OpenFailedMessage(unsigned code)
{
    static const unsigned kCodes[] = {0, 2, 3, 5, 8, 11, 26, 27, 28, 29, 30, 31, 32};
    // The other codes' text is a C format with one integer.
    QString text = LoadString(sid::kOpenFailedOther);
    text.replace(QStringLiteral("%d"), QString::number(code));
    for (unsigned i = 0; i < std::size(kCodes); ++i) {
        if (kCodes[i] == code)
            text = LoadString(unsigned(sid::kOpenFailedFirst) + i);
    }
    return TextMessage(text, UserMessage::Icon::Warning);
}

int RunningOpeners()
{
    return g_running;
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
