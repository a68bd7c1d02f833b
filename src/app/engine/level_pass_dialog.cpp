// The main dialog's level-and-gain pass, peak scan, size truncation and 16-bit
// copy: thin adapters over the engine core, filling its inputs from the members
// and writing its results back.
#include "app/globals.h"
#include "app/main_dialog.h"
#include "app/jobs/dialog_job_host.h"
#include "engine/level_gain_pass.h"
#include "engine/level_tables.h"
#include "engine/peak_scan.h"
#include "engine/truncate.h"
#include "engine/wav16_copy.h"
#include "platform/system/file_ops.h"
#include "ui/message_box.h"
#include "base/string_table.h"
#include "ui/controls/progress_ctrl_x.h"

#include <QFileInfo>
#include <QMetaObject>

using namespace plenvo;
using namespace plenvo::engine;

namespace {

qint64 Unsigned32(int value)
{
    return qint64(static_cast<quint32>(value));
}

PcmFormat DialogFormat(const CPlenvov10Dlg& d)
{
    PcmFormat f;
    f.channels = d.m_nChannels;
    f.bitsPerSample = d.m_nBitsPerSample;
    f.formatTag = d.m_wFormatTag;
    return f;
}

// The file a message about the pass or the scan names.
QString SubjectPath(const CPlenvov10Dlg& d)
{
    return (d.m_bBatchNormalizing || d.m_bBatchTesting) && !d.m_strSourcePath.isEmpty()
               ? d.m_strSourcePath
               : d.m_strOpenPath;
}

// Shows a message of the pass or the scan; a Yes to "choose another file?" opens
// the file dialog once the operation has unwound.
void ShowAndOfferFile(CPlenvov10Dlg& d, const UserMessage& message)
{
    const int answer = ShowUserMessage(d, message);
    if (message.yesNo && answer == IDYES)
        QMetaObject::invokeMethod(&d, [&d] { d.OnFileOpen(); }, Qt::QueuedConnection);
}

// After a failed cut outside a batch: the status-line progress goes.
void ResetStatusProgress(CPlenvov10Dlg& d)
{
    if (CProgressCtrlX* bar = d.m_progressStatus) {
        bar->update();
        bar->hide();
        bar->SetPos(0.0f);
    }
    d.SetStatusText(1, QString());
    if (d.m_pTaskbarList)
        d.m_pTaskbarList->SetProgressState(TBPF_NOPROGRESS);
}

} // namespace

short CPlenvov10Dlg::NormalizePcmData()
{
    NormalizeInput in;
    in.file = m_bBatchNormalizing ? g_hTempPcmFile : g_hWorkingFile;
    in.path = SubjectPath(*this);
    in.dataOffset = Unsigned32(m_nDataOffset);
    in.dataSize = Unsigned32(m_nDataSize);
    in.format = DialogFormat(*this);
    in.levels.showDb = m_bShowDb != 0;
    in.levels.batchNormalizing = m_bBatchNormalizing != 0;
    in.levels.testLevelMode = m_nTestLevelMode;
    in.levels.batchAverageLevel = m_bBatchAverageLevel != 0;
    in.levels.normalizeToMax = m_bNormalizeToMax != 0;
    in.levels.keepChannelRatio = m_bKeepChannelRatio != 0;
    in.levels.targetLevelL = m_levels.m_nTargetLevelL;
    in.levels.targetLevelR = m_levels.m_nTargetLevelR;
    in.levels.targetAmpL = m_levels.m_dTargetAmpL;
    in.levels.targetAmpR = m_levels.m_dTargetAmpR;
    in.levels.averageLevelL = m_levels.m_fAverageLevelL;
    in.levels.averageLevelR = m_levels.m_fAverageLevelR;
    in.levels.levelStepL = m_levels.m_nLevelStepL;
    in.levels.levelStepR = m_levels.m_nLevelStepR;
    in.fileType = m_nFileType;

    BatchPassProgress batch;
    batch.pass1StepShare = m_dPass1StepShare;
    batch.pass2StepShare = m_dPass2StepShare;
    batch.pass1ShareOdd = m_bPass1ShareOdd != 0;
    batch.pass2ShareOdd = m_bPass2ShareOdd != 0;
    batch.pass1StepFraction = m_dPass1StepFraction;
    batch.pass2StepFraction = m_dPass2StepFraction;
    batch.pass1StepCarry = m_nPass1StepCarry;
    batch.pass2StepCarry = m_nPass2StepCarry;
    batch.pass1StepsOdd = m_bPass1StepsOdd != 0;
    batch.pass2StepsOdd = m_bPass2StepsOdd != 0;
    if (m_bBatchNormalizing)
        in.batchProgress = &batch;

    const qint64 size = GetFileSize64(in.file);
    if (size >= 0) {
        m_bMapInWindows = size >= PcmMapWindow() ? 1 : 0;
        // A restore during the pass cuts back to what the file held.
        m_nFileSizeBeforePass = size;
    }
    m_pMappedView = nullptr;

    DialogJobHost host(*this);
    const NormalizeResult r = engine::NormalizePcmData(in, &host);

    if (m_bBatchNormalizing) {
        m_dPass1StepFraction = batch.pass1StepFraction;
        m_dPass2StepFraction = batch.pass2StepFraction;
        m_nPass1StepCarry = batch.pass1StepCarry;
        m_nPass2StepCarry = batch.pass2StepCarry;
        m_bPass1StepsOdd = batch.pass1StepsOdd ? 1 : 0;
        m_bPass2StepsOdd = batch.pass2StepsOdd ? 1 : 0;
    }
    m_bMappedReadOnly = r.lastMappingReadWrite ? 0 : 1;
    // What the truncation after the pass keeps (chunks after the data); a
    // restored working copy has been closed and needs no cut.
    m_nFileSizeBeforePass = r.restoreAttempted ? 0 : r.fileSizeBefore;

    if (r.endOperation) {
        ShowAndOfferFile(*this, r.message);
        RestoreIdleUi(r.restoreIdleArgument);
    }
    // A single file whose targets change no sample: the document is as it was.
    if (r.code == 1 && r.unchanged && !m_bBatchNormalizing)
        return kPassChangedNothing;
    return static_cast<short>(r.code);
}

short CPlenvov10Dlg::ScanPcmPeaks()
{
    PeakScanInput in;
    in.file = m_bBatchTesting ? g_hTestPcmFile : m_bBatchNormalizing ? g_hTempPcmFile : g_hWorkingFile;
    in.path = SubjectPath(*this);
    in.dataOffset = Unsigned32(m_nDataOffset);
    in.dataSize = Unsigned32(m_nDataSize);
    in.format = DialogFormat(*this);
    in.showDb = m_bShowDb != 0;
    in.batchTest = m_bBatchTesting != 0;
    in.batchFileSteps = m_dBatchFileSteps;
    in.batchStepFraction = &m_dBatchStepFraction;
    m_pMappedView = nullptr;

    DialogJobHost host(*this);
    const PeakScanResult r = engine::ScanPcmPeaks(in, &host);
    m_pMappedView = nullptr;
    m_bMappedReadOnly = 1;

    LevelResults& lv = m_levels;
    lv.m_nMinSampleL = r.peakMin[0];
    lv.m_nMaxSampleL = r.peakMax[0];
    lv.m_byMinSample8L = r.byteMin[0];
    lv.m_byMaxSample8L = r.byteMax[0];
    m_fPeakMinL = r.floatMin[0];
    m_fPeakMaxL = r.floatMax[0];
    if (in.format.channels == 2) {
        lv.m_nMinSampleR = r.peakMin[1];
        lv.m_nMaxSampleR = r.peakMax[1];
        lv.m_byMinSample8R = r.byteMin[1];
        lv.m_byMaxSample8R = r.byteMax[1];
        m_fPeakMinR = r.floatMin[1];
        m_fPeakMaxR = r.floatMax[1];
    }
    if (r.levelsDerived) {
        lv.m_fPeakLevelL = r.level[0];
        if (r.peakNoClipSet)
            lv.m_fPeakNoClipL = r.peakNoClip[0];
        if (r.channels == 2) {
            lv.m_fPeakLevelR = r.level[1];
            if (r.peakNoClipSet)
                lv.m_fPeakNoClipR = r.peakNoClip[1];
        }
    }

    if (r.endOperation) {
        ShowAndOfferFile(*this, r.message);
        EndOperation();
    }
    return static_cast<short>(r.code);
}

void CPlenvov10Dlg::TruncateWorkingFile()
{
    if (g_hWorkingFile == kInvalidFile)
        return;
    // A file read from a read-only medium keeps its handle and is never cut.
    if (m_nSourceDriveType == 5)
        return;

    TruncateInput in;
    in.file = g_hWorkingFile;
    // The working copy is ours: a message names the user's file.
    in.path = m_strOpenPath.isEmpty() ? g_pszSourcePath : m_strOpenPath;
    in.lastMappingReadWrite = !m_bMappedReadOnly;
    in.dataOffset = Unsigned32(m_nDataOffset);
    in.dataSize = Unsigned32(m_nDataSize);
    in.keepLength = m_nFileSizeBeforePass;
    const TruncateResult r = TruncateToData(in);
    if (r.lengthBefore >= 0)
        m_nFileSizeLow = static_cast<int>(static_cast<quint32>(r.lengthBefore & 0xFFFFFFFF));
    if (r.status == TruncateStatus::Failed) {
        if (!m_bBatchNormalizing && !m_bBatchTesting) {
            ShowUserMessage(*this, r.message);
            ResetStatusProgress(*this);
        }
        return;
    }
    m_nFileSizeBeforePass = 0;
    CloseWorkingFile();
}

void CPlenvov10Dlg::TruncateAndCloseFile(int* file, int resetState)
{
    if (!file || *file == kInvalidFile)
        return;
    TruncateInput in;
    in.file = *file;
    in.path = m_strSourcePath;
    in.lastMappingReadWrite = !m_bMappedReadOnly;
    in.dataOffset = Unsigned32(m_nDataOffset);
    in.dataSize = Unsigned32(m_nDataSize);
    in.keepLength = m_nFileSizeBeforePass;
    const TruncateResult r = TruncateToData(in);
    if (r.status == TruncateStatus::Failed && !m_bBatchNormalizing && !m_bBatchTesting) {
        ShowUserMessage(*this, r.message);
        ResetStatusProgress(*this);
    }
    m_nFileSizeBeforePass = 0;
    CloseFile(*file);
    if (resetState) {
        m_nFileSizeLow = 0;
        m_nFileSizeHigh = 0;
        m_nDataSize = 0;
        m_nDataOffset = 0;
        m_nMp3ChannelMode = -1;
    }
}

short CPlenvov10Dlg::ConvertWavTo16Bit()
{
    // The copy goes beside the working file, or beside the output when the source
    // is on a read-only medium and a job runs.
    const QString& beside = m_nSourceDriveType == 5 && m_bJobRunning ? m_strOutMp3 : m_strFileName;
    const QString wanted = QFileInfo(beside).absolutePath() + QStringLiteral("/32_24.wav");
    // Our previous copy goes first; a foreign file under the name is left alone.
    if (!m_str16BitCopyPath.isEmpty() && FileExists(m_str16BitCopyPath)) {
        ClearReadOnly(m_str16BitCopyPath);
        RemoveFile(m_str16BitCopyPath);
    }
    m_str16BitCopyPath.clear();

    Wav16CopyInput in;
    in.source = g_hWorkingFile;
    in.sourcePath = g_pszWorkingPath.isNull() ? m_strFileName : g_pszWorkingPath;
    in.format = DialogFormat(*this);
    in.sampleRate = static_cast<quint32>(m_nDecodedSampleRate > 0 ? m_nDecodedSampleRate
                                                                   : m_nSourceSampleRate);
    in.wantedPath = wanted;
    if (m_bJobRunning)
        in.progress = ProgressTarget::Batch;
    else if (m_bConvertBusy)
        in.progress = ProgressTarget::Status;
    in.convertStepsSent = m_nConvertStepsSent;
    in.stepsPerFile = m_dDecodeStepShare;
    in.stepCarry = &m_dPass1StepFraction;

    DialogJobHost host(*this);
    const Wav16CopyResult r = engine::ConvertWavTo16Bit(in, &host);
    m_bMappedReadOnly = 1;
    m_pMappedView = nullptr;
    m_nSourceDataOffset = static_cast<int>(static_cast<quint32>(r.sourceDataOffset));
    m_nSourceDataSize = static_cast<int>(static_cast<quint32>(r.sourceDataSize));
    if (!r.outputPath.isEmpty())
        m_str16BitCopyPath = r.outputPath;

    ShowUserMessage(*this, r.message);
    if (r.code == 1 && m_bJobRunning)
        FlushBatchProgress();
    return static_cast<short>(r.code);
}
