#pragma once
// What the batch benches run, as the window runs it: the list filled by the
// window's adder (Add Files, each file probed), the encoder settings as the
// window loads them from a fresh profile, and the batch job frame with the row
// job of the operation.
#include "bench_support.h"
#include "base/job_host.h"
#include "batch/batch_adder.h"
#include "batch/batch_list_model.h"
#include "batch/jobs/batch_job_table.h"
#include "batch/jobs/batch_options.h"
#include "batch/jobs/batch_run.h"
#include "batch/normalize/formats.h"
#include "batch/normalize/normalize_row_job.h"
#include "platform/system/profile.h"
#include "settings/encoder_settings.h"
#include "settings/encoder_tables.h"

#include <memory>

namespace benchsupport {

// The encoder settings a fresh install starts with (FLAC verify on).
inline const plenvo::EncoderSettings& WindowEncoderSettings()
{
    static plenvo::EncoderSettings settings;
    static bool loaded = false;
    if (!loaded) {
        plenvo::Profile profile(Scratch().filePath("window-settings.ini"));
        settings.LoadFromProfile(profile);
        loaded = true;
    }
    return settings;
}

// The normalization hook of a batch type, made from the settings as the
// window's normalization steps make it.
inline std::unique_ptr<plenvo::batch::FormatHook> WindowNormalizeHook(int batchType)
{
    return plenvo::batch::MakeHookForType(batchType, WindowEncoderSettings());
}

// A batch list of the files as Add Files leaves it, made again before each run
// (a run reports its results into the rows).
class WindowList {
public:
    WindowList(int batchType, QStringList files) : m_batchType(batchType), m_files(std::move(files)) {}

    // Untimed: the list as the window's adder fills it.
    bool Refill()
    {
        m_list = std::make_unique<plenvo::BatchListModel>(m_batchType);
        plenvo::JobHost host;
        plenvo::ProbeSettings probe;
        probe.outputType = m_outputType;
        plenvo::BatchAdder adder(*m_list, probe, &host);
        return adder.AddFiles(m_files).added == m_files.size();
    }
    void SetOutputType(int outputType) { m_outputType = outputType; }
    plenvo::BatchListModel& List() { return *m_list; }
    int Count() const { return int(m_files.size()); }

private:
    int m_batchType;
    int m_outputType = 0;
    QStringList m_files;
    std::unique_ptr<plenvo::BatchListModel> m_list;
};

// The prepare step of a round: fresh copies of the masters, then the list.
inline Side FreshCopiesAndList(QStringList masters, QString work, std::shared_ptr<WindowList> list)
{
    const Side copies = FreshCopies(masters, work);
    return [copies, list] { return copies() && list->Refill(); };
}

// One run of the window's batch job with a row job; true when it went through
// and every listed file was processed.
template <class Job>
inline bool RunWindowJob(int operation, Job& job, plenvo::BatchListModel& list)
{
    using namespace plenvo;
    int busy = 0;
    BatchRunState state;
    BatchJobInputs in;
    in.list = &list;
    in.busyFlag = &busy;
    in.state = &state;
    JobHost host;
    return RunBatchJob(BatchJobFrame::For(operation), job, in, &host) == BatchJobEnd::Finished
        && state.filesDone == list.fileRowCount();
}

// The window's batch normalization over the list with the batch window's
// options (no results database).
inline Side NormalizeAll(int batchType, std::shared_ptr<WindowList> list, plenvo::BatchNormalizeOptions options)
{
    options.batchType = batchType;
    options.useDatabase = false;
    return [=] {
        plenvo::batch::NormalizeRowJob job(WindowNormalizeHook(batchType),
                                           plenvo::batch::NormalizeOptionsFrom(options));
        if (!RunWindowJob(plenvo::kBatchNormalize, job, list->List()))
            return false;
        for (const auto& [row, result] : job.Results())
            if (result.outcome != plenvo::batch::RowOutcome::Normalized)
                return false;
        return int(job.Results().size()) == list->Count();
    };
}

// Flushes each of the files (a peer's outputs, as ours are flushed).
inline bool DurableAll(const QStringList& files)
{
    for (const QString& f : files)
        if (!Durable(f))
            return false;
    return true;
}

} // namespace benchsupport
