#include "batch/normalize/formats.h"

#include "base/string_ids.h"
#include "base/win_error.h"
#include "batch/batch_file_info.h"
#include "batch/batch_texts.h"
#include "batch/normalize/pcm_work.h"
#include "codecs/decoders/acm_working_copy.h"
#include "codecs/encoders/acm_wav_encoder.h"
#include "engine/wav_file.h"
#include "platform/system/file_replacement.h"

#include <QtEndian>

namespace plenvo::batch {
namespace {

bool SameLayout(const PcmLayout& a, const PcmLayout& b)
{
    return a.fileSize == b.fileSize && a.dataOffset == b.dataOffset && a.dataSize == b.dataSize
        && a.format.channels == b.format.channels
        && a.format.bitsPerSample == b.format.bitsPerSample
        && a.format.formatTag == b.format.formatTag;
}

// RIFF size = file size - 8 where it fits.
bool FixRiffSize(FileHandle fd)
{
    const qint64 size = GetFileSize64(fd);
    if (size < 12)
        return false;
    uchar field[4];
    qToLittleEndian<quint32>(engine::ClampWavSizeField(quint64(size - 8)), field);
    return WriteAll(fd, field, 4, 4);
}

class WavFile final : public PcmFormatFile {
public:
    WavFile(const FileJob& job, FileHandle source, PcmLayout layout) : m_job(job), m_source(source)
    {
        m_pcm = std::move(layout);
    }
    ~WavFile() override { CloseFile(m_source); }

    StepStatus Apply(const GainPlan& plan, JobHost* host, bool* stopSeen) override
    {
        // The result is made beside the target: the bytes before the data and
        // after its whole frames are copied, the frames rescaled from the
        // source straight into it. The user's file is replaced only by the
        // finished, checked result.
        FileReplacement out;
        StepStatus status = BeginCopy(out, m_job.target, m_source, m_pcm.dataOffset, message);
        if (status != StepStatus::Ok)
            return status;
        const qint64 frame =
            qint64(engine::BytesPerSample(engine::SampleKindFor(m_pcm.format))) * m_pcm.format.channels;
        const qint64 tail = m_pcm.dataOffset + m_pcm.dataSize / frame * frame;
        if (!SetEndOfFile(out.handle(), m_pcm.fileSize)
            || !CopyRange(m_source, tail, out.handle(), tail, m_pcm.fileSize - tail, {})) {
            message = WriteErrorMessage(m_job.target, GetLastError());
            return StepStatus::GiveUp;
        }
        PcmLayout work = m_pcm;
        work.path = out.temporaryPath();
        status = ApplyPcmGain(out.handle(), work, plan, host, stopSeen, message, m_source);
        message = AboutTarget(message, work.path, m_job.target);
        if (status != StepStatus::Ok)
            return status;
        // A partial last frame is left out of the result.
        qint64 removed = 0;
        if (!engine::FitWavSizesToFile(out.handle(), &removed)) {
            message = WriteErrorMessage(m_job.target, GetLastError());
            return StepStatus::GiveUp;
        }
        work.fileSize -= removed;
        // Read back: the copy must still be the same WAV, chunk for chunk.
        PcmLayout check;
        UserMessage ignored;
        if (!ReadPcmLayout(out.handle(), work.path, check, ignored) || !SameLayout(check, work)) {
            message = WriteErrorMessage(m_job.target);
            return StepStatus::GiveUp;
        }
        return CommitResult(out, message);
    }

private:
    FileHandle PcmHandle() const override { return m_source; }
    FileJob m_job;
    FileHandle m_source = kInvalidFile;
};

// A compressed WAV: decoded to a PCM scratch file, measured and gained there,
// then encoded back in its own format; the chunks after its data follow the new
// data as they were.
class AcmWavFile final : public PcmFormatFile {
public:
    AcmWavFile(const FileJob& job, FileHandle source, engine::WavOpenInfo info)
        : m_job(job), m_source(source), m_info(std::move(info))
    {
    }
    ~AcmWavFile() override { CloseFile(m_source); }

    StepStatus Decode(UserMessage& failure)
    {
        if (!m_scratch.create(ScratchBeside(m_job), QStringLiteral(".pcm"))) {
            failure = FileSystemErrorMessage(m_job.target, GetLastError());
            return StepStatus::GiveUp;
        }
        m_scratch.close();
        codecs::AcmWorkingCopyInput in;
        in.sourceFormat = m_info.fmtBody;
        in.dataOffset = m_info.dataOffset;
        in.dataSize = m_info.dataSize;
        in.workingPath = m_scratch.path();
        in.openPath = m_job.source;
        in.fileName = m_job.source;
        codecs::AcmPrepareResult prepared;
        std::unique_ptr<codecs::AcmWorkingCopyJob> job = codecs::AcmWorkingCopyJob::Prepare(in, prepared);
        if (!job) {
            failure = prepared.message;
            return StepStatus::GiveUp;
        }
        const UserMessage mapped = job->MapSource(m_source, m_job.source);
        if (!mapped.isNone()) {
            job->Abandon();
            failure = mapped;
            return StepStatus::GiveUp;
        }
        const codecs::AcmWorkingCopyOutcome outcome = job->Run();
        if (!outcome.ok) {
            failure = outcome.message;
            return StepStatus::GiveUp;
        }
        decodedDurationMs = outcome.durationMs;
        m_scratch.handle() = OpenReadWrite(m_scratch.path(), kOpenNoFollow);
        if (m_scratch.handle() == kInvalidFile
            || !ReadPcmLayout(m_scratch.handle(), m_scratch.path(), m_pcm, failure, m_job.source)) {
            return StepStatus::GiveUp;
        }
        return StepStatus::Ok;
    }


    StepStatus Apply(const GainPlan& plan, JobHost* host, bool* stopSeen) override
    {
        const StepStatus status = ApplyPcmGain(m_scratch.handle(), m_pcm, plan, host, stopSeen, message);
        if (status != StepStatus::Ok)
            return status;
        // Everything after the data chunk (its pad byte included) as it was.
        const qint64 dataEnd = m_info.dataOffset + m_info.dataSize + (m_info.dataSize & 1);
        QByteArray trailing;
        if (dataEnd < m_info.fileSize) {
            trailing.resize(m_info.fileSize - dataEnd);
            if (!ReadExact(m_source, trailing.data(), trailing.size(), dataEnd))
                trailing.clear();
        }
        codecs::AcmWavEncodeRequest req;
        req.pcmPath = m_scratch.path();
        req.codecFormat = m_info.fmtBody;
        req.targetPath = m_job.target;
        req.batchWriteBack = true;
        // The chunks before the data as they were; a fact chunk, which a
        // compressed WAV needs, keeps its count of the samples.
        const int frameBytes = m_pcm.format.channels * ((m_pcm.format.bitsPerSample + 7) / 8);
        const quint64 frames = frameBytes > 0 ? quint64(m_pcm.dataSize / frameBytes) : 0;
        req.chunksBeforeData = engine::WavChunksBeforeData(m_source, m_info.fileSize, frames);
        req.appendRiffInfo = [trailing](const QString& wavPath) {
            FileHandle fd = OpenReadWrite(wavPath, kOpenNoFollow);
            if (fd == kInvalidFile)
                return false;
            bool ok = true;
            qint64 end = GetFileSize64(fd);
            if (end & 1) {
                const char pad = 0;
                ok = WriteAll(fd, &pad, 1, end);
                ++end;
            }
            ok = ok && (trailing.isEmpty() || WriteAll(fd, trailing.constData(), trailing.size(), end))
                && FixRiffSize(fd);
            CloseFile(fd);
            return ok;
        };
        const codecs::AcmWavEncodeResult r = codecs::EncodeWavThroughAcm(req, host);
        if (!r.ok) {
            message = r.message;
            return StepStatus::GiveUp;
        }
        if (r.stopSeen && stopSeen)
            *stopSeen = true;
        return StepStatus::Ok;
    }

private:
    FileHandle PcmHandle() const override { return m_scratch.handle(); }
    FileJob m_job;
    FileHandle m_source = kInvalidFile;
    engine::WavOpenInfo m_info;
    ScratchFile m_scratch;
};

class WavHook final : public FormatHook {
public:
    // Listed rows off the bit scale are unticked in the list pass, in either
    // unit; a compressed WAV is on the 16-bit scale it decodes to.
    bool TakesPart(const NormalizeRow& row, const NormalizeOptions& o) const override
    {
        return !(row.listed && row.bits != o.bitScale);
    }
    // The gain engine's passes, and the analysis in average mode.
    StepShares Shares(int n, const NormalizeOptions& o) const override
    {
        return {.measure = (o.averageMode ? 10.0 : 0.0) / n,
                .read = 10.0 / n,
                .apply = (o.averageMode ? 79.0 : 89.0) / n};
    }

    std::unique_ptr<FormatFile> Open(const FileJob& job, JobHost*, StepStatus& status,
                                     UserMessage& message) override
    {
        status = StepStatus::GiveUp;
        FileHandle fd = OpenRead(job.source);
        if (fd == kInvalidFile)
            return nullptr;
        const engine::WavOpenInfo info = engine::AnalyzeWavFile(fd, job.source);
        // No sound data chunk, or a header that claims more than the file
        // holds: rewriting it would keep the damage or make it worse.
        const bool opened = info.status == engine::WavOpenStatus::Ok
            || info.status == engine::WavOpenStatus::Compressed;
        const engine::WavContent content = opened ? engine::JudgeWavContent(info)
                                                  : engine::WavContent::Whole;
        if (content != engine::WavContent::Whole) {
            CloseFile(fd);
            message = content == engine::WavContent::NoDataChunk ? NotValidFileMessage(job.source, kBatchWav)
                                                                 : CutShortMessage(job.source);
            return nullptr;
        }
        if (info.status == engine::WavOpenStatus::Compressed && info.dataFound
            && info.dataSize > 0) {
            auto file = std::make_unique<AcmWavFile>(job, fd, info);
            status = file->Decode(message);
            if (status != StepStatus::Ok)
                return nullptr;
            return file;
        }
        PcmLayout layout;
        if (!ReadPcmLayout(fd, job.source, layout, message)) {
            CloseFile(fd);
            return nullptr;
        }
        status = StepStatus::Ok;
        return std::make_unique<WavFile>(job, fd, std::move(layout));
    }
};

} // namespace

std::unique_ptr<FormatHook> MakeWavHook()
{
    return std::make_unique<WavHook>();
}

} // namespace plenvo::batch
