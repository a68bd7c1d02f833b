#pragma once
// What the FLAC and Ogg Vorbis decoders share around their decode loops: the
// canonical header written first and finished from the bytes really written, the
// progress pacer, the caller's output emptied after an unfinished decode, and the
// decode into a new file that appears under its name only once it is complete.
#include "codecs/common/flac_ogg_codec.h"
#include "base/string_ids.h"
#include "base/win_error.h"
#include "engine/decode_progress.h"
#include "engine/wav_file.h"

#include <QString>

namespace plenvo::codecs {

// The pacer of a decode of `expected` PCM bytes to the progress target.
inline engine::DecodeProgressPacer DecodePacerFor(const CodecProgress& progress, quint64 expected)
{
    if (progress.target == ProgressTarget::Converter)
        return engine::DecodeProgressPacer::ForConverter(expected, progress.wavFormatChosen,
                                                         progress.encoderFollows);
    if (progress.target == ProgressTarget::Batch)
        return engine::DecodeProgressPacer::ForBatch(
            expected, progress.stepsPerFile, progress.stepCarry ? *progress.stepCarry : 0);
    return {};
}

// Writes the 44-byte PCM header announcing `expected` data bytes at offset 0;
// the write error to report when that fails.
inline UserMessage WriteDecodedWavHeader(FileHandle output, const QString& outputPath,
                                         int channels, quint32 sampleRate, int bitsPerSample,
                                         quint64 expected)
{
    engine::CanonicalHeaderFields fields;
    fields.channels = channels;
    fields.sampleRate = sampleRate;
    fields.bitsPerSample = bitsPerSample;
    const QByteArray header = engine::MakeCanonicalWavHeader(fields, expected);
    if (!WriteAll(output, header.constData(), header.size(), 0))
        return WriteErrorMessage(outputPath, GetLastError());
    return {};
}

// Finishes the header's sizes from the `written` data bytes and cuts whatever
// lies beyond them; the write error to report when that fails.
inline UserMessage FinishDecodedWav(FileHandle output, const QString& outputPath, quint64 written)
{
    const engine::HeaderFinishResult fin = engine::FinishCanonicalWavHeader(output, written);
    if (!fin.ok)
        return WriteErrorMessage(outputPath, fin.errorCode);
    const qint64 end = qint64(engine::kCanonicalHeaderSize) + qint64(written);
    if (GetFileSize64(output) > end && !SetEndOfFile(output, end))
        return WriteErrorMessage(outputPath, GetLastError());
    return {};
}

// Nothing half-written stays behind in the caller's file: a decode that did not
// finish leaves it empty. The last error is kept.
inline void EmptyUnfinishedOutput(FileHandle output, CodecOutcome outcome)
{
    if (outcome != CodecOutcome::Done && output != kInvalidFile && GetFileSize64(output) > 0) {
        const uint32_t code = GetLastError();
        SetEndOfFile(output, 0);
        SetLastError(code);
    }
}

// decodeInto into the caller's output, left empty unless the decode finished.
template <class Request, class Result>
Result DecodeIntoOutput(Result (*decodeInto)(const Request&, JobHost*), const Request& request,
                        JobHost* host)
{
    Result r = decodeInto(request, host);
    EmptyUnfinishedOutput(request.output, r.outcome);
    return r;
}

// decodeStream from sourcePath into targetPath, written under a temporary name
// beside it and renamed into place only when the decode is complete.
template <class Request, class Result>
Result DecodeIntoNewFile(Result (*decodeStream)(const Request&, JobHost*),
                         const QString& sourcePath, const QString& targetPath,
                         const CodecProgress& progress, JobHost* host)
{
    PendingOutput out;
    if (!out.begin(targetPath, PendingOutput::Naming::Part)) {
        Result r;
        r.message = FileTextMessage(sid::kCannotBeCreated, targetPath, GetLastError());
        return r;
    }
    Request req;
    req.sourcePath = sourcePath;
    req.output = out.handle();
    req.outputPath = targetPath;
    req.progress = progress;
    Result r = decodeStream(req, host);
    if (r.outcome == CodecOutcome::Done && !out.commit())
        return Failed(r, WriteErrorMessage(targetPath, GetLastError()));
    return r;
}

} // namespace plenvo::codecs
