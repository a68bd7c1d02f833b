#pragma once
// The decode workers of the single-file open: the opened FLAC, Ogg Vorbis, raw
// AAC, AAC-in-MP4 or ALAC file decoded into its working copy, a canonical PCM
// WAV. The copy is written beside its name and appears under it only when it is
// complete, so a damaged, truncated or abandoned decode leaves no working copy
// that could pass for the whole sound. The source is only read.
#include "base/user_message.h"
#include "codecs/common/flac_ogg_codec.h"
#include "codecs/decoders/flac_decoder.h"

#include <QString>

#include <atomic>
#include <functional>

namespace plenvo::codecs {

enum class OpenDecodeKind { Ogg, Flac, RawAac, Mp4Aac, Alac };

struct OpenDecodeRequest {
    OpenDecodeKind kind = OpenDecodeKind::Ogg;
    QString sourcePath;
    QString workingPath;
    // Set by whoever gives up on the worker (a new open, the exit): the decode
    // ends at its next block and leaves nothing behind.
    const std::atomic<bool>* cancel = nullptr;
    // FLAC: called on the worker's thread once the stream information is known
    // and its layout accepted, before anything is written.
    std::function<void(const FlacStreamInfo&)> onFlacStreamInfo;
};

struct OpenDecodeResult {
    CodecOutcome outcome = CodecOutcome::Failed;
    UserMessage message;
    // message is one of the AAC decoder's boxes the user may silence for the run.
    bool aacDecoderBox = false;
    // FLAC: the stream information (when it was read) and the decoder's fault.
    bool flacStreamInfoSeen = false;
    FlacStreamInfo flacInfo;
    int flacErrorStatus = kFlacNoError;
    // The working copy's format.
    int formatTag = 1;
    int channels = 0;
    quint32 sampleRate = 0;
    int bitsPerSample = 0;
    quint64 dataBytes = 0;
};

// Runs on the worker's thread. A working path that names the source itself (a
// file used in place) is refused with "cannot be created": the source is never
// written. Lost AAC frames fail the decode with the decoder's box.
OpenDecodeResult DecodeIntoWorkingCopy(const OpenDecodeRequest& request);

// The channels the first AAC track of an MP4 file declares in its decoder
// configuration (its sample entry says 2 for every count above 2); 0
// when there is none or the file cannot be read.
int DeclaredMp4AacChannels(const QString& path);

} // namespace plenvo::codecs
