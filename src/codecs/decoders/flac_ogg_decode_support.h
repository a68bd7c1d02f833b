#pragma once
// What the FLAC and Ogg Vorbis decoders share around their decode loops: the
// caller's output emptied after an unfinished decode, and the decode into a new
// file that appears under its name only once it is complete.
#include "codecs/common/flac_ogg_codec.h"
#include "base/win_error.h"

#include <QString>

namespace plenvo::codecs {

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

// decodeStream from sourcePath into targetPath, written under a temporary name
// beside it and renamed into place only when the decode is complete.
template <class Request, class Result>
Result DecodeIntoNewFile(Result (*decodeStream)(const Request&, FlacOggHost&),
                         const QString& sourcePath, const QString& targetPath,
                         const CodecProgress& progress, FlacOggHost& host)
{
    PendingOutput out;
    if (!out.create(targetPath)) {
        Result r;
        r.message = MakeCodecMessage(CodecMessage::Form::FileText, sid::kCannotBeCreated,
                                     targetPath, GetLastError());
        return r;
    }
    Request req;
    req.sourcePath = sourcePath;
    req.output = out.handle();
    req.outputPath = targetPath;
    req.progress = progress;
    Result r = decodeStream(req, host);
    if (r.outcome == CodecOutcome::Done && !out.commit()) {
        r.outcome = CodecOutcome::Failed;
        r.message = MakeCodecMessage(CodecMessage::Form::WriteError, sid::kWriteErrorOnOutput,
                                     targetPath, GetLastError());
    }
    return r;
}

} // namespace plenvo::codecs
