#include "app/globals.h"

CommandLineInfo g_cmdInfo;
int g_bVisualStyles = 1;

CPlenvov10Dlg* g_pMainDialog = nullptr;
QPointer<plenvo::WindowBase> g_hMainWnd;
plenvo::ITaskbarList3* g_pTaskbarList = nullptr;
