/*
 * Normalizes an APE file by decoding it to a scratch WAV, changing the gain there, encoding that
 * again and putting the old tags around the new audio. ApeHook picks the rows, checks the stream
 * header and returns an ApeFile that is already decoded, so Decode has run before Apply. The
 * result is built in a replacement file and checked there; committing it is the last step, so
 * every earlier failure returns before the commit. A stop is reported by its status alone, a
 * failure with a message.
 */
#include "batch/normalize/formats.h"
#include "batch/batch_file_info.h"

#include "base/string_ids.h"
#include "base/win_error.h"
#include "batch/batch_texts.h"
#include "batch/normalize/pcm_work.h"
#include "tags/tag_blocks.h"
#include "codecs/decoders/ape_decoder.h"
#include "codecs/encoders/ape_encoder.h"
#include "engine/wav_file.h"
#include "platform/system/file_replacement.h"
#include "platform/system/leftover_record.h"

namespace plenvo::batch {

using tags::ReadCarriedTagBlocks;
using tags::WriteAroundTagBlocks;
using tags::TagBlocks;

namespace {

class ApeFile final : public PcmFormatFile {
public:
    ApeFile(const FileJob& job, int level) : m_job(job), m_level(level) {}

    StepStatus Decode(JobHost* host, UserMessage& failure)
    {
        // This scratch WAV is the working copy for the whole job: decoded into here, changed in
        // place by Apply, then read by the encoder.
        if (!m_pcmFile.create(ScratchBeside(m_job), QStringLiteral(".wav"))) {
            failure = FileSystemErrorMessage(m_job.target, GetLastError());
            return StepStatus::GiveUp;
        }
        codecs::ApeBatchDecodeInput in;
        in.sourcePath = m_job.source;
        if (m_job.progress) {
            in.stepsPerFile = m_job.progress->shares.decode;
            in.stepCarry = m_job.progress->phaseCarry;
        }
        const codecs::ApeDecodeResult r = codecs::DecodeApeToOpenFile(m_pcmFile.handle(), in, host);
        if (r.code == codecs::kApeDecodeStopped)
            return StepStatus::Stop;
        if (r.code != codecs::kApeDecodeDone) {
            failure = r.message;
            return StepStatus::GiveUp;
        }
        // Kept as the yardstick for the read-back at the end of Apply.
        m_decodedBytes = r.bytesWritten;
        // The header can be completed only now that the data length is known, and it must be
        // complete before ReadPcmLayout reads the layout from the same handle.
        if (!engine::FinishCanonicalWavHeader(m_pcmFile.handle(), r.bytesWritten).ok
            || !ReadPcmLayout(m_pcmFile.handle(), m_pcmFile.path(), m_pcm, failure, m_job.source)) {
            return StepStatus::GiveUp;
        }
        return StepStatus::Ok;
    }


    StepStatus Apply(const GainPlan& plan, JobHost* host, bool* stopSeen) override
    {
        StepStatus status = ApplyPcmGain(m_pcmFile.handle(), m_pcm, plan, host, stopSeen, message);
        if (status != StepStatus::Ok)
            return status;
        // The encoder opens the WAV by its path, so our handle is given up first.
        m_pcmFile.close();

        // The encoder writes into this file of ours beside the target.
        ScratchFile encoded;
        if (!encoded.create(m_job.target, QStringLiteral(".ape"))) {
            message = FileSystemErrorMessage(m_job.target, GetLastError());
            return StepStatus::GiveUp;
        }
        // Creating the file only reserved its name; the encoder writes to it by path.
        encoded.close();
        codecs::ApeEncodeInput in;
        in.inputPath = m_pcmFile.path();
        in.outputPath = encoded.path();
        // Messages should name the file the user knows, not the scratch file.
        in.reportedPath = m_job.target;
        in.compressionLevel = m_level;
        in.batchNormalization = true;
        if (m_job.progress) {
            in.progress = ProgressTarget::Batch;
            in.stepsPerFile = m_job.progress->shares.encode;
            in.stepCarry = &m_job.progress->phaseCarry;
        }
        // The lambda limits WorkFileScope to the encode call, so the scope has ended before the
        // outcome is examined.
        const codecs::ApeEncodeResult r = [&] {
            const WorkFileScope into(encoded.path());
            return codecs::EncodeWavFileToApe(in, host);
        }();
        if (r.outcome == codecs::ApeEncodeOutcome::Stopped)
            return StepStatus::Stop;
        if (!r.ok()) {
            message = r.message;
            return StepStatus::GiveUp;
        }
        // The encoder finished in spite of the stop request, so this file is still completed and
        // committed; the caller learns of the stop through the flag.
        if (r.outcome == codecs::ApeEncodeOutcome::DoneAfterStopNotice && stopSeen)
            *stopSeen = true;

        // The new file: the old tags around the new audio.
        FileHandle source = OpenRead(m_job.source);
        // The handle serves this check alone. The tags are read by path below, and that call
        // returns just the blocks, with no error to report.
        if (source == kInvalidFile) {
            message = FileSystemErrorMessage(m_job.source, GetLastError());
            return StepStatus::GiveUp;
        }
        CloseFile(source);
        const TagBlocks tags = ReadCarriedTagBlocks(kBatchApe, m_job.source);
        FileHandle audio = OpenRead(encoded.path(), kOpenNoFollow);
        FileReplacement out;
        // If the encoded file did not open, the short circuit keeps the replacement from being
        // started at all.
        bool ok = audio != kInvalidFile && out.begin(m_job.target);
        ok = ok && WriteAroundTagBlocks(out, tags, [&] { return out.append(audio, 0, GetFileSize64(audio), {}); });
        // Taken before CloseFile, which could overwrite the thread's last error.
        const uint32_t code = GetLastError();
        CloseFile(audio);
        if (!ok) {
            message = WriteErrorMessage(m_job.target, code);
            return StepStatus::GiveUp;
        }
        // Read back: the new file must decode to as many bytes as were encoded.
        const codecs::ApeOpenResult check = codecs::ReadApeStreamInfo(out.temporaryPath());
        // Changing the gain alters sample values, not their number, so a different byte count
        // means audio was lost or added. The check reads the temporary file, while the target can
        // still be left alone.
        if (check.status != codecs::ApeOpenStatus::Ok || check.info.dataBytes != m_decodedBytes) {
            message = WriteErrorMessage(m_job.target);
            return StepStatus::GiveUp;
        }
        return CommitResult(out, message);
    }

private:
    FileHandle PcmHandle() const override { return m_pcmFile.handle(); }
    FileJob m_job;
    int m_level = 3000;
    ScratchFile m_pcmFile;
    // PCM bytes the source decoded to; set by Decode, compared in Apply.
    quint64 m_decodedBytes = 0;
};

class ApeHook final : public FormatHook {
public:
    explicit ApeHook(int level) : m_level(level) {}
    // Listed rows off the bit scale are unticked in the list pass, in either unit.
    bool TakesPart(const NormalizeRow& row, const NormalizeOptions& o) const override
    {
        // A row not yet listed passes whatever its bits. With a bit scale of 16, a listed 24-bit
        // row is left out and an unlisted one stays in.
        return !(row.listed && row.bits != o.bitScale);
    }
    StepShares Shares(int n, const NormalizeOptions&) const override
    {
        return ReencodeShares(n, 9.0, 80.0, 10.0 / 3.0);
    }

    std::unique_ptr<FormatFile> Open(const FileJob& job, JobHost* host, StepStatus& status,
                                     UserMessage& message) override
    {
        const codecs::ApeOpenResult info = codecs::ReadApeStreamInfo(job.source);
        if (info.status != codecs::ApeOpenStatus::Ok || !info.info.IsSupported()) {
            status = StepStatus::GiveUp;
            // The most specific reason wins: the open error's own text, then the channel count,
            // then the general unsupported text.
            message = info.status == codecs::ApeOpenStatus::CannotOpen ? info.message
                      : info.info.channels > 2 ? ChannelsUnsupportedMessage(job.source, info.info.channels)
                                               : FileTextMessage(sid::kUnsupportedSelectOther, job.source);
            return nullptr;
        }
        auto file = std::make_unique<ApeFile>(job, m_level);
        status = file->Decode(host, message);
        // The half-made file is destroyed on return; the status tells the caller whether it was a
        // stop or a failure.
        if (status != StepStatus::Ok)
            return nullptr;
        return file;
    }

private:
    int m_level;
};

} // namespace

std::unique_ptr<FormatHook> MakeApeHook(int compressionLevel)
{
    return std::make_unique<ApeHook>(compressionLevel);
}

} // namespace plenvo::batch
