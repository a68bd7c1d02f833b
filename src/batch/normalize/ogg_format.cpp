/*
 * Normalizes an Ogg file by decoding it to a temporary PCM WAV, gaining that WAV and encoding it
 * again. OggHook::Open builds an OggFile and decodes at once, so the object it returns is ready to
 * be measured. Apply, inherited from DecodedFormatFile, runs the gain and then calls Encode, which
 * encodes to a scratch file, joins the new stream with the source's comments and tags in a
 * replacement, and commits that after a check. Encode takes its rates and serial from m_facts, so
 * Decode has to come first.
 */
#include "batch/normalize/formats.h"
#include "batch/batch_file_info.h"
#include "platform/system/file_io.h"

#include "base/string_ids.h"
#include "base/win_error.h"
#include "batch/normalize/pcm_work.h"
#include "tags/tag_blocks.h"
#include "codecs/decoders/ogg_decoder.h"
#include "codecs/encoders/lossy_full_scale.h"
#include "codecs/encoders/ogg_encoder.h"
#include "codecs/info/file_judgement.h"
#include "tags/vorbis/ogg_pages.h"

#include <QFile>

namespace plenvo::batch {

using tags::ReadCarriedTagBlocks;
using tags::WriteAroundTagBlocks;
using tags::TagBlocks;

namespace {

// The whole file, or nothing.
QByteArray ReadWhole(const QString& path)
{
    QFile f;
    // A failed open gives the same empty array as an empty file, so a caller cannot tell the two
    // apart.
    if (!OpenReadQFile(f, path))
        return {};
    return f.readAll();
}

class OggFile final : public DecodedFormatFile {
public:
    explicit OggFile(const FileJob& job) : DecodedFormatFile(job) {}

    StepStatus Decode(JobHost* host, UserMessage& failure)
    {
        codecs::OggDecodeResult r;
        const StepStatus status = DecodeWith(&codecs::DecodeOggStream, host, r, failure);
        // Copied whatever the status is. After a failure Open drops the whole object, so these
        // facts do not reach Encode.
        m_facts = r.facts;
        return status;
    }

protected:
    StepStatus Encode(JobHost* host, bool* stopSeen) override
    {
        // The comments travel verbatim: every field, the vendor and a picture.
        const QByteArray source = ReadWhole(m_job.source);
        // Read before any scratch file is made, so a source whose comment packet cannot be found
        // is refused without spending an encode on it.
        const std::optional<QByteArray> comments = ReadOggCommentPacket(source);
        if (!comments) {
            message = FileTextMessage(sid::kUnsupportedSelectOther, m_job.source);
            return StepStatus::GiveUp;
        }

        ScratchFile encoded;
        StepStatus status = CreateEncodedScratch(encoded, QStringLiteral(".ogg"));
        if (status != StepStatus::Ok)
            return status;
        codecs::OggEncodeRequest req;
        req.sourcePath = m_pcmFile.path();
        req.targetPath = encoded.path();
        req.bitrates.useOwnRates = true;
        req.bitrates.ownUpper = m_facts.bitrateUpper;
        req.bitrates.ownNominal = m_facts.bitrateNominal;
        req.bitrates.ownLower = m_facts.bitrateLower;
        req.bitrates.ownAverage = m_facts.averageBitrate;
        req.serial = m_facts.serial;
        // A stop during the gain pass or the encode still finishes the file.
        req.finishAfterStop = true;
        // stopSeen may be null, which counts as no stop. A stop noted during the gain pass arrives
        // here as true.
        req.stopSeenBefore = stopSeen && *stopSeen;
        // BatchCodecProgress takes the address of a field in m_job.progress, so it must not be
        // called without one.
        if (m_job.progress)
            req.progress = BatchCodecProgress(req.progress, m_job.progress->shares.encode);
        // Sound gained to full scale must not decode above it.
        codecs::OggEncodeResult r;
        // The callback encodes whichever WAV it is handed and may run again with a lowered one.
        // The setup of a finished encode is kept in req for the next round, and r holds the result
        // of the last round, which the code below judges.
        codecs::EncodeWithinFullScale(m_pcmFile.path(), encoded.path(), codecs::LossyKind::Ogg, false,
                                      [&](const QString& wav) {
                                          req.sourcePath = wav;
                                          const WorkFileScope into(encoded.path());
                                          r = codecs::EncodeWavToOggFile(req, host);
                                          if (r.outcome == codecs::CodecOutcome::Done)
                                              req.setup = r.setup; // the same sound, lowered: chosen once
                                          return r.outcome == codecs::CodecOutcome::Done;
                                      });
        status = TakeEncoded(r.outcome, r.message, encoded.path());
        if (status != StepStatus::Ok)
            return status;
        if (r.stopAccounted && stopSeen)
            *stopSeen = true;

        const QByteArray fresh = ReadWhole(encoded.path());
        // ID3 tags around the stream travel byte for byte.
        const TagBlocks tags = ReadCarriedTagBlocks(kBatchOgg, m_job.source);
        FileReplacement out;
        if (!out.begin(m_job.target)) {
            message = FileSystemErrorMessage(m_job.target, GetLastError());
            return StepStatus::GiveUp;
        }
        // An empty read of the encoded file counts as a failed write and stops here before any tag
        // is written. Otherwise the tag writer calls the inner function at the stream's place, and
        // that passes the pages to out piece by piece.
        const bool ok = !fresh.isEmpty() && WriteAroundTagBlocks(out, tags, [&] {
            return WriteOggWithCommentPacket(fresh, *comments, [&](const char* data, size_t length) {
                return out.write(data, qint64(length));
            });
        });
        if (!ok) {
            message = WriteErrorMessage(m_job.target, GetLastError());
            return StepStatus::GiveUp;
        }
        // Read back: the new stream holds every decoded sample.
        codecs::OggStreamFacts check;
        // Two bytes per 16-bit sample: 176400 data bytes in stereo are 176400 / 4 = 44100 frames.
        // TakePcm has let through one or two channels, so the divisor is not zero.
        const qint64 frames = m_pcm.dataSize / (2 * m_pcm.format.channels);
        if (!codecs::ReadOggStreamFacts(out.handle(), &check) || check.totalSamples != frames
            || check.channels != m_pcm.format.channels) {
            message = WriteErrorMessage(m_job.target);
            return StepStatus::GiveUp;
        }
        return CommitResult(out, message);
    }

private:
    codecs::OggStreamFacts m_facts;
};

class OggHook final : public FormatHook {
public:
    // Ogg is decoded to 16 bits whatever the list says: no bit-depth rule, and the
    // targets are on the 16-bit scale.
    bool DbScaleRule() const override { return false; }
    bool PlainNothingMessage() const override { return true; }
    int TargetScale() const override { return 16; }
    StepShares Shares(int n, const NormalizeOptions&) const override
    {
        return ReencodeShares(n, 9.0, 80.0, 10.0 / 3.0);
    }

    // One stream of several would be encoded back.
    UserMessage WhyNotWritable(const QString& source) const override
    {
        return codecs::JudgementMessage(codecs::JudgeWriteBack(source, kBatchOgg), source,
                                        codecs::JudgedPlace::Normalize);
    }

    std::unique_ptr<FormatFile> Open(const FileJob& job, JobHost* host, StepStatus& status,
                                     UserMessage& message) override
    {
        // The caller's message receives a decode failure. Returning null then destroys the file
        // object, and its scratch WAV is removed with it.
        auto file = std::make_unique<OggFile>(job);
        status = file->Decode(host, message);
        if (status != StepStatus::Ok)
            return nullptr;
        return file;
    }
};

} // namespace

std::unique_ptr<FormatHook> MakeOggHook()
{
    return std::make_unique<OggHook>();
}

} // namespace plenvo::batch
