#pragma once
// The decode worker of an APE file opened in the single-file view: the thread,
// its own copies of the paths, its give-up flag and its exit code. The main
// dialog keeps the last one (m_pApeDecodeJob); destroying it asks the decode to
// stop and joins the thread, so a worker never outlives what it uses.
#include "platform/events/worker.h"

#include <QString>

#include <atomic>

class ApeDecodeJob {
public:
    ApeDecodeJob(const QString& sourcePath, const QString& workingPath)
        : m_sourcePath(sourcePath), m_workingPath(workingPath)
    {
    }
    ~ApeDecodeJob()
    {
        RequestCancel();
        m_worker.Join();
    }
    ApeDecodeJob(const ApeDecodeJob&) = delete;
    ApeDecodeJob& operator=(const ApeDecodeJob&) = delete;

    // Asks a running decode to stop after its current block (an Open that gives
    // up waiting); the partial working WAV is then removed.
    void RequestCancel() { m_cancel.store(true); }

    // -1 while the worker runs or never ran; then 0 (decoded) or 1 (failed or
    // cancelled).
    int ExitCode() const { return m_exitCode.load(); }

    const QString& SourcePath() const { return m_sourcePath; }
    const QString& WorkingPath() const { return m_workingPath; }
    plenvo::WorkerThread& Worker() { return m_worker; }
    const std::atomic<bool>& CancelFlag() const { return m_cancel; }
    void SetExitCode(int code) { m_exitCode.store(code); }

private:
    const QString m_sourcePath;
    const QString m_workingPath;
    std::atomic<bool> m_cancel{false};
    std::atomic<int> m_exitCode{-1};
    plenvo::WorkerThread m_worker; // last: joined before the rest goes away
};

// The worker's body (runs on the worker thread): decodes the job's source into
// its working WAV, queues the failure message to the UI thread, and returns the
// exit code (0 success, 1 failure). g_bWorkerBusy is cleared by the worker
// thread when this returns.
int ApeDecodeThreadProc(ApeDecodeJob* job);
