#pragma once
// Our side of the batch normalization benches: one run of the batch engine over
// a list of files, every one of them to be normalized.
#include "bench_support.h"
#include "base/job_host.h"
#include "batch/normalize/normalize_run.h"

#include <memory>
#include <vector>

namespace benchsupport {

inline std::vector<plenvo::batch::NormalizeRow> NormalizeRows(const QStringList& files)
{
    std::vector<plenvo::batch::NormalizeRow> rows;
    for (const QString& f : files) {
        plenvo::batch::NormalizeRow r;
        r.text = f;
        r.bits = 16;
        r.channels = 2;
        rows.push_back(r);
    }
    return rows;
}

// A run over the files with a fresh hook; true when every file was normalized.
inline Side NormalizeAll(std::unique_ptr<plenvo::batch::FormatHook> (*makeHook)(), QStringList files,
                         plenvo::batch::NormalizeOptions o)
{
    return [=] {
        plenvo::JobHost host;
        auto hook = makeHook();
        const plenvo::batch::RunReport r = plenvo::batch::RunBatchNormalization(*hook, NormalizeRows(files), o, &host);
        for (const plenvo::batch::RowResult& row : r.rows)
            if (row.outcome != plenvo::batch::RowOutcome::Normalized)
                return false;
        return !r.rows.empty();
    };
}

} // namespace benchsupport
