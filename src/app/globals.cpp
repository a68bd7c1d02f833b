#include "app/globals.h"

CommandLineInfo g_cmdInfo;
int g_bVisualStyles = 1;

CPlenvov10Dlg* g_pMainDialog = nullptr;
QPointer<plenvo::WindowBase> g_hMainWnd;
plenvo::ITaskbarList3* g_pTaskbarList = nullptr;

std::atomic<int> g_bWorkerBusy{0};
std::atomic<int> g_bCopyFailed{0};
std::atomic<int> g_bResetResultPanel{0};

plenvo::FileHandle g_hWorkingFile = plenvo::kInvalidFile;
plenvo::FileHandle g_hTestPcmFile = plenvo::kInvalidFile;
plenvo::FileHandle g_hTempPcmFile = plenvo::kInvalidFile;

QString g_pszWorkingPath;
QString g_pszOldBackupPath;
QString g_pszSourcePath;
QString g_pszTempCopyPath;
