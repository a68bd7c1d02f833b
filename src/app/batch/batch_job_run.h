#pragma once
// The step methods' side of a batch job: a step builds its row job and calls
// RunDialogBatchJob, which runs it over the batch window's list with the main
// window's flags, run record and host.
#include "batch/jobs/batch_job_table.h"
#include "batch/jobs/batch_run.h"

#include <functional>

class CPlenvov10Dlg;

// The busy flag of an operation (m_bNormalizing, m_bTesting, m_bConverting).
int* BatchBusyFlag(CPlenvov10Dlg& dlg, int operation);

// Runs one job of the step's operation over the ticked rows of the batch window's
// list; the file shown is stored in m_strCurrentItem and every processed row is
// reported to the batch window. Without a batch window the job has no rows.
plenvo::BatchJobEnd RunDialogBatchJob(CPlenvov10Dlg& dlg, plenvo::BatchStepId step,
                                      plenvo::BatchRowJob& job);
// showFile: what the step also sets before the progress window shows a file.
plenvo::BatchJobEnd RunDialogBatchJob(
    CPlenvov10Dlg& dlg, const plenvo::BatchJobFrame& frame, plenvo::BatchRowJob& job,
    const std::function<void(const plenvo::BatchRowRun&)>& showFile = {});
