#include "batch/convert/batch_convert.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/win_error.h"
#include "batch/batch_list_model.h"
#include "batch/batch_texts.h"
#include "batch/jobs/batch_job_table.h"
#include "engine/wav_file.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "platform/system/file_replacement.h"
#include "platform/system/storage.h"
#include "tags/id3/id3_reader.h"
#include "tags/tag_store.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <utility>

namespace plenvo::batch {

namespace {

using converter::ConversionRoute;
using converter::ConverterTarget;
using converter::SourceType;

bool IsMp3Name(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.compare(u"mp3", Qt::CaseInsensitive) == 0
        || suffix.compare(u"mpga", Qt::CaseInsensitive) == 0;
}

// While a list converts, the encoders' (and the AAC reader's) reports that a
// file could not be opened or mapped stay quiet: the row is passed over. What a
// decoder found wrong with its source, a write that failed and every question
// are shown.
bool ShownWhileConverting(const UserMessage& m)
{
    if (m.isNone())
        return false;
    if (m.yesNo)
        return true;
    switch (m.id) {
    case sid::kCannotBeOpened:
    case sid::kCreateMappingObject:
    case sid::kCreateMappingImpossible:
    case sid::kMapIntoAddressSpace:
        return m.form != UserMessage::Form::FileError;
    default:
        return true;
    }
}

// The stages report to the converting dialog's 0..99 scale; during a batch each
// of those steps is a slice of the file's share of the batch bar. Everything
// else goes to the job's own host.
class ShareHost final : public JobHost {
public:
    ShareHost(JobHost* inner, double sharePerStep, int* sent, int limit)
        : m_in(inner), m_perStep(sharePerStep), m_sent(sent), m_limit(limit)
    {
    }

    bool Pump() override { return m_in->Pump(); }
    void PausePoint() override { m_in->PausePoint(); }
    int ConvertPercent() override { return m_percent; }
    void ConverterStep() override
    {
        if (m_percent < 99) {
            ++m_percent;
            Advance();
        }
    }
    void ConverterStepLeavingCount() override { Advance(); }
    void LibraryCheckPoint() override { m_in->LibraryCheckPoint(); }
    void WaitForEvents(int ms) override { m_in->WaitForEvents(ms); }
    int ShowMessage(const UserMessage& message) override
    {
        return ShownWhileConverting(message) ? m_in->ShowMessage(message) : kIdOk;
    }

private:
    void Advance()
    {
        m_carry += m_perStep;
        while (m_carry >= 1.0 && *m_sent < m_limit) {
            m_carry -= 1.0;
            ++*m_sent;
            m_in->BatchStep();
        }
    }

    JobHost* m_in;
    double m_perStep;
    int* m_sent;
    int m_limit;
    int m_percent = 0;
    double m_carry = 0;
};

// A stop seen inside a file's conversion: the progress window's cancelled state
// (its bar counted down to empty, then the cancelled text).
void FlushBatchProgress(JobHost* host)
{
    host->BatchSend(kBatchMsgSavePercent);
    host->BatchSend(kBatchMsgStateError);
    for (int p = host->PendingSteps() - 1; p >= 0; --p) {
        host->SetPendingSteps(p);
        host->BatchSend(kBatchMsgUpdatePercent);
    }
    host->BatchSend(kBatchMsgConvertCanceled);
}

enum class WavSource { Sound, NoSound, NotValid, CutShort };

// A listed WAV is looked at before any stage: one that cannot be opened, is
// empty or has no format is passed over without a word; a size that cannot be
// read is reported. One with no sound data chunk, or whose header claims more
// than the file holds, is refused, as a test or a normalization refuses it, in
// the same words.
WavSource LookAtWav(const QString& path, JobHost* host)
{
    ScopedFile f(OpenRead(path));
    if (!f.isValid())
        return WavSource::NoSound;
    const qint64 size = GetFileSize64(f.get());
    if (size < 0) {
        if (host)
            host->ShowMessage(FileSystemErrorMessage(path, GetLastError()));
        return WavSource::NoSound;
    }
    if (size == 0)
        return WavSource::NoSound;
    const engine::WavChunks chunks = engine::LocateWavChunks(f.get(), size);
    if (!chunks.fmt.found || chunks.fmt.declaredSize == 0)
        return WavSource::NoSound;
    const engine::WavOpenInfo info = engine::AnalyzeWavFile(f.get(), path);
    const bool opened = info.status == engine::WavOpenStatus::Ok
        || info.status == engine::WavOpenStatus::Compressed;
    if (!opened)
        return WavSource::Sound;
    switch (engine::JudgeWavContent(info)) {
    case engine::WavContent::NoDataChunk: return WavSource::NotValid;
    case engine::WavContent::FormatCutShort:
    case engine::WavContent::CutShort: return WavSource::CutShort;
    case engine::WavContent::Whole: break;
    }
    return WavSource::Sound;
}

} // namespace

std::optional<ConversionRoute> BatchConvertRoute(int sourceType, int outputType)
{
    using converter::Encoder;
    using converter::FindRoute;
    using converter::TargetFromFileType;
    const auto source = static_cast<SourceType>(sourceType);
    const ConverterTarget target = TargetFromFileType(outputType);
    if (sourceType < 0 || sourceType > 6 || target == ConverterTarget::None)
        return std::nullopt;

    // The pairs of the converting tab.
    static constexpr bool kOffered[7][7] = {
        // to: WAV    MP3    FLAC   Ogg    APE    AAC    ALAC
        {true, true, true, true, true, true, true},       // WAV
        {true, true, false, false, false, false, false},  // MP3
        {true, true, false, true, false, true, true},     // FLAC
        {true, true, false, false, false, false, false},  // Ogg Vorbis
        {true, true, false, true, false, true, true},     // APE
        {true, false, false, false, false, true, false},  // AAC
        {true, false, false, false, false, true, false},  // ALAC (an AAC/ALAC list)
    };
    if (!kOffered[sourceType][outputType])
        return std::nullopt;

    std::optional<ConversionRoute> route;
    if (target == ConverterTarget::AlacMp4 && source != SourceType::Wav) {
        // ALAC from a decoded source: the AAC row's decoder and tags, the ALAC writer.
        const ConversionRoute* aac = FindRoute(source, ConverterTarget::AacMp4);
        if (!aac)
            return std::nullopt;
        route = *aac;
        route->target = ConverterTarget::AlacMp4;
        route->encoder = Encoder::Alac;
        route->preparations &= ~unsigned(converter::kPrep16BitCopy);
        route->intermediateSuffix = "_to_aac";
    } else if (source == SourceType::Alac && target == ConverterTarget::AacMp4) {
        // An ALAC file of an AAC/ALAC list takes the AAC to AAC row with its own decoder.
        const ConversionRoute* aac = FindRoute(SourceType::Aac, ConverterTarget::AacMp4);
        if (!aac)
            return std::nullopt;
        route = *aac;
        route->source = SourceType::Alac;
        route->decoder = converter::Decoder::Alac;
    } else if (const ConversionRoute* r = FindRoute(source, target)) {
        route = *r;
    } else {
        return std::nullopt;
    }
    if (source == SourceType::Wav && target == ConverterTarget::Mp3) {
        // Only the WAV's own INFO becomes a tag: the MP3 page's ID3 defaults serve
        // the single-file converter, not a batch.
        route->tagRule = converter::TagCarryRule::Always;
    }
    // A stop always ends a batch.
    route->keepsResultAfterAcmStop = false;
    if (source == SourceType::Wav && target == ConverterTarget::Wav) {
        // The list's own file (not a destination of earlier runs) gives the INFO.
        route->tagReader = converter::TagReader::RiffInfo;
    }
    if (source == SourceType::Flac && target == ConverterTarget::Mp3)
        route->intermediateSuffix = "_to_mp3";
    return route;
}

QString BatchOutputExtension(const ConversionRoute& route, int aacExtensionCode)
{
    if (route.output != converter::OutputKind::Mp4)
        return converter::DefaultExtension(route.output, 0);
    if (route.encoder == converter::Encoder::Alac)
        return QStringLiteral(".m4a");
    switch (aacExtensionCode) {
    case 4: return QStringLiteral(".m4p");
    case 5: return QStringLiteral(".m4r");
    default:
        // Codes outside the page's list give ".m4a": never the source's own name.
        return converter::DefaultExtension(converter::OutputKind::Mp4,
                                           aacExtensionCode >= 0 && aacExtensionCode <= 3
                                               ? aacExtensionCode
                                               : 0);
    }
}

BatchOutputPlan PlanBatchOutput(const ConversionRoute& route, const QString& source,
                                const BatchConvertOptions& options, bool sourceReadOnly)
{
    BatchOutputPlan plan;
    const QFileInfo info(source);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    QString folder = info.absolutePath();
    if (options.toFolder)
        folder = options.destFolder;
    else if (sourceReadOnly)
        folder = options.readOnlyFolder;
    if (folder.isEmpty() || stem.isEmpty())
        return plan;
    const QString output =
        QDir::cleanPath(QDir(folder).absoluteFilePath(stem + BatchOutputExtension(route, options.aacExtensionCode)));
    if (FileExists(output) && IsSameFile(output, source)) {
        // Only the routes made to replace their source may write over it.
        if (!route.mayReplaceSource)
            return plan;
        plan.replacesSource = true;
    }
    plan.output = output;
    return plan;
}

ConvertRowJob::ConvertRowJob(BatchConvertOptions options) : m_options(std::move(options)) {}

bool ConvertRowJob::AcceptRow(BatchListModel& list, int row)
{
    m_list = &list;
    if (!list.isFileRow(row) || list.entry(row).unsupported)
        return true;
    BatchRowRun run;
    run.row = row;
    run.path = list.rowPath(row);
    if (PlanRow(run).output.replacesSource && m_sourcesReplaced++ == 0)
        m_firstSourceReplaced = run.path;
    return true;
}

UserMessage ReplaceSourcesQuestion(int files, const QString& firstPath)
{
    UserMessage m = TextMessage(LoadString(sid::kReplaceSourcesHead) + QString::number(files)
                                    + LoadString(sid::kReplaceSourcesFirst) + firstPath
                                    + LoadString(sid::kReplaceSourcesTail),
                                UserMessage::Icon::Warning);
    m.yesNo = true;
    m.defaultNo = true; // a replaced source is gone for good
    return m;
}

UserMessage ConvertRowJob::NothingToDo() const
{
    return TextMessage(LoadString(sid::kNoFilesToConvert), UserMessage::Icon::Warning);
}

bool ConvertRowJob::Begin(int fileCount, JobHost* host)
{
    m_host = host;
    // Set at every start: a share left by an earlier job never applies.
    m_share = fileCount > 0 ? 99.0 / fileCount : 0;
    m_stepsSent = 0;
    m_results.clear();
    m_vanished.clear();
    m_lostRows.clear();
    m_finisher = std::make_unique<FileFinisher>();
    m_outputs.Reset();
    const int replaced = std::exchange(m_sourcesReplaced, 0);
    if (replaced > 0) {
        JobHost* asked = host ? host : &m_noHost;
        if (asked->ShowMessage(ReplaceSourcesQuestion(replaced, m_firstSourceReplaced)) != kIdYes)
            return false;
    }
    return true;
}

void ConvertRowJob::TakeFinishFailures(JobHost* host)
{
    if (!m_finisher)
        return;
    for (const FileFinisher::Failure& f : m_finisher->TakeFailures()) {
        std::erase_if(m_results, [&](const BatchConvertRowResult& r) {
            if (r.output != f.target)
                return false;
            m_lostRows.push_back(r.row);
            return true;
        });
        if (host)
            host->ShowMessage(WriteErrorMessage(f.target, f.error));
    }
}

ConvertRowJob::RowPlan ConvertRowJob::PlanRow(const BatchRowRun& run) const
{
    RowPlan p;
    int type = m_options.batchType;
    p.source.path = run.path;
    p.source.aacInMp4 = true;
    if (m_list && m_list->isFileRow(run.row)) {
        const BatchFileInfo& e = m_list->entry(run.row);
        if (type == kBatchAac || type == kBatchAlac)
            type = e.fileType == kBatchAlac ? kBatchAlac : kBatchAac;
        p.source.aacInMp4 = e.mp4Container || type == kBatchAlac;
        p.source.durationMs = quint32(std::clamp<qint64>(e.durationMs, 0, 0xFFFFFFFFLL));
    }
    p.source.type = static_cast<SourceType>(type);
    p.route = BatchConvertRoute(type, m_options.outputType);
    if (!p.route)
        return p;
    BatchConvertOptions o = m_options;
    const bool readOnly = !o.toFolder && IsOnReadOnlyFilesystem(run.path);
    if (readOnly && o.readOnlyFolder.isEmpty())
        o.readOnlyFolder =
            QDir(FixedDriveWithMostFreeSpace()).filePath(LoadString(sid::kOutputFolderName));
    p.output = PlanBatchOutput(*p.route, run.path, o, readOnly);
    return p;
}

QString ConvertRowJob::OutputOf(const BatchRowRun& run) const
{
    const QString planned = PlanRow(run).output.output;
    return planned.isEmpty() ? planned : m_outputs.Peek(planned);
}

BatchRowOutcome ConvertRowJob::RunRow(const BatchRowRun& run, JobHost* host)
{
    const int limit = int(std::floor(m_share * (run.index + 1) + 1e-9));
    auto topUp = [&] {
        for (; m_stepsSent < limit; ++m_stepsSent)
            if (host)
                host->BatchStep();
    };
    if (m_list && m_list->isFileRow(run.row) && m_list->entry(run.row).unsupported)
        return BatchRowOutcome::Skipped;
    RowPlan plan = PlanRow(run);
    if (!plan.route)
        return BatchRowOutcome::Skipped;
    if (!FileExists(run.path)) {
        // A listed MP3 that has gone loses its row, after its tag reader's word
        // that it cannot be opened; any other row is passed over.
        if (plan.source.type == SourceType::Mp3) {
            tags::TagStore unread;
            const tags::id3::ReadResult read = tags::id3::ReadId3Tags(run.path, unread);
            if (host && !read.message.isNone())
                host->ShowMessage(read.message);
            m_vanished.push_back(run.row);
        }
        return BatchRowOutcome::Skipped;
    }
    // MP3 data under another name (a RIFF-wrapped MP3 named .wav) is not
    // converted: the row is named with that reason.
    if (plan.source.type == SourceType::Mp3 && !IsMp3Name(run.path)) {
        m_giveUp = Mp3UnderOtherNameMessage(run.path);
        return BatchRowOutcome::GivenUp;
    }
    // A tag that claims more than the file holds hides the frames from the decoder.
    if (plan.source.type == SourceType::Mp3) {
        ScopedFile f(OpenRead(run.path));
        if (f.isValid() && tags::id3::Id3v2TagPastEndOfFile(f.get(), GetFileSize64(f.get()))) {
            m_giveUp = Id3TagPastEndMessage(run.path);
            return BatchRowOutcome::GivenUp;
        }
    }
    // A WAV whose format cannot be read is passed over without a word; its row
    // shows it.
    if (plan.source.type == SourceType::Wav) {
        switch (LookAtWav(run.path, host)) {
        case WavSource::NoSound:
            return BatchRowOutcome::PassedOver;
        case WavSource::NotValid:
            m_giveUp = NotValidFileMessage(run.path, kBatchWav);
            return BatchRowOutcome::GivenUp;
        case WavSource::CutShort:
            m_giveUp = CutShortMessage(run.path);
            return BatchRowOutcome::GivenUp;
        case WavSource::Sound:
            break;
        }
    }
    if (plan.output.output.isEmpty())
        return BatchRowOutcome::Skipped;
    const QString folder = QFileInfo(plan.output.output).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (host)
            host->ShowMessage(TextMessage(LoadString(sid::kFolderSorryBut) + folder
                                              + QLatin1Char('/')
                                              + LoadString(sid::kFolderOpensImpossible),
                                          UserMessage::Icon::Error));
        return BatchRowOutcome::Skipped;
    }

    // Two rows never share an output name, and a file this job did not write is
    // replaced only when the user says so.
    const RunOutputs::Claim claim = m_outputs.Take(plan.output.output, run.path, host);
    if (claim.answer == RunOutputs::Answer::Cancel) {
        if (host)
            FlushBatchProgress(host);
        return BatchRowOutcome::Stop;
    }
    if (claim.answer == RunOutputs::Answer::Skip) {
        if (m_list)
            m_list->setChecked(run.row, false);
        return BatchRowOutcome::Skipped;
    }

    converter::ConversionRequest req;
    req.conversionType = plan.route->type;
    req.route = &*plan.route;
    req.source = plan.source;
    req.destination = claim.path;
    req.settings = m_options.settings;
    req.replaceWithoutAsking = true;
    // One flush per output folder at the job's end instead of one per file.
    req.deferFolderFlush = true;
    req.finisher = m_finisher.get();
    m_host = host;
    ShareHost share(host ? host : &m_noHost, m_share / 99.0, &m_stepsSent, limit);
    const converter::ConversionResult result = converter::RunConversion(req, &share);
    const bool converted = result.outcome == converter::ConversionOutcome::Done;
    if (!converted)
        m_outputs.Release(claim.path);
    if (converted) {
        topUp();
        m_results.push_back({run.row, result.output, result.outputBytes, result.decodedDurationMs});
        m_foldersToFlush.insert(QFileInfo(result.output).absolutePath());
    }
    TakeFinishFailures(host);
    // This row's own output may have failed already: then it was never done.
    if (converted && std::erase(m_lostRows, run.row) > 0) {
        if (m_list)
            m_list->clearConverted(run.row);
        return BatchRowOutcome::Skipped;
    }
    switch (result.outcome) {
    case converter::ConversionOutcome::Done:
        return BatchRowOutcome::Done;
    case converter::ConversionOutcome::Cancelled:
        if (host)
            FlushBatchProgress(host);
        return BatchRowOutcome::Stop;
    case converter::ConversionOutcome::Declined:
        return BatchRowOutcome::Skipped;
    case converter::ConversionOutcome::Failed:
        break;
    }
    // An encoder that failed on a source already read says so of that file: in
    // its own words only where they name the file or the place that failed.
    UserMessage why = ShownWhileConverting(result.message) ? result.message : UserMessage{};
    if (result.failedInEncoder)
        why = NamingEncoderFailure(kBatchConvert, run.path, why);
    // The AAC to AAC step ends its job when the encoder fails.
    const bool aacToAac = plan.route->source == SourceType::Aac
        && plan.route->target == ConverterTarget::AacMp4;
    if (aacToAac && result.failedInEncoder) {
        if (host && !why.isNone())
            host->ShowMessage(why);
        return BatchRowOutcome::Stop;
    }
    // The frame names the file once: with this message, or in its own words.
    m_giveUp = why;
    return BatchRowOutcome::GivenUp;
}

void ConvertRowJob::FileGone(int row)
{
    // A listed MP3 that has gone loses its row.
    if (m_list && m_list->isFileRow(row) && m_options.batchType == kBatchMp3)
        m_vanished.push_back(row);
}

std::optional<BatchRowReport> ConvertRowJob::RowReport(int row) const
{
    for (auto it = m_results.rbegin(); it != m_results.rend(); ++it) {
        if (it->row != row)
            continue;
        BatchRowReport report;
        report.kind = BatchRowReport::Kind::Converted;
        report.outputPath = it->output;
        if (it->decodedDurationMs >= 0)
            report.durationMs = it->decodedDurationMs;
        return report;
    }
    return std::nullopt;
}

std::vector<int> ConvertRowJob::TakeLostRows(bool wait)
{
    if (wait && m_finisher)
        m_finisher->Wait();
    TakeFinishFailures(m_host);
    return std::exchange(m_lostRows, {});
}

void ConvertRowJob::End(bool)
{
    // Every output handed over is under its name or gone before the folders' flush.
    if (m_finisher) {
        m_finisher->Wait();
        TakeFinishFailures(m_host);
        m_finisher.reset();
    }
    for (const QString& folder : std::as_const(m_foldersToFlush))
        SyncFolder(folder);
    m_foldersToFlush.clear();
    if (m_list && !m_vanished.empty()) {
        QList<int> rows(m_vanished.begin(), m_vanished.end());
        m_list->removeFileRows(rows);
    }
}

} // namespace plenvo::batch
