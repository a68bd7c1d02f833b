#include "batch/normalize/formats.h"
#include "batch/batch_file_info.h"

#include "base/string_ids.h"
#include "base/win_error.h"
#include "batch/jobs/batch_job_table.h"
#include "batch/jobs/batch_run.h"
#include "batch/normalize/pcm_work.h"
#include "tags/tag_blocks.h"
#include "codecs/decoders/aac_decoder.h"
#include "codecs/encoders/aac_encoder.h"
#include "codecs/encoders/lossy_full_scale.h"
#include "codecs/mp4/aac_tag_carry.h"
#include "codecs/mp4/alac_m4a.h"
#include "platform/mp4/mp4_box.h"
#include "platform/mp4/mp4_chapters.h"
#include "platform/mp4/mp4_file.h"
#include "tags/tag_store.h"

namespace plenvo::batch {

using tags::ReadCarriedTagBlocks;
using tags::WriteAroundTagBlocks;
using tags::TagBlocks;

namespace {

enum class Kind { AacMp4, AacRaw, Alac };

// What the file is, from its own boxes: an MP4 with an ALAC track, an MP4 with
// another (AAC) track, or a raw AAC stream; and whether the MP4 holds a track
// that writing its sound back would lose.
struct Layout {
    Kind kind = Kind::AacRaw;
    bool otherTracks = false;
};
Layout LayoutOf(const QString& path)
{
    FileHandle fd = OpenRead(path);
    if (fd == kInvalidFile)
        return {};
    mp4::Mp4Movie movie;
    const bool mp4 = mp4::ReadMp4Movie(fd, &movie).ok();
    CloseFile(fd);
    if (!mp4)
        return {};
    return {mp4::FindTrack(movie, mp4::FourCC("alac")) >= 0 ? Kind::Alac : Kind::AacMp4,
            mp4::HasTracksBesideSound(movie)};
}

class M4aFile final : public DecodedFormatFile {
public:
    M4aFile(const FileJob& job, Kind kind, const AacEncoding& aac)
        : DecodedFormatFile(job), m_kind(kind), m_aac(aac)
    {
    }

    StepStatus Decode(JobHost* host, UserMessage& failure)
    {
        StepStatus status = CreatePcm(failure);
        if (status != StepStatus::Ok)
            return status;
        FileHandle& out = m_pcmFile.handle();
        const double share = m_job.progress ? m_job.progress->shares.decode : 0;
        const double carry = m_job.progress ? m_job.progress->phaseCarry : 0;
        int code = 1;
        if (m_kind == Kind::Alac) {
            const codecs::AlacCodeResult r =
                codecs::DecodeAlacM4aToWav(out, m_job.source, m_pcmFile.path(), host, share, carry);
            code = r.code;
            failure = r.message;
        } else {
            const codecs::AacConvertResult r = codecs::DecodeAacMp4ToWav(
                out, m_pcmFile.path(), m_job.source, m_kind == Kind::AacMp4, host, share, carry);
            code = r.code;
            failure = r.message;
        }
        if (code == 2)
            return StepStatus::Stop;
        if (code != 0) {
            if (failure.isNone())
                failure = FileTextMessage(sid::kUnsupportedSelectOther, m_job.source);
            failure = AboutTarget(failure, m_pcmFile.path(), m_job.target);
            return StepStatus::GiveUp;
        }
        failure = {};
        // Channels, bits and format come from the decoded header (an HE-AAC file
        // with parametric stereo decodes to two channels whatever the list says).
        return TakePcm(failure);
    }

protected:
    StepStatus Encode(JobHost* host, bool* stopSeen) override
    {
        return m_kind == Kind::Alac ? RebuildAlac(host, stopSeen) : EncodeAac(host, stopSeen);
    }

private:
    codecs::M4Progress EncoderProgress() const
    {
        codecs::M4Progress p;
        if (m_job.progress) {
            p.target = ProgressTarget::Batch;
            p.stepsPerFile = m_job.progress->shares.encode;
            p.stepCarry = &m_job.progress->phaseCarry;
        }
        return p;
    }

    // The source's movie around the new sound: every box but the sample tables
    // (the item list and cover included) stays. In a destination folder the
    // result is the copy there; the source is read only.
    StepStatus RebuildAlac(JobHost* host, bool* stopSeen)
    {
        FileReplacement out;
        StepStatus status = BeginEncodedOutput(out);
        if (status != StepStatus::Ok)
            return status;
        codecs::AlacEncodeOptions o;
        o.stopAbandons = false;
        o.stopCarried = stopSeen && *stopSeen;
        o.progress = EncoderProgress();
        const codecs::AlacEncodeResult r =
            codecs::RebuildAlacM4a(m_job.source, m_pcmFile.path(), out.temporaryPath(), host, o);
        if (r.code == 1) {
            message = AboutTarget(r.message, out.temporaryPath(), m_job.target);
            return StepStatus::GiveUp;
        }
        if (r.code == 2 && stopSeen)
            *stopSeen = true;
        return CommitResult(out, message);
    }

    StepStatus EncodeAac(JobHost* host, bool* stopSeen)
    {
        const bool mp4 = m_kind == Kind::AacMp4;
        ScratchFile encoded;
        const StepStatus status =
            CreateEncodedScratch(encoded, mp4 ? QStringLiteral(".m4a") : QStringLiteral(".aac"));
        if (status != StepStatus::Ok)
            return status;
        codecs::AacEncodeJob job;
        job.wavPath = m_pcmFile.path();
        job.outPath = encoded.path();
        job.container = mp4 ? codecs::AacContainer::Mp4 : codecs::AacContainer::Raw;
        // At the file's own rate, as the window's Save encodes it.
        job.bitRatePerChannel = codecs::AacReencodeBitRatePerChannel(m_job.source);
        job.objectType = m_aac.objectType;
        job.stopAbandons = false;
        job.stopCarried = stopSeen && *stopSeen;
        job.progress = EncoderProgress();
        tags::TagStore store;
        // MP4: the items and the cover go into the new file by the encoder.
        if (mp4)
            codecs::PrepareAacTags(codecs::AacTagCase::Mp4ToMp4, true, m_job.source, &store, &job);
        // So do its chapters; a source that cannot be read for them is left as it is.
        if (mp4 && !mp4::ReadChapterCarry(m_job.source, &job.chapters)) {
            message = FileSystemErrorMessage(m_job.source, GetLastError());
            return StepStatus::GiveUp;
        }
        codecs::AacRateAim aim(job.bitRatePerChannel);
        // Sound gained to full scale must not decode above it.
        codecs::AacEncodeResult r;
        codecs::EncodeWithinFullScale(
            m_pcmFile.path(), encoded.path(), codecs::LossyKind::Aac, mp4, [&](const QString& wav) {
                return aim.Encode(encoded.path(), [&](unsigned long request) {
                    job.wavPath = wav;
                    job.bitRatePerChannel = request;
                    const WorkFileScope into(encoded.path());
                    r = codecs::EncodeWavToAacMp4(job, host);
                    return r.code != 1; // 2: finished after a stop
                });
            });
        if (mp4)
            codecs::FinishAacTags(codecs::AacTagCase::Mp4ToMp4, encoded.path(), &store, host);
        if (r.code == 1) {
            message = EncoderFailure(r.message, encoded.path());
            return StepStatus::GiveUp;
        }
        if (r.code == 2 && stopSeen)
            *stopSeen = true;

        FileHandle fresh = OpenRead(encoded.path(), kOpenNoFollow);
        FileHandle source = mp4 ? kInvalidFile : OpenRead(m_job.source);
        const auto done = [&](StepStatus s) {
            CloseFile(fresh);
            CloseFile(source);
            return s;
        };
        if (fresh == kInvalidFile || (!mp4 && source == kInvalidFile)) {
            message = FileSystemErrorMessage(m_job.source, GetLastError());
            return done(StepStatus::GiveUp);
        }
        const qint64 size = GetFileSize64(fresh);
        bool sound = size > 0;
        if (mp4) {
            mp4::Mp4Movie movie;
            sound = sound && mp4::ReadMp4Movie(fresh, &movie).ok()
                && codecs::FindFirstAacTrack(movie) >= 0;
        }
        if (!sound) {
            message = WriteErrorMessage(m_job.target);
            return done(StepStatus::GiveUp);
        }
        // A raw stream keeps its ID3 tags (and an APEv2 tag) around the new frames.
        const TagBlocks tags = mp4 ? TagBlocks{} : ReadCarriedTagBlocks(kBatchAac, m_job.source);
        FileReplacement out;
        if (!out.begin(m_job.target)) {
            message = FileSystemErrorMessage(m_job.target, GetLastError());
            return done(StepStatus::GiveUp);
        }
        const bool ok = WriteAroundTagBlocks(out, tags, [&] { return out.append(fresh, 0, size, {}); });
        if (!ok) {
            message = WriteErrorMessage(m_job.target, GetLastError());
            return done(StepStatus::GiveUp);
        }
        return done(CommitResult(out, message));
    }

    Kind m_kind;
    AacEncoding m_aac;
};

class M4aHook final : public FormatHook {
public:
    explicit M4aHook(const AacEncoding& aac) : m_aac(aac) {}
    bool TakesPart(const NormalizeRow& row, const NormalizeOptions& o) const override
    {
        return row.bits == o.bitScale;
    }
    bool DbScaleRule() const override { return false; }
    StepShares Shares(int n, const NormalizeOptions&) const override
    {
        return ReencodeShares(n, 1.0, 98.0, 1.0 / 3.0);
    }

    UserMessage WhyNotWritable(const QString& source) const override
    {
        return LayoutOf(source).otherTracks ? FileTextMessage(sid::kMp4OtherTracks, source) : UserMessage{};
    }

    std::unique_ptr<FormatFile> Open(const FileJob& job, JobHost* host, StepStatus& status,
                                     UserMessage& message) override
    {
        // A row the list knows nothing of is not guessed at.
        if (!job.entry || !job.entry->listed || job.entry->unsupported) {
            status = StepStatus::GiveUp;
            return nullptr;
        }
        auto file = std::make_unique<M4aFile>(job, LayoutOf(job.source).kind, m_aac);
        status = file->Decode(host, message);
        if (status != StepStatus::Ok)
            return nullptr;
        return file;
    }

private:
    AacEncoding m_aac;
};

} // namespace

std::unique_ptr<FormatHook> MakeM4aHook(const AacEncoding& aac)
{
    return std::make_unique<M4aHook>(aac);
}

} // namespace plenvo::batch
