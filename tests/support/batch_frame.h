#pragma once
// A row job run in the batch frame over a list, as the batch window runs it.
#include "batch/jobs/batch_job_table.h"
#include "batch/jobs/batch_run.h"
#include "batch/normalize/formats.h"
#include "batch/normalize/normalize_row_job.h"
#include "batch/test/test_row_job.h"

#include <memory>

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

// The normalization hook and the test format of a batch type.
inline std::unique_ptr<batch::FormatHook> NormalizeHookOf(int batchType)
{
    switch (batchType) {
    case kBatchWav: return batch::MakeWavHook();
    case kBatchMp3: return batch::MakeMp3Hook();
    case kBatchFlac: return batch::MakeFlacHook();
    case kBatchOgg: return batch::MakeOggHook();
    case kBatchApe: return batch::MakeApeHook();
    default: return batch::MakeM4aHook();
    }
}

inline batch::TestFormat TestFormatOf(int batchType)
{
    switch (batchType) {
    case kBatchWav: return batch::TestFormat::Wav;
    case kBatchMp3: return batch::TestFormat::Mp3;
    case kBatchFlac: return batch::TestFormat::Flac;
    case kBatchOgg: return batch::TestFormat::Ogg;
    case kBatchApe: return batch::TestFormat::Ape;
    default: return batch::TestFormat::M4a;
    }
}

// A batch Test that keeps no database and asks nothing.
inline batch::TestOptions QuietTestOptions(const QString& scratchFolder)
{
    batch::TestOptions o;
    o.useDatabase = false;
    o.scratchFolder = scratchFolder;
    return o;
}

// A batch Normalize to 86 % on the 16-bit scale into destFolder, without the
// database.
inline batch::NormalizeOptions NormalizeToFolderOptions(const QString& destFolder)
{
    BatchNormalizeOptions b;
    b.bitScale = 16;
    b.targetLeft = b.targetRight = 86;
    b.useDatabase = false;
    b.toFolder = true;
    b.destFolder = destFolder;
    return batch::NormalizeOptionsFrom(b);
}

} // namespace plenvo::test
