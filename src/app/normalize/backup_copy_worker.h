#pragma once
// The worker that copies the working copy to its ".old" safety copy before a
// normalization changes it. The safety copy's name is created exclusively by the
// caller (a foreign file under the name is never overwritten); the worker fills it
// in chunks and can be cancelled, so a stopped normalization never waits long for
// it nor leaves it half-written behind.
#include "platform/events/worker.h"

#include <QString>

#include <atomic>
#include <cstdint>

class BackupCopyWorker {
public:
    QString workingPath; // g_pszWorkingPath when started
    QString backupPath;  // g_pszOldBackupPath: an empty file of ours
    std::atomic<bool> cancel{false};
    // -1 running or never ran; 0 copied; otherwise the error code of the copy.
    std::atomic<int64_t> exitCode{-1};
    plenvo::WorkerThread thread; // last: joined before the paths go away
    ~BackupCopyWorker() { thread.Join(); }
};

// The worker's body (on the worker thread): copies workingPath into backupPath
// and returns 0, or the error code after removing the partial copy. A cancel ends
// it with ERROR_OPERATION_ABORTED (995) at the next chunk.
uint32_t CopyWorkingToBackupThreadProc(BackupCopyWorker* worker);
