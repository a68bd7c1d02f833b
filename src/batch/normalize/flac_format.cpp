/*
 * Normalizes a FLAC file by decoding it, encoding the changed PCM again and joining the new frames
 * with the source's own metadata and tags. FlacHook chooses the rows and returns a FlacFile whose
 * Decode has succeeded; Decode also notes the sample count and seek points that the later steps
 * rely on. Encode makes a complete FLAC file in a scratch file, and WriteBack takes the frames and
 * STREAMINFO from that file and the remaining blocks mainly from the source. Lengths and structure
 * are checked before the replacement is committed.
 */
#include "batch/normalize/formats.h"
#include "batch/batch_file_info.h"
#include "tags/tag_blocks.h"

#include "base/win_error.h"
#include "batch/batch_texts.h"
#include "batch/normalize/pcm_work.h"
#include "codecs/decoders/flac_decoder.h"
#include "codecs/encoders/flac_encoder.h"
#include "codecs/info/file_judgement.h"
#include "tags/vorbis/vorbis_comment.h"
#include "tags/vorbis/vorbis_tags.h"

#include <QtEndian>

namespace plenvo::batch {
namespace {

using FileBlocks = std::optional<FlacLayout>;

// Reads a block with its 4-byte header, which the block's length does not count: a STREAMINFO of
// length 34 gives 38 bytes. A failed read gives an empty array, which differs from an empty block,
// since that still has its 4 header bytes.
QByteArray ReadBlock(FileHandle fd, const FlacBlock& b)
{
    QByteArray bytes(qsizetype(b.length) + 4, Qt::Uninitialized);
    if (!ReadExact(fd, bytes.data(), bytes.size(), qint64(b.offset)))
        return {};
    return bytes;
}

// Total samples of a STREAMINFO body.
quint64 StreamInfoSamples(const QByteArray& body)
{
    // The count ends at byte 17, so a shorter body cannot hold it.
    if (body.size() < 18)
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(body.constData()) + 13;
    // The count has 36 bits: the low half of byte 13, then four big-endian bytes. The high half of
    // byte 13 belongs to the sample size and is masked off, so F0 00 00 AC 44 gives 44100.
    return (quint64(p[0] & 0x0F) << 32) | qFromBigEndian<quint32>(p + 1);
}

// The pointer returned points into the layout, which must outlive it; null when there is no block
// of the type.
const FlacBlock* FirstOf(const FlacLayout& layout, uint8_t type)
{
    for (const FlacBlock& b : layout.blocks)
        if (b.type == type)
            return &b;
    return nullptr;
}

class FlacFile final : public DecodedFormatFile {
public:
    FlacFile(const FileJob& job, int level, bool verify)
        : DecodedFormatFile(job), m_level(level), m_verify(verify)
    {
    }

    StepStatus Decode(JobHost* host, UserMessage& failure)
    {
        // The decoder checks the MD5 signature and the length STREAMINFO states:
        // a damaged source fails here and stays as it was.
        codecs::FlacDecodeResult r;
        const StepStatus status = DecodeWith(&codecs::DecodeFlacStream, host, r, failure);
        // The decoder refuses such a stream from its STREAMINFO: said with its count.
        if (status == StepStatus::GiveUp && r.info.channels > 2)
            failure = ChannelsUnsupportedMessage(m_job.source, r.info.channels);
        // WriteBack holds the new stream's sample count against this one.
        m_frames = r.info.totalSamples;
        m_seekPoints = FlacSeekPoints(m_job.source);
        return status;
    }

protected:
    StepStatus Encode(JobHost* host, bool*) override
    {
        ScratchFile encoded;
        StepStatus status = CreateEncodedScratch(encoded, QStringLiteral(".flac"));
        if (status != StepStatus::Ok)
            return status;
        codecs::FlacEncodeRequest req;
        req.sourcePath = m_pcmFile.path();
        req.targetPath = encoded.path();
        req.level = m_level;
        req.verify = m_verify;
        req.seekPoints = m_seekPoints;
        if (m_job.progress)
            req.progress = BatchCodecProgress(req.progress, m_job.progress->shares.encode);
        const codecs::FlacEncodeResult r = [&] {
            const WorkFileScope into(encoded.path());
            return codecs::EncodeWavToFlacFile(req, host);
        }();
        // Anything but a successful encode ends here, before the target is touched by WriteBack.
        status = TakeEncoded(r.outcome, r.message, encoded.path());
        return status == StepStatus::Ok ? WriteBack(encoded.path()) : status;
    }

private:
    // The new file: the source's ID3v2 tag, "fLaC", the source's metadata blocks
    // around the new frames (FlacBlocksForNewFrames), the new frames and the tags
    // the source had behind its frames. Without a comment block of its own the
    // file takes the encoder's.
    StepStatus WriteBack(const QString& encodedPath)
    {
        FileHandle src = OpenRead(m_job.source);
        FileHandle enc = OpenRead(encodedPath, kOpenNoFollow);
        // Each exit below goes through this, so both handles are closed once. Messages that use
        // GetLastError are built before the call, as closing could change the code.
        const auto done = [&](StepStatus s) {
            CloseFile(src);
            CloseFile(enc);
            return s;
        };
        if (src == kInvalidFile || enc == kInvalidFile) {
            // A scratch file that will not open is reported under the target's name, the one the
            // user knows.
            message = FileSystemErrorMessage(src == kInvalidFile ? m_job.source : m_job.target,
                                             GetLastError());
            return done(StepStatus::GiveUp);
        }
        const FileBlocks old = WalkFlacBlocks(src);
        const FileBlocks now = WalkFlacBlocks(enc);
        // Without both block lists and a new STREAMINFO there is nothing to join.
        if (!old || !now || !FirstOf(*now, kFlacStreamInfo)) {
            message = WriteErrorMessage(m_job.target);
            return done(StepStatus::GiveUp);
        }
        const FlacBlock* info = FirstOf(*now, kFlacStreamInfo);
        bool read = true;
        // One short read clears the flag for good, so the blocks can be collected without a test
        // after each and judged once before the metadata is built. The body comes back without its
        // 4-byte header.
        const auto body = [&read](FileHandle fd, const FlacBlock& b) {
            const QByteArray bytes = ReadBlock(fd, b);
            read = read && bytes.size() == qsizetype(b.length) + 4;
            return bytes.mid(4);
        };
        std::vector<FlacBlockBytes> source;
        for (const FlacBlock& b : old->blocks)
            source.push_back({b.type, body(src, b)});
        std::optional<QByteArray> seekTable, comments;
        // Seek points hold byte offsets into the frames, so the source's table would not fit the
        // new ones; the encoder's is taken.
        if (const FlacBlock* t = FirstOf(*now, kFlacSeekTable))
            seekTable = body(enc, *t);
        if (!FirstOf(*old, kFlacVorbisComment))
            if (const FlacBlock* c = FirstOf(*now, kFlacVorbisComment))
                comments = body(enc, *c);
        // STREAMINFO describes the encoded stream, its frame sizes among other things, so it has
        // to come from the new file.
        const QByteArray streamInfo = body(enc, *info);
        const QByteArray metadata =
            read ? BuildFlacMetadata(FlacBlocksForNewFrames(source, streamInfo, seekTable, comments, std::nullopt))
                 : QByteArray();
        // Empty covers both a block that could not be read and metadata that could not be built.
        if (metadata.isEmpty()) {
            message = WriteErrorMessage(m_job.target, GetLastError());
            return done(StepStatus::GiveUp);
        }
        // A gain change keeps the number of samples; a difference means the encode is not the
        // whole recording.
        if (StreamInfoSamples(streamInfo) != m_frames) {
            message = WriteErrorMessage(m_job.target);
            return done(StepStatus::GiveUp);
        }

        const tags::TagBlocks front = tags::ReadCarriedTagBlocks(kBatchFlac, m_job.source);
        // The carried front tags must fill the source exactly up to its "fLaC" marker. With the
        // marker at 2048, a front of 2038 bytes means that something before the marker was not
        // picked up, and the rewrite would drop it.
        if (qint64(front.front.size()) != qint64(old->markerOffset)) {
            message = FileSystemErrorMessage(m_job.source, GetLastError());
            return done(StepStatus::GiveUp);
        }
        FileReplacement out;
        if (!out.begin(m_job.target)) {
            message = FileSystemErrorMessage(m_job.target, GetLastError());
            return done(StepStatus::GiveUp);
        }
        const qint64 audio = qint64(now->audioOffset);
        // The callback writes what belongs between the front and rear tags: marker, metadata,
        // frames. The encoded file is copied from its audio offset on, so its own metadata is not
        // written a second time: with an offset of 8000 in 100000 bytes, 92000 are appended.
        const bool ok = tags::WriteAroundTagBlocks(out, front, [&] {
            bool written = out.write("fLaC", 4);
            written = written && out.write(metadata.constData(), metadata.size());
            return written && out.append(enc, audio, GetFileSize64(enc) - audio, {});
        });
        if (!ok) {
            message = WriteErrorMessage(m_job.target, GetLastError());
            return done(StepStatus::GiveUp);
        }
        // Read back: the written file must walk to its frames with our STREAMINFO.
        const FileBlocks check = WalkFlacBlocks(out.handle());
        // FLAC requires STREAMINFO to be the first block, so finding it elsewhere in the list is
        // not enough.
        if (!check || check->audioOffset == 0 || check->blocks.empty()
            || check->blocks.front().type != kFlacStreamInfo) {
            message = WriteErrorMessage(m_job.target);
            return done(StepStatus::GiveUp);
        }
        return done(CommitResult(out, message));
    }

    int m_level;
    bool m_verify;
    quint64 m_frames = 0;
    std::optional<std::vector<uint64_t>> m_seekPoints; // the source's, for the new frames
};

class FlacHook final : public FormatHook {
public:
    FlacHook(int level, bool verify) : m_level(level), m_verify(verify) {}
    // Rows off the bit scale are unticked in the list pass, in either unit.
    bool TakesPart(const NormalizeRow& row, const NormalizeOptions& o) const override
    {
        // Unlike the APE hook, this does not look at whether the row is listed: a 24-bit row is
        // out under a bit scale of 16 either way.
        return row.bits == o.bitScale;
    }
    bool DbScaleRule() const override { return false; }
    StepShares Shares(int n, const NormalizeOptions&) const override
    {
        return ReencodeShares(n, 9.0, 80.0, 10.0 / 3.0);
    }

    // A tag block the rewrite could not read would be lost.
    UserMessage WhyNotWritable(const QString& source) const override
    {
        return codecs::JudgementMessage(codecs::JudgeWriteBack(source, kBatchFlac), source,
                                        codecs::JudgedPlace::Normalize);
    }

    std::unique_ptr<FormatFile> Open(const FileJob& job, JobHost* host, StepStatus& status,
                                     UserMessage& message) override
    {
        // Turned down before any decoding is started.
        if (job.entry && job.entry->unsupported) {
            status = StepStatus::GiveUp;
            return nullptr;
        }
        auto file = std::make_unique<FlacFile>(job, m_level, m_verify);
        // The file is handed on only when fully decoded; otherwise it is destroyed here and the
        // status carries the outcome.
        status = file->Decode(host, message);
        if (status != StepStatus::Ok)
            return nullptr;
        return file;
    }

private:
    int m_level;
    bool m_verify;
};

} // namespace

std::unique_ptr<FormatHook> MakeFlacHook(int level, bool verify)
{
    return std::make_unique<FlacHook>(level, verify);
}

} // namespace plenvo::batch
