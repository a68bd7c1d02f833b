#pragma once
// The batch level test as a row job of the batch job frame: for every ticked
// file the results database's row when it still holds the file's values, else a
// measurement (the peak scan, or the average analysis; the radio gain for MP3)
// of the file or of PCM decoded from it, written back as the file's row. The
// list row gets its level and gain texts; the job keeps the list's recommended
// level. No audio file is changed.
#include "batch/jobs/batch_run.h"
#include "batch/level_test_row.h"
#include "batch/normalize/gain_decision.h"
#include "batch/normalize/normalize_run.h"
#include "batch/test/test_levels.h"

#include <memory>
#include <utility>
#include <vector>

namespace plenvo::batch {

enum class TestFormat { Wav, Mp3, Flac, Ape, Ogg, M4a };

struct TestOptions {
    bool averageMode = false;  // average level (RMS), else peaks; MP3 always average
    bool showDb = true;        // the unit of levels: dB, else percent
    bool useDatabase = true;
    QString databasePath;      // "PatchLog"
    QString scratchFolder;     // where decoded PCM goes (empty: the process's own)
    // The bit scale of the dB row the Normalizing page shows: the recommended
    // level counts every file on it (0: each file on its own scale).
    int rowScale = 0;
};

struct TestRowResult {
    int row = -1;
    bool fromDatabase = false;  // the row's values stood in for a measurement
    int channels = 0;
    TestDatabaseRecord values;  // the values the levels came from
    TestLevelResult levels;
};

class TestRowJob final : public BatchRowJob {
public:
    TestRowJob(TestFormat format, const TestOptions& options);
    ~TestRowJob() override;

    bool AcceptRow(BatchListModel& list, int row) override;
    UserMessage NothingToDo() const override;
    bool Begin(int fileCount, JobHost* host) override;
    BatchRowOutcome RunRow(const BatchRowRun& run, JobHost* host) override;
    void End(bool stopped) override;
    UserMessage TakeGiveUpMessage() override { return std::exchange(m_giveUp, {}); }
    // A row taken from the database is not timed.
    bool LastRowUntimed() const override { return m_lastFromDatabase; }

    // The smallest candidate so far (RecommendedLevel::kNone while none).
    float Recommended() const { return m_levels.RecommendedOn(m_o.rowScale); }
    // The files' values as measured, which count the recommended level on any row.
    const TestLevelSet& Levels() const { return m_levels; }
    // Whether the end of the job shows the recommended level (not for a peak
    // test in percent).
    bool ShowsRecommended() const;
    const std::vector<TestRowResult>& Results() const { return m_results; }
    // Files measured (not taken from the database) so far.
    int Measured() const { return m_measured; }

private:
    LevelTestKind Kind() const;
    std::unique_ptr<FormatHook> HookFor() const;
    int StepMultiple(const BatchFileInfo& entry) const;
    void ShowDatabaseMessage(JobHost* host);

    TestFormat m_format;
    TestOptions m_o;
    BatchListModel* m_list = nullptr;
    LevelTestRow m_db;
    bool m_dbOpen = false;
    int m_weights = 0;
    ShareSpreader m_steps;
    TestLevelSet m_levels;
    std::vector<TestRowResult> m_results;
    int m_measured = 0;
    int m_rowScale = 0;
    bool m_ended = true;
    bool m_lastFromDatabase = false;
    UserMessage m_giveUp;
};

} // namespace plenvo::batch
