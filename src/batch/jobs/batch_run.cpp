#include "batch/jobs/batch_run.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/win_error.h"
#include "batch/batch_list_model.h"
#include "batch/batch_probe.h"
#include "batch/batch_texts.h"
#include "batch/jobs/batch_job_table.h"
#include "platform/system/file_ops.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plenvo {

void BatchRunState::AddElapsedTime(qint64 nowMs)
{
    if (IsTiming())
        timingAccumulatedMs += nowMs - timingStartMs;
}

void BatchRunState::StartElapsedTime(qint64 nowMs)
{
    if (IsTiming())
        timingStartMs = nowMs;
}

double BatchRunState::ElapsedSeconds(qint64 nowMs) const
{
    return double(timingAccumulatedMs + (nowMs - timingStartMs)) / 1000.0;
}

BatchJobFrame BatchJobFrame::For(int operation)
{
    BatchJobFrame f;
    f.operation = operation;
    f.stepBeforeCount = operation == kBatchNormalize;
    f.savePercentBeforeFill = operation == kBatchConvert;
    return f;
}

int SpreadSteps(double share, double& accumulator, double& carry)
{
    if (share < 2.0) {
        if (accumulator < 2.0) {
            accumulator += share;
            return 0;
        }
        double whole = 0;
        const double frac = std::modf(accumulator, &whole);
        accumulator = frac + share;
        return int(whole);
    }
    double x = share;
    if (carry > 1.0) {
        x = share + carry;
        carry = 0;
    }
    double whole = 0;
    carry += std::modf(x, &whole);
    return int(whole);
}

double ListedSizeMb(const QString& text)
{
    const int first = text.indexOf(QLatin1Char(' '));
    const int last = text.lastIndexOf(QLatin1Char(' '));
    if (first < 0)
        return 0;
    bool ok = false;
    const double number = text.left(first).toDouble(&ok);
    if (!ok)
        return 0;
    const QString unit = text.mid(last + 1);
    if (unit == QLatin1String("MB"))
        return number;
    if (unit == QLatin1String("kB"))
        return number / 1024.0;
    if (unit == QLatin1String("bytes"))
        return number / 1024.0 / 1024.0;
    if (unit == QLatin1String("GB"))
        return number * 1024.0;
    return 0;
}

std::optional<double> EstimateRemainingSeconds(double timedMb, double elapsedSeconds,
                                               double remainingMb)
{
    // A file of no size or no measurable time gives no speed.
    if (!(elapsedSeconds > 0) || !(timedMb > 0))
        return std::nullopt;
    const double speed = timedMb / elapsedSeconds;
    return std::max(0.0, remainingMb) / speed;
}

void BatchEtaSchedule::FileBegins(BatchRunState& state, qint64 nowMs)
{
    if (state.timingFile) {
        // Pauses of an earlier file never count for this one.
        state.timingStartMs = nowMs;
        state.timingAccumulatedMs = 0;
        state.timingDeferred = false;
        return;
    }
    if (++m_untimed >= 10) {
        m_untimed = 0;
        state.timingFile = true;
        state.timingDeferred = true;
    }
}

bool BatchEtaSchedule::FileDone(BatchRunState& state, double fileMb, qint64 nowMs, bool untimed)
{
    if (untimed || !state.IsTiming()) {
        m_totalMb -= fileMb;
        return false;
    }
    const double elapsed = state.ElapsedSeconds(nowMs);
    const std::optional<double> eta =
        EstimateRemainingSeconds(fileMb, elapsed, m_totalMb - m_timedMbDone - fileMb);
    if (!eta) {
        // The next file is timed instead; this one counts as done.
        m_totalMb -= fileMb;
        return false;
    }
    m_timedMbDone += fileMb;
    state.etaSeconds = *eta;
    state.timingFile = false;
    state.timingAccumulatedMs = 0;
    return true;
}

namespace {

bool SpeaksOfNormalization(int id)
{
    switch (id) {
    case sid::kNormalizationStopped:
    case sid::kNormalizeNoFile:
    case sid::kNormalizationWillBeStopped:
    case sid::kTemporaryCopyNotCreated:
    case sid::kNormalizationStoppedFile:
    case sid::kNoSoundData:
    case sid::kEmptySelectOther:
    case sid::kNotWaveSelectOther:
    case sid::kUnsupportedSelectOther:
    case sid::kBatchWillStop:
        return true;
    default:
        return false;
    }
}

codecs::JudgedPlace PlaceOf(int operation)
{
    return operation == kBatchTest        ? codecs::JudgedPlace::Test
           : operation == kBatchNormalize ? codecs::JudgedPlace::Normalize
                                          : codecs::JudgedPlace::Convert;
}

// A decoder's or reader's own words, which name no file: the decode failed.
bool IsReaderWords(const UserMessage& m)
{
    return m.form == UserMessage::Form::Plain
        && (m.id == sid::kDecodingStreamError || m.id == sid::kMp4OpeningStopped);
}

// The single-file open's "choose a file" questions, in the words a batch job
// uses for the same reason; none where no such words exist.
UserMessage WithoutChooseQuestion(const UserMessage& m)
{
    if (m.form != UserMessage::Form::FileText && m.form != UserMessage::Form::TextPathTail)
        return m;
    switch (m.id) {
    case sid::kUnsupportedSelectOther: {
        UserMessage plain = FileTextMessage(sid::kUnsupportedFormat, m.path);
        plain.icon = m.icon;
        return plain;
    }
    case sid::kEmptySelectOther:
    case sid::kNotWaveSelectOther:
    case sid::kBadFileName:
    case sid::kNormalizeNoFile:
        return {};
    default:
        return m;
    }
}

} // namespace

UserMessage GiveUpSentence(int operation, int fileType, const QString& path)
{
    return codecs::JudgementMessage(codecs::NotValidFile(fileType), path, PlaceOf(operation));
}

UserMessage NamingEncoderFailure(int operation, const QString& path, const UserMessage& message)
{
    if (message.isNone() || MessageNamesFile(message, path)
        || UserMessageText(message).value_or(QString()).contains(QLatin1Char('/')))
        return message;
    return EncoderFailedMessage(path, message, operation == kBatchNormalize);
}

UserMessage GoneFileSentence(int operation, const QString& path, bool folderInPlace)
{
    const int id = operation == kBatchTest
        ? (folderInPlace ? sid::kBatchTestFolderInPlace : sid::kBatchTestGoneFile)
        : operation == kBatchNormalize
        ? (folderInPlace ? sid::kBatchNormalizeFolderInPlace : sid::kBatchNormalizeGoneFile)
        : (folderInPlace ? sid::kBatchConvertFolderInPlace : sid::kBatchConvertGoneFile);
    return TextMessage(LoadString(unsigned(id)).arg(path), UserMessage::Icon::Warning);
}

namespace {

// "Sorry, but the file <path> cannot be tested: it is now a link to another file."
UserMessage LinkInPlaceSentence(int operation, const QString& path)
{
    const int id = operation == kBatchTest        ? sid::kBatchTestLinkInPlace
                   : operation == kBatchNormalize ? sid::kBatchNormalizeLinkInPlace
                                                  : sid::kBatchConvertLinkInPlace;
    return TextMessage(LoadString(unsigned(id)).arg(path), UserMessage::Icon::Warning);
}

// "Sorry, but the file <path> cannot be tested: access to the file is
// prohibited." (or to its folder, naming it).
UserMessage DeniedFileSentence(int operation, const QString& path)
{
    QString folder;
    const bool ofFolder = ReadDenialOf(path, &folder) == ReadDenial::Folder;
    const int id = operation == kBatchTest
        ? (ofFolder ? sid::kBatchTestDeniedFolder : sid::kBatchTestDeniedFile)
        : operation == kBatchNormalize ? (ofFolder ? sid::kBatchNormalizeDeniedFolder : sid::kBatchNormalizeDeniedFile)
                                       : (ofFolder ? sid::kBatchConvertDeniedFolder : sid::kBatchConvertDeniedFile);
    const QString text = LoadString(unsigned(id));
    return TextMessage(ofFolder ? text.arg(path, folder) : text.arg(path), UserMessage::Icon::Warning);
}

} // namespace

bool MessageNamesFile(const UserMessage& message, const QString& path)
{
    const std::optional<QString> text = UserMessageText(message);
    if (!text || path.isEmpty())
        return false;
    if (text->contains(path))
        return true;
    const QFileInfo info(path);
    return text->contains(QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.'));
}

bool MessageFitsBatchJob(const UserMessage& message, int operation)
{
    switch (message.id) {
    case sid::kUnsupportedSelectOther:
    case sid::kEmptySelectOther:
    case sid::kNotWaveSelectOther:
    case sid::kBadFileName:
    case sid::kNormalizeNoFile:
        return false; // they end in "Do You want to open a dialog to choose a file?"
    default:
        break;
    }
    if (operation == kBatchTest && (SpeaksOfNormalization(message.id) || SpeaksOfNormalization(message.tailId)))
        return false;
    return true;
}

namespace {

// The host of one row: everything goes to the job's host; a message is looked
// at first. One that names the row's file marks it named; one that names no
// file (or another) and asks nothing is held until the row ends, so that a file
// given up is named once, in the job's words. The single-file open's questions
// never reach a batch user as questions.
class RowHost final : public JobHost {
public:
    // One host for the whole job (a job may keep it for what it finishes
    // later); messages outside a row go straight through.
    RowHost(JobHost* inner, int operation) : m_in(inner), m_operation(operation) {}

    void BeginRow(const QString& path)
    {
        m_path = path;
        m_named = false;
        m_held.clear();
    }

    bool Pump() override { return m_in->Pump(); }
    void PausePoint() override { m_in->PausePoint(); }
    int ProgressPosition() override { return m_in->ProgressPosition(); }
    void ProgressStep(StepCounter counter) override { m_in->ProgressStep(counter); }
    int ConvertPercent() override { return m_in->ConvertPercent(); }
    void ConverterSavePosition() override { m_in->ConverterSavePosition(); }
    void ConverterStep() override { m_in->ConverterStep(); }
    void ConverterStepLeavingCount() override { m_in->ConverterStepLeavingCount(); }
    int PendingSteps() override { return m_in->PendingSteps(); }
    void BatchStep() override { m_in->BatchStep(); }
    void BatchStepLeavingCount() override { m_in->BatchStepLeavingCount(); }
    void BatchStepAfterNotice() override { m_in->BatchStepAfterNotice(); }
    void BatchStepAfterStop() override { m_in->BatchStepAfterStop(); }
    void BatchStopSeen() override { m_in->BatchStopSeen(); }
    void BatchStopNotice() override { m_in->BatchStopNotice(); }
    void BatchStepUncounted() override { m_in->BatchStepUncounted(); }
    bool TakeApeCancelPending() override { return m_in->TakeApeCancelPending(); }
    void BatchSend(unsigned message, int wParam) override { m_in->BatchSend(message, wParam); }
    void SetPendingSteps(int steps) override { m_in->SetPendingSteps(steps); }
    void RequestStop() override { m_in->RequestStop(); }
    void ClearJobRequests() override { m_in->ClearJobRequests(); }
    void JobEndSound() override { m_in->JobEndSound(); }
    void LibraryCheckPoint() override { m_in->LibraryCheckPoint(); }
    bool RestoreWorkingCopy() override { return m_in->RestoreWorkingCopy(); }
    void WaitForEvents(int ms) override { m_in->WaitForEvents(ms); }

    int ShowMessage(const UserMessage& message) override
    {
        if (m_path.isEmpty())
            return m_in->ShowMessage(message);
        const bool names = MessageNamesFile(message, m_path);
        const bool fits = MessageFitsBatchJob(message, m_operation);
        const bool asks = message.yesNo || message.doNotShowAgain
                          || message.icon == UserMessage::Icon::Question;
        if (names && fits) {
            const int answer = m_in->ShowMessage(message);
            // A Yes to a question about the row's output (replace it?) says
            // nothing of a failure: a later give-up still names the file.
            const bool agreed = (message.yesNo || message.yesToAll)
                                && (answer == kIdYes || answer == kIdYesToAll);
            if (!agreed)
                m_named = true;
            return answer;
        }
        if (fits && asks)
            return m_in->ShowMessage(message);
        m_held.push_back(message);
        return message.yesNo ? kIdNo : kIdOk;
    }

    // The row ends. Given up: the file is named once (the work's message when
    // it names the file and fits the job, else the frame's sentence), with what
    // was held as its detail; otherwise (passed over quietly too) what was held
    // is shown as it was.
    void RowEnds(bool givenUp, bool quietly, const UserMessage& why, int fileType)
    {
        std::vector<UserMessage> held;
        held.swap(m_held);
        const QString path = std::exchange(m_path, QString());
        if (!givenUp || quietly) {
            for (const UserMessage& m : held) {
                const UserMessage shown = WithoutChooseQuestion(m);
                if (!shown.isNone())
                    m_in->ShowMessage(shown);
            }
            return;
        }
        if (m_named)
            return;
        UserMessage say = WithoutChooseQuestion(why);
        // The job's own reason stands where it names the file or the place that
        // failed (an output folder); a codec's nameless sentence does not.
        if (say.isNone() || !MessageFitsBatchJob(say, m_operation)
            || !(MessageNamesFile(say, path)
                 || UserMessageText(say).value_or(QString()).contains(QLatin1Char('/'))))
            say = {};
        QStringList details;
        bool decodeFailed = IsReaderWords(why);
        for (const UserMessage& m : held) {
            const UserMessage plain = WithoutChooseQuestion(m);
            if (plain.isNone() || !MessageFitsBatchJob(plain, m_operation))
                continue;
            // A reader's words that name no file: the decode failed, which the
            // one sentence says (the window leaves them out too).
            if (IsReaderWords(plain)) {
                decodeFailed = true;
                continue;
            }
            if (say.isNone() && MessageNamesFile(plain, path)) {
                say = plain;
                continue;
            }
            const QString text = UserMessageText(plain).value_or(QString());
            if (!text.isEmpty() && !details.contains(text))
                details.append(text);
        }
        if (say.isNone() && decodeFailed)
            say = codecs::JudgementMessage(codecs::DecodeFailure(fileType), path, PlaceOf(m_operation));
        if (say.isNone())
            say = GiveUpSentence(m_operation, fileType, path);
        details.removeAll(UserMessageText(say).value_or(QString()));
        if (!details.isEmpty())
            say = TextMessage(UserMessageText(say).value_or(QString()) + QLatin1Char('\n')
                                  + details.join(QLatin1Char('\n')),
                              say.icon);
        m_in->ShowMessage(say);
        m_named = true;
    }

private:
    JobHost* m_in;
    int m_operation;
    QString m_path;
    bool m_named = false;
    std::vector<UserMessage> m_held;
};

} // namespace

namespace {

// A listed file as it is when its turn comes.
enum class FileNow {
    AsListed, // as the probe found it (or never stamped by a probe)
    Changed,  // changed since: probed again, its row shows it as it is now
    Gone,     // no longer exists
    Refused,  // changed into something the list's type does not take
    Link,     // its name now holds a symbolic link (it held none when listed)
    Denied,   // there, but this user may no longer read it or enter its folder
};

// Every job looks at a listed file again before its row's work: a file
// replaced, rewritten or cut since it was listed is taken for what it is now,
// and its row shows it so, whether the job can take it or not; a file no step
// can use is read again for its reason, however its row came to be ticked; the
// row of a file that is gone keeps no figures of it.
FileNow LookAtFileAgain(BatchListModel& list, int row, const ProbeSettings& settings, int operation,
                        UserMessage& why)
{
    if (!list.isFileRow(row))
        return FileNow::AsListed;
    const BatchFileInfo& e = list.entry(row);
    if (e.listedBytes < 0)
        return FileNow::AsListed;
    const QString path = e.path;
    // A link put in the file's place leads to a file nobody listed: the listed
    // file is gone, and the one behind the link is left alone.
    if (!e.listedAsLink && IsSymbolicLink(path)) {
        list.forgetFile(row, true);
        return FileNow::Link;
    }
    // A file or folder made unreadable since: it is there, and not to be read.
    if (ReadDenialOf(path) != ReadDenial::None)
        return FileNow::Denied;
    // A folder in the file's place: the file is gone as well.
    if (!PathExists(path) || FolderExists(path)) {
        list.forgetFile(row, true);
        return FileNow::Gone;
    }
    const bool unusable = e.unsupported;
    if (!e.gone && !unusable && StillAsListed(e))
        return FileNow::AsListed;
    const ProbeResult probed = ProbeFileAgain(path, list.batchType(), settings);
    if (!probed.add) {
        // Something the list's type does not list at all (MPEG audio in a WAV).
        list.forgetFile(row, false, QFileInfo(path).size());
        why = probed.message;
        return FileNow::Refused;
    }
    list.refreshStream(row, probed.row);
    if (probed.row.info.unsupported) {
        // The listing's reason, with the job's verb.
        why = probed.judgement.ok() ? probed.message
                                    : codecs::JudgementMessage(probed.judgement, path, PlaceOf(operation));
        return FileNow::Refused;
    }
    return FileNow::Changed;
}

int CancelledMessage(int operation)
{
    switch (operation) {
    case kBatchNormalize: return kBatchMsgNormalizeCanceled;
    case kBatchTest: return kBatchMsgTestCanceled;
    default: return kBatchMsgConvertCanceled;
    }
}

void EndJob(const BatchJobInputs& in, JobHost* host)
{
    if (in.busyFlag)
        *in.busyFlag = 0;
    host->ClearJobRequests();
}

// The rows given as Done, each with what it showed before its report, so that
// one whose result is lost afterwards is counted out and shown as it was.
class DoneRows {
public:
    DoneRows(const BatchJobInputs& in, BatchRunState& state, int operation)
        : m_in(in), m_state(state), m_operation(operation) {}

    void Report(BatchRowJob& job, int row)
    {
        ++m_state.filesDone;
        if (!m_in.list)
            return;
        if (const std::optional<BatchRowReport> report = job.RowReport(row)) {
            m_before.insert_or_assign(row, m_in.list->fileRow(row));
            m_in.list->applyRowReport(row, *report);
            if (report->kind == BatchRowReport::Kind::Converted && !report->outputPath.isEmpty()
                && QDir::cleanPath(report->outputPath) == QDir::cleanPath(m_in.list->rowPath(row)))
                m_replaced.push_back(row);
        }
    }

    void TakeBackLost(BatchRowJob& job, bool wait)
    {
        for (int row : job.TakeLostRows(wait)) {
            --m_state.filesDone;
            std::erase(m_replaced, row);
            const auto it = m_before.find(row);
            if (m_in.list && it != m_before.end()) {
                m_in.list->restoreRow(row, it->second);
                // This run's output failed: an earlier " converted" would claim it.
                if (m_operation == kBatchConvert)
                    m_in.list->clearConverted(row);
                m_before.erase(it);
            }
        }
    }

    // Rows whose listed file a conversion replaced show the new file, once
    // every output of the run is under its name.
    void ShowReplacedFiles()
    {
        int typeFound = -1;
        for (int row : std::exchange(m_replaced, {})) {
            if (!m_in.list || !m_in.list->isFileRow(row))
                continue;
            const ProbeResult probed = ProbeFileAgain(m_in.list->rowPath(row), m_in.list->batchType(), m_in.probe);
            if (!probed.add)
                continue;
            m_in.list->refreshStream(row, probed.row);
            if (probed.batchTypeAfter >= 0)
                typeFound = probed.batchTypeAfter;
        }
        // The window's type follows the new files as listing them would (ALAC
        // converted to AAC makes an AAC list).
        if (typeFound >= 0)
            m_in.list->setBatchType(typeFound);
    }

private:
    const BatchJobInputs& m_in;
    BatchRunState& m_state;
    int m_operation;
    std::unordered_map<int, BatchRow> m_before;
    std::vector<int> m_replaced;
};

BatchJobEnd StopSequence(const BatchJobFrame& frame, BatchRowJob& job, const BatchJobInputs& in,
                         DoneRows& done, JobHost* host)
{
    done.TakeBackLost(job, true);
    done.ShowReplacedFiles();
    if (frame.operation == kBatchConvert) {
        // A conversion stopped between files: its files so far stand.
        if (in.busyFlag)
            *in.busyFlag = 0;
        job.End(true);
        if (frame.sound)
            host->JobEndSound();
        host->BatchSend(kBatchMsgFinished);
        host->Pump();
        host->ClearJobRequests();
        return BatchJobEnd::Stopped;
    }
    host->BatchSend(kBatchMsgSavePercent);
    host->BatchSend(kBatchMsgCancel);
    host->BatchSend(kBatchMsgStateError);
    int pending = host->PendingSteps();
    if (pending <= 100) {
        while (--pending >= 0) {
            host->SetPendingSteps(pending);
            host->BatchSend(kBatchMsgUpdatePercent);
        }
        host->SetPendingSteps(0);
    }
    if (in.busyFlag)
        *in.busyFlag = 0;
    job.End(true);
    if (frame.sound && frame.operation == kBatchNormalize)
        host->JobEndSound();
    host->BatchSend(unsigned(CancelledMessage(frame.operation)));
    host->BatchSend(kBatchMsgFinished);
    host->Pump();
    host->ClearJobRequests();
    return BatchJobEnd::Stopped;
}

} // namespace

BatchJobEnd RunBatchJob(const BatchJobFrame& frame, BatchRowJob& job, const BatchJobInputs& in,
                        JobHost* host)
{
    JobHost none;
    if (!host)
        host = &none;
    if (in.busyFlag && *in.busyFlag) {
        host->RequestStop();
        return BatchJobEnd::Refused;
    }
    // Requests left over from before (a Cancel that ended a final pause wait)
    // never reach this job.
    host->ClearJobRequests();
    if (in.busyFlag)
        *in.busyFlag = 1;
    BatchRunState scratch;
    BatchRunState& state = in.state ? *in.state : scratch;
    state = BatchRunState{};
    state.timingFile = true;
    state.timingDeferred = true;
    auto now = [&] { return in.clockMs ? in.clockMs() : 0; };

    // List pass.
    struct Pick { int row; QString path; double mb; };
    std::vector<Pick> picks;
    std::vector<UserMessage> passedOver;
    double totalMb = 0;
    if (in.list) {
        BatchListModel& list = *in.list;
        for (int row = 0; row < list.fileRowCount(); ++row) {
            if (!list.fileRow(row).checked)
                continue;
            // A ticked row whose file no step can use takes part whatever the
            // job's filter says: the frame names it with its reason.
            const bool unusable = list.entry(row).unsupported && list.entry(row).listedBytes >= 0;
            if ((!job.AcceptRow(list, row) || !list.fileRow(row).checked) && !unusable) {
                passedOver.push_back(job.PassedOverMessage(list, row));
                continue;
            }
            const double mb = double(list.entry(row).fileSize) / 1024.0 / 1024.0;
            picks.push_back({row, list.rowPath(row), mb});
            totalMb += mb;
        }
    }
    // Rows the job leaves out are named, each once, before the run; when none
    // is left, the job's nothing-to-do message says why.
    const int count = int(picks.size());
    for (const UserMessage& m : passedOver)
        if (!m.isNone() && count > 0)
            host->ShowMessage(m);
    if (count == 0) {
        const UserMessage m = job.NothingToDo();
        if (!m.isNone())
            host->ShowMessage(m);
        EndJob(in, host);
        host->BatchSend(kBatchMsgClose);
        return BatchJobEnd::NothingToDo;
    }

    host->SetPendingSteps(0);
    if (frame.stepBeforeCount)
        host->BatchSend(kBatchMsgStep, 1);
    host->BatchSend(kBatchMsgFileCount, count);
    DoneRows done(in, state, frame.operation);
    if (!job.Begin(count, host))
        return StopSequence(frame, job, in, done, host);

    BatchEtaSchedule eta(totalMb);
    RowHost rowHost(host, frame.operation);
    for (int i = 0; i < count; ++i) {
        BatchRowRun run;
        run.row = picks[size_t(i)].row;
        run.path = picks[size_t(i)].path;
        run.sizeMb = picks[size_t(i)].mb;
        run.index = i;
        run.fileCount = count;
        if (in.showFile)
            in.showFile(run);
        host->BatchSend(kBatchMsgShowFile);
        eta.FileBegins(state, now());
        rowHost.BeginRow(run.path);
        UserMessage why;
        UserMessage skippedWhy;
        const FileNow fileNow =
            in.list ? LookAtFileAgain(*in.list, run.row, in.probe, frame.operation, why) : FileNow::AsListed;
        BatchRowOutcome outcome = BatchRowOutcome::GivenUp;
        if (fileNow == FileNow::Gone) {
            why = GoneFileSentence(frame.operation, run.path, FolderExists(run.path));
            job.FileGone(run.row);
        } else if (fileNow == FileNow::Link) {
            why = LinkInPlaceSentence(frame.operation, run.path);
        } else if (fileNow == FileNow::Denied) {
            why = DeniedFileSentence(frame.operation, run.path);
        } else if (fileNow == FileNow::Refused && frame.operation != kBatchConvert
                   && why.tailId == sid::kMoreThanTwoChannels) {
            // The listing's refusal of its channels, in the words of a test or
            // normalization, with the count.
            why = ChannelsUnsupportedMessage(run.path, in.list->entry(run.row).channels);
        } else if (fileNow == FileNow::Changed && !job.StillTakesPart(*in.list, run.row)) {
            in.list->setChecked(run.row, false);
            outcome = BatchRowOutcome::Skipped;
            skippedWhy = job.PassedOverMessage(*in.list, run.row);
        } else if (fileNow != FileNow::Refused) {
            outcome = job.RunRow(run, &rowHost);
            if (outcome == BatchRowOutcome::GivenUp || outcome == BatchRowOutcome::PassedOver)
                why = job.TakeGiveUpMessage();
            else if (outcome == BatchRowOutcome::Skipped && in.list)
                skippedWhy = job.PassedOverMessage(*in.list, run.row);
        }
        if (!skippedWhy.isNone())
            host->ShowMessage(skippedWhy);
        const bool quietly = outcome == BatchRowOutcome::PassedOver;
        const bool givenUp = outcome == BatchRowOutcome::GivenUp || quietly;
        const int fileType = in.list && in.list->isFileRow(run.row) ? in.list->entry(run.row).fileType
                                                                    : (in.list ? in.list->batchType() : -1);
        rowHost.RowEnds(givenUp, quietly, givenUp ? why : UserMessage{}, fileType);
        if (givenUp && in.list && in.list->isFileRow(run.row)) {
            in.list->setChecked(run.row, false);
            // Errors tells of the file's sound: one left as it is because it may
            // not be written, or because a write would lose a stream or track it
            // holds beside its sound, keeps what the listing found.
            const uint32_t code = why.errorCode;
            const bool keepsOtherStreams = why.id == sid::kOggOtherStreams || why.id == sid::kMp4OtherTracks;
            // Nor is anything known of the sound of a file it may not read.
            if (code != ERROR_FILE_READ_ONLY && !IsFolderDenied(code) && !IsFileUnchangeable(code) &&
                !keepsOtherStreams && fileNow != FileNow::Denied)
                in.list->setRowText(run.row, BatchColumn::Errors, LoadString(sid::kYes));
            // An earlier run's " converted" and output no longer tell this row's state.
            if (frame.operation == kBatchConvert)
                in.list->clearConverted(run.row);
        }
        done.TakeBackLost(job, false);
        if (outcome == BatchRowOutcome::Stop)
            return StopSequence(frame, job, in, done, host);
        if (outcome == BatchRowOutcome::Skipped || givenUp)
            continue;
        done.Report(job, run.row);
        if (in.rowDone)
            in.rowDone(run.row);
        if (!Check(host))
            return StopSequence(frame, job, in, done, host);
        if (eta.FileDone(state, run.sizeMb, now(), job.LastRowUntimed()))
            host->BatchSend(kBatchMsgStartEta);
    }

    done.TakeBackLost(job, true);
    done.ShowReplacedFiles();
    job.End(false);
    if (frame.savePercentBeforeFill)
        host->BatchSend(kBatchMsgSavePercent);
    const int pending = host->PendingSteps();
    for (int k = pending; k < 100; ++k)
        host->BatchSend(kBatchMsgStep, 0);
    if (in.busyFlag)
        *in.busyFlag = 0;
    host->BatchSend(kBatchMsgFinished);
    if (frame.sound)
        host->JobEndSound();
    host->ClearJobRequests();
    return BatchJobEnd::Finished;
}

} // namespace plenvo
