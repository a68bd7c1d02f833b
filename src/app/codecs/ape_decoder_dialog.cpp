// The main dialog's APE open, decode worker and decoders: thin adapters over
// codecs/decoders/ape_decoder.
#include "app/globals.h"
#include "app/main_dialog.h"
#include "codecs/decoders/ape_decode_job.h"
#include "codecs/decoders/ape_decoder.h"
#include "app/main_dialog_ids.h"
#include "app/codecs/ape_dialog_support.h"
#include "base/win_error.h"
#include "ui/message_box.h"
#include "base/string_table.h"
#include "ui/controls/progress_ctrl_x.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>

#include <utility>

using namespace plenvo;
using namespace plenvo::codecs;

namespace {

// Property texts of the open procedure.
constexpr int kAudioFormatApe = 119; // "  Audio Format       APE"

} // namespace

// ---- shared support ----------------------------------------------------------

namespace plenvo::codecs {

bool DialogApeHost::Pump()
{
    return m_dlg.PumpAndContinue();
}

void DialogApeHost::PausePoint()
{
    m_dlg.WaitWhilePauseRequested();
}

void DialogApeHost::ConverterStep()
{
    SendAppMessage(m_dlg.m_hConvertProgressWnd, WM_CONV_SAVE_POS);
    if (m_dlg.GetConvertPercent() < 99)
        SendAppMessage(m_dlg.m_hConvertProgressWnd, WM_CONV_STEP);
}

void DialogApeHost::BatchStep(bool afterNotice)
{
    SendAppMessage(m_dlg.m_hBatchProgressWnd, WM_BATCH_SAVE_PERCENT);
    if (m_dlg.m_nPendingSteps < 99) {
        if (afterNotice)
            SendAppMessage(m_dlg.m_hBatchProgressWnd, WM_BATCH_UPDATE_PERCENT);
        else
            SendAppMessage(m_dlg.m_hBatchProgressWnd, WM_BATCH_STEP, 1);
    }
}

void DialogApeHost::BatchStopNotice()
{
    SendAppMessage(m_dlg.m_hBatchProgressWnd, WM_BATCH_SAVE_PERCENT);
    SendAppMessage(m_dlg.m_hBatchProgressWnd, WM_BATCH_CANCEL);
    SendAppMessage(m_dlg.m_hBatchProgressWnd, WM_BATCH_STATE_ERROR);
    if (m_dlg.m_nPendingSteps < 1)
        m_dlg.m_nPendingSteps = 1;
}

int DialogApeHost::PendingSteps()
{
    return m_dlg.m_nPendingSteps;
}

bool DialogApeHost::TakeApeCancelPending()
{
    return std::exchange(m_dlg.m_bBatchCancelledApe, 0) != 0;
}

QString ApeMessageText(const ApeMessage& m)
{
    const QString sorryTheFile = LoadString(sid::kSorryBut) + LoadString(sid::kTheFile);
    switch (m.form) {
    case ApeMessage::Form::None:
    case ApeMessage::Form::FileError:
        return QString();
    case ApeMessage::Form::FileText:
        return sorryTheFile + m.path + LoadString(m.id);
    case ApeMessage::Form::FileSystemError:
        return sorryTheFile + m.path + QStringLiteral(" : ")
            + CPlenvov10Dlg::GetSystemErrorText(m.errorCode);
    case ApeMessage::Form::WriteError:
        return LoadString(sid::kWriteErrorOnOutput) + m.path + QStringLiteral(".");
    case ApeMessage::Form::Plain:
        return LoadString(m.id);
    }
    return QString();
}

void ShowApeMessage(CPlenvov10Dlg& dlg, const ApeMessage& m)
{
    if (m.isNone())
        return;
    if (m.form == ApeMessage::Form::FileError) {
        dlg.ReportFileError(LoadString(m.id), m.path, QString(), m.errorCode, quint16(m.layout));
        return;
    }
    AfxMessageBox(ApeMessageText(m), m.information ? MB_ICONINFORMATION : MB_ICONERROR);
}

} // namespace plenvo::codecs

// ---- decode worker -----------------------------------------------------------

int ApeDecodeThreadProc(ApeDecodeJob* job)
{
    const ApeDecodeResult r =
        RunApeDecodeWorker(job->SourcePath(), job->WorkingPath(), &job->CancelFlag());
    const int exitCode = r.code == kApeDecodeDone ? 0 : 1;
    job->SetExitCode(exitCode);
    if (!r.message.isNone()) {
        // Shown by the UI thread; the worker does not wait for the box.
        const ApeMessage message = r.message;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [message] { AfxMessageBox(ApeMessageText(message), MB_ICONERROR); },
            Qt::QueuedConnection);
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
        ShowApeMessage(*this, open.message);
        return 0;
    }
    const ApeStreamInfo& info = open.info;
    m_wFormatTag = 1;
    m_nBitsPerSample = static_cast<unsigned short>(info.bitsPerSample);
    m_nSourceSampleRate = int(info.sampleRate);
    m_nSourceChannels = static_cast<short>(info.channels);
    m_nChannels = static_cast<unsigned short>(info.channels);
    m_nDurationMs = int(qMin<qint64>(info.durationMs, INT_MAX));
    m_nApeFileLevel = info.compressionLevel;
    m_levels.m_fPeakLevelL = -1.0f;
    m_levels.m_fPeakLevelR = -1.0f;

    if (open.status == ApeOpenStatus::Unsupported) {
        SetStatusText(1, LoadString(sid::kTestIsStopped));
        const QString text = LoadString(sid::kSorryBut) + LoadString(sid::kTheFile)
            + m_strOpenPath + LoadString(sid::kUnsupportedSelectOther);
        const int answer = AfxMessageBox(text, MB_YESNO | MB_ICONERROR) & 0xFFFF;
        if (answer == IDYES) {
            FreeWorkingPathBuffer();
            FreeTempCopyPathBuffer();
            FreeSourcePathBuffer();
            ResetResultPanel();
            // The file dialog opens once this open has unwound.
            QMetaObject::invokeMethod(this, [this] { OnFileOpen(); }, Qt::QueuedConnection);
        } else {
            m_bLoadingFile = 0;
            EnableToolbarButton(ID_TB_CONVERTER, true);
            ResetResultPanel();
            FreeWorkingPathBuffer();
            FreeTempCopyPathBuffer();
            FreeSourcePathBuffer();
        }
        m_bOpenFailed = 1;
        return 0;
    }

    SetDlgItemText(IDC_LABEL_AUDIO_FORMAT, LoadString(kAudioFormatApe));
    ShowStreamProperties(info.channels, info.bitsPerSample, info.sampleRate);

    // The worker writes the working WAV through a handle of its own.
    CloseFile(g_hWorkingFile);
    if (m_pApeDecodeJob && m_pApeDecodeJob->Worker().IsRunning()) {
        ReportFileError(LoadString(sid::kWorkerCopyFailed), QString(), QString(),
                        ERROR_INVALID_HANDLE, 0);
        return 0;
    }
    m_pApeDecodeJob = std::make_shared<ApeDecodeJob>(g_pszSourcePath.isNull() ? m_strOpenPath
                                                                               : g_pszSourcePath,
                                                     g_pszWorkingPath);
    ApeDecodeJob* job = m_pApeDecodeJob.get();
    if (!job->Worker().Start([job] { ApeDecodeThreadProc(job); }, g_bWorkerBusy)) {
        ReportFileError(LoadString(sid::kWorkerCopyFailed), QString(), QString(),
                        ERROR_INVALID_HANDLE, 0);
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
    DialogApeHost host(*this);
    const ApeConverterDecodeResult r = DecodeApeForConverter(in, host);

    if (r.code == kApeDecodeStopped) {
        if (m_bExitRequested)
            ExitApplication();
        return 2;
    }
    if (r.code != kApeDecodeDone) {
        ShowApeMessage(*this, r.message);
        if (!m_bJobRunning) {
            plenvo::SendAppMessage(m_hConvertProgressWnd, WM_CONV_CLOSE);
            plenvo::SendAppMessage(m_hConvertProgressWnd, WM_CONV_END_CONVERTER);
        }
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
    DialogApeHost host(*this);
    const ApeDecodeResult r = DecodeApeToOpenFile(*phOutput, in, host);

    if (r.code == kApeDecodeStopped) {
        switch (m_nModeCode) {
        case 0: RestoreIdleUi(1); break;
        case 1: EndOperation(); break;
        case 2: FlushBatchProgress(); break;
        default: break;
        }
        return 2;
    }
    if (r.code != kApeDecodeDone) {
        ApeMessage message = r.message;
        message.information = true; // this decoder's boxes carry the information icon
        ShowApeMessage(*this, message);
        return 1;
    }
    m_nChannels = static_cast<unsigned short>(r.info.channels);
    m_nBitsPerSample = static_cast<unsigned short>(r.info.bitsPerSample);
    m_wFormatTag = 1;
    return 0;
}
