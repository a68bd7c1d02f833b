#include "batch/normalize/normalize_row_job.h"

#include "batch/batch_list_model.h"
#include "platform/system/file_ops.h"

namespace plenvo::batch {

NormalizeOptions NormalizeOptionsFrom(const BatchNormalizeOptions& b)
{
    NormalizeOptions o;
    o.averageMode = b.averageMode;
    o.showDb = b.showDb;
    o.bitScale = b.bitScale;
    o.averageScale = AverageRowScale(b.batchType, b.showDb, b.bitScale, b.averageMode);
    o.targetLeft = b.targetLeft;
    o.targetRight = b.targetRight;
    o.clippingProtection = b.clippingProtection;
    o.normalizeToMax = b.normalizeToMax;
    o.keepChannelRatio = b.keepChannelRatio;
    o.toFolder = b.toFolder;
    o.destinationFolder = b.destFolder;
    o.listFolder = b.listFolder;
    o.useDatabase = b.useDatabase;
    o.databasePath = b.databasePath;
    return o;
}

NormalizeRow NormalizeRowOf(const BatchListModel& list, int row)
{
    const BatchFileInfo& e = list.entry(row);
    NormalizeRow r;
    r.text = list.rowPath(row);
    r.checked = list.fileRow(row).checked;
    // An MP3 row without a channel count was never probed.
    r.listed = e.channels != 0;
    r.unsupported = e.unsupported;
    // A compressed WAV counts as the 16 bits it decodes to, whatever its Bits cell.
    r.bits = FileBitScale(e);
    r.channels = e.channels;
    r.formatTag = e.wavFormatTag ? e.wavFormatTag : 1;
    r.followLink = e.listedAsLink || e.listedBytes < 0;
    return r;
}

NormalizeRowJob::NormalizeRowJob(std::unique_ptr<FormatHook> hook, const NormalizeOptions& options)
    : m_hook(std::move(hook)), m_engine(*m_hook, options)
{
}

bool NormalizeRowJob::AcceptRow(BatchListModel& list, int row)
{
    m_list = &list;
    const NormalizeRow r = NormalizeRowOf(list, row);
    if (m_engine.TakesPart(r)) {
        if (list.isFileRow(row))
            m_listed.push_back(list.rowPath(row));
        return true;
    }
    m_depthLeftOut = m_depthLeftOut || m_engine.LeftOutForDepth(r);
    list.setChecked(row, false);
    return false;
}

bool NormalizeRowJob::StillTakesPart(const BatchListModel& list, int row) const
{
    return m_engine.TakesPart(NormalizeRowOf(list, row));
}

UserMessage NormalizeRowJob::PassedOverMessage(const BatchListModel& list, int row) const
{
    return list.isFileRow(row) ? m_engine.OffBitScaleMessage(NormalizeRowOf(list, row)) : UserMessage{};
}

UserMessage NormalizeRowJob::NothingToDo() const
{
    return m_engine.NothingMessage(m_depthLeftOut);
}

bool NormalizeRowJob::Begin(int fileCount, JobHost* host)
{
    // Sizes change (frame gains excepted): column 3 shows the change from now on.
    if (m_list && !m_hook->FrameGain())
        m_list->setChangeOfSizeTitle(true);
    m_engine.Begin(fileCount, host, m_listed);
    m_listed.clear();
    return true;
}

BatchRowOutcome NormalizeRowJob::RunRow(const BatchRowRun& run, JobHost* host)
{
    // A file changed since it was listed comes here probed again (the frame).
    NormalizeRow row;
    if (m_list && m_list->isFileRow(run.row))
        row = NormalizeRowOf(*m_list, run.row);
    row.text = run.path;
    if (!m_engine.Processes(row))
        return BatchRowOutcome::Skipped;
    RowResult result;
    const NormalizeEngine::FileEnd end = m_engine.RunFile(run.row, row, host, result);
    m_results.emplace_back(run.row, result);
    // The decode told the length the list could not read from the header,
    // whatever became of the file afterwards.
    if (m_list && result.decodedDurationMs >= 0)
        m_list->setRowDuration(run.row, result.decodedDurationMs);
    if (end == NormalizeEngine::FileEnd::Cancel)
        return BatchRowOutcome::Stop;
    // The user kept the file already at the output: nothing failed, and the
    // row no longer claims an earlier run's result.
    if (result.keptExisting) {
        if (m_list) {
            m_list->setChecked(run.row, false);
            m_list->clearNormalized(run.row);
        }
        return BatchRowOutcome::Skipped;
    }
    // The frame names the file once, unless its message already did, and
    // unticks its row.
    if (result.outcome == RowOutcome::GivenUp) {
        m_giveUp = result.message;
        return BatchRowOutcome::GivenUp;
    }
    if (result.outcome != RowOutcome::Normalized)
        return BatchRowOutcome::Skipped;
    // A stop seen while the file was finished ends the job after its report.
    if (end == NormalizeEngine::FileEnd::CancelAfter && host)
        host->RequestStop();
    return BatchRowOutcome::Done;
}

std::optional<BatchRowReport> NormalizeRowJob::RowReport(int row) const
{
    for (auto it = m_results.rbegin(); it != m_results.rend(); ++it) {
        if (it->first != row)
            continue;
        const RowResult& r = it->second;
        if (r.outcome != RowOutcome::Normalized)
            return std::nullopt;
        BatchRowReport report;
        report.outputPath = r.outputPath;
        // Only a file normalized in place is the listed file.
        if (m_list && r.newSize >= 0 && IsSameFile(r.outputPath, m_list->rowPath(row)))
            report.newSize = r.newSize;
        else if (r.newSize >= 0)
            report.outputSize = r.newSize;
        return report;
    }
    return std::nullopt;
}

void NormalizeRowJob::End(bool)
{
    m_engine.End();
}

} // namespace plenvo::batch
