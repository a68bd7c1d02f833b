// The main dialog's conversions through the ACM: thin adapters over
// codecs/decoders/acm_convert and acm_working_copy.
#include "app/globals.h"
#include "app/main_dialog.h"
#include "app/main_dialog_ids.h"
#include "codecs/common/acm_convert.h"
#include "app/codecs/acm_dialog_support.h"
#include "app/jobs/dialog_job_host.h"
#include "codecs/common/acm_state.h"
#include "engine/wav_file.h"
#include "platform/system/file_ops.h"
#include "base/string_ids.h"
#include "base/win_error.h"
#include "ui/message_box.h"
#include "base/string_table.h"

#include <utility>
#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>

using namespace plenvo;
using namespace plenvo::codecs;

namespace {

// True only while a job runs in mode 2. The conversions below use it to make their requests
// silent, and two of them also to choose the batch bar over the converter's.
bool BatchConverting(const CPlenvov10Dlg& dlg)
{
    return dlg.m_bJobRunning && dlg.m_nModeCode == 2;
}

// The width is a minimum, so 7 gives "07" while 123 stays "123".
QString TwoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

// ---- AcmDecodeToTemp ----------------------------------------------------------

short CPlenvov10Dlg::AcmDecodeToTemp(int row)
{
    AcmDecodeToTempRequest req;
    req.sourcePath = m_strSourcePath;
    req.sourceFormat = AcmState().sourceFormat;
    // The int members hold unsigned 32-bit values, so they pass through quint32 before widening. A
    // size of 3,000,000,000 is stored as -1,294,967,296 and would otherwise reach the decoder as a
    // negative number.
    req.dataOffset = qint64(quint32(m_nDataOffset));
    req.dataSize = qint64(quint32(m_nDataSize));
    req.batchProgress = true;
    req.fileSteps = m_dDecodeStepShare;
    req.stepFraction = m_dPass1StepFraction;
    DialogJobHost host(*this);
    const AcmDecodeToTempResult r = AcmDecodeWavToTemp(req, &host);
    // Taken back before the result is tested, so the part of a progress step already earned is
    // kept even when the decode fails.
    m_dPass1StepFraction = r.stepFraction;
    m_nDriveType = r.driveType;
    // An empty path leaves the previous m_strTempWav in place. AcmEncodeBatchWav later reads its
    // PCM from this path.
    if (!r.tempPath.isEmpty())
        m_strTempWav = r.tempPath;
    // A zero bit depth means that the format was not filled in, so the earlier depth is kept.
    if (r.pcmFormat.wBitsPerSample)
        m_nBitsPerSample = r.pcmFormat.wBitsPerSample;
    AcmState().pcmFormat = r.pcmFormat;
    ShowUserMessage(*this, r.message);
    if (r.result != kAcmTempDone)
        return kAcmTempFailed;
    // The duration is capped at INT_MAX milliseconds, just under 25 days, so that it fits a 32-bit
    // int.
    plenvo::SendAppMessage(m_hBatchWnd, WM_BATCH_ROW_DURATION, WPARAM(row),
                   LPARAM(std::min<qint64>(r.durationMs, INT_MAX)));
    return kAcmTempDone;
}

// ---- AcmConvertFile -----------------------------------------------------------

short CPlenvov10Dlg::AcmConvertFile(QString sourcePath, QString destinationPath, int progress)
{
    // Finish with the current working file first.
    TruncateWorkingFile();
    CloseWorkingFile();

    const bool batchConverting = BatchConverting(*this);
    AcmConvertFileRequest req;
    req.sourcePath = sourcePath;
    req.destinationPath = destinationPath;
    req.useChosenFormat = m_bUseChosenAcmFormat != 0;
    req.chosenFormat = AcmState().chosenFormat;
    req.waveChannels = m_encoder.m_nWaveChannels;
    req.waveBits = m_encoder.m_nWaveBits;
    req.waveSampleRate = m_encoder.m_nWaveSampleRate;
    // The progress argument is only a flag: zero reports to no bar, and any other value lets the
    // running mode choose the bar.
    req.progress = progress ? (batchConverting ? ProgressTarget::Batch : ProgressTarget::Converter)
                            : ProgressTarget::None;
    req.fileSteps = m_dDecodeStepShare;
    req.stepFraction = m_dPass1StepFraction;
    req.silent = batchConverting;
    DialogJobHost host(*this);
    const AcmConvertFileResult r = AcmConvertWavFile(req, &host);
    // The fraction belongs to the batch bar, so a converter run or one without progress must not
    // change it.
    if (req.progress == ProgressTarget::Batch)
        m_dPass1StepFraction = r.stepFraction;
    // The registered format and m_wFormatTag change together, and only when the conversion got as
    // far as reading a source format.
    if (!r.sourceFormat.isEmpty()) {
        RegisterAcmSourceFormat(r.sourceFormat);
        m_wFormatTag = static_cast<unsigned short>(r.sourceTag);
    }
    if (r.result != kAcmConvertNothing)
        AcmState().pcmFormat = r.destinationFormat;
    // This only sets the flag; ConvertToPcmWav clears it at the end of its own run.
    if (r.formatUnchanged && m_bUseChosenAcmFormat)
        m_bFormatUnchanged = 1;
    ShowUserMessage(*this, r.message);
    return static_cast<short>(r.result);
}

// ---- ConvertToPcmWav ----------------------------------------------------------

short CPlenvov10Dlg::ConvertToPcmWav(int moveToMp3, int keepTempName, int withTags)
{
    // The flag holds for this call only and is cleared just before the return. An early return
    // added in between would have to clear it too, because AcmConvertFile reads it to choose its
    // format.
    m_bUseChosenAcmFormat = 1;
    TruncateWorkingFile();
    CloseWorkingFile();

    const bool batchConverting = BatchConverting(*this);
    ConvertToPcmWavRequest req;
    req.outWav = m_strOutWav;
    req.outMp3 = m_strOutMp3;
    req.moveToOutMp3 = moveToMp3 != 0;
    req.keepTempName = keepTempName != 0;
    req.withTags = withTags != 0;
    req.riffInfo = m_encoder.m_bWaveRiffInfo == 1;
    req.chosenFormat = AcmState().chosenFormat;
    req.waveChannels = m_encoder.m_nWaveChannels;
    req.waveBits = m_encoder.m_nWaveBits;
    req.waveSampleRate = m_encoder.m_nWaveSampleRate;
    req.progress = batchConverting ? ProgressTarget::Batch : ProgressTarget::Converter;
    req.fileSteps = m_dDecodeStepShare;
    req.stepFraction = m_dPass1StepFraction;
    req.silent = batchConverting;
    DialogJobHost host(*this);
    const ConvertToPcmWavResult r = ConvertWavToOutputFormat(req, &host);
    if (req.withTags && batchConverting)
        m_dPass1StepFraction = r.conversion.stepFraction;
    if (!r.conversion.sourceFormat.isEmpty()) {
        RegisterAcmSourceFormat(r.conversion.sourceFormat);
        m_wFormatTag = static_cast<unsigned short>(r.conversion.sourceTag);
    }
    if (r.conversion.result != kAcmConvertNothing)
        AcmState().pcmFormat = r.conversion.destinationFormat;
    // Later steps find the output through m_strOutWav, so it takes the path that the conversion
    // reports.
    m_strOutWav = r.outWav;
    m_bFormatUnchanged = 0;
    ShowUserMessage(*this, r.message);
    m_bUseChosenAcmFormat = 0;
    return static_cast<short>(r.result);
}

// ---- DecodeAcmWavToPcm (8-bit widening) ---------------------------------------

short CPlenvov10Dlg::DecodeAcmWavToPcm()
{
    // The common way out on failure. The view goes before the handle it was mapped from, and
    // m_pMappedView is cleared because it may point into that view. Called early, it also closes
    // the file that the driver had open.
    auto giveUp = [this] {
        m_pAcmMappedView.reset();
        m_pMappedView = nullptr;
        CloseFile(g_hWorkingFile);
        return short(1);
    };

    // The source's format, from the file the driver has open.
    ScopedFile probe(OpenRead(m_strOutWav));
    // A file that does not open counts as size -1, so the single test below covers both that and
    // an empty file.
    const qint64 probeSize = probe.isValid() ? GetFileSize64(probe.get()) : -1;
    if (probeSize <= 0)
        return giveUp();
    const engine::WavChunks chunks = engine::LocateWavChunks(probe.get(), probeSize);
    if (!chunks.fmt.found || chunks.fmt.declaredSize == 0)
        return giveUp();
    // The declared size is cut to the bytes that remain: a chunk declaring 40 bytes at offset 20
    // of a 50-byte file is read as 30. Fewer than 16 bytes cannot hold the basic format fields and
    // are refused.
    QByteArray fmt(int(std::min<qint64>(chunks.fmt.declaredSize, probeSize - chunks.fmt.bodyOffset)), '\0');
    if (fmt.size() < 16 || !ReadExact(probe.get(), fmt.data(), fmt.size(), chunks.fmt.bodyOffset))
        return giveUp();
    // Closed before the conversion, so that this method keeps no handle on m_strOutWav while that
    // path is converted.
    probe.reset();
    RegisterAcmSourceFormat(fmt);
    // A reference into the shared ACM state, so it is valid only after the registration above and
    // must be used before another format is registered.
    const acm::WAVEFORMATEX& source = AcmState().formatDetails.pwfx;
    // PCM (1) and IEEE float (3) state a real sample depth. For a compressed tag the field does
    // not describe decoded samples, so m_nBitsPerSample is left alone.
    if (source.wFormatTag == 1 || source.wFormatTag == 3)
        m_nBitsPerSample = source.wBitsPerSample;
    AcmState().pcmFormat = acm::WAVEFORMATEX{};

    // 16-bit PCM of the same layout; the user's chosen output format stays as it is.
    const acm::WAVEFORMATEX widened = acm::pcmFormat(source.nChannels, source.nSamplesPerSec, 16);
    // The old view and handle must go before the conversion, since Windows does not let a file be
    // replaced while a view of it is mapped.
    m_pAcmMappedView.reset();
    m_pMappedView = nullptr;
    CloseFile(g_hWorkingFile);

    ConvertToPcmWavRequest req;
    req.outWav = m_strOutWav;
    req.outMp3 = m_strOutMp3;
    req.chosenFormat = widened;
    req.silent = BatchConverting(*this);
    DialogJobHost host(*this);
    const ConvertToPcmWavResult r = ConvertWavToOutputFormat(req, &host);
    ShowUserMessage(*this, r.message);
    // A conversion that did nothing is a failure unless it reports the format unchanged; in that
    // case the existing file already serves and is opened below.
    if (r.result == kConvertToPcmStoppedOrFailed
        || (r.conversion.result == kAcmConvertNothing && !r.conversion.formatUnchanged)) {
        CloseWorkingFile();
        return 1;
    }
    if (r.conversion.result != kAcmConvertNothing)
        AcmState().pcmFormat = r.conversion.destinationFormat;

    // The new file, open and mapped as the driver had the old one.
    g_hWorkingFile = OpenRead(m_strOutWav);
    if (g_hWorkingFile == kInvalidFile)
        return 1;
    const qint64 size = GetFileSize64(g_hWorkingFile);
    if (size < 0) {
        ShowUserMessage(*this, FileSystemErrorMessage(m_strOutWav, GetLastError()));
        return giveUp();
    }
    // The size is split into 32-bit halves: 5,000,000,000 bytes gives a high part of 1 and a low
    // part of 705,032,704.
    m_nFileSizeLow = int(quint32(quint64(size)));
    m_nFileSizeHigh = int(quint32(quint64(size) >> 32));
    // Windows cannot create a mapping of an empty file, so this case ends here.
    if (size == 0)
        return giveUp();
    // Held locally until the view is valid, so a failure on the way releases the mapping and
    // leaves the member empty.
    auto mapped = std::make_shared<AcmMappedView>();
    if (!mapped->mapping.Create(g_hWorkingFile, false)) {
        ReportFileError(LoadString(sid::kCreateMappingObject), QString(), QString(), GetLastError(), 1);
        return giveUp();
    }
    const qint64 granularity = AllocationGranularity();
    // With the usual 64 KiB granularity, files from 104,857,600 bytes up are mapped through a
    // window of 655,360 bytes. Smaller files pass a length of 0, the Windows convention for the
    // whole file.
    m_bMapInWindows = size >= granularity * 1600 ? 1 : 0;
    mapped->view = mapped->mapping.MapView(0, m_bMapInWindows ? granularity * 10 : 0);
    if (!mapped->view.isValid()) {
        ReportFileError(LoadString(sid::kMapIntoAddressSpace), m_strOutWav,
                        LoadString(sid::kConversionWillBeStopped), GetLastError(), 0);
        return giveUp();
    }
    // m_pAcmMappedView owns the view and m_pMappedView only points into it, so the two must be set
    // and cleared together.
    m_pAcmMappedView = mapped;
    m_pMappedView = mapped->view.data();
    m_bMappedReadOnly = 1;

    const engine::WavChunks out = engine::LocateWavChunks(g_hWorkingFile, size);
    if (!out.data.found)
        return giveUp(); // no samples to hand on
    m_nDataSize = int(out.data.declaredSize);
    m_nDataOffset = int(out.data.bodyOffset);
    m_nBitsPerSample = 16;
    return 0;
}

// ---- the working copy of an opened compressed WAV -----------------------------

int CPlenvov10Dlg::PrepareAcmWorkingCopy(const QByteArray& fmtBody, QString* formatTagName)
{
    // Refused while a thread runs, because replacing the worker further down would join that
    // thread and block the dialog until the conversion ended.
    if (m_pAcmDecodeWorker && m_pAcmDecodeWorker->thread.IsRunning())
        return int(AcmPrepareStatus::Refused);
    RegisterAcmSourceFormat(fmtBody);
    // SaveWavViaAcm prefers this copy to sourceFormat, so the document keeps its own codec format
    // when another source is registered later.
    AcmState().documentFormat = fmtBody;
    AcmState().pcmFormat = acm::WAVEFORMATEX{};

    AcmWorkingCopyInput in;
    in.sourceFormat = fmtBody;
    in.dataOffset = qint64(quint32(m_nDataOffset));
    in.dataSize = qint64(quint32(m_nDataSize));
    in.workingPath = g_pszWorkingPath;
    in.openPath = m_strOpenPath;
    in.fileName = m_strFileName;
    AcmPrepareResult r;
    std::unique_ptr<AcmWorkingCopyJob> job = AcmWorkingCopyJob::Prepare(in, r);
    if (formatTagName)
        *formatTagName = r.formatTagName;
    AcmState().pcmFormat = r.pcmFormat;
    if (r.pcmFormat.wBitsPerSample)
        m_nBitsPerSample = r.pcmFormat.wBitsPerSample;
    // A codec that cannot take the format (no suggestion, no stream) is as
    // unsupported as none: never an empty window without a word.
    if (r.status == AcmPrepareStatus::NoCodec || (r.status == AcmPrepareStatus::Refused && r.message.isNone())) {
        // Said as what it is: a format the program has no codec for.
        UserMessage unsupported = FileTextMessage(sid::kUnsupportedFormat, m_strOpenPath);
        unsupported.icon = r.message.icon;
        ShowUserMessage(*this, unsupported);
    } else {
        ShowUserMessage(*this, r.message);
    }
    // The old worker goes whatever the outcome. Without a new job the member stays null, and
    // StartAcmConvertThread then returns 0.
    m_pAcmDecodeWorker.reset();
    if (!job)
        return int(r.status);
    m_pAcmDecodeWorker = std::make_shared<AcmDecodeWorker>();
    m_pAcmDecodeWorker->job = std::move(job);
    m_pAcmDecodeWorker->dialog = this;
    return int(AcmPrepareStatus::Ok);
}

// The second step after PrepareAcmWorkingCopy: maps the source through g_hWorkingFile, which must
// be open, and starts the thread. Returns 1 once it runs and 0 otherwise, without a message when
// nothing is prepared or a thread is already running.
int CPlenvov10Dlg::StartAcmConvertThread()
{
    std::shared_ptr<AcmDecodeWorker> worker = m_pAcmDecodeWorker;
    if (!worker || !worker->job || worker->thread.IsRunning())
        return 0;
    const UserMessage mapped = worker->job->MapSource(g_hWorkingFile, m_strFileName);
    if (!mapped.isNone()) {
        ShowUserMessage(*this, mapped);
        // Nothing is left behind: the conversion and its working copy go too.
        worker->job->Abandon();
        m_pAcmDecodeWorker.reset();
        CloseWorkingFile();
        return 0;
    }
    const acm::WAVEFORMATEX& pcm = worker->job->PcmFormat();
    m_nSourceSampleRate = int(pcm.nSamplesPerSec);
    m_nSourceChannels = short(pcm.nChannels);
    // The cast only fits the member's non-const type; m_bMappedReadOnly marks the view as not to
    // be written.
    m_pMappedView = const_cast<uchar*>(worker->job->SourceView());
    m_bMappedReadOnly = 1;
    // The thread gets a plain pointer because the dialog's member keeps the worker alive. A shared
    // owner inside the thread could make the worker's destructor run there and join its own
    // thread.
    AcmDecodeWorker* raw = worker.get();
    // The handle changes owner before the start, since a short conversion may close it before
    // Start returns. The exchange leaves the dialog with no handle to close a second time.
    worker->sourceFile = std::exchange(g_hWorkingFile, kInvalidFile);
    if (!worker->thread.Start([raw] { AcmConvertThreadProc(raw); }, g_bWorkerBusy)) {
        g_hWorkingFile = std::exchange(worker->sourceFile, kInvalidFile);
        // Read before the cleanup below, which can overwrite the last error.
        const uint32_t code = GetLastError();
        worker->job->Abandon();
        m_pAcmDecodeWorker.reset();
        m_pMappedView = nullptr;
        CloseWorkingFile();
        ReportFileError(LoadString(sid::kWorkerCopyFailed), QString(), QString(), code, 0);
        return 0;
    }
    return 1;
}

int AcmConvertThreadProc(AcmDecodeWorker* worker)
{
    const AcmWorkingCopyOutcome outcome = worker->job->Run();
    // The source view went with the job: the worker closes its own handle.
    CloseFile(worker->sourceFile);
    const int exitCode = outcome.ok ? 0 : 1;
    // Stored before anything is queued, so the UI work that follows finds the final code.
    worker->exitCode.store(exitCode);
    CPlenvov10Dlg* dlg = worker->dialog;
    if (!dlg)
        return exitCode;
    if (outcome.ok) {
        const qint64 ms = outcome.durationMs;
        // Widgets may be touched only on the UI thread, so the update is queued there. It captures
        // the duration by value because the outcome is gone by the time it runs.
        QMetaObject::invokeMethod(
            dlg,
            [dlg, ms] {
                dlg->m_nDurationMs = int(std::min<qint64>(ms, INT_MAX));
                dlg->m_nFileSizeLow = dlg->m_nFileSizeHigh = 0;
                dlg->m_nDataSize = dlg->m_nDataOffset = 0;
                dlg->m_pMappedView = nullptr;
                // 83,456 ms shows as 01, 23 and 45. Minutes do not wrap at 60, so an hour and a
                // half shows as 90.
                if (QLabel* l = dlg->GetLabel(IDC_LABEL_TOTAL_MIN))
                    l->setText(TwoDigits(ms / 60000));
                if (QLabel* l = dlg->GetLabel(IDC_LABEL_TOTAL_SEC))
                    l->setText(TwoDigits(ms / 1000 % 60));
                if (QLabel* l = dlg->GetLabel(IDC_LABEL_TOTAL_HUNDREDTHS))
                    l->setText(TwoDigits(ms / 10 % 100));
            },
            Qt::QueuedConnection);
        return exitCode;
    }
    const UserMessage message = outcome.message;
    QMetaObject::invokeMethod(
        dlg,
        [dlg, message] {
            dlg->m_pMappedView = nullptr;
            ShowUserMessage(*dlg, message);
        },
        Qt::QueuedConnection);
    // Queued, never dropped: the single-file view closes the file.
    dlg->PostAppMessage(WM_CLOSE_FILE);
    return exitCode;
}
