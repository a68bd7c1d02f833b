#pragma once
// The worker that copies an opened PCM or float WAV to its working copy.
#include "platform/events/worker.h"

#include <QString>

#include <atomic>
#include <cstdint>

class CPlenvov10Dlg;
struct WorkingFileSet;

class WavCopyWorker {
public:
    QString sourcePath;  // g_pszSourcePath when started
    QString workingPath; // g_pszWorkingPath when started
    CPlenvov10Dlg* dialog = nullptr;
    // The dialog's working-file set: the worker raises its failure flags there.
    WorkingFileSet* files = nullptr;
    // Set by the UI thread to make the copy give up between blocks.
    std::atomic<int> cancel{0};
    // -1 running or never ran; 0 copied; otherwise the error code of the copy.
    std::atomic<int64_t> exitCode{-1};
    plenvo::WorkerThread thread; // last: joined before the paths go away
    ~WavCopyWorker() { thread.Join(); }
};

// The worker's body (on the worker thread). A failed copy removes the partial
// working copy, raises the set's
// g_bCopyFailed and g_bResetResultPanel, queues to the dialog the release of g_pszWorkingPath
// with its message, and the close of the file (WM_CLOSE_FILE), and returns the
// error code; it never waits for the UI thread.
uint32_t CopySourceToWorkingThreadProc(WavCopyWorker* worker);

// Starts the copy of the open file (g_pszSourcePath, else m_strOpenPath) to
// g_pszWorkingPath, kept in m_pWavCopyWorker; false when it cannot start.
bool StartWorkingCopyWorker(CPlenvov10Dlg& dialog);

// The level panel of a decoded PCM stream of 1 or 2 channels (other layouts leave
// it alone), in the layout the display unit and the test mode ask for: the same
// preparation the WAV opener makes, for the decoded formats' openers.
void LayOutDecodedLevelPanel(CPlenvov10Dlg& dialog, int channels, int bitsPerSample);
