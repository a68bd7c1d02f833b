#pragma once
// The batch normalization run: one procedure over the rows of a batch list for
// every format, with what differs per format in a FormatHook. For each ticked
// row it decides where the result goes, takes the level from the results
// database or has the format measure it, decides the gain (with clipping
// protection), has the format apply it, and honours pause and stop between files.
//
// A user's file is only ever replaced whole: the format writes the complete
// result to a temporary beside the target and renames it over the target after
// checking it, so a stop, a failure or a killed process leaves each file as it
// was or fully normalized.
#include "base/job_host.h"
#include "base/user_message.h"
#include "batch/jobs/run_outputs.h"
#include "batch/normalize/gain_decision.h"
#include "engine/level_gain_pass.h"
#include "engine/targets.h"
#include "platform/system/file_versions.h"

#include <QHash>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace plenvo::batch {

struct NormalizeOptions {
    bool averageMode = false;       // m_bBatchAverageMode: average (RMS) level, else peak
    bool showDb = true;             // m_bShowDb
    int bitScale = 16;              // m_nBatchBitScale
    // The bit scale whose row the window shows average targets on in dB, where
    // it is not the run's (0): files are measured on their own.
    int averageScale = 0;
    int targetLeft = 89;            // m_nTargetLevelL / R, in the display unit
    int targetRight = 89;
    bool clippingProtection = false;
    bool normalizeToMax = false;
    bool keepChannelRatio = false;
    bool toFolder = false;          // "Destination Directory"
    QString destinationFolder;      // exists when toFolder is set
    QString listFolder;             // completes bare names of the list
    bool useDatabase = false;
    QString databasePath;           // "PatchLog"; opened read-only
    QString outputFolderRoot;       // where "Output Folder" is made (empty: home)
    // Whether a source cannot be written (empty: asked of its filesystem).
    std::function<bool(const QString& path)> sourceReadOnly;
};

// One row of the batch list as the run sees it.
struct NormalizeRow {
    QString text;             // column 1: a path, or a bare name in listFolder
    bool checked = true;
    bool listed = true;       // the list knows the file (an entry with its format)
    bool unsupported = false;
    int bits = 16;            // the bit scale the file belongs to (FileBitScale)
    int channels = 2;
    int formatTag = 1;        // WAV: the stored format tag (1 PCM, 3 float, else compressed)
    // A symbolic link at the name leads to the file worked on: the user listed
    // the link. Off for a name that held a file of its own when listed, so that
    // a link put there since never leads the result elsewhere.
    bool followLink = true;
};

enum class RowOutcome {
    NotProcessed, // not ticked, filtered out, or the run ended before it
    Skipped,      // left as it was (the row stays ticked)
    GivenUp,      // left as it was and unticked
    Normalized,   // the result is in place
    Stopped,      // the run was cancelled at this file (the file as it was)
};

// Levels of one file from the measurement or the database.
struct FileLevels {
    float gainLeft = 0, gainRight = 0;       // average: gains to 89 dB
    float noClipLeft = 0, noClipRight = 0;   // average: no-clipping values
    float peakLeft = 0, peakRight = 0;       // peak: levels in dB
    float peakNoClipLeft = 0, peakNoClipRight = 0;
    bool peaksKnown = false;
};

struct RowResult {
    RowOutcome outcome = RowOutcome::NotProcessed;
    QString outputPath;   // where the result went
    qint64 oldSize = -1;
    qint64 newSize = -1;
    int mp3StepsLeft = 0; // MP3: global-gain steps applied
    int mp3StepsRight = 0;
    qint64 decodedDurationMs = -1; // the length a decode of the file found (a compressed WAV)
    FileLevels levels;    // what the file was measured at (or the database said)
    UserMessage message;  // the message the row was given up with (already shown)
    // Given up on the user's No: the file already at the output stays as it was.
    bool keptExisting = false;
};

// What a format step reports back.
enum class StepStatus {
    Ok,
    Skip,     // row skipped, file as it was
    GiveUp,   // row unticked, file as it was (message may be set)
    Stop,     // the run ends with its cancel sequence (file as it was)
    Unchanged, // nothing to change (a silent file): left as it was
};

// A file's shares of the progress bar, in percent, one per stage; each stage
// sends its steps itself as its data goes by. A stage that does not run leaves
// its share to the job's end, which fills the bar.
struct StepShares {
    double decode = 0;  // the decoder
    double measure = 0; // the level analysis, or the peak scan
    double read = 0;    // the gain engine's first pass
    double apply = 0;   // the gain pass (MP3: the frame rewrite)
    double encode = 0;  // the encoder
    double Total() const { return decode + measure + read + apply + encode; }
};

// The shares of a format decoded and encoded again, for n files: the decoder,
// the measurement and the encoder spend `phase` each, the gain engine's passes
// `read` and `apply` (percent of the bar per job).
inline StepShares ReencodeShares(int n, double read, double apply, double phase)
{
    return {phase / n, phase / n, read / n, apply / n, phase / n};
}

// The run's progress state that outlives a file: the shares and the fractions
// of a step carried from file to file.
struct StageProgress {
    StepShares shares;
    // Carried by the peak scan and the encoder (the decoder only reads it).
    double phaseCarry = 0;
    engine::BatchPassProgress pass; // the gain engine's two passes
};

// The gain a file gets: the engine's settings for sample formats, the frame
// steps for MP3, and where the gain stages send their progress.
struct GainPlan {
    engine::LevelSettings levels;
    int mp3StepsLeft = 0;
    int mp3StepsRight = 0;
    int frameSteps = 0;                              // MP3: this file's rewrite steps
    engine::BatchPassProgress* passProgress = nullptr; // null: the passes send none
    engine::PcmBufferPool* buffers = nullptr;          // the run's, kept from file to file
};

// Where a file is read and where its result goes.
struct FileJob {
    int row = 0;
    QString source;  // the file read
    QString target;  // replaced or created by the result (== source in place)
    QString key;     // database key
    bool inPlace = true;
    const NormalizeRow* entry = nullptr;
    const NormalizeOptions* options = nullptr;
    StageProgress* progress = nullptr; // null: the stages send no steps
    // Decoded PCM goes to this folder when set (a test's private scratch
    // folder), else beside the target.
    QString scratchFolder;
};

// One file's work; its destructor removes every temporary it still holds.
class FormatFile {
public:
    virtual ~FormatFile() = default;
    virtual int Channels() const = 0;
    virtual int Bits() const = 0;
    // Average level (gains and no-clipping values); steps: progress to send.
    virtual StepStatus MeasureAverage(FileLevels& levels, int steps, JobHost* host) = 0;
    // Peaks in dB and their distance below full scale.
    virtual StepStatus MeasurePeaks(FileLevels& levels, JobHost* host) = 0;
    // Applies the gain and puts the complete, checked result at the target.
    // *stopSeen: a stop came while the file was being finished (Ok still means
    // the result is in place).
    virtual StepStatus Apply(const GainPlan& plan, JobHost* host, bool* stopSeen) = 0;
    // The message of the last GiveUp (shown by the run).
    UserMessage message;
    // Where the measurement and the encoder send their steps (set by the run).
    StageProgress* progress = nullptr;
    // The length its decode found, for a file whose header cannot tell it (-1: none).
    qint64 decodedDurationMs = -1;
};

class FormatHook {
public:
    virtual ~FormatHook() = default;
    // MP3: frame steps, always the average level, no bit-depth rules.
    virtual bool FrameGain() const { return false; }
    // The list pass: whether a ticked row takes part (a row that does not is unticked).
    virtual bool TakesPart(const NormalizeRow& row, const NormalizeOptions& options) const;
    // In the row loop: whether rows off the bit scale are passed over in dB mode.
    // MP3 (no bit depth) and formats whose rows the list pass already sorted out
    // do not.
    virtual bool DbScaleRule() const { return !FrameGain(); }
    // The bit scales the nothing-to-normalize message names (no message for
    // another); false for all: the plain message.
    virtual bool NamesScale(int bits) const
    {
        return !FrameGain() && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    }
    // Whether the message is the plain one whatever the scale.
    virtual bool PlainNothingMessage() const { return FrameGain(); }
    // The bit scale of the targets when the format has one of its own (0: the run's).
    virtual int TargetScale() const { return 0; }
    // Progress shares per file for n files.
    virtual StepShares Shares(int n, const NormalizeOptions& options) const
    {
        (void)n;
        (void)options;
        return {};
    }
    // Why the file cannot be written back whole (a track or logical stream
    // beside the one the format writes); none when it can. The run asks before
    // it claims or writes anything; a test only reads and does not ask.
    virtual UserMessage WhyNotWritable(const QString& source) const
    {
        (void)source;
        return {};
    }
    // Opens (or decodes) the file. Null with status set otherwise.
    virtual std::unique_ptr<FormatFile> Open(const FileJob& job, JobHost* host,
                                             StepStatus& status, UserMessage& message) = 0;
};

class DatabaseView;

// The run's procedure, one file at a time; the batch job frame walks the rows
// (NormalizeRowJob).
class NormalizeEngine {
public:
    NormalizeEngine(FormatHook& hook, const NormalizeOptions& options);
    ~NormalizeEngine();
    NormalizeEngine(const NormalizeEngine&) = delete;
    NormalizeEngine& operator=(const NormalizeEngine&) = delete;

    // The list pass: a ticked row the format takes part with.
    bool TakesPart(const NormalizeRow& row) const;
    // In the row loop: whether a counted row is worked on (bit depth, listed).
    bool Processes(const NormalizeRow& row) const;
    // The nothing-to-normalize text (empty: none is shown) and its message;
    // depthLeftOut: ticked rows were left out for their bit depth, which the
    // text then names.
    QString NothingText(bool depthLeftOut) const;
    UserMessage NothingMessage(bool depthLeftOut) const;
    // Whether the row is left out for its bit depth, another than the run's.
    bool LeftOutForDepth(const NormalizeRow& row) const;
    // Why a row of another bit depth than the run's is passed over, naming its
    // file; none for a row that takes part or is left out for another reason.
    UserMessage OffBitScaleMessage(const NormalizeRow& row) const;
    // Before the first file: the shares of n files, the database, the targets.
    // A database that cannot be read is said through host. listed: the files of
    // the rows taking part (which names of a file the run reaches).
    void Begin(int n, JobHost* host = nullptr, const std::vector<QString>& listed = {});
    enum class FileEnd {
        Next,        // go on with the next row
        Cancel,      // the run ends with its cancel sequence (the file as it was)
        CancelAfter, // the file is done; then the cancel sequence
    };
    FileEnd RunFile(int row, const NormalizeRow& entry, JobHost* host, RowResult& result);
    void End();
    // Decibels the average targets move by onto a file of the given depth.
    int AverageScaleShift(int fileBits) const;

private:
    FormatHook& m_hook;
    NormalizeOptions m_o;
    bool m_frames;
    bool m_average;
    ShareSpreader m_measureSteps;
    ShareSpreader m_frameSteps;
    StageProgress m_progress;
    std::unique_ptr<DatabaseView> m_database;
    std::unique_ptr<engine::PcmBufferPool> m_buffers; // the gain passes' buffers
    double m_ampL = 0;
    double m_ampR = 0;
    std::vector<QString> m_written; // folders whose renames are still to be flushed
    RunOutputs m_outputs;           // the names this run writes
    // The files this run normalized, as they were before and as they are now:
    // one file listed under several names (links) is normalized once.
    struct Normalized {
        QString listed;       // the name its row gave
        QString result;       // where its result went
        bool inPlace = true;
        FileIdentity before;
        std::optional<FileIdentity> after;
    };
    std::vector<Normalized> m_normalized;
    // By identity (device, inode, size, time) before and after: a name that
    // took a freed inode since is not taken for another name of the file.
    QHash<QPair<QPair<quint64, quint64>, QPair<qint64, qint64>>, size_t> m_normalizedByFile;
    const Normalized* NormalizedEarlier(const FileIdentity& file) const;
    // How many names of each listed file (device, inode) the run's rows give.
    QHash<QPair<quint64, quint64>, int> m_namesListed;
};

// The file a row names (bare names completed with the list folder).
QString RowPath(const NormalizeRow& row, const NormalizeOptions& options);

} // namespace plenvo::batch
