#pragma once
// The application object: one running copy per user, the command line, and the
// main window run modally for the whole life of the program.
#include <QString>
#include <QStringList>

class CPlenvov10App {
public:
    // arguments: the command line without Qt's own options (the first is the program).
    explicit CPlenvov10App(QStringList arguments);

    // Runs the program; always false (the process ends when it returns), both after
    // a normal run and when another copy already runs.
    bool InitInstance();

    // Folder of the single-instance lock (empty: the user's runtime folder).
    void SetLockFolderForTests(const QString& folder) { m_lockFolder = folder; }

private:
    void ParseCommandLine();

    QStringList m_arguments;
    QString m_lockFolder;
};
