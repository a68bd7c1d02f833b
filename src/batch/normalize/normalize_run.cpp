#include "batch/normalize/normalize_run.h"
#include "platform/system/file_names.h"

#include "base/string_ids.h"
#include "base/win_error.h"
#include "base/string_table.h"
#include "batch/jobs/batch_options.h"
#include "batch/normalize/gain_decision.h"
#include "batch/normalize/pcm_work.h"
#include "batch/test_database.h"
#include "engine/level_tables.h"
#include "engine/pcm_background_io.h"
#include "platform/system/file_ops.h"
#include "platform/system/file_replacement.h"
#include "platform/system/storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <utility>
#include <sys/stat.h>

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

// Phase 3: where the file is read and where its result goes.
StepStatus ResolveLocation(const QString& source, const NormalizeOptions& o, FileJob& job,
                           UserMessage& message)
{
    job.source = source;
    job.key = source;
    // A listed symbolic link stays a link: the file it names gets the result.
    // A link swapped in for a listed file is not followed: the rename of the
    // result replaces the name itself, never a file elsewhere.
    job.target = !job.entry || job.entry->followLink ? LinkTarget(source) : source;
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
    if (!(o.sourceReadOnly ? o.sourceReadOnly(source) : IsOnReadOnlyFilesystem(source)))
        return StepStatus::Ok;
    const QString root = o.outputFolderRoot.isEmpty() ? FixedDriveWithMostFreeSpace()
                                                      : o.outputFolderRoot;
    const QString folder = QDir(root).filePath(LoadString(sid::kOutputFolderName));
    if (!QDir().mkpath(folder)) {
        message = TextMessage(LoadString(sid::kFolderSorryBut) + folder + QLatin1Char('/')
                                  + LoadString(sid::kFolderOpensImpossible),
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

QPair<QPair<quint64, quint64>, QPair<qint64, qint64>> FileKey(const FileIdentity& file)
{
    return {{file.device, file.inode}, {file.size, file.modifiedNs}};
}

// "Sorry, but the file <path> is another name of the file <earlier>, normalized
// already in this run: it is normalized only once."
UserMessage SameFileMessage(const QString& path, const QString& earlier)
{
    return TextMessage(LoadString(sid::kSorryBut) + LoadString(sid::kTheFile) + path
                           + LoadString(sid::kAnotherNameOf) + earlier + LoadString(sid::kNormalizedOnce),
                       UserMessage::Icon::Information);
}

// "The file <path> was normalized; its other names (hard links), which are not
// in the list, keep the old sound as a file of their own."
UserMessage OtherNamesMessage(const QString& path)
{
    return TextMessage(LoadString(sid::kOtherNamesKeepOldSound).arg(path), UserMessage::Icon::Information);
}

// A file made in another folder gets the source's permissions, writable by its
// owner (the source may sit on read-only media), not those of a fresh temporary.
void GiveSourceMode(const QString& source, const QString& target)
{
    struct stat st;
    if (::stat(NativeFileName(source).constData(), &st) != 0)
        return;
    mode_t mode = st.st_mode & 0777;
    if (mode & S_IRUSR)
        mode |= S_IWUSR;
    (void)::chmod(NativeFileName(target).constData(), mode);
}

} // namespace

// Database rows are looked up by the file's own path and date; the run never
// writes to the database. A missing database is done without silently; one
// that is there but cannot be read is said once per run, and the files are
// measured.
class DatabaseView {
public:
    explicit DatabaseView(const NormalizeOptions& o) : m_path(o.databasePath)
    {
        if (!o.useDatabase || m_path.isEmpty())
            return;
        const TestDatabase::Error e = m_db.Open(m_path, /*readOnly=*/true);
        m_open = e == TestDatabase::Error::None;
        if (!m_open && (e != TestDatabase::Error::CannotOpen || PathExists(m_path)))
            say(e);
    }
    // The first row of the file with its time that fits (any row without fits);
    // a row of the file with another time ends the search.
    bool Find(const QString& key, TestDatabaseRecord& record,
              const std::function<bool(const TestDatabaseRecord&)>& fits = {})
    {
        if (!m_open)
            return false;
        const std::optional<FileTimeFields> now = FileLastWriteTime(key);
        if (!now)
            return false;
        TestDatabaseLookup found;
        if (const TestDatabase::Error e = m_db.Lookup(key, *now, fits, found); e != TestDatabase::Error::None) {
            say(e);
            m_open = false;
            return false;
        }
        if (found.State != TestDatabaseState::Current)
            return false;
        record = found.Record;
        return true;
    }
    // What is to be said about the database (once per run); taken once.
    void Tell(JobHost* host)
    {
        if (!m_message.isNone() && host)
            host->ShowMessage(std::exchange(m_message, UserMessage()));
    }

private:
    void say(TestDatabase::Error e)
    {
        if (m_said)
            return;
        m_said = true;
        m_message = DatabaseUnusableMessage(m_path, m_db.Reason(e), DatabaseLoss::Unusable);
    }

    TestDatabase m_db;
    QString m_path;
    bool m_open = false;
    bool m_said = false;
    UserMessage m_message;
};

namespace {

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

// A file the analysis cannot measure is given up, not passed over: the row
// is unticked and named (the frame's sentence where the format said nothing).
StepStatus Unmeasurable(StepStatus status)
{
    return status == StepStatus::Skip ? StepStatus::GiveUp : status;
}

void SendSteps(JobHost* host, int n)
{
    for (int i = 0; i < n; ++i)
        Step(host, ProgressTarget::Batch);
}

} // namespace

NormalizeEngine::NormalizeEngine(FormatHook& hook, const NormalizeOptions& options)
    : m_hook(hook), m_o(options), m_frames(hook.FrameGain()),
      m_average(options.averageMode || hook.FrameGain()), m_buffers(std::make_unique<engine::PcmBufferPool>())
{
}

NormalizeEngine::~NormalizeEngine()
{
    for (const QString& folder : m_written)
        SyncFolder(folder);
}

bool NormalizeEngine::TakesPart(const NormalizeRow& row) const
{
    return row.checked && m_hook.TakesPart(row, m_o);
}

bool NormalizeEngine::Processes(const NormalizeRow& row) const
{
    if (m_frames && !row.listed)
        return false;
    // With the dB unit only files of the bit scale.
    if (m_hook.DbScaleRule() && m_o.showDb && row.bits != m_o.bitScale)
        return false;
    return !row.unsupported;
}

QString NormalizeEngine::NothingText(bool depthLeftOut) const
{
    // The depth sentence only where rows were left out for their depth.
    if (m_hook.PlainNothingMessage() || !depthLeftOut)
        return NothingToNormalizeText(false, m_o.bitScale);
    return m_hook.NamesScale(m_o.bitScale) ? NothingToNormalizeText(true, m_o.bitScale, m_o.showDb) : QString();
}

bool NormalizeEngine::LeftOutForDepth(const NormalizeRow& row) const
{
    // Only rows of a known depth other than the run's are passed over for it.
    if (!row.listed || row.unsupported || row.bits <= 0 || row.bits == m_o.bitScale || m_hook.FrameGain())
        return false;
    NormalizeRow ticked = row;
    ticked.checked = true;
    return !(TakesPart(ticked) && Processes(ticked));
}

UserMessage NormalizeEngine::OffBitScaleMessage(const NormalizeRow& row) const
{
    if (!LeftOutForDepth(row))
        return {};
    return TextMessage(RowOffBitScaleText(RowPath(row, m_o), row.bits, m_o.bitScale, m_o.showDb),
                       UserMessage::Icon::Warning);
}

UserMessage NormalizeEngine::NothingMessage(bool depthLeftOut) const
{
    const QString text = NothingText(depthLeftOut);
    return text.isEmpty() ? UserMessage{} : TextMessage(text, UserMessage::Icon::Warning);
}

void NormalizeEngine::Begin(int n, JobHost* host, const std::vector<QString>& listed)
{
    m_namesListed.clear();
    QSet<QString> names;
    for (const QString& path : listed) {
        // A symbolic link is no name of its own: the file it leads to is.
        const QString name = QDir::cleanPath(QFileInfo(LinkTarget(path)).absoluteFilePath());
        const std::optional<FileIdentity> id = ReadFileIdentity(name);
        if (id && !names.contains(name)) {
            names.insert(name);
            ++m_namesListed[{id->device, id->inode}];
        }
    }
    const StepShares shares = m_hook.Shares(n, m_o);
    m_measureSteps = ShareSpreader(shares.measure);
    m_frameSteps = ShareSpreader(shares.apply);
    m_progress = StageProgress{};
    m_progress.shares = shares;
    // The gain engine spreads its two passes itself; odd whole shares are
    // evened out between files.
    m_progress.pass.pass1StepShare = shares.read;
    m_progress.pass.pass2StepShare = shares.apply;
    m_progress.pass.pass1ShareOdd = int(shares.read) % 2 != 0;
    m_progress.pass.pass2ShareOdd = int(shares.apply) % 2 != 0;
    m_database = std::make_unique<DatabaseView>(m_o);
    m_database->Tell(host);
    m_outputs.Reset();
    m_normalized.clear();
    m_normalizedByFile.clear();
    // Target amplitudes: once per run, peak mode in dB.
    m_ampL = m_ampR = 0;
    if (!m_frames && !m_o.averageMode && m_o.showDb) {
        const int scale = m_hook.TargetScale() ? m_hook.TargetScale() : m_o.bitScale;
        m_ampL = TargetAmplitude(scale, m_o.targetLeft);
        m_ampR = TargetAmplitude(scale, m_o.targetRight);
    }
}

const NormalizeEngine::Normalized* NormalizeEngine::NormalizedEarlier(const FileIdentity& file) const
{
    const auto it = m_normalizedByFile.constFind(FileKey(file));
    return it == m_normalizedByFile.constEnd() ? nullptr : &m_normalized[*it];
}

int NormalizeEngine::AverageScaleShift(int fileBits) const
{
    const int scale = m_o.averageScale ? m_o.averageScale : m_o.bitScale;
    if (m_frames || !m_o.showDb)
        return 0;
    return ScaleShiftDb(scale, fileBits);
}

void NormalizeEngine::End()
{
    m_database.reset();
    for (const QString& folder : m_written)
        SyncFolder(folder);
    m_written.clear();
}

NormalizeEngine::FileEnd NormalizeEngine::RunFile(int i, const NormalizeRow& row, JobHost* host,
                                                  RowResult& result)
{
    auto Stopped = [](RowResult& r) {
        if (r.outcome != RowOutcome::Normalized)
            r.outcome = RowOutcome::Stopped;
        return FileEnd::Cancel;
    };
    const QString path = RowPath(row, m_o);
    FileJob job;
    job.row = i;
    job.entry = &row;
    job.options = &m_o;
    job.progress = &m_progress;
    auto giveUp = [&](StepStatus status, const UserMessage& message) {
        result.outcome = status == StepStatus::GiveUp ? RowOutcome::GivenUp : RowOutcome::Skipped;
        result.message = message;
        if (!message.isNone() && host)
            host->ShowMessage(message);
    };
    UserMessage message;
    StepStatus status = ResolveLocation(path, m_o, job, message);
    if (status != StepStatus::Ok) {
        giveUp(status, message);
        return FileEnd::Next;
    }
    message = m_hook.WhyNotWritable(job.source);
    if (!message.isNone()) {
        giveUp(StepStatus::GiveUp, message);
        return FileEnd::Next;
    }
    // A file reached again through another name (a link) is not normalized twice.
    const std::optional<FileIdentity> before = ReadFileIdentity(job.source);
    const int names = LinkCount(job.source);
    if (const Normalized* earlier = before ? NormalizedEarlier(*before) : nullptr) {
        // A hard link still holding the file just as it was becomes a name of
        // the result again, as it was a name of the file.
        if (job.inPlace && earlier->inPlace && *before == earlier->before)
            (void)ReplaceWithLinkTo(earlier->result, job.target);
        giveUp(StepStatus::Skip, SameFileMessage(path, earlier->listed));
        return FileEnd::Next;
    }
    // A file its owner marked read-only is left as it is, although its folder
    // would let a replacement in.
    if (job.inPlace && IsReadOnlyFile(job.target)) {
        giveUp(StepStatus::GiveUp, FileTextMessage(sid::kReadOnlyLeftAsItIs, path, ERROR_FILE_READ_ONLY));
        return FileEnd::Next;
    }
    // Two rows never share a result's name, and a file this run did not write
    // is replaced only when the user says so.
    const RunOutputs::Claim claim = m_outputs.Take(job.target, job.source, host);
    if (claim.answer == RunOutputs::Answer::Cancel)
        return Stopped(result);
    if (claim.answer == RunOutputs::Answer::Skip) {
        giveUp(StepStatus::GiveUp, {});
        result.keptExisting = true;
        return FileEnd::Next;
    }
    job.target = claim.path;
    bool written = false;
    const auto giveNameBack = qScopeGuard([&] {
        if (!written)
            m_outputs.Release(job.target);
    });
    result.outputPath = job.target;
    result.oldSize = FileSizeAt(job.target);

    std::unique_ptr<FormatFile> file = m_hook.Open(job, host, status, message);
    if (!file) {
        if (status == StepStatus::Stop)
            return Stopped(result);
        giveUp(status, WhyNotOpened(job.source, message));
        return FileEnd::Next;
    }
    file->progress = &m_progress;
    result.decodedDurationMs = file->decodedDurationMs;

    // Level: the database or the format's measurement.
    FileLevels lv;
    TestDatabaseRecord record;
    const int channels = file->Channels();
    float requiredL = 0, requiredR = 0;
    int scaleShift = 0;
    bool measuredPeaks = false;
    if (m_average) {
        // Rows holding a value not measured are passed over; the first complete
        // one decides. Peaks are decided by the first row alone.
        const int measureN = m_measureSteps.Next();
        const bool found = m_database->Find(job.key, record, AllAverageMeasured);
        m_database->Tell(host);
        if (found) {
            lv.gainLeft = record.GainLeft;
            lv.gainRight = record.GainRight;
            lv.noClipLeft = record.NoClippingLeft;
            lv.noClipRight = record.NoClippingRight;
            SendSteps(host, measureN);
        } else {
            status = file->MeasureAverage(lv, measureN, host);
            if (status == StepStatus::Stop)
                return Stopped(result);
            if (status != StepStatus::Ok) {
                giveUp(Unmeasurable(status), file->message);
                return FileEnd::Next;
            }
        }
        if (channels != 2) {
            // One channel: both sides carry its values.
            lv.gainRight = lv.gainLeft;
            lv.noClipRight = lv.noClipLeft;
        }
        requiredL = RequiredLevel(lv.gainLeft);
        requiredR = RequiredLevel(lv.gainRight);
        // A file measured on another scale than the targets are shown on gets
        // the targets moved onto its own (else a 24-bit file lands 48 dB low).
        scaleShift = AverageScaleShift(file->Bits());
    } else if (m_o.clippingProtection && !m_o.normalizeToMax && m_o.showDb) {
        const bool found = m_database->Find(job.key, record);
        m_database->Tell(host);
        if (found && record.HasPeakDb()) {
            lv.peakLeft = record.WavPikLeft;
            lv.peakRight = record.WavPikRight;
            lv.peakNoClipLeft = record.WavPikNoClippingLeft;
            lv.peakNoClipRight = record.WavPikNoClippingRight;
            lv.peaksKnown = true;
        } else {
            status = file->MeasurePeaks(lv, host);
            if (status == StepStatus::Stop)
                return Stopped(result);
            if (status != StepStatus::Ok) {
                giveUp(Unmeasurable(status), file->message);
                return FileEnd::Next;
            }
        }
        measuredPeaks = true;
    }

    result.levels = lv;
    if ((m_average || measuredPeaks) && Silent(lv, m_average, m_frames, channels)) {
        result.outcome = RowOutcome::Skipped;
        return FileEnd::Next;
    }

    // Gain decision and clipping check.
    Mp3StepInput mp3;
    mp3.showDb = m_o.showDb;
    mp3.normalizeToMax = m_o.normalizeToMax;
    mp3.keepChannelRatio = m_o.keepChannelRatio;
    mp3.channels = channels;
    mp3.gainLeft = lv.gainLeft;
    mp3.gainRight = lv.gainRight;
    mp3.noClipLeft = lv.noClipLeft;
    mp3.noClipRight = lv.noClipRight;
    mp3.targetLeft = m_o.targetLeft;
    mp3.targetRight = m_o.targetRight;
    if (m_o.clippingProtection && !m_o.normalizeToMax && (m_average || measuredPeaks)) {
        ClippingInput ci;
        ci.averageMode = m_average;
        ci.showDb = m_o.showDb;
        ci.mp3 = m_frames;
        ci.channels = channels;
        ci.fileBits = file->Bits();
        ci.targetLeft = m_o.targetLeft;
        ci.targetRight = m_o.targetRight;
        if (m_average) {
            // The question shows the maximum on the targets' scale.
            ci.maximumLeft = requiredL - lv.noClipLeft - float(scaleShift);
            ci.maximumRight = requiredR - lv.noClipRight - float(scaleShift);
        } else {
            ci.maximumLeft = lv.peakLeft - lv.peakNoClipLeft;
            ci.maximumRight = lv.peakRight - lv.peakNoClipRight;
        }
        const ClippingVerdict verdict = CheckClipping(ci);
        if (verdict.prompt && host
            && host->ShowMessage(ClippingPrompt(path, verdict)) == kIdYes)
            return Stopped(result);
    }
    if (m_frames && !Check(host))
        return Stopped(result);

    GainPlan plan;
    engine::LevelSettings& s = plan.levels;
    s.showDb = m_o.showDb;
    s.batchNormalizing = true;
    s.testLevelMode = m_o.averageMode ? 1 : 0;
    s.batchAverageLevel = m_o.averageMode;
    s.normalizeToMax = m_o.normalizeToMax;
    s.keepChannelRatio = m_o.keepChannelRatio;
    s.targetLevelL = m_o.targetLeft + scaleShift;
    s.targetLevelR = m_o.targetRight + scaleShift;
    s.targetAmpL = m_ampL;
    s.targetAmpR = m_ampR;
    s.averageLevelL = requiredL;
    s.averageLevelR = requiredR;
    plan.passProgress = &m_progress.pass;
    plan.buffers = m_buffers.get();
    if (m_frames) {
        plan.frameSteps = m_frameSteps.Next();
        const Mp3Steps steps = Mp3GainSteps(mp3);
        plan.mp3StepsLeft = steps.left;
        plan.mp3StepsRight = steps.right;
        result.mp3StepsLeft = steps.left;
        result.mp3StepsRight = steps.right;
    }

    bool stopSeen = false;
    status = file->Apply(plan, host, &stopSeen);
    if (status == StepStatus::Stop)
        return Stopped(result);
    if (status == StepStatus::Unchanged) {
        result.outcome = RowOutcome::Skipped;
        return FileEnd::Next;
    }
    if (status != StepStatus::Ok) {
        giveUp(status, file->message);
        return FileEnd::Next;
    }
    file.reset();
    if (!job.inPlace && result.oldSize < 0)
        GiveSourceMode(job.source, job.target);
    const QString folder = QFileInfo(job.target).absolutePath();
    if (std::find(m_written.begin(), m_written.end(), folder) == m_written.end())
        m_written.push_back(folder);
    written = true;
    if (before) {
        const std::optional<FileIdentity> after = ReadFileIdentity(job.target);
        m_normalizedByFile.insert(FileKey(*before), m_normalized.size());
        if (after)
            m_normalizedByFile.insert(FileKey(*after), m_normalized.size());
        m_normalized.push_back({path, job.target, job.inPlace, *before, after});
    }
    result.outcome = RowOutcome::Normalized;
    result.newSize = FileSizeAt(job.target);
    // The result took the place of one name; names of the file the run does not
    // reach (hard links elsewhere) still hold the file as it was. Rewriting the
    // file in place would reach them, but a crash would then damage it.
    if (job.inPlace && before && names > m_namesListed.value({before->device, before->inode}, 1)
        && host)
        host->ShowMessage(OtherNamesMessage(path));
    return stopSeen ? FileEnd::CancelAfter : FileEnd::Next;
}

} // namespace plenvo::batch
