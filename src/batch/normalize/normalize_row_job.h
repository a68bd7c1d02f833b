#pragma once
// The batch normalization as a row job of the batch job frame: the frame walks
// the list, shows each file, reports it and keeps the estimate; this job does a
// file's normalization through the engine and its format hook.
#include "batch/jobs/batch_options.h"
#include "batch/jobs/batch_run.h"
#include "batch/normalize/normalize_run.h"

#include <memory>
#include <utility>

namespace plenvo::batch {

// The options of the batch window as the engine reads them.
NormalizeOptions NormalizeOptionsFrom(const BatchNormalizeOptions& options);

// A list row as the engine sees it.
NormalizeRow NormalizeRowOf(const BatchListModel& list, int row);

class NormalizeRowJob final : public BatchRowJob {
public:
    NormalizeRowJob(std::unique_ptr<FormatHook> hook, const NormalizeOptions& options);

    bool AcceptRow(BatchListModel& list, int row) override;
    bool StillTakesPart(const BatchListModel& list, int row) const override;
    UserMessage NothingToDo() const override;
    UserMessage PassedOverMessage(const BatchListModel& list, int row) const override;
    bool Begin(int fileCount, JobHost* host) override;
    BatchRowOutcome RunRow(const BatchRowRun& run, JobHost* host) override;
    std::optional<BatchRowReport> RowReport(int row) const override;
    void End(bool stopped) override;
    UserMessage TakeGiveUpMessage() override { return std::exchange(m_giveUp, {}); }

    // What became of each file run so far, by list row.
    const std::vector<std::pair<int, RowResult>>& Results() const { return m_results; }

private:
    std::unique_ptr<FormatHook> m_hook;
    NormalizeEngine m_engine;
    BatchListModel* m_list = nullptr;
    std::vector<std::pair<int, RowResult>> m_results;
    std::vector<QString> m_listed; // the files of the rows taking part
    bool m_depthLeftOut = false;   // the list pass left a ticked row out for its depth
    UserMessage m_giveUp;
};

} // namespace plenvo::batch
