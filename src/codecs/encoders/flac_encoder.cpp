/*
 * Encodes the PCM data of a WAV into a FLAC stream written to a temporary that replaces the target
 * at the end. Source, encoder settings and metadata blocks are settled first, and the temporary is
 * begun after them, so a refused setting creates no output. From the encoder's initialization on,
 * libFLAC drives the three callbacks, which share one Sink holding the write position and the
 * first cause to blame for a failure. The main loop reads, widens and feeds samples, and the
 * encoder must be finished before the output is committed, because finishing still writes.
 */
#include "codecs/encoders/flac_encoder.h"

#include "codecs/encoders/flac_ogg_encoder_tag.h"
#include "codecs/encoders/flac_ogg_wav_source.h"
#include "base/string_ids.h"
#include "base/win_error.h"
#include "tags/vorbis/vorbis_comment.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace plenvo::codecs {

namespace {

// Frames handed to the encoder per call, and so also the distance between two stop checks.
constexpr int kFramesPerBlock = 1024;
// One read covers 16 × 1024 = 16384 frames, which for 16-bit stereo is 65536 bytes.
constexpr int kBlocksPerRead = 16;
constexpr unsigned kPaddingBytes = 1234;

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};
struct MetadataDeleter {
    void operator()(FLAC__StreamMetadata* m) const { FLAC__metadata_object_delete(m); }
};
using MetadataPtr = std::unique_ptr<FLAC__StreamMetadata, MetadataDeleter>;

// The output as libFLAC sees it: positional writes into our temporary.
struct Sink {
    // Borrowed from the PendingOutput, which keeps ownership; nothing here closes it.
    FileHandle fd = kInvalidFile;
    // Where the next write lands. Writes carry their own position, so seeking and telling need no
    // file call.
    qint64 pos = 0;
    // Tells a write error from a refusal by the encoder itself, since libFLAC reports both as a
    // failed call.
    bool failed = false;
    uint32_t error = 0;
};

FLAC__StreamEncoderWriteStatus WriteFn(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                       size_t bytes, uint32_t, uint32_t, void* client)
{
    auto* s = static_cast<Sink*>(client);
    // On failure the position stays put and the error code is taken at once, before another call
    // can replace it.
    if (!WriteAll(s->fd, buffer, qint64(bytes), s->pos)) {
        s->failed = true;
        s->error = GetLastError();
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    s->pos += qint64(bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus SeekFn(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client)
{
    // libFLAC seeks back when it finishes, to rewrite the stream information and the seek table
    // near the start of the file.
    static_cast<Sink*>(client)->pos = qint64(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus TellFn(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client)
{
    *offset = FLAC__uint64(static_cast<Sink*>(client)->pos);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

} // namespace

FlacEncodeResult EncodeWavToFlacFile(const FlacEncodeRequest& req, JobHost* host)
{
    FlacEncodeResult r;

    // Declared before the encoder so that the encoder is finished (and writes its
    // last bytes) while the temporary is still open.
    PendingOutput out;
    PcmWavSource src;
    if (!OpenEncoderSource(req.sourcePath, req.sixteenBitCopyPath, host, &src, &r))
        return r;
    // OpenEncoderSource leaves this field of the result alone. For a 32-bit source it becomes 16,
    // the width of the copy being read.
    r.bitsPerSample = src.bitsPerSample;
    const qint64 totalFrames = src.frames();

    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> enc(FLAC__stream_encoder_new());
    if (!enc)
        return Failed(r, PlainMessage(sid::kEncoderAllocError));
    // In this chain the setter stands left of "&& ok", so it still runs after an earlier refusal,
    // and one refusal is enough to leave ok false.
    bool ok = FLAC__stream_encoder_set_verify(enc.get(), req.verify);
    ok = FLAC__stream_encoder_set_compression_level(enc.get(), unsigned(std::clamp(req.level, 0, 8))) && ok;
    ok = FLAC__stream_encoder_set_channels(enc.get(), unsigned(src.channels)) && ok;
    ok = FLAC__stream_encoder_set_bits_per_sample(enc.get(), unsigned(src.bitsPerSample)) && ok;
    ok = FLAC__stream_encoder_set_sample_rate(enc.get(), src.sampleRate) && ok;
    // A rate the streamable subset cannot name in its frame headers (768 kHz)
    // is taken from the stream information, as flac --lax writes it: every
    // decoder reads such a file, and the encoder would refuse it otherwise.
    ok = FLAC__stream_encoder_set_streamable_subset(enc.get(), FLAC__format_sample_rate_is_subset(src.sampleRate))
         && ok;
    // FLAC counts samples per channel, so this is the frame count, not multiplied by the channels.
    ok = FLAC__stream_encoder_set_total_samples_estimate(enc.get(), FLAC__uint64(totalFrames)) && ok;
    if (!ok)
        return Failed(r, PlainMessage(sid::kEncoderInitError));

    // The comment and the padding must live until the encoder is finished.
    MetadataPtr comment(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
    MetadataPtr padding(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING));
    if (!comment || !padding)
        return Failed(r, PlainMessage(sid::kEncoderAllocError));
    padding->length = kPaddingBytes;
    // A list that is present but empty yields a comment block without entries: the ENCODER comment
    // is not added to it.
    if (req.comments) {
        for (const QByteArray& text : *req.comments) {
            FLAC__StreamMetadata_VorbisComment_Entry entry;
            entry.length = FLAC__uint32(text.size());
            entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(text.constData()));
            // The last argument makes libFLAC duplicate the bytes, so the entry may point into the
            // caller's array, and the const_cast leads to no write.
            if (!FLAC__metadata_object_vorbiscomment_append_comment(comment.get(), entry, true))
                return Failed(r, PlainMessage(sid::kEncoderAllocError));
        }
    } else {
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        const QByteArray value = EncoderCommentValue();
        if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, kEncoderCommentName,
                                                                            value.constData()))
            return Failed(r, PlainMessage(sid::kEncoderAllocError));
        // The block takes the entry over; only a refused entry is ours to free.
        if (!FLAC__metadata_object_vorbiscomment_append_comment(comment.get(), entry, false)) {
            free(entry.entry);
            return Failed(r, PlainMessage(sid::kEncoderAllocError));
        }
    }
    MetadataPtr seekTable;
    if (req.seekPoints && totalFrames > 0) {
        // Target samples the encoder fills in as it writes the frames that hold
        // them, and writes back when it finishes (it can seek back). A point
        // past the last sample has no frame to stand on.
        std::vector<uint64_t> targets;
        // With 100000 frames and the points 0, 50000, 120000 and one placeholder, the targets are
        // 0 and 50000, and the table gets three points.
        size_t placeholders = 0;
        for (const uint64_t sample : *req.seekPoints) {
            if (sample == kFlacSeekPlaceholder)
                ++placeholders;
            else if (sample < uint64_t(totalFrames))
                targets.push_back(sample);
        }
        // Grown points are placeholders: the targets go in front of them.
        seekTable.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE));
        bool made = seekTable
                    && FLAC__metadata_object_seektable_resize_points(seekTable.get(),
                                                                     unsigned(targets.size() + placeholders));
        for (size_t i = 0; made && i < targets.size(); ++i)
            FLAC__metadata_object_seektable_set_point(seekTable.get(), unsigned(i), {targets[i], 0, 0});
        // Sorting with compaction drops duplicate targets and shrinks the table, while
        // placeholders keep their number: 0, 0, 4096 and a placeholder become three points.
        if (!made || !FLAC__metadata_object_seektable_template_sort(seekTable.get(), true))
            return Failed(r, PlainMessage(sid::kEncoderAllocError));
    }
    // libFLAC writes its stream information first and these blocks after it in array order, so the
    // padding stays last with or without a seek table.
    FLAC__StreamMetadata* blocks[3] = {comment.get(), padding.get(), nullptr};
    unsigned blockCount = 2;
    if (seekTable) {
        blocks[1] = seekTable.get();
        blocks[2] = padding.get();
        blockCount = 3;
    }
    if (!FLAC__stream_encoder_set_metadata(enc.get(), blocks, blockCount))
        return Failed(r, PlainMessage(sid::kEncoderInitError));

    if (!out.begin(req.targetPath, PendingOutput::Naming::Part))
        return Failed(r, FileTextMessage(sid::kCannotBeCreated, req.targetPath, GetLastError()));
    // Destroyed before the encoder, being declared later, so the returns after a successful
    // initialization finish the encoder first, while its client pointer is still valid.
    Sink sink;
    sink.fd = out.handle();
    // Initialization already writes the stream marker and the metadata blocks, so a full disk can
    // show up here and is reported as a write error.
    if (FLAC__stream_encoder_init_stream(enc.get(), WriteFn, SeekFn, TellFn, nullptr, &sink)
        != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        if (sink.failed)
            return Failed(r, WriteErrorMessage(req.targetPath, sink.error));
        return Failed(r, PlainMessage(sid::kEncoderInitError));
    }

    const int channels = src.channels;
    const qint64 frameBytes = src.frameBytes;
    // Progress counts samples, as the Parts' loops did.
    EncodeProgressPacer pacer(req.progress, quint64(totalFrames) * quint64(channels));
    // Sized for a full read: 24-bit stereo takes 16384 × 6 = 98304 bytes and 32768 integers.
    std::vector<uchar> raw(size_t(kFramesPerBlock * kBlocksPerRead) * size_t(frameBytes));
    std::vector<int32_t> samples(size_t(kFramesPerBlock * kBlocksPerRead) * size_t(channels));

    auto encoderFailure = [&]() {
        // Finishing may write too, so the sink is looked at only afterwards.
        FLAC__stream_encoder_finish(enc.get());
        if (sink.failed)
            return Failed(r, WriteErrorMessage(req.targetPath, sink.error));
        return Failed(r, EncoderFailedMessage(sid::kEncoderFailed, req.targetPath, 0));
    };

    qint64 done = 0;
    while (done < totalFrames) {
        // A source of 40000 frames is read as 16384, 16384 and 7232 frames.
        const qint64 chunk = std::min<qint64>(totalFrames - done, kFramesPerBlock * kBlocksPerRead);
        if (!ReadExact(src.file.get(), raw.data(), chunk * frameBytes,
                       src.dataOffset + done * frameBytes)) {
            // Saved before finishing the encoder, whose own writes could change the last error.
            const uint32_t code = GetLastError();
            FLAC__stream_encoder_finish(enc.get());
            return Failed(r, FileErrorMessage(sid::kCannotBeOpened, src.readPath, 0, code, 1));
        }
        PcmToInt32(raw.data(), chunk * channels, src.bitsPerSample, samples.data());
        // A last read of 7232 frames is fed as seven blocks of 1024 and one of 64.
        for (qint64 at = 0; at < chunk; at += kFramesPerBlock) {
            if (!Check(host, req.progress.check)) {
                FLAC__stream_encoder_finish(enc.get());
                r.outcome = CodecOutcome::Stopped;
                // Counts the frames already fed: a stop at block offset 2048 of the second read
                // gives 16384 + 2048 = 18432.
                r.frames = quint64(done + at);
                return r;
            }
            const qint64 n = std::min<qint64>(kFramesPerBlock, chunk - at);
            // The count is in frames, but the offset into the interleaved buffer is in samples,
            // hence the multiplication by channels there alone.
            if (!FLAC__stream_encoder_process_interleaved(enc.get(), samples.data() + at * channels,
                                                          uint32_t(n)))
                return encoderFailure();
            // A block may owe no progress step or several, so the pacer's answer is a count.
            for (int k = pacer.add(quint64(n * channels)); k > 0; --k)
                CodecStep(host, req.progress.target);
        }
        done += chunk;
    }
    r.frames = quint64(done);
    // Finishing encodes the remaining samples and updates the metadata, and it also returns false
    // on a verify mismatch, so nothing is committed before it succeeds.
    if (!FLAC__stream_encoder_finish(enc.get()) || sink.failed) {
        if (sink.failed)
            return Failed(r, WriteErrorMessage(req.targetPath, sink.error));
        return Failed(r, EncoderFailedMessage(sid::kEncoderFailed, req.targetPath, 0));
    }
    if (!out.commit())
        return Failed(r, WriteErrorMessage(req.targetPath, GetLastError()));
    r.outcome = CodecOutcome::Done;
    return r;
}

} // namespace plenvo::codecs
