#pragma once
// What the AAC and ALAC decoders' entry points share: a new output file around
// one decode, and the result codes of the callers' tables.
#include "codecs/common/flac_ogg_codec.h"
#include "codecs/mp4/mp4_messages.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "base/win_error.h"
#include "platform/system/file_replacement.h"

#include <QString>

namespace plenvo::codecs {

// Creates outPath anew, runs decode(fd) into it and closes it; the file is
// removed again unless the decode is done and removeOnFailure is set.
template <class Result, class Decode>
Result DecodeIntoNewFile(const QString& outPath, bool removeOnFailure, Decode decode)
{
    ScopedFile out(CreateAlways(outPath));
    if (!out.isValid()) {
        Result r;
        r.outcome = CodecOutcome::Failed;
        r.message = FileTextMessage(sid::kCannotBeCreated, outPath, GetLastError());
        return r;
    }
    Result r = decode(out.get());
    out.reset();
    if (r.outcome != CodecOutcome::Done && removeOnFailure)
        RemoveFile(outPath);
    return r;
}

// Runs decode(fd) into a temporary beside outPath and puts it over outPath only
// when the decode is done: a failed decode leaves the file at outPath as it was.
template <class Result, class Decode>
Result DecodeReplacingFile(const QString& outPath, Decode decode)
{
    FileReplacement out;
    if (!out.begin(outPath, FileReplacement::Naming::Part)) {
        Result r;
        r.outcome = CodecOutcome::Failed;
        r.message = FileTextMessage(sid::kCannotBeCreated, outPath, GetLastError());
        return r;
    }
    Result r = decode(out.handle());
    if (r.outcome == CodecOutcome::Done && !out.commit()) {
        r.outcome = CodecOutcome::Failed;
        r.message = m4::WriteError(outPath, GetLastError());
    }
    return r;
}

// 0 done, 1 failed, 2 stopped.
inline int DecoderCode(CodecOutcome outcome)
{
    return outcome == CodecOutcome::Done ? 0 : outcome == CodecOutcome::Stopped ? 2 : 1;
}

} // namespace plenvo::codecs
