#pragma once
// Batch converting: one row job over the batch list that turns every ticked file
// into the chosen output type through a row of the converter's route table. What
// a list adds to a single conversion lives here: the route of each (source,
// output) pair, output names and folders from the converting tab, the rows that
// must not be touched (an output that would overwrite its own source), the
// progress share of each file on the batch bar, and each row's result.
#include "batch/jobs/batch_run.h"
#include "batch/jobs/run_outputs.h"
#include "converter/conversion_runner.h"
#include "platform/system/file_replacement.h"

#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace plenvo::batch {

struct BatchConvertOptions {
    int batchType = 0;            // FileTypeCode of the list
    int outputType = 0;           // FileTypeCode of the output (6: ALAC in M4A)
    bool toFolder = false;        // outputs go to destFolder
    QString destFolder;
    // Outputs of a source on a read-only filesystem go here ("Output Folder").
    QString readOnlyFolder;
    int aacExtensionCode = 0;     // the AAC page's "Extension"
    converter::ConversionSettings settings;
};

// The route of one file: a row of the converter's table, completed where batch
// converting needs what the single-file converter does not offer (ALAC output
// from FLAC and APE, ALAC sources in an AAC batch). None when no step serves the
// pair. sourceType is the file's own type (5 or 6 in an AAC/ALAC batch).
std::optional<converter::ConversionRoute> BatchConvertRoute(int sourceType, int outputType);

// The output file's extension for a route (".mp3" ...; MP4 by the AAC page's
// code, ".m4a" for ALAC).
QString BatchOutputExtension(const converter::ConversionRoute& route, int aacExtensionCode);

// Where one file's output goes.
struct BatchOutputPlan {
    QString output;               // empty: the row is skipped
    bool replacesSource = false;  // an in-place route writing over its source
};
// Names come from the file-name component only; an output that would be the
// source itself (compared canonically) is refused outside the in-place routes.
BatchOutputPlan PlanBatchOutput(const converter::ConversionRoute& route, const QString& source,
                                const BatchConvertOptions& options, bool sourceReadOnly);

// One converted row, for the batch window.
struct BatchConvertRowResult {
    int row = -1;
    QString output;
    quint64 outputBytes = 0;
    qint64 decodedDurationMs = -1; // a compressed WAV's length, learned by its decode
};

class ConvertRowJob final : public BatchRowJob {
public:
    explicit ConvertRowJob(BatchConvertOptions options);

    // Also notes the rows whose output is their own source.
    bool AcceptRow(BatchListModel& list, int row) override;
    UserMessage NothingToDo() const override;
    // Where outputs would replace their own sources, asks once first; No: the
    // job ends with nothing written.
    bool Begin(int fileCount, JobHost* host) override;
    BatchRowOutcome RunRow(const BatchRowRun& run, JobHost* host) override;
    // A converted row shows " converted" and its output; its size stays the listed one.
    std::optional<BatchRowReport> RowReport(int row) const override;
    // Rows whose output failed its flush or rename after they were given as Done.
    std::vector<int> TakeLostRows(bool wait) override;
    UserMessage TakeGiveUpMessage() override { return std::exchange(m_giveUp, {}); }
    // A listed MP3 that has gone loses its row at the end.
    void FileGone(int row) override;
    void End(bool stopped) override;

    // The output of a row before it runs (what the progress window shows).
    QString OutputOf(const BatchRowRun& run) const;
    const std::vector<BatchConvertRowResult>& Results() const { return m_results; }
    // Rows whose file had vanished (removed from the list at the end).
    const std::vector<int>& VanishedRows() const { return m_vanished; }

private:
    struct RowPlan {
        std::optional<converter::ConversionRoute> route;
        converter::SourceInfo source;
        BatchOutputPlan output;
    };
    RowPlan PlanRow(const BatchRowRun& run) const;
    // Outputs whose flush or rename failed: told, out of the results, and their
    // rows among the lost ones.
    void TakeFinishFailures(JobHost* host);

    BatchConvertOptions m_options;
    BatchListModel* m_list = nullptr;
    JobHost m_noHost;             // stands in when run without a host
    double m_share = 0;           // percent of the bar per file
    int m_stepsSent = 0;          // batch steps of this job so far
    std::vector<BatchConvertRowResult> m_results;
    QSet<QString> m_foldersToFlush; // folders given new files without their flush
    std::vector<int> m_vanished;
    std::vector<int> m_lostRows;
    // Flushes and names each output while the next file is converted.
    std::unique_ptr<FileFinisher> m_finisher;
    JobHost* m_host = nullptr;
    RunOutputs m_outputs;         // the names this job writes
    int m_sourcesReplaced = 0;    // rows whose output is their source
    QString m_firstSourceReplaced;
    UserMessage m_giveUp;         // why the last row was given up
};

// "Sorry, but the converted files will replace the source files themselves
// (files: n, the first: path). Do You want to replace the source files?" (Yes/No).
UserMessage ReplaceSourcesQuestion(int files, const QString& firstPath);

} // namespace plenvo::batch
