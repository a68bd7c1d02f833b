#pragma once
// A row job run in the batch frame over a list, as the batch window runs it.
#include "batch/jobs/batch_job_table.h"
#include "batch/jobs/batch_run.h"

namespace plenvo::test {

// probe: what a file probed again during the run is read and estimated with.
inline BatchJobEnd RunInBatchFrame(int operation, BatchRowJob& job, BatchListModel& list,
                                          JobHost* host, BatchRunState* state = nullptr,
                                          const ProbeSettings& probe = {})
{
    int busy = 0;
    BatchRunState own;
    BatchJobInputs in;
    in.list = &list;
    in.busyFlag = &busy;
    in.state = state ? state : &own;
    in.probe = probe;
    return RunBatchJob(BatchJobFrame::For(operation), job, in, host);
}

} // namespace plenvo::test
