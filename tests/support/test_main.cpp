// Test entry point: one offscreen QApplication per test process, with private
// config, data and runtime folders so that no test touches a real profile.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ui/message_box.h"

#include <cstdlib>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    // The folders must exist before Qt reads the environment.
    static QTemporaryDir home(QDir::tempPath() + "/plenvo-test-XXXXXX");
    if (!home.isValid())
        return 2;
    const QString root = home.path();
    for (const char* sub : {"config", "data", "runtime", "cache"})
        QDir().mkpath(root + "/" + sub);
    ::chmod(QFile::encodeName(root + "/runtime").constData(), 0700);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/runtime"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/cache"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    qputenv("PLENVO_TEST_ROOT", QFile::encodeName(root));

    QApplication app(argc, argv);
    plenvo::SetDialogsScripted(true); // no test may block on a modal box
    QApplication::setOrganizationName(QStringLiteral("Tarq Software"));
    QApplication::setApplicationName(QStringLiteral("Plenvo 8.8"));

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
