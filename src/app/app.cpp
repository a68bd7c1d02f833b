#include "base/string_ids.h"
#include "app/app.h"

#include <QFileInfo>
#include <QPointer>

#include "app/globals.h"
#include "app/main_dialog.h"
#include "platform/system/leftover_record.h"
#include "platform/system/paths.h"
#include "platform/system/single_instance.h"
#include "platform/system/termination_signals.h"
#include "ui/message_box.h"
#include "base/string_table.h"

using namespace plenvo;

CPlenvov10App::CPlenvov10App(QStringList arguments) : m_arguments(std::move(arguments)) {}

void CPlenvov10App::ParseCommandLine()
{
    // The first argument that is not an option names the file to open; it is only
    // remembered here and opened once the main window is up.
    g_cmdInfo = CommandLineInfo{};
    for (int i = 1; i < m_arguments.size(); ++i) {
        const QString& arg = m_arguments.at(i);
        if (arg.isEmpty() || arg.startsWith(u'-'))
            continue;
        g_cmdInfo.m_strFileName = QFileInfo(arg).absoluteFilePath();
        break;
    }
}

bool CPlenvov10App::InitInstance()
{
    SingleInstanceLock lock(m_lockFolder);
    if (!lock.TryAcquire()) {
        // Another copy runs: say so and end, touching nothing.
        AfxMessageBox(LoadString(sid::kAlreadyRunning), MB_OK);
        return false;
    }

    ParseCommandLine();
    g_bVisualStyles = 1;

    // What this run makes beside the user's files is written down, and what an
    // earlier run that was killed left there goes.
    const QString data = UserDataFolder();
    const QString leftovers = data.isEmpty() ? QString() : data + QStringLiteral("/leftovers");
    if (!leftovers.isEmpty()) {
        StartLeftoverRecord(leftovers);
        RemoveLeftoversOfEndedProcesses(leftovers);
    }

    {
        CPlenvov10Dlg dlg;
        QPointer<CPlenvov10Dlg> target(&dlg);
        WatchTerminationSignals([target] {
            if (target)
                target->OnTerminationSignal();
        });
        if (dlg.OnInitDialog()) {
            dlg.show();
            dlg.exec();
        }
    }
    EndLeftoverRecord();
    lock.Release();
    return false;
}
