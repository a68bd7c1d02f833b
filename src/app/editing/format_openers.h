#pragma once
// The decode worker started by the openers of FLAC, Ogg Vorbis, AAC and ALAC
// files: its thread, its own copies of the paths, its give-up flag and its result.
// The main dialog keeps the last one (m_pOpenerDecodeJob); destroying it asks
// the decode to give up and joins the thread, so a worker never outlives what
// it uses and an abandoned decode leaves no working copy behind.
#include "codecs/decoders/open_decode.h"
#include "platform/events/worker.h"

#include <atomic>
#include <mutex>

class OpenerDecodeJob {
public:
    explicit OpenerDecodeJob(const plenvo::codecs::OpenDecodeRequest& request)
        : m_request(request)
    {
    }
    ~OpenerDecodeJob()
    {
        m_cancel.store(true);
        m_worker.Join();
    }
    OpenerDecodeJob(const OpenerDecodeJob&) = delete;
    OpenerDecodeJob& operator=(const OpenerDecodeJob&) = delete;

    const plenvo::codecs::OpenDecodeRequest& Request() const { return m_request; }
    void RequestCancel() { m_cancel.store(true); }
    bool Cancelled() const { return m_cancel.load(); }
    const std::atomic<bool>* CancelFlag() const { return &m_cancel; }

    // The FLAC stream information, once the worker has read it.
    bool StreamInfoReady() const { return m_infoReady.load(); }
    plenvo::codecs::FlacStreamInfo StreamInfo() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_info;
    }
    void SetStreamInfo(const plenvo::codecs::FlacStreamInfo& info)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_info = info;
        }
        m_infoReady.store(true);
    }

    // The result, once Finished() (written by the worker before it says so).
    bool Finished() const { return m_finished.load(); }
    const plenvo::codecs::OpenDecodeResult& Result() const { return m_result; }
    void SetResult(const plenvo::codecs::OpenDecodeResult& result)
    {
        m_result = result;
        m_finished.store(true);
    }

    plenvo::WorkerThread& Worker() { return m_worker; }

    // UI thread only: the opener still waits for the worker and reports its end
    // itself; the end has been reported.
    bool openerWaiting = false;
    bool endReported = false;
    // Raw AAC: the open knew no channel count (ADIF), the panel follows the decode.
    bool panelAfterDecode = false;

private:
    const plenvo::codecs::OpenDecodeRequest m_request;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_infoReady{false};
    std::atomic<bool> m_finished{false};
    mutable std::mutex m_mutex;
    plenvo::codecs::FlacStreamInfo m_info;
    plenvo::codecs::OpenDecodeResult m_result;
    plenvo::WorkerThread m_worker; // last: joined before the rest goes away
};

class CPlenvov10Dlg;
// The user chose to open another file instead of a refused one: the file is given
// up (working file cut back, path buffers freed, result panel reset) and the file
// dialog opens once the refused open has unwound, so the caller's clean-up never
// meets the new file.
void GiveUpFileForAnother(CPlenvov10Dlg& dialog);

// A stream the level panel cannot show (more than two channels, or another
// layout the program does not take), refused before its decode starts: the
// question names the file (and its channel count), Yes gives the file up for
// another as above, No leaves the window idle with no file open.
void RefuseUnsupportedStream(CPlenvov10Dlg& dialog, int channels);

// The open's decode into the working copy failed and said so: the file is closed
// (working copy removed, path buffers freed), unless another file with another
// working copy has been opened since, so nothing plays or measures what it left.
void CloseFileOfFailedDecode(CPlenvov10Dlg& dialog, const QString& workingPath);

// A command pressed while the end of the open's decode is on its way to the
// window: a failed decode is told now, once (the end that follows says
// nothing), and the file closed; true then.
bool TellEndedOpenerDecode(CPlenvov10Dlg& dialog);

// The panel's bit-rate line for the file at path as it now is, where each
// encode gives another rate (Ogg Vorbis, AAC, ALAC): after Save, Save As, Undo
// and Redo the panel tells what the file holds.
void ShowEncodedBitRateLine(CPlenvov10Dlg& dialog, const QString& path);
