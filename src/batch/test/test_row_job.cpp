#include "batch/test/test_row_job.h"

#include "base/string_ids.h"
#include "batch/batch_list_model.h"
#include "batch/jobs/batch_options.h"
#include "batch/normalize/formats.h"
#include "batch/normalize/pcm_work.h"
#include "platform/system/paths.h"

#include <QDir>
#include <QFileInfo>

namespace plenvo::batch {

namespace {

void SendSteps(JobHost* host, int n)
{
    for (int i = 0; i < n; ++i)
        Step(host, ProgressTarget::Batch);
}

// Lets the work on a file send at most its share of batch steps while it runs
// (so the bar moves inside a long file); what it left unsent is sent at its end.
// Everything else goes to the job's own host.
class StepBudgetHost final : public JobHost {
public:
    StepBudgetHost(JobHost* inner, int budget) : m_in(inner), m_left(budget) {}

    bool Pump() override { return !m_in || m_in->Pump(); }
    void PausePoint() override
    {
        if (m_in)
            m_in->PausePoint();
    }
    int PendingSteps() override { return m_in ? m_in->PendingSteps() : 0; }
    void BatchStep() override
    {
        if (Take())
            m_in->BatchStep();
    }
    void BatchStepLeavingCount() override
    {
        if (Take())
            m_in->BatchStepLeavingCount();
    }
    void BatchStepUncounted() override
    {
        if (Take())
            m_in->BatchStepUncounted();
    }
    void LibraryCheckPoint() override
    {
        if (m_in)
            m_in->LibraryCheckPoint();
    }
    void WaitForEvents(int ms) override
    {
        if (m_in)
            m_in->WaitForEvents(ms);
    }
    int ShowMessage(const UserMessage& message) override
    {
        return m_in ? m_in->ShowMessage(message) : kIdOk;
    }
    // The rest of the share, once the work is done.
    void SendRest()
    {
        SendSteps(m_in, m_left);
        m_left = 0;
    }

private:
    bool Take()
    {
        if (!m_in || m_left <= 0)
            return false;
        --m_left;
        return true;
    }

    JobHost* m_in;
    int m_left;
};

bool IsAlac(const BatchFileInfo& e)
{
    return e.fileType == kBatchAlac;
}

// The values a measurement gives, in the row's columns.
TestDatabaseRecord MeasuredValues(LevelTestKind kind, const FileLevels& lv)
{
    TestDatabaseRecord r;
    switch (kind) {
    case LevelTestKind::Mp3RadioGain:
    case LevelTestKind::PcmAverage:
        r.GainLeft = lv.gainLeft;
        r.GainRight = lv.gainRight;
        r.NoClippingLeft = lv.noClipLeft;
        r.NoClippingRight = lv.noClipRight;
        break;
    case LevelTestKind::PcmPeakDb:
        r.WavPikLeft = lv.peakLeft;
        r.WavPikRight = lv.peakRight;
        r.WavPikNoClippingLeft = lv.peakNoClipLeft;
        r.WavPikNoClippingRight = lv.peakNoClipRight;
        break;
    case LevelTestKind::PcmPeakPercent:
        r.WavLeft = lv.peakLeft;
        r.WavRight = lv.peakRight;
        break;
    }
    return r;
}

} // namespace

TestRowJob::TestRowJob(TestFormat format, const TestOptions& options)
    : m_format(format), m_o(options)
{
    if (m_format == TestFormat::Mp3)
        m_o.averageMode = true;
}

TestRowJob::~TestRowJob()
{
    End(true);
}

LevelTestKind TestRowJob::Kind() const
{
    if (m_format == TestFormat::Mp3)
        return LevelTestKind::Mp3RadioGain;
    if (m_o.averageMode)
        return LevelTestKind::PcmAverage;
    return m_o.showDb ? LevelTestKind::PcmPeakDb : LevelTestKind::PcmPeakPercent;
}

bool TestRowJob::ShowsRecommended() const
{
    return m_o.averageMode || m_o.showDb;
}

int TestRowJob::StepMultiple(const BatchFileInfo& entry) const
{
    switch (m_format) {
    case TestFormat::Wav:
    case TestFormat::Mp3: return 1;
    case TestFormat::M4a: return IsAlac(entry) ? 1 : 2;
    default: return 2; // decoding, then the analysis
    }
}

std::unique_ptr<FormatHook> TestRowJob::HookFor() const
{
    switch (m_format) {
    case TestFormat::Wav: return MakeWavHook();
    case TestFormat::Mp3: return MakeMp3Hook();
    case TestFormat::Flac: return MakeFlacHook();
    case TestFormat::Ape: return MakeApeHook();
    case TestFormat::Ogg: return MakeOggHook();
    case TestFormat::M4a: return MakeM4aHook();
    }
    return nullptr;
}

bool TestRowJob::AcceptRow(BatchListModel& list, int row)
{
    m_list = &list;
    // Every ticked row counts in the shares, even one that is passed over later.
    const BatchFileInfo& e = list.entry(row);
    m_weights += m_format == TestFormat::M4a ? (IsAlac(e) ? 1 : 3) : 1;
    return true;
}

UserMessage TestRowJob::NothingToDo() const
{
    UserMessage m = PlainMessage(sid::kBatchTestNoFiles);
    m.icon = UserMessage::Icon::Warning;
    return m;
}

bool TestRowJob::Begin(int fileCount, JobHost* host)
{
    m_ended = false;
    m_results.clear();
    m_measured = 0;
    double share = 99.0 / std::max(1, fileCount);
    if (m_format == TestFormat::Flac || m_format == TestFormat::Ape || m_format == TestFormat::Ogg)
        share = 99.0 / (2.0 * std::max(1, fileCount));
    else if (m_format == TestFormat::M4a)
        share = 98.0 / std::max(1, m_weights);
    m_steps = ShareSpreader(share);
    // A format whose normalization reads its targets on a scale of its own
    // (Ogg Vorbis: 16 bits) is offered its levels on that scale.
    const std::unique_ptr<FormatHook> hook = HookFor();
    const int ownScale = hook ? hook->TargetScale() : 0;
    m_rowScale = ownScale ? ownScale : m_o.rowScale;
    m_levels = TestLevelSet(m_o.averageMode, m_o.showDb, ownScale);
    m_dbOpen = false;
    if (!m_o.databasePath.isEmpty()) {
        m_db.Open(m_o.databasePath, m_o.useDatabase);
        m_dbOpen = m_db.IsOpen();
        ShowDatabaseMessage(host);
    }
    return true;
}

void TestRowJob::ShowDatabaseMessage(JobHost* host)
{
    for (UserMessage m = m_db.TakeMessage(); !m.isNone(); m = m_db.TakeMessage()) {
        if (host)
            host->ShowMessage(m);
    }
}

void TestRowJob::End(bool)
{
    if (m_ended)
        return;
    m_ended = true;
    m_db.Close();
}

BatchRowOutcome TestRowJob::RunRow(const BatchRowRun& run, JobHost* host)
{
    m_lastFromDatabase = false;
    BatchFileInfo entry;
    bool ticked = true;
    if (m_list && m_list->isFileRow(run.row)) {
        entry = m_list->entry(run.row);
        ticked = m_list->fileRow(run.row).checked;
    }
    if (!ticked || entry.unsupported)
        return BatchRowOutcome::Skipped;
    // An MP3 row the probe never read has no channel count to show.
    if (m_format == TestFormat::Mp3 && entry.channels == 0)
        return BatchRowOutcome::Skipped;
    // The frame names the file once (with this message when it fits a test)
    // and unticks its row.
    auto giveUp = [&](const UserMessage& message) {
        m_giveUp = message;
        return BatchRowOutcome::GivenUp;
    };

    const LevelTestKind kind = Kind();
    const int n = m_steps.Next();
    const int multiple = StepMultiple(entry);
    TestRowResult result;
    result.row = run.row;
    result.channels = entry.channels;
    int bits = FileBitScale(entry);

    // A file whose time cannot be read is measured, and gets no row.
    const std::optional<FileTimeFields> time = FileLastWriteTime(run.path);
    LevelTestRowState state = LevelTestRowState::NotFound;
    if (time && m_dbOpen) {
        state = m_db.Lookup(kind, run.path, *time, &result.values);
        ShowDatabaseMessage(host);
    }

    if (state == LevelTestRowState::Reusable) {
        result.fromDatabase = true;
        m_lastFromDatabase = true;
        SendSteps(host, n * multiple);
    } else {
        NormalizeOptions none;
        NormalizeRow listed;
        listed.text = run.path;
        listed.channels = entry.channels;
        listed.bits = FileBitScale(entry);
        listed.formatTag = entry.wavFormatTag ? entry.wavFormatTag : 1;
        FileJob job;
        job.row = run.row;
        job.source = run.path;
        job.key = run.path;
        // Decoded PCM goes to the private scratch folder, never beside the file.
        const QString scratch = m_o.scratchFolder.isEmpty() ? ScratchFolder() : m_o.scratchFolder;
        job.scratchFolder = scratch;
        // Nothing is written at the target (the decode and the scan only read
        // the file); what the stages say about it names the listed file.
        job.target = run.path;
        job.inPlace = false;
        job.entry = &listed;
        job.options = &none;
        // The decode and the scan send their shares as they go, each capped
        // below so that a file sends exactly its whole steps.
        StageProgress progress;
        progress.shares.decode = n * (multiple - 1);
        progress.shares.measure = n;
        job.progress = &progress;

        std::unique_ptr<FormatHook> hook = HookFor();
        StepStatus status = StepStatus::GiveUp;
        UserMessage message;
        StepBudgetHost decodeSteps(host, n * (multiple - 1));
        std::unique_ptr<FormatFile> file =
            scratch.isEmpty() ? nullptr : hook->Open(job, &decodeSteps, status, message);
        if (!file) {
            if (status == StepStatus::Stop)
                return BatchRowOutcome::Stop;
            return giveUp(message);
        }
        decodeSteps.SendRest();
        // The decode told the length the list could not read from the header.
        if (m_list && file->decodedDurationMs >= 0)
            m_list->setRowDuration(run.row, file->decodedDurationMs);
        file->progress = &progress;
        result.channels = file->Channels();
        bits = file->Bits();

        FileLevels lv;
        if (kind == LevelTestKind::Mp3RadioGain || kind == LevelTestKind::PcmAverage) {
            // An MP3 the analysis cannot read through is given up with the
            // judgement's reason, as every other job gives it up.
            status = file->MeasureAverage(lv, n, host);
        } else {
            auto* pcm = dynamic_cast<PcmFormatFile*>(file.get());
            StepBudgetHost scanSteps(host, n);
            status = pcm ? pcm->MeasurePeaksIn(lv, m_o.showDb, &scanSteps) : StepStatus::GiveUp;
            if (status == StepStatus::Ok)
                scanSteps.SendRest();
        }
        if (status == StepStatus::Stop)
            return BatchRowOutcome::Stop;
        if (status != StepStatus::Ok)
            return giveUp(file->message);
        // The temporary goes before the row is written.
        file.reset();
        ++m_measured;
        const TestDatabaseRecord measured = MeasuredValues(kind, lv);
        result.values = measured;
        if (time && m_dbOpen) {
            m_db.Write(kind, measured, &result.values);
            ShowDatabaseMessage(host);
        }
    }

    TestLevelInput in;
    in.average = kind == LevelTestKind::Mp3RadioGain || kind == LevelTestKind::PcmAverage;
    in.showDb = m_o.showDb;
    in.mp3 = kind == LevelTestKind::Mp3RadioGain;
    in.channels = in.mp3 ? (result.channels == 1 ? 1 : 2) : result.channels;
    in.bits = bits;
    in.rowScale = m_rowScale;
    const TestDatabaseRecord& v = result.values;
    in.gainLeft = v.GainLeft;
    in.gainRight = v.GainRight;
    in.noClipLeft = v.NoClippingLeft;
    in.noClipRight = v.NoClippingRight;
    if (kind == LevelTestKind::PcmPeakDb) {
        in.levelLeft = v.WavPikLeft;
        in.levelRight = v.WavPikRight;
        in.peakNoClipLeft = v.WavPikNoClippingLeft;
        in.peakNoClipRight = v.WavPikNoClippingRight;
    } else if (kind == LevelTestKind::PcmPeakPercent) {
        in.levelLeft = v.WavLeft;
        in.levelRight = v.WavRight;
    }
    result.levels = ComputeTestLevels(in);
    m_levels.Add(in);
    if (m_list && m_list->isFileRow(run.row)) {
        if (const auto texts = FormatLevelTexts(result.levels.row, m_o.showDb))
            m_list->setLevelTexts(run.row, *texts);
    }
    m_results.push_back(result);
    return BatchRowOutcome::Done;
}

} // namespace plenvo::batch
