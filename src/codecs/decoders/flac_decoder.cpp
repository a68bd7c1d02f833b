#include "codecs/decoders/flac_decoder.h"

#include "codecs/decoders/flac_ogg_decode_support.h"
#include "platform/system/file_ops.h"
#include "base/string_ids.h"
#include "base/win_error.h"
#include "tags/tag_blocks.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace plenvo::codecs {

bool IsFlacLayoutSupported(int channels, int bitsPerSample)
{
    return (channels == 1 || channels == 2)
           && (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24);
}

int FlacErrorCauseId(int errorStatus)
{
    switch (errorStatus) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: return sid::kFlacLostSync;
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: return sid::kFlacBadHeader;
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: return sid::kFlacCrcMismatch;
    case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM: return sid::kFlacUnparseable;
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA: return sid::kFlacBadMetadata;
    case kFlacMd5Mismatch: return sid::kFlacMd5Cause;
    case kFlacTruncated: return sid::kFlacTruncatedCause;
    case kFlacFramesDisagree: return sid::kFlacFramesDisagreeCause;
    default: return 0;
    }
}

namespace {

struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
};

// Everything the callbacks see (libFLAC hands them this as client data).
struct DecodeState {
    FileHandle source = kInvalidFile;
    qint64 sourceSize = 0; // where the frames end: tags appended behind them are not read
    qint64 sourcePos = 0;

    JobHost* host = nullptr;
    FileHandle output = kInvalidFile;
    PcmPipe* pipe = nullptr;
    bool writing = false; // the header is out; frames go to the output
    int bytesPerSample = 0;
    quint64 written = 0;     // bytes in the output after the header
    quint64 limit = 0;       // the bytes the stream information declares
    std::vector<uchar> buffer;
    size_t pending = 0;      // packed bytes not yet written
    engine::DecodeProgressPacer pacer;
    CodecProgress progress;

    FlacDecodeResult* result = nullptr;
    bool stopped = false;
    bool writeFailed = false;
    uint32_t writeError = 0;
    bool layoutChanged = false;
};

FLAC__StreamDecoderReadStatus ReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                           size_t* bytes, void* client)
{
    auto* s = static_cast<DecodeState*>(client);
    if (*bytes == 0)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    const qint64 left = std::max<qint64>(0, s->sourceSize - s->sourcePos);
    const qint64 got = Read(s->source, buffer, std::min(qint64(*bytes), left));
    if (got < 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = size_t(got);
    s->sourcePos += got;
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                    : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus SeekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                           void* client)
{
    auto* s = static_cast<DecodeState*>(client);
    if (SeekFile(s->source, qint64(offset), SEEK_SET) < 0)
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    s->sourcePos = qint64(offset);
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus TellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                           void* client)
{
    *offset = FLAC__uint64(static_cast<DecodeState*>(client)->sourcePos);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus LengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                               void* client)
{
    *length = FLAC__uint64(static_cast<DecodeState*>(client)->sourceSize);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool EofCallback(const FLAC__StreamDecoder*, void* client)
{
    auto* s = static_cast<DecodeState*>(client);
    return s->sourcePos >= s->sourceSize;
}

void MetadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                      void* client)
{
    auto* s = static_cast<DecodeState*>(client);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    const auto& si = metadata->data.stream_info;
    s->result->streamInfoSeen = true;
    s->result->info.totalSamples = si.total_samples;
    s->result->info.sampleRate = si.sample_rate;
    s->result->info.channels = int(si.channels);
    s->result->info.bitsPerSample = int(si.bits_per_sample);
}

void ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client)
{
    static_cast<DecodeState*>(client)->result->errorStatus = int(status);
}

// Interleaves one block into buf: 8-bit samples become unsigned bytes, 16 and 24
// bits little-endian two's complement.
void PackBlock(uchar* out, const FLAC__int32* const in[], unsigned samples, int channels,
               int bytesPerSample)
{
    if (channels == 2) {
        const FLAC__int32* l = in[0];
        const FLAC__int32* r = in[1];
        switch (bytesPerSample) {
        case 1:
            for (unsigned i = 0; i < samples; ++i) {
                out[0] = uchar(l[i] + 128);
                out[1] = uchar(r[i] + 128);
                out += 2;
            }
            break;
        case 2:
            for (unsigned i = 0; i < samples; ++i) {
                const uint32_t a = uint32_t(l[i]);
                const uint32_t b = uint32_t(r[i]);
                out[0] = uchar(a);
                out[1] = uchar(a >> 8);
                out[2] = uchar(b);
                out[3] = uchar(b >> 8);
                out += 4;
            }
            break;
        default:
            for (unsigned i = 0; i < samples; ++i) {
                const uint32_t a = uint32_t(l[i]);
                const uint32_t b = uint32_t(r[i]);
                out[0] = uchar(a);
                out[1] = uchar(a >> 8);
                out[2] = uchar(a >> 16);
                out[3] = uchar(b);
                out[4] = uchar(b >> 8);
                out[5] = uchar(b >> 16);
                out += 6;
            }
            break;
        }
        return;
    }
    const FLAC__int32* m = in[0];
    switch (bytesPerSample) {
    case 1:
        for (unsigned i = 0; i < samples; ++i)
            out[i] = uchar(m[i] + 128);
        break;
    case 2:
        for (unsigned i = 0; i < samples; ++i) {
            const uint32_t a = uint32_t(m[i]);
            out[2 * i] = uchar(a);
            out[2 * i + 1] = uchar(a >> 8);
        }
        break;
    default:
        for (unsigned i = 0; i < samples; ++i) {
            const uint32_t a = uint32_t(m[i]);
            out[3 * i] = uchar(a);
            out[3 * i + 1] = uchar(a >> 8);
            out[3 * i + 2] = uchar(a >> 16);
        }
        break;
    }
}

// Frames are packed into one buffer and written in batches of about this size.
constexpr size_t kWriteBatch = 256 * 1024;

bool FlushPending(DecodeState* s)
{
    if (s->pending == 0)
        return true;
    if (s->pipe) {
        // The reader gave up: the decode ends as a failed write.
        if (!s->pipe->write(s->buffer.data(), s->pending)) {
            s->writeFailed = true;
            return false;
        }
    } else if (!WriteAll(s->output, s->buffer.data(), qint64(s->pending),
                  qint64(engine::kCanonicalHeaderSize) + qint64(s->written))) {
        s->writeFailed = true;
        s->writeError = GetLastError();
        return false;
    }
    s->written += s->pending;
    s->pending = 0;
    return true;
}

FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                             const FLAC__int32* const buffer[], void* client)
{
    auto* s = static_cast<DecodeState*>(client);
    if (!s->writing)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    const FlacStreamInfo& info = s->result->info;
    // Frames that disagree with the stream information would be written under a
    // header that describes other sound (a false rate plays at another speed).
    if (int(frame->header.channels) != info.channels
        || int(frame->header.bits_per_sample) != info.bitsPerSample
        || frame->header.sample_rate != info.sampleRate) {
        s->layoutChanged = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // Samples beyond the declared total (a damaged frame header, say) are not
    // written: the output holds what the stream information promises.
    const size_t frameBytes = size_t(info.channels) * size_t(s->bytesPerSample);
    const quint64 room = (s->limit - std::min(s->limit, s->written + s->pending)) / frameBytes;
    const unsigned samples = unsigned(std::min<quint64>(frame->header.blocksize, room));
    const size_t bytes = size_t(samples) * frameBytes;
    if (s->pending + bytes > s->buffer.size())
        s->buffer.resize(std::max(s->pending + bytes, size_t(kWriteBatch)));
    PackBlock(s->buffer.data() + s->pending, buffer, samples, info.channels, s->bytesPerSample);
    s->pending += bytes;
    if (s->pending >= kWriteBatch && !FlushPending(s))
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    if (s->pacer.add(bytes))
        CodecStep(s->host, s->progress.target);
    if (!Check(s->host, s->progress.check)) {
        s->stopped = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// A decoder over the file of `state`, which ends where its frames do, with the
// callbacks above.
using DecoderPtr = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>;
DecoderPtr OpenDecoder(DecodeState* state, bool md5)
{
    state->sourceSize = tags::FindFlacTail(state->source).framesEnd;
    DecoderPtr decoder(FLAC__stream_decoder_new());
    if (!decoder)
        return nullptr;
    FLAC__stream_decoder_set_md5_checking(decoder.get(), md5);
    if (FLAC__stream_decoder_init_stream(decoder.get(), ReadCallback, SeekCallback, TellCallback,
                                         LengthCallback, EofCallback, WriteCallback,
                                         MetadataCallback, ErrorCallback, state)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return nullptr;
    return decoder;
}

FlacDecodeResult DecodeInto(const FlacDecodeRequest& req, JobHost* host)
{
    FlacDecodeResult r;
    auto streamError = [&](int causeId) {
        return Failed(r, FlacStreamErrorMessage(causeId, req.sourcePath));
    };

    ScopedFile source(OpenRead(req.sourcePath));
    if (!source.isValid())
        return Failed(r, FileTextMessage(sid::kCannotBeOpened, req.sourcePath, GetLastError()));

    DecodeState s;
    s.source = source.get();
    s.host = host;
    s.output = req.output;
    s.pipe = req.pipe;
    s.result = &r;

    const DecoderPtr decoder = OpenDecoder(&s, true);
    if (!decoder)
        return Failed(r, PlainMessage(sid::kDecodingStreamError));

    // The stream information decides what is written, so it is read first.
    const bool metadataOk = FLAC__stream_decoder_process_until_end_of_metadata(decoder.get());
    if (!r.streamInfoSeen || !metadataOk)
        return Failed(r, PlainMessage(sid::kDecodingStreamError));
    if (r.errorStatus != kFlacNoError)
        return streamError(FlacErrorCauseId(r.errorStatus));
    const std::optional<quint64> total =
        FlacSampleCount(req.sourcePath, r.info.totalSamples, host, req.progress.check);
    if (!total) {
        r.outcome = CodecOutcome::Stopped;
        return r;
    }
    r.info.totalSamples = *total;
    const FlacStreamInfo& info = r.info;
    if (info.totalSamples == 0 || info.sampleRate == 0
        || !IsFlacLayoutSupported(info.channels, info.bitsPerSample))
        return Failed(r, FileTextMessage(sid::kUnsupportedFormat, req.sourcePath));

    if (req.onStreamInfo)
        req.onStreamInfo(info);

    s.bytesPerSample = (info.bitsPerSample + 7) / 8;
    const quint64 expected = info.totalSamples * quint64(info.channels) * quint64(s.bytesPerSample);
    s.limit = expected;
    if (req.pipe) {
        req.pipe->setLayout({info.channels, info.bitsPerSample, info.sampleRate, info.totalSamples});
    } else {
        const UserMessage headerError = WriteDecodedWavHeader(
            req.output, req.outputPath, info.channels, info.sampleRate, info.bitsPerSample, expected);
        if (!headerError.isNone())
            return Failed(r, headerError);
    }

    s.progress = req.progress;
    s.pacer = DecodePacerFor(req.progress, expected);
    s.writing = true;

    const bool processed = FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
    if (!s.stopped && !s.writeFailed)
        FlushPending(&s);
    r.dataBytes = s.written;
    if (s.stopped) {
        r.outcome = CodecOutcome::Stopped;
        return r;
    }
    if (s.writeFailed)
        return Failed(r, WriteErrorMessage(req.outputPath, s.writeError));
    // finish() checks the MD5 signature (when the stream has one).
    const bool md5Ok = FLAC__stream_decoder_finish(decoder.get());
    if (r.errorStatus != kFlacNoError)
        return streamError(FlacErrorCauseId(r.errorStatus));
    if (s.layoutChanged) {
        r.errorStatus = kFlacFramesDisagree;
        return streamError(sid::kFlacFramesDisagreeCause);
    }
    if (!processed)
        return Failed(r, PlainMessage(sid::kDecodingStreamError));
    if (!md5Ok) {
        r.errorStatus = kFlacMd5Mismatch;
        return streamError(sid::kFlacMd5Cause);
    }
    if (s.written < expected) {
        r.errorStatus = kFlacTruncated;
        return streamError(sid::kFlacTruncatedCause);
    }

    if (!req.pipe) {
        const UserMessage finishError = FinishDecodedWav(req.output, req.outputPath, s.written);
        if (!finishError.isNone())
            return Failed(r, finishError);
    }
    r.outcome = CodecOutcome::Done;
    return r;
}

} // namespace

std::optional<quint64> FlacSampleCount(const QString& path, quint64 declared, JobHost* host,
                                       CheckPolicy check)
{
    if (declared != 0)
        return declared;
    ScopedFile source(OpenRead(path));
    if (!source.isValid())
        return 0;
    FlacDecodeResult r;
    DecodeState s;
    s.source = source.get();
    s.result = &r;
    const DecoderPtr decoder = OpenDecoder(&s, false);
    if (!decoder || !FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()))
        return 0;
    // Each frame is read and checked but not turned into samples; its header
    // tells how many it holds.
    quint64 total = 0;
    for (unsigned frames = 0;; ++frames) {
        if (!FLAC__stream_decoder_skip_single_frame(decoder.get()))
            break;
        if (FLAC__stream_decoder_get_state(decoder.get()) == FLAC__STREAM_DECODER_END_OF_STREAM)
            break;
        total += FLAC__stream_decoder_get_blocksize(decoder.get());
        if (frames % 64 == 63 && !Check(host, check))
            return std::nullopt;
    }
    return total;
}

FlacDecodeResult DecodeFlacStream(const FlacDecodeRequest& req, JobHost* host)
{
    if (req.pipe) {
        const FlacDecodeResult r = DecodeInto(req, host);
        req.pipe->close(r.outcome == CodecOutcome::Done);
        return r;
    }
    return DecodeIntoOutput(&DecodeInto, req, host);
}


} // namespace plenvo::codecs
