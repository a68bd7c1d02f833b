#include <QApplication>

#include "app/app.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tarq Software"));
    QApplication::setApplicationName(QStringLiteral("Plenvo 8.8"));
    QApplication::setQuitOnLastWindowClosed(false);

    CPlenvov10App theApp(QApplication::arguments());
    theApp.InitInstance();
    return 0;
}
