#pragma once
// Process-wide values of the program, kept in one place.
#include <QPointer>
#include <QString>

#include "ui/window_base.h"
#include "platform/system/taskbar.h"

class CPlenvov10Dlg;

// What the command line said; only the file name is used (opened and played 500 ms
// after the main window is up).
struct CommandLineInfo {
    QString m_strFileName;
};
extern CommandLineInfo g_cmdInfo;

// Visual styles are always on here; kept because dialogs pick their look from it.
extern int g_bVisualStyles;

// The main dialog and its window, for code without a pointer to it (decoder
// callbacks, worker threads posting to it). g_hMainWnd is null once it is gone.
extern CPlenvov10Dlg* g_pMainDialog;
extern QPointer<plenvo::WindowBase> g_hMainWnd;

// The taskbar progress object owned by the main dialog (null when there is none).
extern plenvo::ITaskbarList3* g_pTaskbarList;
