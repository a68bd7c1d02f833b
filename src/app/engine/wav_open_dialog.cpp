// The main dialog's WAV opener: a thin adapter over engine/wav_file (the header),
// the ACM preparation of the codecs (compressed data) and the copy worker; here
// are the property labels and the level panel.
#include "app/engine/wav_open_dialog.h"

#include "app/open/copy_workers.h"
#include "app/open/open_messages.h"

#include "app/globals.h"
#include "app/main_dialog.h"
#include "app/open/document_copies.h"
#include "codecs/decoders/acm_working_copy.h"
#include "app/jobs/dialog_job_host.h"
#include "engine/level_tables.h"
#include "engine/wav_file.h"
#include "platform/system/cancellable_copy.h"
#include "platform/system/file_ops.h"
#include "base/string_ids.h"
#include "base/win_error.h"
#include "ui/message_box.h"
#include "base/string_table.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/controls/slider_color.h"
#include "ui/controls/spin_button_ctrl.h"

#include <QLabel>
#include <QMetaObject>
#include <QRadioButton>

#include <climits>

using namespace plenvo;
using namespace plenvo::engine;

namespace {

// Static 1028 of the level panel ("Volume Level" above stereo meters).
constexpr int kStaticVolumeLevel = 1028;

void SetShown(const CPlenvov10Dlg& dlg, int id, bool shown)
{
    if (QWidget* w = dlg.GetDlgItem(id))
        w->setVisible(shown);
}

void SetBlueText(const CPlenvov10Dlg& dlg, int id, const QString& text)
{
    if (QLabel* l = dlg.GetLabel(id)) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, dlg.m_crBlue);
        l->setPalette(p);
        l->setText(text);
        l->show();
    }
}

struct Side {
    int scaleMin, scaleMid, scaleMax;
    CSliderColor* slider;
    CSpinButtonCtrl* spin;
    QLabel* value;
    CProgressCtrlX* meter;
    int percentFont;
};

Side LeftSide(CPlenvov10Dlg& d)
{
    return {IDC_LABEL_LEFT_SCALE_MIN, IDC_LABEL_LEFT_SCALE_MID, IDC_LABEL_LEFT_SCALE_MAX,
            d.m_sliderLevelLeft, d.m_spinLeft, d.m_staticTargetLeft, d.m_meterLeft, 4};
}

Side RightSide(CPlenvov10Dlg& d)
{
    return {IDC_LABEL_RIGHT_SCALE_MIN, IDC_LABEL_RIGHT_SCALE_MID, IDC_LABEL_RIGHT_SCALE_MAX,
            d.m_sliderLevelRight, d.m_spinRight, d.m_staticTargetRight, d.m_meterRight, 5};
}

// One side of the panel in the percent layout (0..100) or the position layout
// (-15..+15 steps around the present level).
void ApplySide(CPlenvov10Dlg& d, const Side& s, bool position)
{
    if (position) {
        d.SetDlgItemText(s.scaleMin, QStringLiteral("-15"));
        d.SetDlgItemText(s.scaleMid, QStringLiteral("0"));
        d.SetDlgItemText(s.scaleMax, QStringLiteral("+15"));
        if (s.slider) {
            s.slider->setRange(0, 30);
            s.slider->setTickInterval(1);
            s.slider->setValue(15);
        }
        if (s.spin) {
            s.spin->SetRange(0, 30);
            s.spin->SetPos(15);
        }
        if (s.value)
            s.value->setText(d.m_bShowDb ? QStringLiteral("0") + LoadString(sid::kDbSuffix)
                                         : QStringLiteral("0%"));
        if (s.meter)
            s.meter->SetTextFont(&d.m_fonts[0]);
    } else {
        d.SetDlgItemText(s.scaleMin, QStringLiteral("0"));
        d.SetDlgItemText(s.scaleMid, QStringLiteral("50"));
        d.SetDlgItemText(s.scaleMax, QStringLiteral("100"));
        if (s.slider) {
            s.slider->setRange(0, 100);
            s.slider->setTickInterval(10);
            s.slider->setValue(100);
        }
        if (s.spin) {
            s.spin->SetRange(0, 100);
            s.spin->SetPos(100);
        }
        if (s.value)
            s.value->setText(QStringLiteral("100%"));
        if (s.meter) {
            s.meter->SetTextFont(&d.m_fonts[size_t(s.percentFont)]);
            s.meter->SetRange(0, 100);
        }
    }
}

struct PanelChoice {
    bool position = false;   // the position layout (dB display or average mode)
    bool compressed = false; // data the ACM converts
    int channels = 2;
    int bits = 16;
};

// The captions shared by both sides: recommended level, full scale, maximum
// level, level kind.
void ApplySharedCaptions(CPlenvov10Dlg& d, const PanelChoice& c, int levelKindLabel)
{
    if (c.position) {
        d.m_levels.m_nLevelStepL = 0;
        d.m_levels.m_nLevelStepR = 0;
        SetBlueText(d, IDC_LABEL_RECOMMENDED, LoadString(sid::kRecommendedNoClip));
        const int fullScale = c.compressed ? FullScaleCaptionId(16) : FullScaleCaptionId(c.bits);
        d.SetDlgItemText(IDC_LABEL_SCALE_CAPTION, fullScale ? LoadString(fullScale) : QString());
        SetShown(d, IDC_LABEL_SCALE_CAPTION, true);
        SetBlueText(d, IDC_LABEL_MAX_LEVEL_LEFT, LoadString(sid::kMaximumLevel));
        if (c.channels == 2)
            SetBlueText(d, IDC_LABEL_MAX_LEVEL_RIGHT, LoadString(sid::kMaximumLevel));
        else
            SetShown(d, IDC_LABEL_MAX_LEVEL_RIGHT, false);
        const bool average = c.compressed || d.m_nTestLevelMode == 1;
        d.SetDlgItemText(levelKindLabel, LoadString(average ? sid::kAverageLevel : sid::kPeakLevel));
        return;
    }
    d.m_nSliderPosLeft = 100;
    d.m_nSliderPosRight = 100;
    SetBlueText(d, IDC_LABEL_RECOMMENDED, LoadString(sid::kRecommended100));
    SetShown(d, IDC_LABEL_SCALE_CAPTION, false);
    SetShown(d, IDC_LABEL_MAX_LEVEL_LEFT, false);
    SetShown(d, IDC_LABEL_MAX_LEVEL_RIGHT, false);
    d.SetDlgItemText(levelKindLabel, LoadString(sid::kPeakLevel));
    d.m_levels.m_fPeakLevelL = -1.0f;
    d.m_levels.m_fPeakLevelR = -1.0f;
}

void MeterToZero(CProgressCtrlX* meter)
{
    if (meter) {
        meter->SetPos(0.0f);
        meter->SetTextAtBarEnd(true);
    }
}

// The level panel for 1 or 2 channels of 8..32 bits; other layouts leave it alone.
void LayOutLevelPanel(CPlenvov10Dlg& d, const PanelChoice& c)
{
    if ((c.channels != 1 && c.channels != 2)
        || (c.bits != 8 && c.bits != 16 && c.bits != 24 && c.bits != 32))
        return;

    // The left half starts in the percent layout (PCM: whenever dB display is
    // off; compressed data: in the percent layout only).
    const bool percentFirst = c.compressed ? !c.position : !d.m_bShowDb;
    if (percentFirst) {
        ApplySide(d, LeftSide(d), false);
        d.m_nSliderPosLeft = 100;
        d.m_nSliderPosRight = 100;
        for (const Side& s : {LeftSide(d), RightSide(d)}) {
            if (s.meter) {
                s.meter->SetRange(0, 100);
                s.meter->SetTextFont(&d.m_fonts[size_t(s.percentFont)]);
            }
        }
    } else if (c.compressed) {
        for (CProgressCtrlX* m : {d.m_meterLeft, d.m_meterRight}) {
            if (m)
                m->SetTextFont(&d.m_fonts[0]);
        }
    }

    if (c.channels == 2) {
        if (d.m_meterRight)
            d.m_meterRight->show();
        MeterToZero(d.m_meterLeft);
        MeterToZero(d.m_meterRight);
        d.SetDlgItemText(IDC_CAPTION_LEFT, LoadString(sid::kLeftChannel));
        d.SetDlgItemText(IDC_CAPTION_RIGHT, LoadString(sid::kRightChannel));
        d.SetDlgItemText(kStaticVolumeLevel, LoadString(sid::kVolumeLevel));
        d.SetDlgItemText(IDC_LABEL_LEFT_CHANNEL, LoadString(sid::kLeftChannel));
        for (int id : {IDC_LABEL_RIGHT_CHANNEL, IDC_SLIDER_LEVEL_RIGHT, IDC_SPIN_RIGHT,
                       IDC_TARGET_RIGHT, IDC_LABEL_RIGHT_SCALE_MIN, IDC_LABEL_RIGHT_SCALE_MID,
                       IDC_LABEL_RIGHT_SCALE_MAX})
            SetShown(d, id, true);
        if (c.compressed && !c.position) {
            // Compressed data in the percent layout keeps the shared captions.
            ApplySide(d, LeftSide(d), false);
            ApplySide(d, RightSide(d), false);
            d.SetDlgItemText(IDC_LABEL_PEAK_LEVEL, LoadString(sid::kPeakLevel));
        } else {
            ApplySide(d, LeftSide(d), c.position);
            ApplySide(d, RightSide(d), c.position);
            ApplySharedCaptions(d, c, IDC_LABEL_PEAK_LEVEL);
        }
        SetShown(d, IDC_LABEL_PEAK_LEVEL, true);
        SetShown(d, IDC_LABEL_AVERAGE_LEVEL, false);
        SetShown(d, IDC_LABEL_VOLUME_LEVEL, false);
        return;
    }

    if (d.m_meterRight)
        d.m_meterRight->hide();
    for (int id : {IDC_SPIN_RIGHT, IDC_SLIDER_LEVEL_RIGHT, IDC_TARGET_RIGHT,
                   IDC_LABEL_RIGHT_CHANNEL, IDC_LABEL_RIGHT_SCALE_MAX, IDC_LABEL_RIGHT_SCALE_MID,
                   IDC_LABEL_RIGHT_SCALE_MIN})
        SetShown(d, id, false);
    d.SetDlgItemText(kStaticVolumeLevel, QString());
    d.SetDlgItemText(IDC_CAPTION_RIGHT, QString());
    d.SetDlgItemText(IDC_CAPTION_LEFT, LoadString(sid::kMonoChannel));
    SetShown(d, IDC_LABEL_PEAK_LEVEL, false);
    SetShown(d, IDC_LABEL_VOLUME_LEVEL, true);
    d.SetDlgItemText(IDC_LABEL_LEFT_CHANNEL, LoadString(sid::kMonoChannel));
    MeterToZero(d.m_meterLeft);
    if (c.compressed && !c.position) {
        d.SetDlgItemText(IDC_LABEL_LEFT_SCALE_MIN, QStringLiteral("0"));
        d.SetDlgItemText(IDC_LABEL_LEFT_SCALE_MID, QStringLiteral("50"));
        d.SetDlgItemText(IDC_LABEL_AVERAGE_LEVEL, LoadString(sid::kPeakLevel));
    } else {
        ApplySide(d, LeftSide(d), c.position);
        ApplySharedCaptions(d, c, IDC_LABEL_AVERAGE_LEVEL);
    }
    SetShown(d, IDC_LABEL_AVERAGE_LEVEL, true);
}

QString FrequencyText(quint32 rate)
{
    return LoadString(sid::kFrequency) + QString::number(rate) + LoadString(sid::kHz);
}

// Bytes per second as kbit/s, rounded half up.
qint64 KbpsRoundedHalfUp(quint32 bytesPerSecond)
{
    return (qint64(bytesPerSecond) * 8 + 500) / 1000;
}

} // namespace

uint32_t CopySourceToWorkingThreadProc(WavCopyWorker* worker)
{
    const uint32_t code =
        CopyFileCancellable(worker->sourcePath, worker->workingPath, &worker->cancel);
    if (code != 0)
        RemoveFile(worker->workingPath);
    if (code != 0 && code != ERROR_COPY_CANCELLED) {
        // The working copy is ours: the user knows the file being opened.
        const QString named = worker->sourcePath;
        const QString working = worker->workingPath;
        ReportFailedCopy(worker->dialog, worker->files, named, code, [working](CPlenvov10Dlg& d) {
            if (d.g_pszWorkingPath == working)
                d.g_pszWorkingPath = QString();
        });
        if (CPlenvov10Dlg* dlg = worker->dialog)
            dlg->PostAppMessage(WM_CLOSE_FILE);
    }
    worker->exitCode.store(code);
    return code;
}

void CPlenvov10Dlg::ShowStreamProperties(int channels, int bitsPerSample, quint32 sampleRate)
{
    SetDlgItemText(IDC_LABEL_BITS, LoadString(BitsLabelId(bitsPerSample)));
    SetDlgItemText(IDC_LABEL_CHANNELS, LoadString(ChannelsLabelId(channels)));
    SetDlgItemText(IDC_LABEL_FREQUENCY, FrequencyText(sampleRate));
}

int CPlenvov10Dlg::OpenWavFile()
{
    if (m_progressStatus)
        m_progressStatus->hide();
    MeterToZero(m_meterLeft);
    MeterToZero(m_meterRight);

    const WavOpenInfo info = AnalyzeWavFile(g_hWorkingFile, m_strOpenPath);
    if (info.fileSize > 0) {
        m_nFileSizeLow = static_cast<int>(static_cast<quint32>(info.fileSize & 0xFFFFFFFF));
        m_nFileSizeHigh = static_cast<int>(static_cast<quint32>(quint64(info.fileSize) >> 32));
    }
    // The header was read without keeping a view.
    m_pMappedView = nullptr;
    m_bMappedReadOnly = 1;
    m_nFileSizeBeforePass = 0;

    auto giveUpFile = [this] {
        CloseWorkingFile();
        ReleaseDocumentFiles(*this);
        ResetResultPanel();
    };
    // Asks for another file; true when the user said Yes (the file is given up
    // and the file dialog opens once this open has unwound).
    auto offerAnotherFile = [this, &giveUpFile](const UserMessage& question) {
        const int answer = ShowUserMessage(*this, question);
        if (answer != IDYES)
            return false;
        giveUpFile();
        QMetaObject::invokeMethod(this, [this] { OnFileOpen(); }, Qt::QueuedConnection);
        return true;
    };
    auto refuseUnsupported = [this, &offerAnotherFile](const UserMessage& question, bool markFailed) {
        if (!offerAnotherFile(question)) {
            m_bLoadingFile = 0;
            CloseWorkingFile();
            if (markFailed)
                m_bOpenFailed = 1;
        }
        return 0;
    };

    // A header cut short or broken, with no sound that could be opened, is
    // named for what it is, in the batch's words.
    const WavContent content = info.status == WavOpenStatus::Ok || info.status == WavOpenStatus::Compressed
        ? JudgeWavContent(info) : WavContent::Whole;
    const bool holdsNoSound = content == WavContent::NoDataChunk || content == WavContent::FormatCutShort;
    switch (info.status) {
    case WavOpenStatus::SizeUnreadable:
    case WavOpenStatus::Empty:
        ShowUserMessage(*this, info.message);
        CloseWorkingFile();
        return 0;
    case WavOpenStatus::Damaged:
    case WavOpenStatus::NoFormatChunk:
        ShowUserMessage(*this, NotValidOpenFile(m_strOpenPath, FILE_TYPE_WAV));
        CloseWorkingFile();
        return 0;
    case WavOpenStatus::FirstByteZero:
    case WavOpenStatus::NotWave:
        SetStatusText(1, LoadString(sid::kTestIsStopped));
        if (!offerAnotherFile(info.message)) {
            CloseWorkingFile();
            if (info.status == WavOpenStatus::NotWave)
                m_bOpenFailed = 1;
        }
        return 0;
    case WavOpenStatus::TooLarge:
        SetStatusText(1, LoadString(sid::kTestIsStopped));
        return refuseUnsupported(info.message, true);
    case WavOpenStatus::MpegLayer3:
        m_pWaveFormat = info.fmtBody;
        CloseWorkingFile();
        m_nFileType = FILE_TYPE_MP3;
        // The MP3 opener takes the file over; its failure is the open's failure.
        return OpenMp3File();
    case WavOpenStatus::Ok:
    case WavOpenStatus::Compressed:
    case WavOpenStatus::UnsupportedPcm:
    case WavOpenStatus::UnsupportedTag:
        break;
    }
    // The byte search found sound behind such a chunk, but no reader of the
    // chunks (the player's, another program's) would: refused as the batch
    // list refuses it, before any copy is made.
    if (info.chunkPastEnd) {
        UserMessage pastEnd = FileTextMessage(sid::kWavChunkPastEnd, m_strOpenPath);
        pastEnd.icon = UserMessage::Icon::Error;
        ShowUserMessage(*this, pastEnd);
        CloseWorkingFile();
        return 0;
    }
    if (holdsNoSound) {
        ShowUserMessage(*this, NotValidOpenFile(m_strOpenPath, FILE_TYPE_WAV));
        CloseWorkingFile();
        return 0;
    }
    // A file cut short opens with what it holds, but not without a word (the
    // batch refuses it); Save then writes sizes that fit what is there.
    if (content == WavContent::CutShort) {
        UserMessage cut = FileTextMessage(sid::kWavShorterThanHeader, m_strOpenPath);
        cut.icon = UserMessage::Icon::Warning;
        ShowUserMessage(*this, cut);
    }

    // The format as the rest of the program sees it (extensible PCM and float
    // are already tags 1 and 3).
    m_pWaveFormat = info.fmtBody;
    m_wFormatTag = static_cast<unsigned short>(info.formatTag);
    if (info.formatFieldsSet) {
        m_nBitsPerSample = static_cast<unsigned short>(info.bitsPerSample);
        m_nDurationMs = static_cast<int>(std::min<qint64>(info.durationMs, INT_MAX));
    }
    m_nChannels = static_cast<unsigned short>(info.channels);
    m_nSourceChannels = static_cast<short>(info.channels);
    m_nSourceSampleRate = static_cast<int>(info.sampleRate);
    if (info.dataFound) {
        m_nDataOffset = static_cast<int>(static_cast<quint32>(info.dataOffset));
        m_nDataSize = static_cast<int>(static_cast<quint32>(WavSoundBytes(info)));
    }
    m_levels.m_fPeakLevelL = -1.0f;
    m_levels.m_fPeakLevelR = -1.0f;
    if (m_radioPeakLevel)
        m_radioPeakLevel->setEnabled(true);
    const bool position = m_bShowDb || m_nTestLevelMode == 1;
    if (position) {
        SetBlueText(*this, IDC_LABEL_MAX_LEVEL_LEFT, LoadString(sid::kMaximumLevel));
        if (m_nChannels == 2)
            SetBlueText(*this, IDC_LABEL_MAX_LEVEL_RIGHT, LoadString(sid::kMaximumLevel));
        else
            SetShown(*this, IDC_LABEL_MAX_LEVEL_RIGHT, false);
    } else {
        SetShown(*this, IDC_LABEL_MAX_LEVEL_LEFT, false);
        SetShown(*this, IDC_LABEL_MAX_LEVEL_RIGHT, false);
    }

    if (info.status == WavOpenStatus::UnsupportedTag) {
        // [player] the previous file's playback sound is released by the player.
        return refuseUnsupported(info.message, false);
    }
    // A compressed file of more channels would decode into a copy the panel
    // cannot show either.
    if (info.status == WavOpenStatus::UnsupportedPcm
        || (info.status == WavOpenStatus::Compressed && info.channels > 2)) {
        SetStatusText(1, LoadString(sid::kTestIsStopped));
        return refuseUnsupported(UnsupportedSelectOther(m_strOpenPath, info.channels), true);
    }

    PanelChoice choice;
    choice.position = position;
    choice.channels = info.channels;

    if (info.status == WavOpenStatus::Compressed) {
        QString tagName;
        const auto status =
            static_cast<codecs::AcmPrepareStatus>(PrepareAcmWorkingCopy(info.fmtBody, &tagName));
        if (status != codecs::AcmPrepareStatus::Ok) {
            if (status == codecs::AcmPrepareStatus::NoCodec
                || status == codecs::AcmPrepareStatus::HeaderWriteFailed)
                giveUpFile();
            else
                CloseWorkingFile();
            return 0;
        }
        choice.compressed = true;
        choice.bits = m_nBitsPerSample; // of the PCM the ACM suggested
        LayOutLevelPanel(*this, choice);
        SetDlgItemText(IDC_LABEL_BITS,
                LoadString(sid::kBitRate) + QString::number(KbpsRoundedHalfUp(info.bytesPerSecond))
                    + LoadString(sid::kKbps));
        SetDlgItemText(IDC_LABEL_FREQUENCY, FrequencyText(info.sampleRate));
        QString prefix = LoadString(sid::kAudioFormatPcm);
        prefix.chop(3);
        SetDlgItemText(IDC_LABEL_AUDIO_FORMAT, prefix + tagName);
        // The worker reads the data chunk from the open file.
        return StartAcmConvertThread();
    }

    // PCM or IEEE float.
    choice.bits = info.bitsPerSample;
    LayOutLevelPanel(*this, choice);
    ShowStreamProperties(info.channels, info.bitsPerSample, info.sampleRate);
    SetDlgItemText(IDC_LABEL_AUDIO_FORMAT, LoadString(FormatLabelId(info.formatTag)));

    // The copy worker reads the file by its path. The data chunk stays known, so
    // Test need not search for it again.
    CloseWorkingFile();
    if (info.dataFound) {
        m_nDataOffset = static_cast<int>(static_cast<quint32>(info.dataOffset));
        m_nDataSize = static_cast<int>(static_cast<quint32>(WavSoundBytes(info)));
    }
    // A file that is its own working copy needs no copy.
    if (m_nSourceDriveType == 5
        && (g_pszWorkingPath.isNull() || g_pszWorkingPath == m_strOpenPath))
        return 1;

    if (!StartWorkingCopyWorker(*this)) {
        ReportWorkingCopyNotStarted(*this);
        return 0;
    }
    return 1;
}

bool StartWorkingCopyWorker(CPlenvov10Dlg& d)
{
    // A previous copy is finished before its paths are taken over.
    d.m_pWavCopyWorker.reset();
    auto worker = std::make_shared<WavCopyWorker>();
    worker->sourcePath = d.g_pszSourcePath.isNull() ? d.m_strOpenPath : d.g_pszSourcePath;
    worker->workingPath = d.g_pszWorkingPath;
    worker->dialog = &d;
    worker->files = &d.m_files;
    WavCopyWorker* raw = worker.get();
    // A working path that is the source itself would be the file copied over itself.
    if (worker->workingPath.isEmpty() || IsSameFile(worker->workingPath, worker->sourcePath)
        || !worker->thread.Start([raw] { CopySourceToWorkingThreadProc(raw); }, d.g_bWorkerBusy))
        return false;
    d.m_pWavCopyWorker = std::move(worker);
    return true;
}

void LayOutDecodedLevelPanel(CPlenvov10Dlg& dialog, int channels, int bitsPerSample)
{
    PanelChoice choice;
    choice.position = dialog.m_bShowDb || dialog.m_nTestLevelMode == 1;
    choice.channels = channels;
    choice.bits = bitsPerSample;
    LayOutLevelPanel(dialog, choice);
}
