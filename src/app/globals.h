#pragma once
// Process-wide values of the program, kept in one place.
#include <QPointer>
#include <QString>

#include <atomic>

#include "ui/window_base.h"
#include "platform/system/file_io.h"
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

// Set while a worker thread copies or decodes the open file; workers clear it.
extern std::atomic<int> g_bWorkerBusy;
// Set by the copy workers when a copy failed; tested after the wait.
extern std::atomic<int> g_bCopyFailed;
// Set by the copy workers when the result panel must be reset (timer hub does it).
extern std::atomic<int> g_bResetResultPanel;

// The working copy of the open file and the decoded PCM file of the batch tests;
// kInvalidFile when closed.
extern plenvo::FileHandle g_hWorkingFile;
extern plenvo::FileHandle g_hTestPcmFile;
// The decoded or widened PCM file of a batch normalization step.
extern plenvo::FileHandle g_hTempPcmFile;

// Paths of the open file's copies; a null QString means "freed". Worker threads
// read them only while they run, and the UI thread leaves them alone until the
// worker has ended (it waits for the worker before it frees or replaces them).
extern QString g_pszWorkingPath;
extern QString g_pszOldBackupPath;
extern QString g_pszSourcePath;
extern QString g_pszTempCopyPath;
