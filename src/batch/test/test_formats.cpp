/*
 * Builds format hooks that decode a compressed file to a scratch WAV and hand that PCM on for
 * measuring. Each factory wraps its decoder in a callable of one common shape, so a single hook
 * class and a single file class serve all of them. Opening a file runs the whole decode at once;
 * the caller gets either an object with its PCM ready to read, or null with the reason in the
 * status and message.
 */
#include "batch/test/test_formats.h"

#include "base/win_error.h"
#include "batch/normalize/pcm_work.h"
#include "codecs/decoders/aac_decoder.h"
#include "codecs/decoders/flac_decoder.h"
#include "codecs/decoders/flac_ogg_decode_support.h"
#include "codecs/decoders/ogg_decoder.h"
#include "codecs/mp4/alac_m4a.h"

#include <functional>

namespace plenvo::batch {
namespace {

// Decodes the source into an open, empty WAV: Done, Failed (message) or Stopped.
using DecodeInto = std::function<codecs::CodecOutcome(const QString& source, FileHandle out,
                                                      const QString& outPath, JobHost* host,
                                                      UserMessage& message)>;

// PCM decoded from the file; measured only, so it has nothing to apply.
class DecodedFile final : public PcmFormatFile {
public:
    // The steps depend on each other: the scratch file must exist before the decoder can write to
    // it, and the layout can be read only from finished PCM. On any result but Ok the object is
    // not fit for measuring.
    StepStatus Decode(const FileJob& job, const DecodeInto& decode, JobHost* host,
                      UserMessage& failure)
    {
        if (!m_pcmFile.create(job.target, QStringLiteral(".wav"))) {
            failure = FileSystemErrorMessage(job.target, GetLastError());
            return StepStatus::GiveUp;
        }
        const codecs::CodecOutcome outcome =
            decode(job.source, m_pcmFile.handle(), m_pcmFile.path(), host, failure);
        // Kept apart from failure because the row job ends with Stop on this status, whereas other
        // failures give up just the one file and report its message.
        if (outcome == codecs::CodecOutcome::Stopped)
            return StepStatus::Stop;
        if (outcome != codecs::CodecOutcome::Done)
            return StepStatus::GiveUp;
        // The layout is the decoded file's own, never the list entry's.
        if (!ReadPcmLayout(m_pcmFile.handle(), m_pcmFile.path(), m_pcm, failure))
            return StepStatus::Skip;
        return StepStatus::Ok;
    }
    StepStatus Apply(const GainPlan&, JobHost*, bool*) override { return StepStatus::GiveUp; }

private:
    // The handle belongs to m_pcmFile, so it must not be used after this object is gone.
    FileHandle PcmHandle() const override { return m_pcmFile.handle(); }
    ScratchFile m_pcmFile;
};

class DecodedHook final : public FormatHook {
public:
    explicit DecodedHook(DecodeInto decode) : m_decode(std::move(decode)) {}
    std::unique_ptr<FormatFile> Open(const FileJob& job, JobHost* host, StepStatus& status,
                                     UserMessage& message) override
    {
        auto file = std::make_unique<DecodedFile>();
        status = file->Decode(job, m_decode, host, message);
        // Returning here destroys the half-made file and its scratch WAV with it; the caller
        // learns why from status, which is already set.
        if (status != StepStatus::Ok)
            return nullptr;
        return file;
    }

private:
    // Called once for each Open, so one hook can serve many files; it must hold a callable, since
    // calling an empty std::function throws.
    DecodeInto m_decode;
};

// The FLAC and Ogg Vorbis decoders take the same request. The job steps the
// bar itself once the PCM is there.
template <class Request, class Result>
DecodeInto FlacOggDecode(Result (*decode)(const Request&, JobHost*))
{
    // Request and Result are deduced from the decoder's signature. The function pointer is
    // captured by value, so the callable stays valid after this function has returned.
    return [decode](const QString& source, FileHandle out, const QString& outPath, JobHost* host,
                    UserMessage& message) {
        Request req;
        req.sourcePath = source;
        req.output = out;
        req.outputPath = outPath;
        req.progress.target = ProgressTarget::None;
        const Result r = codecs::DecodeIntoOutput(decode, req, host);
        // Copied whatever the outcome, since this is how a failed decode's reason reaches the
        // caller of Open.
        message = r.message;
        return r.outcome;
    };
}

} // namespace

std::unique_ptr<FormatHook> MakeFlacTestHook()
{
    return std::make_unique<DecodedHook>(FlacOggDecode(&codecs::DecodeFlacStream));
}

std::unique_ptr<FormatHook> MakeOggTestHook()
{
    return std::make_unique<DecodedHook>(FlacOggDecode(&codecs::DecodeOggStream));
}

std::unique_ptr<FormatHook> MakeAacTestHook(bool mp4)
{
    return std::make_unique<DecodedHook>([mp4](const QString& source, FileHandle out,
                                               const QString& outPath, JobHost* host,
                                               UserMessage& message) {
        codecs::AacDecodeOptions o;
        // The cast assigns only the base part of the options, so the other fields keep the values
        // they were constructed with unless set below.
        static_cast<codecs::M4DecodeControls&>(o) = codecs::BatchDecodeControls(0, nullptr);
        o.mp4 = mp4;
        o.sourceMessages = false;
        const codecs::AacDecodeResult r = codecs::DecodeAacStream(source, out, outPath, host, o);
        message = r.message;
        return r.outcome;
    });
}

std::unique_ptr<FormatHook> MakeAlacTestHook()
{
    // This decoder takes the shared controls directly, so nothing needs capturing and no options
    // object is built.
    return std::make_unique<DecodedHook>([](const QString& source, FileHandle out,
                                            const QString& outPath, JobHost* host,
                                            UserMessage& message) {
        const codecs::AlacDecodeResult r = codecs::DecodeAlacStream(
            source, out, outPath, host, codecs::BatchDecodeControls(0, nullptr));
        message = r.message;
        return r.outcome;
    });
}

} // namespace plenvo::batch
