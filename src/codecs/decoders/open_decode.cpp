/*
 * Turns a compressed sound file into a working WAV that appears under its name only on success.
 * DecodeIntoWorkingCopy opens a pending output and lends its handle to Decode, which runs the
 * decoder for the request's kind and folds that decoder's own result into one OpenDecodeResult.
 * Only a Done outcome reaches the commit. Cancelling travels the other way: the caller's atomic
 * flag is read through CancelHost, which the decoders get as their host.
 */
#include "codecs/decoders/open_decode.h"

#include "base/string_ids.h"
#include "base/win_error.h"
#include "codecs/decoders/aac_decoder.h"
#include "codecs/decoders/ogg_decoder.h"
#include "codecs/mp4/alac_m4a.h"
#include "platform/system/file_ops.h"

namespace plenvo::codecs {

namespace {

// The worker's host: no window to pump, only the give-up flag.
class CancelHost : public JobHost {
public:
    explicit CancelHost(const std::atomic<bool>* cancel) : m_cancel(cancel) {}
    // False asks the decoder to stop. Without a flag the answer stays true, so such a decode
    // cannot be given up.
    bool Pump() override { return !(m_cancel && m_cancel->load()); }

private:
    // Borrowed from the request: the flag must outlive the decode.
    const std::atomic<bool>* m_cancel;
};

// The check points of the AAC and ALAC loops: a give-up ends them, no pause.
M4DecodeControls CancellableControls()
{
    M4DecodeControls c;
    c.checkPoints = true;
    c.actOnStop = true;
    c.honourPause = false;
    return c;
}

void Decode(const OpenDecodeRequest& req, FileHandle out, JobHost* host, OpenDecodeResult* r)
{
    CodecProgress progress;
    progress.check.honourPause = false;
    // Each case fills the format fields whatever the outcome, so they mean something only once
    // outcome is Done. A kind outside the enum would leave r at its default, Failed.
    switch (req.kind) {
    case OpenDecodeKind::Ogg: {
        OggDecodeRequest o;
        o.sourcePath = req.sourcePath;
        o.output = out;
        o.outputPath = req.workingPath;
        o.progress = progress;
        const OggDecodeResult d = DecodeOggStream(o, host);
        r->outcome = d.outcome;
        r->message = d.message;
        r->channels = d.facts.channels;
        r->sampleRate = quint32(d.facts.sampleRate);
        // Fixed, as the Ogg decoder writes 16-bit samples only; formatTag keeps its default of 1.
        r->bitsPerSample = 16;
        r->dataBytes = d.dataBytes;
        return;
    }
    case OpenDecodeKind::Flac: {
        FlacDecodeRequest f;
        f.sourcePath = req.sourcePath;
        f.output = out;
        f.outputPath = req.workingPath;
        f.progress = progress;
        f.onStreamInfo = req.onFlacStreamInfo;
        const FlacDecodeResult d = DecodeFlacStream(f, host);
        r->outcome = d.outcome;
        r->message = d.message;
        r->flacStreamInfoSeen = d.streamInfoSeen;
        r->flacInfo = d.info;
        r->flacErrorStatus = d.errorStatus;
        r->channels = d.info.channels;
        r->sampleRate = d.info.sampleRate;
        r->bitsPerSample = d.info.bitsPerSample;
        r->dataBytes = d.dataBytes;
        return;
    }
    case OpenDecodeKind::RawAac:
    case OpenDecodeKind::Mp4Aac: {
        AacDecodeOptions o;
        // Assigns only the base part of the options; the AAC decoder's own fields keep their
        // defaults.
        static_cast<M4DecodeControls&>(o) = CancellableControls();
        o.mp4 = req.kind == OpenDecodeKind::Mp4Aac;
        const AacDecodeResult d = DecodeAacStream(req.sourcePath, out, req.workingPath, host, o);
        r->outcome = d.outcome;
        r->message = d.message;
        r->aacDecoderBox = d.decoderBox;
        // Turning Done into Failed here is what keeps the caller from committing the copy.
        if (d.outcome == CodecOutcome::Done && d.framesLost) {
            // Sound left out is no working copy of the file.
            r->outcome = CodecOutcome::Failed;
            if (r->message.isNone())
                r->message = PlainMessage(sid::kDecodingStreamError);
        }
        r->formatTag = d.formatTag;
        r->channels = d.channels;
        r->sampleRate = d.sampleRate;
        r->bitsPerSample = d.bitsPerSample;
        r->dataBytes = d.dataBytes;
        return;
    }
    case OpenDecodeKind::Alac: {
        const AlacDecodeResult d =
            DecodeAlacStream(req.sourcePath, out, req.workingPath, host, CancellableControls());
        r->outcome = d.outcome;
        r->message = d.message;
        r->channels = d.channels;
        r->sampleRate = d.sampleRate;
        r->bitsPerSample = d.bitsPerSample;
        r->dataBytes = d.dataBytes;
        return;
    }
    }
}

} // namespace

int DeclaredMp4AacChannels(const QString& path)
{
    ScopedFile file(OpenRead(path));
    mp4::Mp4Movie movie;
    // The order matters: the movie is read only through a valid handle.
    if (!file.isValid() || !mp4::ReadMp4Movie(file.get(), &movie).ok())
        return 0;
    int channels = 0;
    return FindFirstAacTrack(movie, &channels) >= 0 ? channels : 0;
}

OpenDecodeResult DecodeIntoWorkingCopy(const OpenDecodeRequest& req)
{
    OpenDecodeResult r;
    // Tested before any output exists, since a commit under the source's own name would replace
    // the source.
    if (req.workingPath.isEmpty() || IsSameFile(req.sourcePath, req.workingPath)) {
        r.message = FileTextMessage(sid::kCannotBeCreated, req.workingPath);
        return r;
    }
    PendingOutput out;
    if (!out.begin(req.workingPath, PendingOutput::Naming::Part)) {
        r.message = FileTextMessage(sid::kCannotBeCreated, req.workingPath, GetLastError());
        return r;
    }
    CancelHost host(req.cancel);
    Decode(req, out.handle(), &host, &r);
    // A give-up ends here too: the Ogg decoder, for one, then returns Stopped, which is not Done.
    if (r.outcome != CodecOutcome::Done)
        return r; // the temporary goes with `out`
    // A commit that fails overturns the Done already stored, though the format fields and
    // dataBytes stay filled.
    if (!out.commit()) {
        r.outcome = CodecOutcome::Failed;
        r.message = WriteErrorMessage(req.workingPath, GetLastError());
    }
    return r;
}

} // namespace plenvo::codecs
