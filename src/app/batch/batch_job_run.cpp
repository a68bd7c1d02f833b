/*
 * Builds the inputs of a batch job from the dialog and its batch window and hands them to
 * RunBatchJob, with a DialogJobHost as the host.
 */
#include "app/batch/batch_job_run.h"

#include "app/batch/batch_ids.h"
#include "app/batch/batch_window.h"
#include "app/jobs/dialog_job_host.h"
#include "app/main_dialog.h"
#include "batch/batch_list_model.h"

#include <QDateTime>

using namespace plenvo;

int* BatchBusyFlag(CPlenvov10Dlg& dlg, int operation)
{
    switch (operation) {
    case kBatchNormalize: return &dlg.m_bNormalizing;
    case kBatchTest: return &dlg.m_bTesting;
    // Any operation other than the two above gets the converting flag.
    default: return &dlg.m_bConverting;
    }
}

BatchJobEnd RunDialogBatchJob(CPlenvov10Dlg& dlg, BatchStepId step, BatchRowJob& job)
{
    return RunDialogBatchJob(dlg, BatchJobFrame::For(BatchJobOf(step).operation), job);
}

BatchJobEnd RunDialogBatchJob(CPlenvov10Dlg& dlg, const BatchJobFrame& frame, BatchRowJob& job,
                              const std::function<void(const BatchRowRun&)>& showFile)
{
    DialogJobHost host(dlg);
    auto* batch = qobject_cast<CBatch*>(dlg.m_hBatchWnd.data());
    BatchJobInputs in;
    // With no CBatch window the list is null, and the probe is left as BatchJobInputs sets it up.
    in.list = batch ? &batch->List() : nullptr;
    if (batch)
        in.probe = batch->ProbeSettingsNow();
    in.busyFlag = BatchBusyFlag(dlg, frame.operation);
    in.state = &dlg.m_batchRun;
    in.clockMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // The callbacks hold dlg and showFile by reference, so they must not be called after this
    // function returns.
    in.showFile = [&dlg, &showFile](const BatchRowRun& run) {
        dlg.m_strCurrentItem = run.path;
        if (showFile)
            showFile(run);
    };
    in.rowDone = [&dlg](int row) {
        SendAppMessage(dlg.m_hBatchWnd, batchwnd::WM_BATCHWND_ROW_PROCESSED, WPARAM(row));
    };
    return RunBatchJob(frame, job, in, &host);
}
