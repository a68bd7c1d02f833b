// The main dialog's MP3 opener: a thin adapter over the MPEG-audio stream
// summary of the codecs. MP3 files are never decoded here: Test measures them
// with the MP3 library and Normalize rewrites their frame gains, so the working
// copy is a byte copy made by the WAV opener's copy worker.
#include "app/editing/format_openers.h"
#include "app/engine/wav_open_dialog.h"
#include "app/jobs/dialog_job_host.h"
#include "app/main_dialog.h"
#include "app/open/open_messages.h"
#include "app/services/size_text.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/win_error.h"
#include "batch/batch_texts.h"
#include "codecs/info/file_judgement.h"
#include "codecs/info/mp3_stream_summary.h"
#include "platform/system/file_ops.h"
#include "platform/system/mapped_file.h"
#include "tags/id3/id3_reader.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/controls/slider_color.h"
#include "ui/controls/spin_button_ctrl.h"
#include "ui/message_box.h"

#include <QLabel>
#include <QMetaObject>
#include <QRadioButton>

using namespace plenvo;
using namespace plenvo::codecs;

namespace {

// Static 1028 of the level panel ("Volume Level" above stereo meters).
constexpr int kStaticVolumeLevel = 1028;

// The match is exact and in bits per second: 128000 gives 236, while an averaged rate such as
// 187000 gives 0, which the caller reads as "no ready line". A rate of 0 is itself in the table
// and gives 228, so it does not count as a miss.
int BitRateLineId(int bitsPerSecond)
{
    // The string ids follow no single formula (56000 is 233, 64000 is 459), so each rate carries
    // its own id; a new rate needs its own pair here.
    static const struct { int rate, id; } kLines[] = {
        {0, 228},      {8000, 229},   {16000, 230},  {24000, 231},  {32000, 232},
        {40000, 456},  {48000, 457},  {56000, 233},  {64000, 459},  {80000, 460},
        {96000, 234},  {112000, 462}, {128000, 236}, {144000, 464}, {160000, 465},
        {176000, 466}, {192000, 262}, {224000, 468}, {256000, 469}, {288000, 470},
        {320000, 471}, {352000, 472}, {384000, 473}, {416000, 474}, {448000, 475},
    };
    for (const auto& l : kLines)
        if (l.rate == bitsPerSecond)
            return l.id;
    return 0;
}

// Returns 480 plus the rate's place in the table, or 0 for a rate that is not listed.
int SampleRateLineId(quint32 rate)
{
    // The order is tied to the string ids: 48000 at index 7 gives 487 and 44100 at index 8 gives
    // 488. Sorting the list or inserting a rate in the middle would shift the texts of those after
    // it, and the loop bound of 9 must follow the length.
    static const quint32 kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 48000, 44100};
    for (int i = 0; i < 9; ++i)
        if (kRates[i] == rate)
            return 480 + i;
    return 0;
}

void Show(const CPlenvov10Dlg& d, int id, bool shown)
{
    if (QWidget* w = d.GetDlgItem(id))
        w->setVisible(shown);
}

// Changes only the text colour in a copy of the label's palette, so its other colours stay. It
// also makes the label visible, which matters to callers that have just hidden it.
void ShowBlue(const CPlenvov10Dlg& d, int id, int textId)
{
    if (QLabel* l = d.GetLabel(id)) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, d.m_crBlue);
        l->setPalette(p);
        l->setText(LoadString(textId));
        l->show();
    }
}

// The frame-gain view of the level panel: one step is one global-gain step of
// 1.5 dB, centre 9 of 0..18, average level only.
void LayOutMp3LevelPanel(CPlenvov10Dlg& d, bool mono)
{
    const bool db = d.m_bShowDb != 0;
    for (CProgressCtrlX* m : {d.m_meterLeft, d.m_meterRight})
        if (m)
            m->SetTextFont(&d.m_fonts[0]);
    d.m_levels.m_nLevelStepL = 0;
    d.m_levels.m_nLevelStepR = 0;
    // Average level is the fixed choice here, so the mode is set and the peak button disabled
    // together; otherwise the user could pick a mode this view does not offer.
    d.m_nTestLevelMode = 1;
    if (d.m_radioPeakLevel)
        d.m_radioPeakLevel->setEnabled(false);

    // The dB ends are the nine steps on either side of the centre: 9 x 1.5 = 13.5. The percent
    // view has its own end labels, and its scale caption is shown further down only when dB is
    // off.
    const QString low = db ? QStringLiteral("-13.5") : QStringLiteral("-15.2");
    const QString high = db ? QStringLiteral("+13.5") : QStringLiteral("+15.2");
    const QString zero = db ? QStringLiteral("0") + LoadString(sid::kDbSuffix) : QStringLiteral("0%");
    const bool right = !mono;
    d.SetDlgItemText(IDC_LABEL_LEFT_SCALE_MIN, low);
    d.SetDlgItemText(IDC_LABEL_LEFT_SCALE_MAX, high);
    d.SetDlgItemText(IDC_LABEL_LEFT_SCALE_MID, QStringLiteral("0"));
    d.SetDlgItemText(IDC_LABEL_RIGHT_SCALE_MIN, low);
    d.SetDlgItemText(IDC_LABEL_RIGHT_SCALE_MAX, high);
    d.SetDlgItemText(IDC_LABEL_RIGHT_SCALE_MID, QStringLiteral("0"));
    for (int id : {IDC_LABEL_LEFT_SCALE_MIN, IDC_LABEL_LEFT_SCALE_MAX, IDC_LABEL_LEFT_SCALE_MID})
        Show(d, id, true);
    // The right-hand controls are hidden for mono but still get their texts and ranges, so a later
    // stereo file finds them shown again by this same loop.
    for (int id : {IDC_LABEL_RIGHT_SCALE_MIN, IDC_LABEL_RIGHT_SCALE_MAX, IDC_LABEL_RIGHT_SCALE_MID,
                   IDC_TARGET_RIGHT, IDC_SLIDER_LEVEL_RIGHT, IDC_SPIN_RIGHT, IDC_METER_RIGHT,
                   IDC_LABEL_RIGHT_CHANNEL, IDC_LABEL_MAX_LEVEL_RIGHT})
        Show(d, id, right);
    if (d.m_staticTargetLeft)
        d.m_staticTargetLeft->setText(zero);
    if (d.m_staticTargetRight)
        d.m_staticTargetRight->setText(zero);
    Show(d, IDC_LABEL_SCALE_CAPTION, !db);

    // Range comes before value because a Qt slider clamps its value to the range in force; with
    // the range of an earlier view still set, 9 could be cut. A position three steps from 9 stands
    // for 3 x 1.5 = 4.5 dB.
    for (CSliderColor* s : {d.m_sliderLevelLeft, d.m_sliderLevelRight}) {
        if (s) {
            s->setRange(0, 18);
            s->setTickInterval(1);
            s->setValue(9);
        }
    }
    // The spin buttons must keep the same 0..18 range and centre 9 as the sliders, since both
    // stand for the same gain step.
    for (CSpinButtonCtrl* s : {d.m_spinLeft, d.m_spinRight}) {
        if (s) {
            s->SetRange(0, 18);
            s->SetPos(9);
        }
    }

    d.SetDlgItemText(IDC_LABEL_LEFT_CHANNEL, LoadString(mono ? sid::kMonoChannel : sid::kLeftChannel));
    // Two labels carry the same average-level text, and one of them is visible at a time: the peak
    // label's place is used for stereo, the average label's for mono.
    d.SetDlgItemText(IDC_LABEL_PEAK_LEVEL, LoadString(sid::kAverageLevel));
    Show(d, IDC_LABEL_PEAK_LEVEL, right);
    d.SetDlgItemText(IDC_LABEL_AVERAGE_LEVEL, LoadString(sid::kAverageLevel));
    Show(d, IDC_LABEL_AVERAGE_LEVEL, mono);
    Show(d, IDC_LABEL_VOLUME_LEVEL, mono);
    // Blanked for mono, where IDC_LABEL_VOLUME_LEVEL is shown instead.
    d.SetDlgItemText(kStaticVolumeLevel, mono ? QString() : LoadString(sid::kVolumeLevel));
    d.SetDlgItemText(IDC_CAPTION_LEFT, LoadString(mono ? sid::kMonoChannel : sid::kLeftChannel));
    d.SetDlgItemText(IDC_CAPTION_RIGHT, mono ? QString() : LoadString(sid::kRightChannel));
    ShowBlue(d, IDC_LABEL_MAX_LEVEL_LEFT, sid::kMaximumLevel);
    // The condition is needed because ShowBlue shows its label: called for mono, it would bring
    // back the right-hand label hidden above.
    if (right)
        ShowBlue(d, IDC_LABEL_MAX_LEVEL_RIGHT, sid::kMaximumLevel);

    // Qt's setters do nothing when range and value are already the wanted ones, so a repaint is
    // requested explicitly.
    for (QWidget* w : {d.GetDlgItem(IDC_SLIDER_LEVEL_LEFT), d.GetDlgItem(IDC_SLIDER_LEVEL_RIGHT)})
        if (w)
            w->update();
}

} // namespace

// Returns 1 when the file is open and 0 when it was refused, after a message. The order is: probe
// the file through the global handle, close it, analyse the stream by path, fill the dialog's
// fields and panel, then start the working copy.
int CPlenvov10Dlg::OpenMp3File()
{
    if (m_progressStatus)
        m_progressStatus->hide();
    for (CProgressCtrlX* m : {m_meterLeft, m_meterRight}) {
        if (m) {
            m->SetPos(0.0f);
            m->SetTextAtBarEnd(true);
        }
    }
    // g_hWorkingFile is one shared handle, so what it held is closed before OpenRead overwrites
    // it.
    CloseWorkingFile();

    // The file must be readable and mappable before it is analysed.
    g_hWorkingFile = OpenRead(m_strOpenPath);
    if (g_hWorkingFile == kInvalidFile) {
        // The error code is taken at once, since loading strings or closing handles can replace
        // the last error before it is reported.
        const uint32_t code = GetLastError();
        ReportFileError(LoadString(sid::kCannotBeOpened), m_strOpenPath, QString(), code, 1);
        return 0;
    }
    const qint64 size = GetFileSize64(g_hWorkingFile);
    // A negative size is a failed query and is reported with the system error; zero is a valid
    // answer handled separately below, before the mapping, because an empty file cannot be mapped.
    if (size < 0) {
        AfxMessageBox(FileSizeErrorText(m_strOpenPath, GetLastError()), MB_ICONERROR);
        CloseWorkingFile();
        return 0;
    }
    if (size == 0) {
        // Said as for the other formats: a file that opens to nothing is explained.
        CloseWorkingFile();
        ShowUserMessage(*this, FileTextMessage(sid::kEmptyFile, m_strOpenPath));
        return 0;
    }
    // Refused as every batch job refuses it: the frames behind such a tag are
    // no file's sound that a reader of the tag would find.
    if (tags::id3::Id3v2TagPastEndOfFile(g_hWorkingFile, size)) {
        CloseWorkingFile();
        UserMessage pastEnd = Id3TagPastEndMessage(m_strOpenPath);
        pastEnd.icon = UserMessage::Icon::Error;
        ShowUserMessage(*this, pastEnd);
        return 0;
    }
    {
        // Only a probe: nothing reads the view, and both objects leave scope at the end of this
        // block, ahead of the CloseWorkingFile that follows it.
        FileMapping mapping;
        if (!mapping.Create(g_hWorkingFile, false)) {
            const uint32_t code = GetLastError();
            CloseWorkingFile();
            ReportFileError(LoadString(sid::kCreateMappingObject), QString(), QString(), code, 1);
            return 0;
        }
        const MappedView view = mapping.MapView(0);
        if (!view.isValid()) {
            const uint32_t code = GetLastError();
            CloseWorkingFile();
            ReportFileError(LoadString(sid::kMapIntoAddressSpace), m_strOpenPath, QString(), code, 0);
            return 0;
        }
    }
    // No view is kept from the probe, so the pointer must not carry over one from an earlier file.
    m_pMappedView = nullptr;
    m_bMappedReadOnly = 1;
    CloseWorkingFile();

    DialogJobHost host(*this);
    // The analysis takes the path, not the handle closed just above.
    const Mp3StreamSummary s = SummarizeMp3Stream(m_strOpenPath, &host);
    // No frame to read: said as the batch list and its jobs say it.
    if (const FileJudgement j = JudgeMp3Summary(s); !j.ok()) {
        ShowUserMessage(*this, JudgementMessage(j, m_strOpenPath, JudgedPlace::Open));
        m_bOpenFailed = 1;
        return 0;
    }

    m_nBitrate = s.bitRate;
    m_nMp3ChannelMode = static_cast<short>(s.channelMode);
    m_nSourceSampleRate = int(s.sampleRate);
    m_nDurationMs = s.durationMs;
    m_nFileSizeLow = int(s.sizeWithTags);
    m_nFileSizeHigh = 0;
    // An MP3 stream stores no sample depth, so 16 is a fixed figure and not read from the file.
    m_nBitsPerSample = 16;
    // Channel mode 3 is single channel in the MPEG audio header; modes 0 to 2 (stereo, joint
    // stereo, dual channel) all carry two channels.
    m_nSourceChannels = s.channelMode == 3 ? 1 : 2;
    m_nChannels = static_cast<unsigned short>(m_nSourceChannels);

    SetDlgItemText(IDC_LABEL_FREQUENCY, QStringLiteral("  ") + LoadString(sid::kCodingMethod)
                                            + QStringLiteral("   ")
                                            + LoadString(s.vbr ? sid::kVbr : sid::kCbr));
    const int rateLine = BitRateLineId(s.bitRate);
    SetDlgItemText(IDC_LABEL_BITS, rateLine ? LoadString(rateLine)
                                            : LoadString(sid::kMp3BitRate) + QString::number(s.bitRate)
                                                  + LoadString(sid::kKbps));
    // The four mode texts must have consecutive ids from kMp3Mode on; the mask keeps the offset
    // within 0..3, so mono uses kMp3Mode + 3.
    SetDlgItemText(IDC_LABEL_CHANNELS, LoadString(sid::kMp3Mode + (s.channelMode & 3)));
    if (QWidget* w = GetDlgItem(IDC_LABEL_CHANNELS))
        w->repaint();
    // For a rate without a line the label keeps the text it had.
    if (const int line = SampleRateLineId(s.sampleRate))
        SetDlgItemText(IDC_LABEL_AUDIO_FORMAT, LoadString(line));
    SetDlgItemText(IDC_LABEL_SIZE, LoadString(sid::kMp3SizeLine)
                                       + plenvo::FormatFileSizeText(qint64(s.sizeWithTags)));

    LayOutMp3LevelPanel(*this, s.channelMode == 3);
    // Set to -1, which no absolute peak can be, so that the previous file's peaks do not remain.
    m_levels.m_fPeakLevelL = -1.0f;
    m_levels.m_fPeakLevelR = -1.0f;
    if (m_nSourceDriveType == 5)
        return 1; // a file on a read-only medium is used in place

    // The fields and the panel already describe the new file here and are not put back on failure;
    // the 0 returned and m_bOpenFailed are what mark the open as failed.
    if (!StartWorkingCopyWorker(*this)) {
        SetStatusText(1, LoadString(sid::kTestIsStopped));
        ReportWorkingCopyNotStarted(*this);
        m_bOpenFailed = 1;
        return 0;
    }
    return 1;
}
