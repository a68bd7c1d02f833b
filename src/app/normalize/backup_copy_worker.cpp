/*
 * Fills the backup file from the working copy in 1 MiB chunks at explicit offsets, checking the
 * cancel flag before each read. Each failure becomes a nonzero code, and a nonzero code deletes
 * the backup once both handles are closed. The code is stored in exitCode last, so whoever reads
 * it finds the files already settled.
 */
#include "app/normalize/backup_copy_worker.h"

#include "base/win_error.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"

#include <vector>

using namespace plenvo;

namespace {
constexpr qint64 kChunk = qint64(1) << 20;
constexpr uint32_t kAborted = 995; // ERROR_OPERATION_ABORTED
} // namespace

uint32_t CopyWorkingToBackupThreadProc(BackupCopyWorker* worker)
{
    uint32_t code = 0;
    // Must be called before another system call can replace the error. The fallback keeps a
    // failure from returning 0, which means copied.
    auto lastError = [] {
        const uint32_t e = GetLastError();
        return e != 0 ? e : ERROR_CANT_ACCESS_FILE;
    };
    // A read-only working copy is made writable first, as the copy will be used
    // to restore it.
    if (IsReadOnlyFile(worker->workingPath))
        ClearReadOnly(worker->workingPath);
    FileHandle in = OpenRead(worker->workingPath);
    // The name was created by the caller; never follow a link put there since.
    FileHandle out = in == kInvalidFile ? kInvalidFile : OpenReadWrite(worker->backupPath, kOpenNoFollow);
    if (in == kInvalidFile || out == kInvalidFile) {
        code = lastError();
    } else if (!SetEndOfFile(out, 0)) {
        code = lastError();
    } else {
        std::vector<char> buffer(static_cast<size_t>(kChunk));
        // With full reads, a 2.5 MiB file is read at 0, 1 and 2 MiB; the read at 2.5 MiB returns 0
        // and ends the loop.
        qint64 offset = 0;
        for (;;) {
            if (worker->cancel.load()) {
                code = kAborted;
                break;
            }
            const qint64 n = ReadAt(in, buffer.data(), kChunk, offset);
            if (n < 0) {
                code = lastError();
                break;
            }
            if (n == 0)
                break;
            if (!WriteAll(out, buffer.data(), n, offset)) {
                code = lastError();
                break;
            }
            offset += n;
        }
    }
    CloseFile(in);
    CloseFile(out);
    if (code != 0)
        RemoveFile(worker->backupPath);
    worker->exitCode.store(code);
    return code;
}
