#pragma once
// PCM WAV to FLAC through libFLAC's stream encoder, with the "FLAC" settings
// (level, verify), one ENCODER comment and a 1234-byte padding block.
#include "codecs/common/flac_ogg_codec.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace plenvo::codecs {

struct FlacEncodeRequest {
    QString sourcePath;   // a PCM WAV (8/16/24 bits, or 32 through the 16-bit copy)
    QString targetPath;   // written beside, renamed over it only when complete
    int level = 5;        // 0..8 (clamped)
    bool verify = true;
    // A SEEKTABLE block of points at these sample numbers, each filled in by the
    // encoder for the frame that holds it (kFlacSeekPlaceholder: a placeholder,
    // kept as one): a re-encoded file keeps its source's points. None: no table.
    std::optional<std::vector<uint64_t>> seekPoints;
    // Where the 16-bit copy of a 32-bit source goes (empty: beside the source).
    QString sixteenBitCopyPath;
    // The comment block's entries ("NAME=value"), the file's tags written with
    // it; none: the encoder's one ENCODER comment.
    std::optional<std::vector<QByteArray>> comments;
    CodecProgress progress;
};

struct FlacEncodeResult {
    CodecOutcome outcome = CodecOutcome::Failed;
    UserMessage message;
    // The source as read (after a 16-bit copy: 16 bits).
    QByteArray fmtBody;   // the source's own fmt chunk body
    int formatTag = 0;
    int channels = 0;
    int bitsPerSample = 0;
    quint32 sampleRate = 0;
    quint64 frames = 0;   // sample frames encoded
};

// Every refusal of the encoder (a setter, init, process, a verify mismatch, a
// failed finish or write) is a failure; a stop removes the partial file.
FlacEncodeResult EncodeWavToFlacFile(const FlacEncodeRequest& request, JobHost* host);

} // namespace plenvo::codecs
