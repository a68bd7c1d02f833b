#pragma once
// A row job run in the batch frame over a list, as the batch window runs it.
#include "batch/jobs/batch_job_table.h"
#include "batch/jobs/batch_run.h"

namespace plenvo::test {

inline BatchJobEnd RunInBatchFrame(int operation, BatchRowJob& job, BatchListModel& list,
                                          JobHost* host, BatchRunState* state = nullptr)
{
    int busy = 0;
    BatchRunState own;
    BatchJobInputs in;
    in.list = &list;
    in.busyFlag = &busy;
    in.state = state ? state : &own;
    return RunBatchJob(BatchJobFrame::For(operation), job, in, host);
}

} // namespace plenvo::test
