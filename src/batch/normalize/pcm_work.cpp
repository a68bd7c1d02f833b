/*
 * Carries out the measuring, gaining and scratch-file work for formats whose sound is held as a
 * PCM WAV. ReadPcmLayout finds where the samples lie, and the measuring functions and ApplyPcmGain
 * work from that layout. DecodedFormatFile ties these together for compressed formats: CreatePcm
 * makes the WAV, a decoder fills it, TakePcm reads its layout, and Apply gains it and hands over
 * to the format's Encode. Engine result codes are turned into StepStatus values here, and messages
 * about scratch files are reworded to name the user's file.
 */
#include "batch/normalize/pcm_work.h"

#include "engine/level_gain_pass.h"
#include "engine/peak_scan.h"
#include "engine/wav_file.h"
#include "platform/mp3lib/mp3lib.h"
#include "platform/system/file_ops.h"
#include "platform/system/leftover_record.h"
#include "base/file_error_text.h"
#include "base/string_ids.h"
#include "base/win_error.h"
#include "batch/batch_texts.h"
#include "batch/jobs/batch_job_table.h"
#include "batch/jobs/batch_run.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace plenvo::batch {

bool ReadPcmLayout(FileHandle fd, const QString& path, PcmLayout& layout, UserMessage& message,
                   const QString& listed)
{
    const engine::WavOpenInfo info = engine::AnalyzeWavFile(fd, path);
    // Tested ahead of the general refusal so that a WAV with, say, 6 channels is refused with its
    // channel count.
    if (info.status == engine::WavOpenStatus::UnsupportedPcm && info.channels > 2) {
        message = ChannelsUnsupportedMessage(listed.isEmpty() ? path : listed, info.channels);
        return false;
    }
    if (info.status != engine::WavOpenStatus::Ok || !info.dataFound || info.dataSize <= 0) {
        message = info.message;
        return false;
    }
    // The layout is filled before the sample format is checked, so after a false return it may
    // hold values that must not be used.
    layout.path = path;
    layout.fileSize = info.fileSize;
    layout.dataOffset = info.dataOffset;
    layout.dataSize = engine::WavSoundBytes(info);
    layout.format = {info.channels, info.bitsPerSample, info.formatTag};
    if (engine::SampleKindFor(layout.format) == engine::SampleKind::None) {
        message = info.message;
        return false;
    }
    return true;
}

StepStatus MeasurePcmAverage(const PcmLayout& pcm, FileLevels& levels, int steps, JobHost* host)
{
    float gl = 0, gr = 0, nl = 0, nr = 0;
    // RMS gets the address of this copy, so whatever it does to the count does not reach the
    // caller.
    int n = steps;
    const int r = RMS(pcm.path, 0, host, host, std::uint16_t(pcm.format.channels),
                      std::uint16_t(pcm.format.bitsPerSample), &gl, &gr, &nl, &nr, &n,
                      std::uint16_t(pcm.format.formatTag), 1);
    return TakeAnalysis(r, gl, gr, nl, nr, levels);
}

StepStatus TakeAnalysis(int result, float gainLeft, float gainRight, float noClipLeft,
                        float noClipRight, FileLevels& levels)
{
    // Stop and Skip leave levels as they were. A code other than 2 and 6 is taken as success.
    if (result == 6)
        return StepStatus::Stop;
    if (result == 2)
        return StepStatus::Skip;
    levels.gainLeft = gainLeft;
    levels.gainRight = gainRight;
    levels.noClipLeft = noClipLeft;
    levels.noClipRight = noClipRight;
    return StepStatus::Ok;
}

StepStatus BeginCopy(FileReplacement& out, const QString& target, FileHandle source, qint64 length,
                     UserMessage& message)
{
    if (!out.begin(target)) {
        message = FileSystemErrorMessage(target, GetLastError());
        return StepStatus::GiveUp;
    }
    // A length of 0 skips the copy and leaves the replacement begun but empty. The result stays
    // uncommitted until CommitResult.
    if (length > 0 && !out.append(source, 0, length, {})) {
        message = WriteErrorMessage(target, GetLastError());
        return StepStatus::GiveUp;
    }
    return StepStatus::Ok;
}

StepStatus CommitResult(FileReplacement& out, UserMessage& message)
{
    // Taken before the commit, so the error message does not depend on what a failed commit leaves
    // in out.
    const QString target = out.targetPath();
    // The engine flushes the folders once at the end of the run.
    if (!out.commit(/*syncFolder=*/false)) {
        message = WriteErrorMessage(target, GetLastError());
        return StepStatus::GiveUp;
    }
    return StepStatus::Ok;
}

StepStatus MeasurePcmPeaks(FileHandle fd, const PcmLayout& pcm, FileLevels& levels, JobHost* host,
                           UserMessage& message, bool showDb, StageProgress* progress)
{
    engine::PeakScanInput in;
    in.file = fd;
    in.path = pcm.path;
    in.dataOffset = pcm.dataOffset;
    in.dataSize = pcm.dataSize;
    in.format = pcm.format;
    in.showDb = showDb;
    if (progress) {
        in.batchTest = true; // steps to the batch window
        in.batchFileSteps = progress->shares.measure;
        // The scan shares this carried fraction of a step with the decoder and encoder, so parts
        // of a step are not lost between the stages.
        in.batchStepFraction = &progress->phaseCarry;
    }
    const engine::PeakScanResult r = engine::ScanPcmPeaks(in, host);
    // This return leaves message untouched, while the branch below shows its message through the
    // host.
    if (r.code == 2)
        return StepStatus::GiveUp;
    if (r.code != 0) {
        message = r.message;
        if (!message.isNone() && host)
            host->ShowMessage(message);
        // Cleared because it has been shown already; the caller gets a plain Stop with nothing
        // left to report.
        message = {};
        return StepStatus::Stop;
    }
    levels.peakLeft = r.level[0];
    // A mono file reports its one channel on both sides, so a level of 80 on the left is also
    // given as 80 on the right.
    levels.peakRight = r.channels == 2 ? r.level[1] : r.level[0];
    levels.peakNoClipLeft = r.peakNoClip[0];
    levels.peakNoClipRight = r.channels == 2 ? r.peakNoClip[1] : r.peakNoClip[0];
    levels.peaksKnown = true;
    return StepStatus::Ok;
}

namespace {

// Every channel's peak is 0: the pass had nothing to scale.
bool Silent(const engine::PcmFormat& format, const engine::NormalizeResult& r)
{
    const engine::SampleKind kind = engine::SampleKindFor(format);
    // Looks at two channels at most. Stereo peaks of 0 and 5 return false at the second channel,
    // so one silent side does not make a file silent.
    for (int ch = 0; ch < std::min(format.channels, 2); ++ch) {
        const engine::ChannelPeaks p = kind == engine::SampleKind::F32
            ? engine::PeaksFromFloatExtremes(r.minFloat[ch], r.maxFloat[ch])
            : engine::PeaksFromIntExtremes(kind, r.minValue[ch], r.maxValue[ch]);
        if (p.peak != 0)
            return false;
    }
    return true;
}

} // namespace

StepStatus ApplyPcmGain(FileHandle fd, const PcmLayout& pcm, const GainPlan& plan, JobHost* host,
                        bool* stopSeen, UserMessage& message, FileHandle source)
{
    engine::BatchPassProgress noSteps; // no shares: no steps
    engine::NormalizeInput in;
    in.file = fd;
    in.source = source;
    in.buffers = plan.buffers;
    in.path = pcm.path;
    in.dataOffset = pcm.dataOffset;
    in.dataSize = pcm.dataSize;
    in.format = pcm.format;
    in.levels = plan.levels;
    in.batchProgress = plan.passProgress ? plan.passProgress : &noSteps;
    JobHost fallback;
    // The engine is given a host even when the caller has none; the local fallback stands in and
    // lives until the pass returns.
    const engine::NormalizeResult r = engine::NormalizePcmData(in, host ? host : &fallback);
    // Whatever the pass did to the length (its mappings may grow the file), the
    // file keeps the length it had.
    if (GetFileSize64(fd) != pcm.fileSize && !SetEndOfFile(fd, pcm.fileSize)) {
        message = WriteErrorMessage(pcm.path, GetLastError());
        return StepStatus::GiveUp;
    }
    if (r.code == 1) {
        // Noted before the silence test, so a stop is passed on even when the result is Unchanged.
        if (r.batchStopSeen && stopSeen)
            *stopSeen = true;
        if (Silent(pcm.format, r))
            return StepStatus::Unchanged;
        return StepStatus::Ok;
    }
    message = r.message;
    // Code 2 is settled first and gives up whatever the outcome field says. Of the remaining
    // codes, a stopped pass becomes Stop and the rest GiveUp.
    if (r.code == 2)
        return StepStatus::GiveUp;
    if (r.outcome == engine::PassOutcome::Stopped)
        return StepStatus::Stop;
    return StepStatus::GiveUp;
}

UserMessage AboutTarget(UserMessage message, const QString& scratch, const QString& target)
{
    // A message about another path is returned unchanged, so callers can pass any message through
    // here.
    if (scratch.isEmpty() || message.path != scratch)
        return message;
    // A writer could not make its file beside the scratch file: the folder's
    // refusal, said as of the target (as every other refusal of the folder is).
    if (message.errorCode != 0) {
        const uint32_t code = FolderDenialOf(target, UnmarkedCode(message.errorCode));
        if (IsFolderDenied(code) || IsFolderGone(code))
            return FileSystemErrorMessage(target, code);
    }
    // For other errors the wording and code stay and the path alone is swapped, for example
    // "/music/.a.ogg.wav" for "/music/a.ogg".
    message.path = target;
    return message;
}

UserMessage WhyNotOpened(const QString& source, const UserMessage& message)
{
    // Opens the file again just to learn the system's reason. If it opens this time, the format's
    // own message stands.
    FileHandle fd = OpenRead(source);
    if (fd != kInvalidFile) {
        CloseFile(fd);
        return message;
    }
    return FileErrorMessage(sid::kCannotBeOpened, source, 0, GetLastError(), FileThenAction);
}

StepStatus DecodedFormatFile::CreatePcm(UserMessage& failure)
{
    if (m_pcmFile.create(ScratchBeside(m_job), QStringLiteral(".wav")))
        return StepStatus::Ok;
    failure = FileSystemErrorMessage(m_job.target, GetLastError());
    return StepStatus::GiveUp;
}

StepStatus DecodedFormatFile::TakePcm(UserMessage& failure)
{
    // The decoded sound is the listed file's: a refusal of it names that file.
    if (!ReadPcmLayout(m_pcmFile.handle(), m_pcmFile.path(), m_pcm, failure, m_job.source)) {
        failure = AboutTarget(failure, m_pcmFile.path(), m_job.source);
        return StepStatus::GiveUp;
    }
    // ReadPcmLayout refuses extra channels when the engine reports unsupported PCM; this test
    // holds the limit for any status. Later code divides by the count and relies on it being 1 or
    // 2.
    if (m_pcm.format.channels < 1 || m_pcm.format.channels > 2) {
        failure = m_pcm.format.channels > 2 ? ChannelsUnsupportedMessage(m_job.source, m_pcm.format.channels)
                                            : FileTextMessage(sid::kUnsupportedSelectOther, m_job.source);
        return StepStatus::GiveUp;
    }
    return StepStatus::Ok;
}

StepStatus DecodedFormatFile::Apply(const GainPlan& plan, JobHost* host, bool* stopSeen)
{
    const StepStatus status = ApplyPcmGain(m_pcmFile.handle(), m_pcm, plan, host, stopSeen, message);
    message = AboutTarget(message, m_pcmFile.path(), m_job.target);
    // Unchanged leaves here as well, so a silent file is not encoded again and its target stays as
    // it is.
    if (status != StepStatus::Ok)
        return status;
    // The encoder reads the WAV by path, so the handle is given up first. Peak measurements need
    // that handle and must come before Apply.
    m_pcmFile.close();
    return Encode(host, stopSeen);
}

StepStatus DecodedFormatFile::CreateEncodedScratch(ScratchFile& file, const QString& suffix)
{
    // Made beside the target even when the job has a scratch folder, unlike the decoded PCM. The
    // caller's ScratchFile still owns it after the close and removes it when it goes out of scope.
    if (!file.create(m_job.target, suffix)) {
        message = FileSystemErrorMessage(m_job.target, GetLastError());
        return StepStatus::GiveUp;
    }
    file.close();
    return StepStatus::Ok;
}

StepStatus DecodedFormatFile::TakeEncoded(codecs::CodecOutcome outcome,
                                          const UserMessage& encoderMessage, const QString& encoded)
{
    // A stop sets no message; other unfinished outcomes do.
    if (outcome == codecs::CodecOutcome::Stopped)
        return StepStatus::Stop;
    if (outcome != codecs::CodecOutcome::Done) {
        message = EncoderFailure(encoderMessage, encoded);
        return StepStatus::GiveUp;
    }
    return StepStatus::Ok;
}

UserMessage DecodedFormatFile::EncoderFailure(const UserMessage& encoderMessage,
                                              const QString& encoded) const
{
    if (encoderMessage.isNone())
        return WriteErrorMessage(m_job.target);
    // The encoder writes the program's own file: what it says of it is said of the target.
    return NamingEncoderFailure(kBatchNormalize, m_job.source,
                                AboutTarget(encoderMessage, encoded, m_job.target));
}

StepStatus DecodedFormatFile::BeginEncodedOutput(FileReplacement& out)
{
    // The temporary belongs to out, not to a ScratchFile, so CommitResult can put it in place.
    if (!out.begin(m_job.target)) {
        message = FileSystemErrorMessage(m_job.target, GetLastError());
        return StepStatus::GiveUp;
    }
    // The encoder replaces the temporary by name; the commit reopens it.
    FileHandle fd = out.releaseHandle();
    CloseFile(fd);
    return StepStatus::Ok;
}

QString ScratchBeside(const FileJob& job)
{
    if (job.scratchFolder.isEmpty())
        return job.target;
    // Gives a path to take a name from, not a file that is made: folder "/tmp/x" and source
    // "/music/a.ogg" give "/tmp/x/a.ogg", from which ScratchFile::create asks for
    // "/tmp/x/.a.ogg.wav".
    return QDir(job.scratchFolder).filePath(QFileInfo(job.source).fileName());
}

bool ScratchFile::create(const QString& beside, const QString& suffix)
{
    // One object owns one file at a time, so a second create deletes the first file before its
    // path is lost.
    remove();
    const QFileInfo info(beside);
    m_path = CreateUniqueSibling(info.absolutePath() + QLatin1String("/.") + info.fileName() + suffix,
                                 &m_fd);
    if (m_path.isEmpty()) {
        // Callers build their message from GetLastError, so the folder's refusal is put there as
        // the last act before returning.
        SetLastError(FolderDenialOf(beside, GetLastError()));
        return false;
    }
    return true;
}

void ScratchFile::close()
{
    // The path is kept, so the file can still be opened by name and remove can still find it.
    if (m_fd != kInvalidFile)
        CloseFile(m_fd);
}

void ScratchFile::remove()
{
    // Closed before deletion, since some systems refuse to delete an open file. Clearing the path
    // afterwards makes a repeated call, such as the destructor's, do nothing.
    close();
    if (!m_path.isEmpty())
        RemoveFile(m_path);
    m_path.clear();
}

} // namespace plenvo::batch
