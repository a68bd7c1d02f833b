#include "batch/normalize/normalize_run.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/normalize/gain_decision.h"
#include "batch/test_database.h"
#include "platform/system/file_ops.h"
#include "platform/system/storage.h"

#include <QDir>
#include <QFileInfo>

namespace plenvo::batch {

bool FormatHook::TakesPart(const NormalizeRow&, const NormalizeOptions&) const
{
    return true;
}

QString RowPath(const NormalizeRow& row, const NormalizeOptions& options)
{
    if (row.text.contains(QLatin1Char('/')) || options.listFolder.isEmpty())
        return row.text;
    return QDir(options.listFolder).filePath(row.text);
}

namespace {

UserMessage TextMessage(const QString& text, UserMessage::Icon icon)
{
    UserMessage m;
    m.form = UserMessage::Form::TextDetail;
    m.path = text;
    m.icon = icon;
    return m;
}

// Phase 3: where the file is read and where its result goes.
StepStatus ResolveLocation(const QString& source, const NormalizeOptions& o, FileJob& job,
                           UserMessage& message)
{
    job.source = source;
    job.key = source;
    job.target = source;
    job.inPlace = true;
    const QString name = QFileInfo(source).fileName();
    if (o.toFolder) {
        const QString out = QDir(o.destinationFolder).filePath(name);
        // Two spellings of one file (a link, "..") are the same file: in place.
        if (!IsSameFile(out, source)) {
            job.target = out;
            job.inPlace = false;
        }
        return StepStatus::Ok;
    }
    if (!IsOnReadOnlyFilesystem(source))
        return StepStatus::Ok;
    const QString root = o.outputFolderRoot.isEmpty() ? FixedDriveWithMostFreeSpace()
                                                      : o.outputFolderRoot;
    const QString folder = QDir(root).filePath(LoadString(sid::kOutputFolderName));
    if (!QDir().mkpath(folder)) {
        message = TextMessage(LoadString(sid::kTheFolderQuoted) + folder + QLatin1Char('/')
                                  + LoadString(sid::kOpensImpossible),
                              UserMessage::Icon::Error);
        return StepStatus::GiveUp;
    }
    const QString out = QDir(folder).filePath(name);
    if (IsSameFile(out, source))
        return StepStatus::GiveUp;
    job.target = out;
    job.inPlace = false;
    return StepStatus::Ok;
}

// Database rows are looked up by the file's own path and date; the run never
// writes to the database.
class DatabaseView {
public:
    explicit DatabaseView(const NormalizeOptions& o)
    {
        if (o.useDatabase && !o.databasePath.isEmpty())
            m_open = m_db.Open(o.databasePath, /*readOnly=*/true) == TestDatabase::Error::None;
    }
    // The first row of the file when it is current.
    bool Find(const QString& key, TestDatabaseRecord& record)
    {
        if (!m_open)
            return false;
        TestDatabaseLookup found;
        if (m_db.Lookup(key, found) != TestDatabase::Error::None
            || found.State != TestDatabaseState::Current)
            return false;
        record = found.Record;
        return true;
    }

private:
    TestDatabase m_db;
    bool m_open = false;
};

bool AllAverageMeasured(const TestDatabaseRecord& r)
{
    constexpr float kNot = TestDatabaseRecord::NotMeasured;
    return r.GainLeft != kNot && r.GainRight != kNot && r.NoClippingLeft != kNot
        && r.NoClippingRight != kNot;
}

// Silence has no level to bring anywhere: such a file is left as it was. It
// has no peak (no-clipping value 0) and the analyses' floor as its level: 0 on
// the RMS scale, the calibration level of the radio gain.
constexpr float kRadioGainOfSilence = 64.82f;

bool Silent(const FileLevels& lv, bool average, bool frames, int channels)
{
    auto channel = [&](float gain, float noClip, float peak, float peakNoClip) {
        if (!average)
            return peak == 0.0f && peakNoClip == 0.0f;
        const bool floor = frames ? gain >= kRadioGainOfSilence - 0.01f : RequiredLevel(gain) <= 0.0f;
        return floor && noClip == 0.0f;
    };
    const bool left = channel(lv.gainLeft, lv.noClipLeft, lv.peakLeft, lv.peakNoClipLeft);
    if (channels != 2)
        return left;
    return left && channel(lv.gainRight, lv.noClipRight, lv.peakRight, lv.peakNoClipRight);
}

void SendSteps(JobHost* host, int n)
{
    for (int i = 0; i < n; ++i)
        Step(host, ProgressTarget::Batch);
}

} // namespace

RunReport RunBatchNormalization(FormatHook& hook, const std::vector<NormalizeRow>& rows,
                                const NormalizeOptions& o, JobHost* host,
                                const RunCallbacks& callbacks)
{
    RunReport report;
    report.rows.resize(rows.size());
    const bool frames = hook.FrameGain();

    // List pass.
    for (const NormalizeRow& row : rows)
        if (row.checked && hook.TakesPart(row, o))
            ++report.fileCount;
    if (report.fileCount == 0) {
        report.end = RunEnd::NothingToDo;
        const bool knownScale = o.bitScale == 8 || o.bitScale == 16 || o.bitScale == 24
            || o.bitScale == 32;
        if (frames || knownScale)
            report.nothingText = NothingToNormalizeText(!frames, o.bitScale);
        if (!report.nothingText.isEmpty() && host)
            host->ShowMessage(TextMessage(report.nothingText, UserMessage::Icon::Warning));
        return report;
    }

    const int n = report.fileCount;
    ShareSpreader measureSteps(hook.MeasureShare(n, o));
    ShareSpreader applySteps(hook.ApplyShare(n, o));
    DatabaseView database(o);
    const bool average = o.averageMode || frames;

    // Target amplitudes: once per run, peak mode in dB.
    double ampL = 0, ampR = 0;
    if (!frames && !o.averageMode && o.showDb) {
        ampL = TargetAmplitude(o.bitScale, o.targetLeft);
        ampR = TargetAmplitude(o.bitScale, o.targetRight);
    }

    auto cancel = [&](RowResult* current) {
        if (current && current->outcome != RowOutcome::Normalized)
            current->outcome = RowOutcome::Stopped;
        report.end = RunEnd::Cancelled;
        return report;
    };

    for (int i = 0; i < int(rows.size()); ++i) {
        const NormalizeRow& row = rows[size_t(i)];
        RowResult& result = report.rows[size_t(i)];
        if (!row.checked || !hook.TakesPart(row, o))
            continue;
        if (frames && !row.listed)
            continue;
        if (!frames && o.showDb && row.bits != o.bitScale)
            continue;
        const bool ticked = callbacks.rowTicked ? callbacks.rowTicked(i) : row.checked;
        if (!ticked || row.unsupported)
            continue;
        if (callbacks.showFile)
            callbacks.showFile(i);

        const QString path = RowPath(row, o);
        FileJob job;
        job.row = i;
        job.entry = &row;
        job.options = &o;
        auto giveUp = [&](StepStatus status, const UserMessage& message) {
            result.outcome = status == StepStatus::GiveUp ? RowOutcome::GivenUp : RowOutcome::Skipped;
            result.message = message;
            if (!message.isNone() && host)
                host->ShowMessage(message);
        };
        const int measureN = measureSteps.Next();
        const int applyN = applySteps.Next();

        UserMessage message;
        StepStatus status = ResolveLocation(path, o, job, message);
        if (status != StepStatus::Ok) {
            giveUp(status, message);
            continue;
        }
        result.outputPath = job.target;
        result.oldSize = QFileInfo(job.target).exists() ? QFileInfo(job.target).size() : -1;

        std::unique_ptr<FormatFile> file = hook.Open(job, host, status, message);
        if (!file) {
            if (status == StepStatus::Stop)
                return cancel(&result);
            giveUp(status, message);
            continue;
        }

        // Level: the database or the format's measurement.
        FileLevels lv;
        TestDatabaseRecord record;
        const int channels = file->Channels();
        float requiredL = 0, requiredR = 0;
        bool measuredPeaks = false;
        if (average) {
            if (database.Find(job.key, record) && AllAverageMeasured(record)) {
                lv.gainLeft = record.GainLeft;
                lv.gainRight = record.GainRight;
                lv.noClipLeft = record.NoClippingLeft;
                lv.noClipRight = record.NoClippingRight;
                SendSteps(host, measureN);
            } else {
                status = file->MeasureAverage(lv, measureN, host);
                if (status == StepStatus::Stop)
                    return cancel(&result);
                if (status != StepStatus::Ok) {
                    giveUp(status, file->message);
                    continue;
                }
            }
            if (channels != 2) {
                // One channel: both sides carry its values.
                lv.gainRight = lv.gainLeft;
                lv.noClipRight = lv.noClipLeft;
            }
            requiredL = RequiredLevel(lv.gainLeft);
            requiredR = RequiredLevel(lv.gainRight);
        } else if (o.clippingProtection && !o.normalizeToMax && o.showDb) {
            if (database.Find(job.key, record) && record.HasPeakDb()) {
                lv.peakLeft = record.WavPikLeft;
                lv.peakRight = record.WavPikRight;
                lv.peakNoClipLeft = record.WavPikNoClippingLeft;
                lv.peakNoClipRight = record.WavPikNoClippingRight;
                lv.peaksKnown = true;
            } else {
                status = file->MeasurePeaks(lv, host);
                if (status == StepStatus::Stop)
                    return cancel(&result);
                if (status != StepStatus::Ok) {
                    giveUp(status, file->message);
                    continue;
                }
            }
            measuredPeaks = true;
            SendSteps(host, measureN);
        } else {
            SendSteps(host, measureN);
        }

        result.levels = lv;
        if ((average || measuredPeaks) && Silent(lv, average, frames, channels)) {
            result.outcome = RowOutcome::Skipped;
            SendSteps(host, applyN);
            continue;
        }

        // Gain decision and clipping check.
        Mp3StepInput mp3;
        mp3.showDb = o.showDb;
        mp3.normalizeToMax = o.normalizeToMax;
        mp3.keepChannelRatio = o.keepChannelRatio;
        mp3.channels = channels;
        mp3.gainLeft = lv.gainLeft;
        mp3.gainRight = lv.gainRight;
        mp3.noClipLeft = lv.noClipLeft;
        mp3.noClipRight = lv.noClipRight;
        mp3.targetLeft = o.targetLeft;
        mp3.targetRight = o.targetRight;
        if (o.clippingProtection && !o.normalizeToMax && (average || measuredPeaks)) {
            ClippingInput ci;
            ci.averageMode = average;
            ci.showDb = o.showDb;
            ci.mp3 = frames;
            ci.channels = channels;
            ci.fileBits = file->Bits();
            ci.targetLeft = o.targetLeft;
            ci.targetRight = o.targetRight;
            if (average) {
                ci.maximumLeft = requiredL - lv.noClipLeft;
                ci.maximumRight = requiredR - lv.noClipRight;
            } else {
                ci.maximumLeft = lv.peakLeft - lv.peakNoClipLeft;
                ci.maximumRight = lv.peakRight - lv.peakNoClipRight;
            }
            const ClippingVerdict verdict = CheckClipping(ci);
            if (verdict.prompt && host
                && host->ShowMessage(ClippingPrompt(path, verdict)) == kIdYes)
                return cancel(&result);
        }
        if (frames && !Check(host))
            return cancel(&result);

        GainPlan plan;
        engine::LevelSettings& s = plan.levels;
        s.showDb = o.showDb;
        s.batchNormalizing = true;
        s.testLevelMode = o.averageMode ? 1 : 0;
        s.batchAverageLevel = o.averageMode;
        s.normalizeToMax = o.normalizeToMax;
        s.keepChannelRatio = o.keepChannelRatio;
        s.targetLevelL = o.targetLeft;
        s.targetLevelR = o.targetRight;
        s.targetAmpL = ampL;
        s.targetAmpR = ampR;
        s.averageLevelL = requiredL;
        s.averageLevelR = requiredR;
        if (frames) {
            const Mp3Steps steps = Mp3GainSteps(mp3);
            plan.mp3StepsLeft = steps.left;
            plan.mp3StepsRight = steps.right;
            result.mp3StepsLeft = steps.left;
            result.mp3StepsRight = steps.right;
        }

        bool stopSeen = false;
        status = file->Apply(plan, host, &stopSeen);
        if (status == StepStatus::Stop)
            return cancel(&result);
        if (status == StepStatus::Unchanged) {
            result.outcome = RowOutcome::Skipped;
            SendSteps(host, applyN);
            continue;
        }
        if (status != StepStatus::Ok) {
            giveUp(status, file->message);
            continue;
        }
        file.reset();
        result.outcome = RowOutcome::Normalized;
        result.newSize = QFileInfo(job.target).size();
        SendSteps(host, applyN);
        ++report.filesDone;
        if (callbacks.rowDone)
            callbacks.rowDone(i, result);
        if (stopSeen || !Check(host))
            return cancel(nullptr);
    }
    report.end = RunEnd::Finished;
    return report;
}

} // namespace plenvo::batch
