// The Test command of the single-file view: waits for the open's copy or decode
// worker, measures the working copy (peak scan or RMS average; the radio gain for
// MP3 files) or reuses its results database row, records the row and shows the
// results. Runs on the UI thread, pumping between units of work.
#include "app/editing/format_openers.h"
#include "app/globals.h"
#include "app/jobs/dialog_job_host.h"
#include "app/main_dialog.h"
#include "app/open/document_copies.h"
#include "app/services/file_errors.h"
#include "app/open/copy_workers.h"
#include "app/test/test_results_display.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/win_error.h"
#include "batch/level_test_row.h"
#include "codecs/info/file_judgement.h"
#include "engine/level_tables.h"
#include "engine/wav_file.h"
#include "platform/events/pump.h"
#include "platform/mp3lib/mp3lib.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/message_box.h"

#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

#include <optional>

using namespace plenvo;
using plenvo::codecs::JudgedPlace;
using plenvo::codecs::JudgementMessage;
using plenvo::codecs::JudgeUndecodableMp3;

namespace {

void MetersToZero(CPlenvov10Dlg& d)
{
    for (CProgressCtrlX* m : {d.m_meterLeft, d.m_meterRight}) {
        if (m) {
            m->SetPos(0.0f);
            m->SetTextAtBarEnd(true);
            m->update();
        }
    }
}

void StepStatusProgress(CPlenvov10Dlg& d)
{
    DialogJobHost host(d);
    host.ProgressStep(StepCounter::None);
}

// The state a test changes, put back on every way out of it: however the test
// ended, it no longer runs and the edit state is what it was.
class TestRunScope {
public:
    explicit TestRunScope(CPlenvov10Dlg& d) : m_d(d) {}
    ~TestRunScope()
    {
        if (!m_d.IsClosing())
            Restore();
    }
    void Restore()
    {
        m_d.m_bOperationBusy = 0;
        m_d.m_bNormalizeEnabled = 1;
        m_d.m_bCloseEnabled = 1;
        m_d.m_bOpenEnabled = 1;
        m_d.m_bModified = m_d.m_bTestSavedModified;
        m_d.m_bCanUndo = m_d.m_bTestSavedCanUndo;
        m_d.m_bCanRedo = m_d.m_bTestSavedCanRedo;
        m_d.m_bFileLoaded = 1;
        if (m_d.m_btnTest)
            m_d.m_btnTest->setText(LoadString(sid::kTestCaption));
    }

private:
    CPlenvov10Dlg& m_d;
};

LevelTestKind KindOf(const CPlenvov10Dlg& d)
{
    if (d.m_nFileType == FILE_TYPE_MP3)
        return LevelTestKind::Mp3RadioGain;
    if (d.m_nTestLevelMode != 0)
        return LevelTestKind::PcmAverage;
    return d.m_bShowDb ? LevelTestKind::PcmPeakDb : LevelTestKind::PcmPeakPercent;
}

// The measured values in the columns of the row.
TestDatabaseRecord MeasuredRow(const CPlenvov10Dlg& d, LevelTestKind kind)
{
    TestDatabaseRecord r;
    r.GainLeft = d.m_fGainL;
    r.GainRight = d.m_fGainR;
    r.NoClippingLeft = d.m_levels.m_fNoClipGainL;
    r.NoClippingRight = d.m_levels.m_fNoClipGainR;
    if (kind == LevelTestKind::PcmPeakDb) {
        r.WavPikLeft = d.m_levels.m_fPeakLevelL;
        r.WavPikRight = d.m_levels.m_fPeakLevelR;
        r.WavPikNoClippingLeft = d.m_levels.m_fPeakNoClipL;
        r.WavPikNoClippingRight = d.m_levels.m_fPeakNoClipR;
    } else if (kind == LevelTestKind::PcmPeakPercent) {
        r.WavLeft = d.m_levels.m_fPeakLevelL;
        r.WavRight = d.m_levels.m_fPeakLevelR;
    }
    return r;
}

// The values of a row in the dialog's members: this kind's columns as the
// results of the test, the other kinds' as kept (or not measured).
void TakeRow(CPlenvov10Dlg& d, LevelTestKind kind, const TestDatabaseRecord& r)
{
    LevelResults& lv = d.m_levels;
    d.m_fGainL = r.GainLeft;
    d.m_fGainR = r.GainRight;
    lv.m_fNoClipGainL = r.NoClippingLeft;
    lv.m_fNoClipGainR = r.NoClippingRight;
    if (kind == LevelTestKind::Mp3RadioGain)
        return;
    lv.m_fPeakNoClipL = r.WavPikNoClippingLeft;
    lv.m_fPeakNoClipR = r.WavPikNoClippingRight;
    if (kind == LevelTestKind::PcmPeakDb) {
        lv.m_fPeakLevelL = r.WavPikLeft;
        lv.m_fPeakLevelR = r.WavPikRight;
    } else {
        // The average display sets the levels afterwards.
        lv.m_fPeakLevelL = r.WavLeft;
        lv.m_fPeakLevelR = r.WavRight;
    }
}

} // namespace

void CPlenvov10Dlg::ShowTestResults(int kindCode)
{
    const auto kind = static_cast<LevelTestKind>(kindCode);
    TestDisplayInput in;
    in.showDb = m_bShowDb != 0;
    in.bitsPerSample = m_nBitsPerSample;
    in.gainL = m_fGainL;
    in.gainR = m_fGainR;
    in.noClipGainL = m_levels.m_fNoClipGainL;
    in.noClipGainR = m_levels.m_fNoClipGainR;
    in.levelL = m_levels.m_fPeakLevelL;
    in.levelR = m_levels.m_fPeakLevelR;
    in.peakNoClipL = m_levels.m_fPeakNoClipL;
    in.peakNoClipR = m_levels.m_fPeakNoClipR;
    switch (kind) {
    case LevelTestKind::Mp3RadioGain:
        in.kind = TestDisplayKind::Mp3;
        in.stereo = m_nMp3ChannelMode != 3;
        break;
    case LevelTestKind::PcmAverage:
        in.kind = TestDisplayKind::PcmAverage;
        in.stereo = m_nChannels == 2;
        break;
    case LevelTestKind::PcmPeakDb:
    case LevelTestKind::PcmPeakPercent:
        in.kind = TestDisplayKind::PcmPeak;
        in.stereo = m_nChannels == 2;
        break;
    }
    const TestDisplay d = ComputeTestDisplay(in);
    m_levels.m_fPeakLevelL = d.levelL;
    m_levels.m_fPeakLevelR = d.levelR;
    if (d.maxLevelsComputed) {
        m_fMaxLevelNoClipL = d.maxNoClipL;
        m_fMaxLevelNoClipR = d.maxNoClipR;
        m_fMaxLevelNoClip = d.maxNoClip;
        m_fRecommendedLevel = d.recommended;
    }
    ApplyTestDisplay(*this, d, in.stereo);
}

void CPlenvov10Dlg::OnTest()
{
    // A second press of the button (captioned "Cancel") stops the running test.
    if (m_bOperationBusy) {
        m_bStopRequested = 1;
        return;
    }
    if (!ReadyForFileCommand(&CPlenvov10Dlg::OnTest))
        return;
    const bool mp3 = m_nFileType == FILE_TYPE_MP3;
    if (TellEndedOpenerDecode(*this))
        return;
    // A FLAC file open although its decode reported an error; a failed decode has
    // closed the file and is not reported again.
    if (!mp3 && m_nFileType == FILE_TYPE_FLAC && !g_pszWorkingPath.isNull()
        && ReportFlacDecodeError(m_strOpenPath))
        return;

    ResetPositionDisplay();
    StopProgress();
    if (g_pszWorkingPath.isNull() || m_bOpenFailed) {
        SetStatusText(1, LoadString(sid::kTestIsStopped));
        const int answer = AfxMessageBox(LoadString(sid::kTestNoFileOpen), MB_ICONERROR | MB_YESNO);
        SetStatusText(1, QString());
        if (answer == IDYES) {
            if (m_progressStatus)
                m_progressStatus->hide();
            MetersToZero(*this);
            m_bOpenFailed = 0;
            OnFileOpen();
        }
        return;
    }

    // ---- start
    for (unsigned id : {ID_TB_OPEN, ID_TB_UNDO, ID_TB_REDO, ID_TB_SAVE, ID_TB_CONVERTER,
                        ID_TB_PROCESSOR, ID_TB_EXIT})
        EnableToolbarButton(id, false);
    if (mp3)
        EnableToolbarButton(ID_TB_TAG_EDITOR, false);
    if (m_btnNormalize)
        m_btnNormalize->setEnabled(false);
    if (!mp3) {
        for (int id : {IDC_LABEL_CLIPPING_LEFT, IDC_LABEL_CLIPPING_RIGHT})
            if (QLabel* l = GetLabel(id))
                l->hide();
    }

    // The title, and the edit state as it was, kept for the end.
    BeginOperation();
    m_bOperationBusy = 1;
    m_bNormalizeEnabled = 0;
    m_bCloseEnabled = 0;
    m_bOpenEnabled = 0;
    m_bTestSavedModified = m_bModified;
    m_bTestSavedCanUndo = m_bCanUndo;
    m_bTestSavedCanRedo = m_bCanRedo;
    m_bModified = 0;
    m_bCanUndo = 0;
    m_bCanRedo = 0;
    m_bFileLoaded = 0;
    TestRunScope running(*this);

    SetStatusText(1, LoadString(sid::kTestRunning));
    if (m_progressStatus)
        m_progressStatus->SetPos(0.0f);
    if (m_pTaskbarList)
        m_pTaskbarList->SetProgressState(TBPF_NOPROGRESS);
    ShowPercentInTitle();
    if (m_progressStatus) {
        m_progressStatus->show();
        m_progressStatus->update();
    }
    m_nProgressSteps = 0;
    if (m_btnTest)
        m_btnTest->setText(LoadString(sid::kTestCancelCaption));

    // Leaves the file as closed as a failed open leaves it: the next Test offers
    // the file dialog, and the title names no file.
    auto giveUpFile = [this] {
        ReleaseDocumentFiles(*this);
        SetTitleToProduct();
    };

    // ---- wait for the open's copy or decode worker
    WorkerWaitClock clock;
    switch (WaitForWorkerEnd(*this, clock, true, true)) {
    case WorkerWaitEnd::Done:
        break;
    case WorkerWaitEnd::Stopped:
        EndOperation();
        return;
    case WorkerWaitEnd::TimedOut:
        EndOperation();
        TruncateWorkingFile();
        // The workers hold their own copies of the paths: releasing ours is safe.
        giveUpFile();
        AfxMessageBox(LoadString(sid::kTestCopyTimedOut) + m_strOpenPath + QLatin1Char('.'), MB_ICONERROR);
        ResetResultPanel();
        return;
    case WorkerWaitEnd::CopyFailed:
        // The worker has told the user.
        ResetResultPanel();
        EndOperation();
        TruncateWorkingFile();
        giveUpFile();
        return;
    }
    // The bar's steps so far: a row reused from the database fills the rest.
    m_nProgressSteps = clock.progressSteps;
    if (IsClosing())
        return;

    SetStatusText(1, LoadString(sid::kTestRunning));
    StopPlayback();
    m_bPlaybackStarted = 0;

    const LevelTestKind kind = KindOf(*this);
    // Rows are keyed by the audio file's own path and time. While the working copy
    // holds unsaved changes it is not that file, so the row is neither read nor
    // written.
    LevelTestRow row;
    const std::optional<FileTimeFields> fileTime = FileLastWriteTime(m_strOpenPath);
    auto openDatabase = [&] {
        // As in the batch: one the start-up check could not make ready is looked
        // at again, and said when it still cannot be used.
        UserMessage whyNot;
        const bool use = !m_bTestSavedModified && fileTime.has_value()
            && DatabaseForRun(m_bUseDatabase != 0, &whyNot);
        ShowUserMessage(*this, whyNot);
        row.Open(TestDatabase::PathFromProfile(*m_pApp), use);
        ShowUserMessage(*this, row.TakeMessage());
    };
    TestDatabaseRecord found;
    auto lookUp = [&] {
        const LevelTestRowState state =
            row.Lookup(kind, m_strOpenPath, fileTime.value_or(FileTimeFields{}), &found);
        ShowUserMessage(*this, row.TakeMessage());
        return state == LevelTestRowState::Reusable;
    };
    auto reuse = [&] {
        TakeRow(*this, kind, found);
        while (++m_nProgressSteps <= 99)
            StepStatusProgress(*this);
    };
    auto record = [&] {
        TestDatabaseRecord written;
        row.Write(kind, MeasuredRow(*this, kind), &written);
        ShowUserMessage(*this, row.TakeMessage());
        TakeRow(*this, kind, written);
    };
    DialogJobHost host(*this);
    // The MP3 library's analyses: 6 stopped (its notification has ended the
    // operation already), 2 failed (it has said nothing). True: the test ends.
    auto analysisEnded = [&](int r) {
        const QString file = m_strOpenPath;
        if (r == kMp3LibStopped) {
            if (!IsClosing())
                EndOperation();
        } else if (r == kMp3LibFailed) {
            ResetResultPanel();
            EndOperation();
        } else {
            return false;
        }
        if (mp3)
            TruncateWorkingFile();
        if (r == kMp3LibFailed) {
            giveUpFile();
            // An MP3 the analysis could not read through: said as every place
            // says it.
            if (mp3)
                ShowUserMessage(*this, JudgementMessage(JudgeUndecodableMp3(file), file, JudgedPlace::Test));
        }
        return true;
    };

    if (mp3) {
        TruncateWorkingFile();
        MetersToZero(*this);
        openDatabase();
        if (lookUp()) {
            reuse();
        } else {
            m_fGainL = m_fGainR = 0.0f;
            m_levels.m_fNoClipGainL = m_levels.m_fNoClipGainR = 0.0f;
            const int r = beGetRadioGain(g_pszWorkingPath, &host, nullptr, &m_fGainL, &m_fGainR,
                                         &m_levels.m_fNoClipGainL, &m_levels.m_fNoClipGainR,
                                         &m_nProgressSteps, 0, m_nSourceDriveType);
            if (analysisEnded(r))
                return;
            record();
        }
    } else {
        if (FileExists(g_pszWorkingPath))
            ClearReadOnly(g_pszWorkingPath);
        if (g_hWorkingFile == kInvalidFile) {
            g_hWorkingFile = OpenRead(g_pszWorkingPath);
            if (g_hWorkingFile == kInvalidFile) {
                ReportNamedFileError(LoadString(sid::kOpenTemporaryCopy), m_strOpenPath,
                                     LoadString(sid::kTestWillBeStopped), GetLastError());
                EndOperation();
                giveUpFile();
                ResetResultPanel();
                return;
            }
        }
        auto giveUpOpenFile = [&] {
            EndOperation();
            CloseWorkingFile();
            giveUpFile();
            ResetResultPanel();
        };
        const qint64 size = GetFileSize64(g_hWorkingFile);
        if (size < 0) {
            // The working copy is ours: the user knows the file.
            ShowUserMessage(*this, FileSystemErrorMessage(m_strOpenPath, GetLastError()));
            giveUpOpenFile();
            return;
        }
        if (size == 0) {
            giveUpOpenFile();
            return;
        }
        m_nFileSizeLow = static_cast<int>(static_cast<quint32>(size & 0xFFFFFFFF));
        m_nFileSizeHigh = static_cast<int>(static_cast<quint32>(quint64(size) >> 32));
        m_bMapInWindows = size >= engine::PcmMapWindow() ? 1 : 0;

        if (m_nDataSize == 0) {
            // The header did not give the data chunk: walk the chunks, bounded by the file.
            const engine::WavOpenInfo info = engine::AnalyzeWavFile(g_hWorkingFile, m_strOpenPath);
            if (info.dataFound && info.dataSize > 0) {
                m_nDataOffset = static_cast<int>(static_cast<quint32>(info.dataOffset));
                m_nDataSize = static_cast<int>(static_cast<quint32>(engine::WavSoundBytes(info)));
            } else {
                SetStatusText(1, LoadString(sid::kTestIsStopped));
                const int answer = AfxMessageBox(LoadString(sid::kTestNoSoundData) + m_strOpenPath
                                                     + LoadString(sid::kTestNoSoundDataTail),
                                                 MB_ICONERROR | MB_YESNO);
                if (answer == IDYES) {
                    EndOperation();
                    // Once this test has unwound: the open takes over the file state.
                    QMetaObject::invokeMethod(this, [this] { OnFileOpen(); }, Qt::QueuedConnection);
                } else {
                    giveUpOpenFile();
                }
                return;
            }
        }
        MetersToZero(*this);

        if (kind == LevelTestKind::PcmAverage) {
            openDatabase();
            const bool reusable = lookUp();
            CloseWorkingFile();
            if (reusable) {
                reuse();
            } else {
                m_fGainL = m_fGainR = 0.0f;
                m_levels.m_fNoClipGainL = m_levels.m_fNoClipGainR = 0.0f;
                const int r = RMS(g_pszWorkingPath, m_bMapInWindows, &host, nullptr, m_nChannels,
                                  m_nBitsPerSample, &m_fGainL, &m_fGainR, &m_levels.m_fNoClipGainL,
                                  &m_levels.m_fNoClipGainR, &m_nProgressSteps, m_wFormatTag, 0);
                if (analysisEnded(r))
                    return;
                record();
            }
        } else {
            openDatabase();
            if (lookUp()) {
                reuse();
            } else {
                const short r = ScanPcmPeaks();
                if (r != 0) {
                    // 1: stopped, or a failure the scanner has told and ended;
                    // 2: an exception, ended here.
                    CloseWorkingFile();
                    if (r == 2 && !IsClosing()) {
                        EndOperation();
                        if (m_progressStatus)
                            m_progressStatus->SetPos(0.0f);
                        ShowPercentInTitle();
                        setWindowTitle(m_strSavedTitle);
                        AfxMessageBox(LoadString(sid::kTestFileHasErrors), MB_ICONERROR);
                    }
                    return;
                }
                record();
            }
            CloseWorkingFile();
        }
    }
    if (IsClosing())
        return;

    ShowTestResults(static_cast<int>(kind));

    // ---- successful end
    if (m_progressStatus)
        m_progressStatus->SetPos(100.0f);
    ShowPercentInTitle();
    setWindowTitle(m_strSavedTitle);
    SetTimer(TIMER_HIDE_PROGRESS, 3000);
    m_bStatusProgressShown = 1;
    running.Restore();
    EnableToolbarButton(ID_TB_UNDO, m_bCanUndo != 0);
    EnableToolbarButton(ID_TB_REDO, m_bCanRedo != 0);
    EnableToolbarButton(ID_TB_SAVE, m_bModified != 0);
    for (unsigned id : {ID_TB_CONVERTER, ID_TB_PROCESSOR, ID_TB_EXIT})
        EnableToolbarButton(id, true);
    if (mp3)
        EnableToolbarButton(ID_TB_OPEN, true);
    if (m_btnNormalize)
        m_btnNormalize->setEnabled(m_nSourceDriveType != 5);
    PlayNotifySound();
    ClearRequestsAtOperationEnd();
}
