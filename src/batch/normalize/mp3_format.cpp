#include "batch/normalize/formats.h"
#include "platform/system/file_names.h"

#include "base/string_ids.h"
#include "base/win_error.h"
#include "batch/batch_texts.h"
#include "codecs/info/file_judgement.h"
#include "codecs/mp3gain/frame_gain.h"
#include "platform/mp3lib/mp3lib.h"
#include "batch/normalize/pcm_work.h"
#include "platform/system/file_replacement.h"
#include "tags/id3/id3_reader.h"

#include <sys/stat.h>
#include <fcntl.h>

#include <QFile>

namespace plenvo::batch {
namespace {

// Passes everything through, but a stop only marks the file to be the last one:
// the rewrite of a file is never broken off.
class FinishFileHost final : public JobHost {
public:
    explicit FinishFileHost(JobHost* inner) : m_inner(inner) {}
    bool Pump() override
    {
        if (m_inner && !m_inner->Pump())
            m_stopSeen = true;
        return true;
    }
    void PausePoint() override
    {
        if (m_inner)
            m_inner->PausePoint();
    }
    int ShowMessage(const UserMessage& message) override
    {
        return m_inner ? m_inner->ShowMessage(message) : kIdOk;
    }
    void BatchStep() override
    {
        if (m_inner)
            m_inner->BatchStep();
    }
    bool stopSeen() const { return m_stopSeen; }

private:
    JobHost* m_inner;
    bool m_stopSeen = false;
};

class Mp3File final : public FormatFile {
public:
    Mp3File(const FileJob& job, FileHandle source, qint64 size)
        : m_job(job), m_source(source), m_size(size)
    {
    }
    ~Mp3File() override { CloseFile(m_source); }

    // The channel count of the list entry (a stream's own count may differ).
    int Channels() const override { return m_job.entry->channels == 1 ? 1 : 2; }
    int Bits() const override { return 16; }

    StepStatus MeasureAverage(FileLevels& levels, int steps, JobHost* host) override
    {
        float gl = 0, gr = 0, nl = 0, nr = 0;
        int n = steps;
        const int r = beGetRadioGain(m_job.source, host, host, &gl, &gr, &nl, &nr, &n, 1, 0);
        const StepStatus status = TakeAnalysis(r, gl, gr, nl, nr, levels);
        // The analysis could not read the frames through: where they are a
        // stream, the decoder's words, which the frame says as the file's
        // errors; else the frame says it is no valid MP3 file.
        if (status == StepStatus::Skip
            && codecs::JudgeUndecodableMp3(m_job.source).fault == codecs::FileFault::HasErrors)
            message = PlainMessage(sid::kDecodingStreamError);
        return status;
    }
    StepStatus MeasurePeaks(FileLevels&, JobHost*) override { return StepStatus::Skip; }

    StepStatus Apply(const GainPlan& plan, JobHost* host, bool* stopSeen) override
    {
        if (plan.mp3StepsLeft == 0 && plan.mp3StepsRight == 0 && m_job.inPlace) {
            // Nothing to change: the file only gets the time of its turn (the
            // name's own, should a link have taken its place).
            ::utimensat(AT_FDCWD, NativeFileName(m_job.target).constData(), nullptr, AT_SYMLINK_NOFOLLOW);
            return StepStatus::Ok;
        }
        FileReplacement out;
        const StepStatus status = BeginCopy(out, m_job.target, m_source, m_size, message);
        if (status != StepStatus::Ok)
            return status;
        codecs::FrameGainInput in;
        in.levelStepL = plan.mp3StepsLeft;
        in.levelStepR = plan.mp3StepsRight;
        in.steps = plan.frameSteps;
        in.progress = ProgressTarget::Batch;
        FinishFileHost finish(host);
        const codecs::FrameGainResult r =
            codecs::ApplyMp3FrameGainToFile(out.handle(), m_job.target, in, &finish);
        if (finish.stopSeen() && stopSeen)
            *stopSeen = true;
        switch (r.outcome) {
        case codecs::FrameGainOutcome::Done:
        case codecs::FrameGainOutcome::NothingToDo:
            break;
        case codecs::FrameGainOutcome::NoFrame:
            return StepStatus::GiveUp;
        default:
            message = r.message;
            return StepStatus::GiveUp;
        }
        // Read back: the frames are rewritten where they lie.
        if (GetFileSize64(out.handle()) != m_size) {
            message = WriteErrorMessage(m_job.target);
            return StepStatus::GiveUp;
        }
        return CommitResult(out, message);
    }

private:
    FileJob m_job;
    FileHandle m_source = kInvalidFile;
    qint64 m_size = 0;
};

class Mp3Hook final : public FormatHook {
public:
    bool FrameGain() const override { return true; }
    // The library's analysis, then the frame rewrite.
    StepShares Shares(int n, const NormalizeOptions&) const override
    {
        return {.measure = 89.0 / n, .apply = 10.0 / n};
    }

    // Frames of free format or of another layer take no gain steps.
    UserMessage WhyNotWritable(const QString& source) const override
    {
        return codecs::JudgementMessage(codecs::JudgeMp3GainSteps(source), source,
                                        codecs::JudgedPlace::Normalize);
    }

    std::unique_ptr<FormatFile> Open(const FileJob& job, JobHost*, StepStatus& status,
                                     UserMessage& message) override
    {
        status = StepStatus::GiveUp;
        FileHandle fd = OpenRead(job.source);
        if (fd == kInvalidFile)
            return nullptr;
        const qint64 size = GetFileSize64(fd);
        if (size < 0) {
            message = FileSystemErrorMessage(job.source, GetLastError());
            CloseFile(fd);
            return nullptr;
        }
        // An empty file has no frame: given up (and named) as not a valid MP3.
        if (size == 0) {
            CloseFile(fd);
            return nullptr;
        }
        // A tag that claims more than the file holds hides the frames from
        // the analysis: said here, not taken for a file that cannot be tested.
        if (tags::id3::Id3v2TagPastEndOfFile(fd, size)) {
            CloseFile(fd);
            message = Id3TagPastEndMessage(job.source);
            return nullptr;
        }
        status = StepStatus::Ok;
        return std::make_unique<Mp3File>(job, fd, size);
    }
};

} // namespace

std::unique_ptr<FormatHook> MakeMp3Hook()
{
    return std::make_unique<Mp3Hook>();
}

} // namespace plenvo::batch
