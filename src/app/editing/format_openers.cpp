// The main dialog's openers of the decoded formats (FLAC, Ogg Vorbis, raw AAC,
// AAC in MP4, ALAC in M4A): thin adapters that read the stream information
// through the codecs, fill the information lines and the level panel, and start
// the worker that decodes the file into its working copy (codecs/decoders/
// open_decode). The worker touches no widget: its end is reported on the UI
// thread.
#include "app/editing/format_openers.h"
#include "app/open/open_messages.h"

#include "app/codecs/flac_ogg_globals.h"
#include "app/engine/wav_open_dialog.h"
#include "app/jobs/dialog_job_host.h"
#include "app/main_dialog.h"
#include "app/open/document_copies.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/win_error.h"
#include "batch/batch_texts.h"
#include "codecs/decoders/ogg_decoder.h"
#include "codecs/info/aac_file.h"
#include "platform/system/file_ops.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/message_box.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>

#include <cmath>

using namespace plenvo;
using namespace plenvo::codecs;

namespace {

// bit/s as whole kbit/s, half up (127,500 gives 128).
int KbpsHalfUp(double bitsPerSecond)
{
    const double k = bitsPerSecond / 1000.0;
    const double whole = std::floor(k);
    return int((k - whole) * 10.0 >= 5.0 ? std::ceil(k) : whole);
}

// The panel's bit-rate lines of the encoded formats.
void ShowOggBitRateLine(CPlenvov10Dlg& d, long averageBitrate)
{
    d.m_nBitrate = averageBitrate > 0 ? KbpsHalfUp(double(averageBitrate)) : 0;
    d.SetDlgItemText(IDC_LABEL_BITS,
                     LoadString(sid::kBitRate) + QString::number(d.m_nBitrate) + LoadString(sid::kKbps));
}

void ShowAacBitRateLine(CPlenvov10Dlg& d, quint32 bitsPerSecond)
{
    d.m_nBitrate = KbpsHalfUp(double(bitsPerSecond));
    d.SetDlgItemText(IDC_LABEL_BITS,
                     LoadString(sid::kAacBitRate) + QString::number(d.m_nBitrate) + LoadString(sid::kKbps));
}

void MetersToZero(CPlenvov10Dlg& d)
{
    if (d.m_progressStatus)
        d.m_progressStatus->hide();
    for (CProgressCtrlX* m : {d.m_meterLeft, d.m_meterRight}) {
        if (m) {
            m->SetPos(0.0f);
            m->SetTextAtBarEnd(true);
        }
    }
}

void SetShown(const CPlenvov10Dlg& d, int id, bool shown)
{
    if (QWidget* w = d.GetDlgItem(id))
        w->setVisible(shown);
}

// The level panel as it stands before a decoded file's stream is known.
void PreOpenPanelReset(CPlenvov10Dlg& d)
{
    MetersToZero(d);
    if (d.m_bShowDb) {
        d.SetDlgItemText(IDC_LABEL_MAX_LEVEL_LEFT, LoadString(sid::kMaximumLevel));
        SetShown(d, IDC_LABEL_MAX_LEVEL_LEFT, true);
        d.SetDlgItemText(IDC_LABEL_MAX_LEVEL_RIGHT, LoadString(sid::kMaximumLevel));
        SetShown(d, IDC_LABEL_MAX_LEVEL_RIGHT, d.m_nChannels == 2);
        SetShown(d, IDC_LABEL_SCALE_CAPTION, false);
    } else {
        SetShown(d, IDC_LABEL_MAX_LEVEL_LEFT, false);
        SetShown(d, IDC_LABEL_MAX_LEVEL_RIGHT, false);
        SetShown(d, IDC_LABEL_SCALE_CAPTION, true);
    }
    d.m_levels.m_fPeakLevelL = -1.0f;
    d.m_levels.m_fPeakLevelR = -1.0f;
}

// "  Channels            " + n, repainted at once.
void ShowChannelsLine(CPlenvov10Dlg& d, int channels)
{
    d.SetDlgItemText(IDC_LABEL_CHANNELS, LoadString(sid::kChannelsLine) + QString::number(channels));
    if (QWidget* w = d.GetDlgItem(IDC_LABEL_CHANNELS))
        w->repaint();
}

void ShowSampleRateLine(CPlenvov10Dlg& d, quint32 rate)
{
    d.SetDlgItemText(IDC_LABEL_FREQUENCY,
                     LoadString(sid::kSampleRateLine) + QString::number(rate) + LoadString(sid::kHz));
}

// A working path that names the source itself (a file used in place) is never
// created: that would overwrite the user's file.
bool RefuseWorkingCopyOnSource(CPlenvov10Dlg& d)
{
    if (!d.g_pszWorkingPath.isEmpty() && !IsSameFile(d.g_pszWorkingPath, d.m_strOpenPath))
        return false;
    ShowUserMessage(d, FileTextMessage(sid::kCannotBeCreated, d.g_pszWorkingPath));
    return true;
}

void ReportWorkerStartFailure(CPlenvov10Dlg& d)
{
    ReportWorkingCopyNotStarted(d);
}

// Shows what ended a decode (the FLAC and AAC decoder boxes as their families do).
void ShowDecodeFailure(CPlenvov10Dlg& d, const OpenerDecodeJob& job)
{
    const OpenDecodeResult& r = job.Result();
    if (job.Request().kind == OpenDecodeKind::Flac
        && r.message.form == UserMessage::Form::FlacStreamError) {
        d.ReportFlacDecodeError(job.Request().sourcePath);
        return;
    }
    if (r.aacDecoderBox) {
        // The library's words mean nothing to the user: the program's own,
        // about the user's file.
        UserMessage errors = FileTextMessage(sid::kHasErrors, job.Request().sourcePath);
        errors.icon = r.message.icon;
        d.ShowAacDecoderMessage(errors, true);
        return;
    }
    ShowUserMessage(d, NamingOpenFile(r.message, job.Request().sourcePath, d.m_nFileType, true));
}

// The end of the worker on the UI thread: the message of a failed decode, or the
// panel of a stream whose channels only the decode told. True when the decode
// failed and its message was shown.
bool ReportOpenerJobEnd(CPlenvov10Dlg& d, OpenerDecodeJob& job)
{
    if (job.endReported || job.openerWaiting || !job.Finished())
        return false;
    job.endReported = true;
    if (job.Cancelled())
        return false;
    if (job.Result().outcome != CodecOutcome::Done) {
        ShowDecodeFailure(d, job);
        return true;
    }
    if (job.panelAfterDecode) {
        ShowChannelsLine(d, d.m_nChannels);
        LayOutDecodedLevelPanel(d, d.m_nChannels, 16);
    }
    return false;
}

// The worker's body. What Test and Normalize read once the busy flag is clear
// (the working copy's format, the failure flag, the FLAC fault) is stored before
// the body returns; the busy flag is cleared after it.
void RunOpenerDecode(OpenerDecodeJob* job, std::weak_ptr<OpenerDecodeJob> weak,
                     QPointer<CPlenvov10Dlg> dialog, OpenDocument* doc, WorkingFileSet* files)
{
    OpenDecodeRequest req = job->Request();
    req.cancel = job->CancelFlag();
    auto wakeUi = [dialog] {
        if (dialog)
            QMetaObject::invokeMethod(dialog, [] {}, Qt::QueuedConnection);
    };
    if (req.kind == OpenDecodeKind::Flac)
        req.onFlacStreamInfo = [job, wakeUi](const FlacStreamInfo& info) {
            job->SetStreamInfo(info);
            wakeUi();
        };
    const OpenDecodeResult r = DecodeIntoWorkingCopy(req);

    if (req.kind == OpenDecodeKind::Flac)
        g_nFlacDecoderError = r.flacErrorStatus;
    if (r.outcome == CodecOutcome::Done) {
        const bool mp4Family = req.kind != OpenDecodeKind::Ogg && req.kind != OpenDecodeKind::Flac;
        if (mp4Family) {
            doc->m_wFormatTag = static_cast<unsigned short>(r.formatTag);
            doc->m_nBitsPerSample = static_cast<unsigned short>(r.bitsPerSample);
            doc->m_nDecodedChannels = static_cast<unsigned short>(r.channels);
            doc->m_nDecodedSampleRate = int(r.sampleRate);
            if (doc->m_nSourceChannels == 0) {
                doc->m_nSourceChannels = static_cast<short>(r.channels);
                doc->m_nChannels = static_cast<unsigned short>(r.channels);
            }
        }
    } else if (!job->Cancelled()) {
        files->g_bCopyFailed.store(1);
    }
    job->SetResult(r);
    if (dialog)
        QMetaObject::invokeMethod(
            dialog,
            [dialog, weak] {
                const std::shared_ptr<OpenerDecodeJob> j = weak.lock();
                if (dialog && j && dialog->m_pOpenerDecodeJob == j && ReportOpenerJobEnd(*dialog, *j))
                    CloseFileOfFailedDecode(*dialog, j->Request().workingPath);
            },
            Qt::QueuedConnection);
}

// Starts the worker of kind on the dialog's paths; false after the failure was
// reported.
bool StartOpenerDecode(CPlenvov10Dlg& d, OpenDecodeKind kind, bool panelAfterDecode = false)
{
    // A previous worker gives up and is joined before its paths are taken over.
    d.m_pOpenerDecodeJob.reset();
    OpenDecodeRequest req;
    req.kind = kind;
    req.sourcePath = d.g_pszSourcePath.isNull() ? d.m_strOpenPath : d.g_pszSourcePath;
    req.workingPath = d.g_pszWorkingPath;
    auto job = std::make_shared<OpenerDecodeJob>(req);
    job->panelAfterDecode = panelAfterDecode;
    OpenerDecodeJob* raw = job.get();
    std::weak_ptr<OpenerDecodeJob> weak = job;
    QPointer<CPlenvov10Dlg> dialog(&d);
    OpenDocument* doc = &d.m_doc;
    WorkingFileSet* files = &d.m_files;
    d.g_bCopyFailed.store(0);
    d.m_pOpenerDecodeJob = job;
    if (!raw->Worker().Start([raw, weak, dialog, doc, files] {
            RunOpenerDecode(raw, weak, dialog, doc, files);
        },
                             d.g_bWorkerBusy)) {
        d.m_pOpenerDecodeJob.reset();
        ReportWorkerStartFailure(d);
        return false;
    }
    return true;
}

} // namespace

void CloseFileOfFailedDecode(CPlenvov10Dlg& d, const QString& workingPath)
{
    // Only the file whose working copy failed: another may have been opened since.
    if (d.g_pszWorkingPath.isNull() || d.g_pszWorkingPath != workingPath)
        return;
    d.OnCloseFile(0, 0);
    d.m_bOpenFailed = 1;
}

bool TellEndedOpenerDecode(CPlenvov10Dlg& d)
{
    const std::shared_ptr<OpenerDecodeJob> job = d.m_pOpenerDecodeJob;
    if (!job || !ReportOpenerJobEnd(d, *job))
        return false;
    CloseFileOfFailedDecode(d, job->Request().workingPath);
    return true;
}

void GiveUpFileForAnother(CPlenvov10Dlg& d)
{
    d.TruncateWorkingFile();
    ReleaseDocumentFiles(d);
    d.ResetResultPanel();
    QMetaObject::invokeMethod(&d, [&d] { d.OnFileOpen(); }, Qt::QueuedConnection);
}

void RefuseUnsupportedStream(CPlenvov10Dlg& d, int channels)
{
    d.SetStatusText(1, LoadString(sid::kTestIsStopped));
    const int answer = ShowUserMessage(d, UnsupportedSelectOther(d.m_strOpenPath, channels));
    if (answer == IDYES) {
        GiveUpFileForAnother(d);
        return;
    }
    d.m_bLoadingFile = 0;
    d.ResetResultPanel();
    ReleaseDocumentFiles(d);
    d.m_bOpenFailed = 1;
}

// ---- Ogg Vorbis ----------------------------------------------------------------

int CPlenvov10Dlg::OpenOggFile()
{
    PreOpenPanelReset(*this);

    OggStreamFacts facts;
    UserMessage failure;
    if (!ReadOggStreamFacts(m_strOpenPath, &facts, &failure)) {
        if (failure.id == sid::kCannotBeOpened && failure.errorCode != 0)
            ReportFileError(LoadString(sid::kCannotBeOpened), m_strOpenPath, QString(),
                            failure.errorCode, 1);
        else
            ShowUserMessage(*this, NamingOpenFile(failure, m_strOpenPath, m_nFileType));
        return 0;
    }
    // A chain whose links differ in layout, or a damaged one, was refused by
    // the judgement of its bytes (JudgeFileHeader) before the opener ran; a
    // chain or multiplex the decoder reads as one sound is opened, and
    // Normalize refuses to write it back.
    ShowOggBitRateLine(*this, facts.averageBitrate);
    m_nSourceChannels = static_cast<short>(facts.channels);
    m_nChannels = static_cast<unsigned short>(facts.channels);
    ShowChannelsLine(*this, facts.channels);
    m_nSourceSampleRate = int(facts.sampleRate);
    ShowSampleRateLine(*this, quint32(facts.sampleRate));
    SetDlgItemText(IDC_LABEL_AUDIO_FORMAT, LoadString(sid::kAudioFormatOgg));
    m_nBitsPerSample = 16;
    m_wFormatTag = 1;
    m_nOggBitrateUpper = int(facts.bitrateUpper);
    m_nOggBitrateNominal = int(facts.bitrateNominal);
    m_nOggBitrateLower = int(facts.bitrateLower);
    m_nOggBitrateAverage = int(facts.averageBitrate);
    m_nOggSerial = int(facts.serial);
    m_nDurationMs = int(std::min(facts.totalSeconds * 1000.0, double(INT_MAX)));
    // Refused before the decode, which would write the whole stream first.
    if (facts.channels > 2) {
        RefuseUnsupportedStream(*this, facts.channels);
        return 0;
    }

    LayOutDecodedLevelPanel(*this, m_nChannels, 16);
    if (RefuseWorkingCopyOnSource(*this))
        return 0;
    return StartOpenerDecode(*this, OpenDecodeKind::Ogg) ? 1 : 0;
}

// ---- FLAC ----------------------------------------------------------------------

int CPlenvov10Dlg::OpenFlacFile()
{
    SetModeCode(-1);
    g_nFlacDecoderError = kFlacNoError;
    MetersToZero(*this);
    CloseWorkingFile();
    if (RefuseWorkingCopyOnSource(*this))
        return 0;
    if (!StartOpenerDecode(*this, OpenDecodeKind::Flac))
        return 0;

    // The panel needs the stream information, which the worker reads first; the
    // window stays alive meanwhile.
    const std::shared_ptr<OpenerDecodeJob> job = m_pOpenerDecodeJob;
    job->openerWaiting = true;
    while (!job->StreamInfoReady() && !job->Finished())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    job->openerWaiting = false;

    FlacStreamInfo info;
    if (job->StreamInfoReady()) {
        info = job->StreamInfo();
    } else if (job->Result().flacStreamInfoSeen && job->Result().message.id == sid::kUnsupportedFormat) {
        info = job->Result().flacInfo; // refused before anything was written
        job->endReported = true;
    } else {
        // Not a FLAC stream, or no working copy could be made.
        job->endReported = true;
        const OpenDecodeResult& r = job->Result();
        if (r.message.form == UserMessage::Form::FlacStreamError)
            ReportFlacDecodeError(m_strOpenPath);
        ShowUserMessage(*this, r.message.form == UserMessage::Form::FileText
                                   ? r.message
                                   : NotValidOpenFile(m_strOpenPath, m_nFileType));
        return 0;
    }

    m_wFormatTag = 1;
    m_nBitsPerSample = static_cast<unsigned short>(info.bitsPerSample);
    m_nChannels = static_cast<unsigned short>(info.channels);
    m_nDecodedChannels = static_cast<unsigned short>(info.channels);
    m_nSourceChannels = static_cast<short>(info.channels);
    m_nSourceSampleRate = int(info.sampleRate);
    m_nDecodedSampleRate = int(info.sampleRate);
    if (info.sampleRate)
        m_nDurationMs = int(std::min(double(info.totalSamples) * 1000.0 / info.sampleRate,
                                     double(INT_MAX)));
    m_levels.m_fPeakLevelL = -1.0f;
    m_levels.m_fPeakLevelR = -1.0f;

    // A rate of 0 describes no sound that can be played or measured.
    if (!IsFlacLayoutSupported(info.channels, info.bitsPerSample) || info.totalSamples == 0
        || info.sampleRate == 0) {
        // The worker ends before the question: Yes opens the file dialog only
        // once no worker holds the paths.
        m_pOpenerDecodeJob.reset();
        RefuseUnsupportedStream(*this, int(info.channels));
        return 0;
    }
    MetersToZero(*this);
    LayOutDecodedLevelPanel(*this, info.channels, info.bitsPerSample);
    ShowStreamProperties(info.channels, info.bitsPerSample, info.sampleRate);
    SetDlgItemText(IDC_LABEL_AUDIO_FORMAT, LoadString(sid::kAudioFormatFlac));
    // A decode that already ended reports its fault now, and the load fails.
    if (ReportOpenerJobEnd(*this, *job))
        return 0;
    return 1;
}

// ---- AAC and ALAC ----------------------------------------------------------------

int CPlenvov10Dlg::OpenAacFile()
{
    SetModeCode(-1);
    PreOpenPanelReset(*this);

    const AACFile aac(m_strOpenPath, true);
    // Its Save would keep one track of several: refused before anything is made.
    if (aac.HasOtherTracks()) {
        ShowUserMessage(*this, FileTextMessage(sid::kMp4OtherTracks, m_strOpenPath));
        return 0;
    }
    // ALAC is saved by rewriting the file's own sample tables, which a
    // fragmented file keeps in its fragments.
    if (aac.IsFragmented() && aac.GetCodecKind() == kAacKindAlac) {
        ShowUserMessage(*this, FileTextMessage(sid::kMp4FragmentedAlac, m_strOpenPath));
        return 0;
    }
    // A file the reader could not use is named for what it holds (the codec its
    // sample entry names, or its container), as the batch list names it.
    UserMessage notValid = NotValidAacFamilyMessage(m_strOpenPath, aac);
    notValid.icon = UserMessage::Icon::Error;
    const bool readerGaveUp = aac.message().form == UserMessage::Form::Plain
        && aac.message().id == sid::kMp4OpeningStopped;
    if (!aac.message().isNone())
        ShowUserMessage(*this, readerGaveUp ? notValid
                                            : NamingOpenFile(aac.message(), m_strOpenPath, m_nFileType));
    // A stream the reader could not describe ends the open with the reader's own
    // words, unless it has spoken already: never silently.
    const auto refuse = [this, &aac, &notValid] {
        if (aac.message().isNone())
            ShowUserMessage(*this, notValid);
        return 0;
    };
    ShowAacBitRateLine(*this, aac.GetBitrate());
    m_nSourceChannels = static_cast<short>(aac.GetChannels());
    m_nChannels = aac.GetChannels();
    ShowChannelsLine(*this, m_nChannels);
    m_nSourceSampleRate = int(aac.GetSampleRate());
    ShowSampleRateLine(*this, aac.GetSampleRate());
    m_nDurationMs = aac.GetDurationMs();
    if (m_nDurationMs == 0)
        return refuse();
    const int kind = aac.GetCodecKind();
    if (kind == kAacKindAac) {
        SetDlgItemText(IDC_LABEL_AUDIO_FORMAT, LoadString(aac.IsMpeg2() ? sid::kAudioFormatMpeg2Aac
                                                                          : sid::kAudioFormatMpeg4Aac));
    } else if (kind == kAacKindAlac) {
        SetDlgItemText(IDC_LABEL_AUDIO_FORMAT, LoadString(sid::kAudioFormatAlac));
        m_nFileType = FILE_TYPE_ALAC;
    } else {
        return refuse();
    }
    g_nMp4AudioKind = kind;

    CloseWorkingFile();
    m_bAacInMp4 = aac.IsMp4();
    if (kind == kAacKindAac && m_bAacInMp4)
        m_nSourceChannels = static_cast<short>(
            std::max<int>(m_nSourceChannels, DeclaredMp4AacChannels(m_strOpenPath)));
    // Refused before the decode, which would write the whole stream first.
    if (m_nSourceChannels > 2) {
        RefuseUnsupportedStream(*this, m_nSourceChannels);
        return 0;
    }
    LayOutDecodedLevelPanel(*this, m_nChannels, 16);
    if (RefuseWorkingCopyOnSource(*this))
        return 0;
    const OpenDecodeKind decode = kind == kAacKindAlac ? OpenDecodeKind::Alac
        : m_bAacInMp4                                  ? OpenDecodeKind::Mp4Aac
                                                       : OpenDecodeKind::RawAac;
    return StartOpenerDecode(*this, decode, m_nSourceChannels == 0) ? 1 : 0;
}

void ShowEncodedBitRateLine(CPlenvov10Dlg& d, const QString& path)
{
    switch (d.m_nFileType) {
    case FILE_TYPE_OGG: {
        OggStreamFacts facts;
        UserMessage failure;
        if (ReadOggStreamFacts(path, &facts, &failure))
            ShowOggBitRateLine(d, facts.averageBitrate);
        break;
    }
    case FILE_TYPE_AAC:
    case FILE_TYPE_ALAC: {
        const AACFile file(path, false);
        if (file.GetCodecKind() == kAacKindAac || file.GetCodecKind() == kAacKindAlac)
            ShowAacBitRateLine(d, file.GetBitrate());
        break;
    }
    default:
        break;
    }
}
