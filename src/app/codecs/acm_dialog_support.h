#pragma once
// What the main dialog's ACM methods share: the working-copy worker kept by the
// dialog and the view it leaves mapped.
#include "codecs/common/acm_block_stream.h"
#include "codecs/decoders/acm_working_copy.h"
#include "platform/events/worker.h"
#include "platform/system/mapped_file.h"

#include <atomic>
#include <memory>

class CPlenvov10Dlg;

// The decode worker of a compressed WAV opened in the single-file view: the
// prepared conversion and its thread. Destroying it joins the thread.
class AcmDecodeWorker {
public:
    std::unique_ptr<plenvo::codecs::AcmWorkingCopyJob> job;
    CPlenvov10Dlg* dialog = nullptr; // outlives the thread (it owns this worker)
    std::atomic<int> exitCode{-1}; // -1 running or never ran; 0 done; 1 failed
    plenvo::WorkerThread thread;   // last: joined before the job goes away
    ~AcmDecodeWorker() { thread.Join(); }
};

// The view of the widened 16-bit WAV that DecodeAcmWavToPcm leaves mapped for the
// converter drivers (m_pMappedView points into it).
class AcmMappedView {
public:
    plenvo::FileMapping mapping;
    plenvo::MappedView view;
};

// The worker's body (on the worker thread); 0 done, 1 failed.
int AcmConvertThreadProc(AcmDecodeWorker* worker);
