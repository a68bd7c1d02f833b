// The desktop opener of local pages: an opener that starts and then finds no
// program to show the page is a failure the caller hears of.
#include <gtest/gtest.h>

#include "ui/url_opener.h"

#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace plenvo;

namespace {

// A stand-in "xdg-open" first on PATH, exiting with `code` after writing its
// argument to `seen` and its process id to `pid`.
class FakeOpener {
public:
    explicit FakeOpener(int code)
    {
        const QString script = m_dir.filePath("xdg-open");
        QFile f(script);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\necho $$ > '%2.tmp'\n"
                               "mv '%2.tmp' '%2'\nexit %3\n")
                    .arg(seen(), pid())
                    .arg(code)
                    .toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ":" + m_oldPath);
    }
    ~FakeOpener() { qputenv("PATH", m_oldPath); }
    QString seen() const { return m_dir.filePath("seen"); }
    QString pid() const { return m_dir.filePath("pid"); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

} // namespace

TEST(OpenLocalPage, AnOpenerThatFindsNoViewerIsReportedOnceAndASuccessIsNot)
{
    SetUrlOpenerScripted(false);
    for (int code : {3, 0}) {
        FakeOpener opener(code);
        QObject context;
        int failures = 0;
        OpenLocalPage(QStringLiteral("/opt/plenvo/help/index.html"), &context, [&] { ++failures; });
        // The opener has ended once this process has reaped it, which is when its
        // end is reported.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(opener.pid()), 20000);
        QFile pidFile(opener.pid());
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        const QString proc = "/proc/" + QString::fromLatin1(pidFile.readAll().trimmed());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(proc), 20000);
        QFile seen(opener.seen());
        ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
        EXPECT_EQ(seen.readAll(), "file:///opt/plenvo/help/index.html");
        EXPECT_EQ(failures, code != 0 ? 1 : 0) << code;
    }
}
