// The main dialog's APE open, decode worker and decoders: thin adapters over
// codecs/decoders/ape_decoder.
#include "app/globals.h"
#include "app/main_dialog.h"
#include "app/open/document_copies.h"
#include "codecs/decoders/ape_decode_job.h"
#include "codecs/decoders/ape_decoder.h"
#include "app/main_dialog_ids.h"
#include "app/codecs/codec_dialog.h"
#include "app/editing/format_openers.h"
#include "app/engine/wav_open_dialog.h"
#include "app/jobs/dialog_job_host.h"
#include "app/open/open_messages.h"
#include "base/win_error.h"
#include "base/string_ids.h"
#include "ui/message_box.h"
#include "base/string_table.h"
#include "ui/controls/progress_ctrl_x.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>

using namespace plenvo;
using namespace plenvo::codecs;

// ---- decode worker -----------------------------------------------------------

int ApeDecodeThreadProc(ApeDecodeJob* job)
{
    // The cancel flag is passed by address, so a cancel set by another thread during the run can
    // reach the decoder.
    const ApeDecodeResult r =
        RunApeDecodeWorker(job->SourcePath(), job->WorkingPath(), &job->CancelFlag());
    const int exitCode = r.code == kApeDecodeDone ? 0 : 1;
    job->SetExitCode(exitCode);
    // No text means no box. The text is copied into the queued call because this function returns
    // before the box is shown.
    if (const std::optional<QString> text =
            UserMessageText(NamingOpenFile(r.message, job->SourcePath(), FILE_TYPE_APE, true))) {
        // Shown by the UI thread; the worker does not wait for the box.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [text = *text] { AfxMessageBox(text, MB_ICONERROR); }, Qt::QueuedConnection);
    }
    return exitCode;
}

// ---- open --------------------------------------------------------------------

int CPlenvov10Dlg::OpenApeFile()
{
    if (m_progressStatus)
        m_progressStatus->hide();
    if (m_meterLeft)
        m_meterLeft->SetPos(0.0f);
    if (m_meterRight)
        m_meterRight->SetPos(0.0f);

    const ApeOpenResult open = ReadApeStreamInfo(m_strOpenPath);
    if (open.status == ApeOpenStatus::CannotOpen) {
        m_bOpenFailed = 1;
        ShowUserMessage(*this, NamingOpenFile(open.message, m_strOpenPath, FILE_TYPE_APE));
        return 0;
    }
    const ApeStreamInfo& info = open.info;
    // Tag 1 is PCM: these fields describe the decoded samples, not the APE stream.
    m_wFormatTag = 1;
    m_nBitsPerSample = static_cast<unsigned short>(info.bitsPerSample);
    m_nSourceSampleRate = int(info.sampleRate);
    m_nSourceChannels = static_cast<short>(info.channels);
    m_nChannels = static_cast<unsigned short>(info.channels);
    m_nDurationMs = int(qMin<qint64>(info.durationMs, INT_MAX));
    // Kept from the file so that SaveApeFile writes the document back at the same compression
    // level.
    m_nApeFileLevel = info.compressionLevel;
    m_levels.m_fPeakLevelL = -1.0f;
    m_levels.m_fPeakLevelR = -1.0f;

    // The header was readable here, so the format fields above are already set; only the panel and
    // the worker are skipped.
    if (open.status == ApeOpenStatus::Unsupported) {
        RefuseUnsupportedStream(*this, info.channels);
        m_bOpenFailed = 1;
        return 0;
    }

    LayOutDecodedLevelPanel(*this, info.channels, info.bitsPerSample);
    SetDlgItemText(IDC_LABEL_AUDIO_FORMAT, LoadString(sid::kAudioFormatApe));
    ShowStreamProperties(info.channels, info.bitsPerSample, info.sampleRate);

    // The worker writes the working WAV through a handle of its own.
    CloseFile(g_hWorkingFile);
    // A running job must not be replaced, because its thread works on the job object through a
    // plain pointer.
    if (m_pApeDecodeJob && m_pApeDecodeJob->Worker().IsRunning()) {
        ReportWorkingCopyNotStarted(*this);
        return 0;
    }
    // The fallback applies only to a null g_pszSourcePath; an empty string that is not null is
    // used as it stands.
    m_pApeDecodeJob = std::make_shared<ApeDecodeJob>(g_pszSourcePath.isNull() ? m_strOpenPath
                                                                               : g_pszSourcePath,
                                                     g_pszWorkingPath);
    ApeDecodeJob* job = m_pApeDecodeJob.get();
    const QString working = g_pszWorkingPath;
    WorkingFileSet* files = &m_files;
    QPointer<CPlenvov10Dlg> dialog(this);
    // The path is copied because the global may change while the thread runs. The job is a plain
    // pointer kept alive by m_pApeDecodeJob, and the QPointer is tested on the UI thread, where
    // the dialog may already be gone.
    const auto body = [job, working, files, dialog] {
        // A cancelled decode is not a failure: the copy is not flagged and the file is not closed
        // from here.
        if (ApeDecodeThreadProc(job) == 0 || job->CancelFlag().load())
            return;
        // Test and Normalize see the failure; the file closes after the message.
        files->g_bCopyFailed.store(1);
        QMetaObject::invokeMethod(
            dialog, [dialog, working] { if (dialog) CloseFileOfFailedDecode(*dialog, working); },
            Qt::QueuedConnection);
    };
    // Cleared before the start, because clearing it afterwards could erase a failure already
    // flagged by a fast worker.
    g_bCopyFailed.store(0);
    if (!job->Worker().Start(body, g_bWorkerBusy)) {
        ReportWorkingCopyNotStarted(*this);
        return 0;
    }
    return 1;
}

// ---- converter decoder -------------------------------------------------------

short CPlenvov10Dlg::DecodeApeToWavForConverter(bool wavFormatChosen, bool encoderFollows)
{
    ApeConverterDecodeInput in;
    in.sourcePath = m_strOpenPath;
    in.outputPath = m_strOutWav;
    in.wavFormatChosen = wavFormatChosen;
    in.encoderFollows = encoderFollows;
    DialogJobHost host(*this);
    const ApeConverterDecodeResult r = DecodeApeForConverter(in, &host);

    // The caller gets 0 for decoded, 1 for failed and 2 for stopped. A stop shows no message, and
    // it ends the application when an exit was requested meanwhile.
    if (r.code == kApeDecodeStopped) {
        if (m_bExitRequested)
            ExitApplication();
        return 2;
    }
    if (r.code != kApeDecodeDone) {
        ShowUserMessage(*this, r.message);
        // Comes after the message, and does nothing while a job runs, so a batch keeps its
        // progress window.
        CloseConverterProgress(*this);
        return 1;
    }
    // The next step of the conversion finds the decoded format here.
    m_nSourceSampleRate = int(r.format.sampleRate);
    m_nSourceChannels = static_cast<short>(r.format.channels);
    m_nBitsPerSample = static_cast<unsigned short>(r.format.bitsPerSample);
    m_wFormatTag = 1;
    m_bMappedReadOnly = 0;
    return 0;
}

// ---- batch decoder -----------------------------------------------------------

short CPlenvov10Dlg::DecodeApeToPcm(int* phOutput, const QString& apePath)
{
    ApeBatchDecodeInput in;
    in.sourcePath = apePath;
    in.stepsPerFile = m_dDecodeStepShare;
    in.stepCarry = m_dPass1StepFraction;
    DialogJobHost host(*this);
    // Decodes into the file the caller has already opened. The handle is not closed here on any
    // path, so closing it stays with the caller.
    const ApeDecodeResult r = DecodeApeToOpenFile(*phOutput, in, &host);

    if (r.code == kApeDecodeStopped) {
        // What has to be restored depends on the mode, so the shared helper does it before the
        // caller is told of the stop with 2.
        EndStoppedBatchDecode(*this);
        return 2;
    }
    if (r.code != kApeDecodeDone) {
        // A copy, because the result is const and the icon has to change.
        UserMessage message = r.message;
        message.icon = UserMessage::Icon::Information; // this decoder's boxes carry it
        ShowUserMessage(*this, message);
        return 1;
    }
    // Set only after a complete decode, so a failed or stopped file leaves the previous format
    // fields in place.
    m_nChannels = static_cast<unsigned short>(r.info.channels);
    m_nBitsPerSample = static_cast<unsigned short>(r.info.bitsPerSample);
    m_wFormatTag = 1;
    return 0;
}
