#pragma once
// The PCM side shared by the formats whose samples the gain engine rescales:
// the average analysis, the peak scan and the gain pass over one PCM WAV
// (the file itself, a copy of it, or a decoded temporary), and the scratch files
// a format makes beside its target.
#include "batch/normalize/normalize_run.h"
#include "codecs/common/flac_ogg_codec.h"
#include "engine/pcm_format.h"
#include "platform/system/file_io.h"
#include "platform/system/file_replacement.h"

#include <QString>

namespace plenvo::batch {

// A PCM WAV's layout as the gain engine needs it.
struct PcmLayout {
    QString path;
    qint64 fileSize = 0;
    qint64 dataOffset = 0;
    qint64 dataSize = 0;
    engine::PcmFormat format;
};

// Reads the layout of an open WAV; false (message set) when it is not PCM or
// float the engine handles. A refusal for the channels names listed (the
// user's file the WAV holds the sound of; path when empty) with its count.
bool ReadPcmLayout(FileHandle fd, const QString& path, PcmLayout& layout, UserMessage& message,
                   const QString& listed = {});

StepStatus MeasurePcmAverage(const PcmLayout& pcm, FileLevels& levels, int steps, JobHost* host);
// Peaks in dB (with their distance below full scale), or in percent with showDb clear.
// With progress, the scan spends the file's measurement share as it goes.
StepStatus MeasurePcmPeaks(FileHandle fd, const PcmLayout& pcm, FileLevels& levels, JobHost* host,
                           UserMessage& message, bool showDb = true,
                           StageProgress* progress = nullptr);

// Rescales the data of fd (open read-write) and gives it back its former length.
// Ok with *stopSeen when a stop came during the rescale (the file is complete).
// With a source, the samples are read from it and their results written to fd,
// which already holds the bytes around the data and the source's length.
StepStatus ApplyPcmGain(FileHandle fd, const PcmLayout& pcm, const GainPlan& plan, JobHost* host,
                        bool* stopSeen, UserMessage& message, FileHandle source = kInvalidFile);

// The analyses' result codes: 0 the four values are valid, 2 the file cannot be
// analysed, 6 stopped.
StepStatus TakeAnalysis(int result, float gainLeft, float gainRight, float noClipLeft,
                        float noClipRight, FileLevels& levels);

// The complete result beside target, begun as a copy of length bytes of source.
// GiveUp (message set) when it cannot be made.
StepStatus BeginCopy(FileReplacement& out, const QString& target, FileHandle source, qint64 length,
                     UserMessage& message);
// Puts the checked result in place.
StepStatus CommitResult(FileReplacement& out, UserMessage& message);

// A message about a scratch file of the job names the user's file instead.
UserMessage AboutTarget(UserMessage message, const QString& scratch, const QString& target);
// A file the format could not open: the system's reason when it has one (the
// file no longer exists, it cannot be read), naming the file; else message.
UserMessage WhyNotOpened(const QString& source, const UserMessage& message);

// A format file whose samples are a PCM WAV (the file itself or a decoded one).
class PcmFormatFile : public FormatFile {
public:
    int Channels() const override { return m_pcm.format.channels; }
    int Bits() const override { return m_pcm.format.bitsPerSample; }
    StepStatus MeasureAverage(FileLevels& levels, int steps, JobHost* host) override
    {
        return MeasurePcmAverage(m_pcm, levels, steps, host);
    }
    StepStatus MeasurePeaks(FileLevels& levels, JobHost* host) override
    {
        return MeasurePcmPeaks(PcmHandle(), m_pcm, levels, host, message, true, progress);
    }
    // The level test's peaks in its unit (percent with showDb clear).
    StepStatus MeasurePeaksIn(FileLevels& levels, bool showDb, JobHost* host)
    {
        return MeasurePcmPeaks(PcmHandle(), m_pcm, levels, host, message, showDb, progress);
    }
    const PcmLayout& Layout() const { return m_pcm; }

protected:
    // The open PCM file the peaks are read from.
    virtual FileHandle PcmHandle() const = 0;
    PcmLayout m_pcm;
};

// A scratch file this run made beside a user's file, created exclusively under
// a name taken from the file-name component ("<folder>/.<name><suffix>"), recorded
// so that a killed run's is removed at the next start, and removed with this object.
class ScratchFile {
public:
    ScratchFile() = default;
    ~ScratchFile() { remove(); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    // Creates it beside beside; leaves it open in handle(). False with the last error set.
    bool create(const QString& beside, const QString& suffix);
    FileHandle& handle() { return m_fd; }
    FileHandle handle() const { return m_fd; }
    const QString& path() const { return m_path; }
    void close();
    void remove();

private:
    QString m_path;
    FileHandle m_fd = kInvalidFile;
};

// Where a job's decoded PCM is made: beside the target, or in its scratch folder.
QString ScratchBeside(const FileJob& job);

// A format whose audio is decoded to a PCM scratch file beside the target,
// measured and gained there, and encoded again into a new file that replaces
// the target only when complete and checked.
class DecodedFormatFile : public PcmFormatFile {
public:
    explicit DecodedFormatFile(const FileJob& job) : m_job(job) {}
    StepStatus Apply(const GainPlan& plan, JobHost* host, bool* stopSeen) override;

protected:
    // The scratch file the decoder writes (created empty and open), beside the
    // target or in the job's scratch folder.
    StepStatus CreatePcm(UserMessage& failure);
    // After the decode: the layout from the decoded file's own header. Streams the
    // gain engine cannot take (over two channels) are refused.
    StepStatus TakePcm(UserMessage& failure);
    // Decodes the source into the scratch file with a FLAC or Ogg decoder and
    // takes the decoded layout; r is the decoder's result.
    template <class Request, class Result>
    StepStatus DecodeWith(Result (*decode)(const Request&, JobHost*), JobHost* host, Result& r,
                          UserMessage& failure)
    {
        const StepStatus status = CreatePcm(failure);
        if (status != StepStatus::Ok)
            return status;
        Request req;
        req.sourcePath = m_job.source;
        req.output = m_pcmFile.handle();
        req.outputPath = m_pcmFile.path();
        if (m_job.progress)
            req.progress = BatchCodecProgress(req.progress, m_job.progress->shares.decode);
        r = decode(req, host);
        if (r.outcome == codecs::CodecOutcome::Stopped)
            return StepStatus::Stop;
        if (r.outcome != codecs::CodecOutcome::Done) {
            failure = AboutTarget(r.message, m_pcmFile.path(), m_job.target);
            return StepStatus::GiveUp;
        }
        return TakePcm(failure);
    }
    // A codec's progress as this run's decoder (share: shares.decode) or encoder
    // (shares.encode): batch steps from the share and the carried fraction.
    codecs::CodecProgress BatchCodecProgress(codecs::CodecProgress progress, double share) const
    {
        progress.target = ProgressTarget::Batch;
        progress.stepsPerFile = share;
        progress.stepCarry = &m_job.progress->phaseCarry;
        return progress;
    }
    // A scratch file beside the target for an encoder that writes by path (closed).
    StepStatus CreateEncodedScratch(ScratchFile& file, const QString& suffix);
    // A FLAC or Ogg encoder's outcome (its message, else a write error); encoded:
    // the scratch file it wrote.
    StepStatus TakeEncoded(codecs::CodecOutcome outcome, const UserMessage& encoderMessage,
                           const QString& encoded);
    // An encoder's failure in words that name the user's files, never encoded.
    UserMessage EncoderFailure(const UserMessage& encoderMessage, const QString& encoded) const;
    // Encodes the gained scratch file and puts the result at the target.
    virtual StepStatus Encode(JobHost* host, bool* stopSeen) = 0;
    // The temporary an encoder writes by path, committed over the target by
    // CommitResult.
    StepStatus BeginEncodedOutput(FileReplacement& out);
    FileHandle PcmHandle() const override { return m_pcmFile.handle(); }

    FileJob m_job;
    ScratchFile m_pcmFile;
};

} // namespace plenvo::batch
