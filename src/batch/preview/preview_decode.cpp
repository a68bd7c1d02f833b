/*
 * Picks how a listed file is previewed and, where the player cannot stream it, decodes it to a WAV
 * at a temporary path. PreviewRouteFor gives the route and DecodePreviewToWav dispatches on it;
 * the codecs' differing results are brought into one PreviewDecodeResult. AAC output gets a second
 * pass that reorders its channels in place. A decode that fails at any stage ends in the same
 * cleanup, which removes the temporary file. PreviewTempFile owns such a file's name and has no
 * path until create() succeeds.
 */
#include "batch/preview/preview_decode.h"

#include "base/string_ids.h"
#include "batch/batch_file_info.h"
#include "codecs/decoders/aac_decoder.h"
#include "codecs/decoders/acm_working_copy.h"
#include "codecs/decoders/ape_decoder.h"
#include "codecs/mp4/alac_m4a.h"
#include "engine/wav_file.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "platform/system/paths.h"

#include <QFileInfo>

#include <cstring>
#include <vector>

namespace plenvo::batch {

// The format tag counts for WAV rows alone. A file type without a case here falls to Direct, so a
// new type that needs decoding must get its own.
PreviewRoute PreviewRouteFor(int fileType, int wavFormatTag)
{
    switch (fileType) {
    case kBatchWav:
        // Extensible files carry PCM or float here; the player reads them itself.
        return wavFormatTag == 1 || wavFormatTag == 3 || wavFormatTag == 0xFFFE
            ? PreviewRoute::Direct
            : PreviewRoute::Acm;
    case kBatchApe:
        return PreviewRoute::Ape;
    case kBatchAac:
        return PreviewRoute::Aac;
    case kBatchAlac:
        return PreviewRoute::Alac;
    default:
        return PreviewRoute::Direct;
    }
}

namespace {

// Runs in a fixed order: Prepare, MapSource, Run; a failed mapping calls Abandon instead of Run.
// The source handle is declared before the job, so it outlives it. A refusal for want of anything
// to convert leaves ok false and the message empty.
PreviewDecodeResult DecodeAcm(const QString& source, const QString& tempPath)
{
    PreviewDecodeResult r;
    ScopedFile in(OpenRead(source));
    if (!in.isValid()) {
        r.message = FileTextMessage(sid::kCannotBeOpened, source);
        r.message.icon = UserMessage::Icon::Information;
        return r;
    }
    const engine::WavOpenInfo info = engine::AnalyzeWavFile(in.get(), source);
    // Without a format or a data chunk there is nothing to convert; PCM needs no
    // conversion (the player reads it itself).
    if (info.fmtBody.isEmpty() || !info.dataFound || info.dataSize <= 0 || info.formatTag == 1)
        return r;
    codecs::AcmWorkingCopyInput acm;
    acm.sourceFormat = info.fmtBody;
    acm.dataOffset = info.dataOffset;
    acm.dataSize = info.dataSize;
    acm.workingPath = tempPath;
    acm.openPath = source;
    acm.fileName = tempPath;
    codecs::AcmPrepareResult prepared;
    std::unique_ptr<codecs::AcmWorkingCopyJob> job = codecs::AcmWorkingCopyJob::Prepare(acm, prepared);
    if (!job) {
        r.message = prepared.message;
        return r;
    }
    const UserMessage mapped = job->MapSource(in.get(), source);
    if (!mapped.isNone()) {
        job->Abandon();
        r.message = mapped;
        return r;
    }
    const codecs::AcmWorkingCopyOutcome outcome = job->Run();
    if (!outcome.ok) {
        r.message = outcome.message;
        return r;
    }
    r.ok = true;
    r.channels = prepared.pcmFormat.nChannels;
    r.sampleRate = prepared.pcmFormat.nSamplesPerSec;
    r.bitsPerSample = prepared.pcmFormat.wBitsPerSample;
    r.dataBytes = outcome.bytesWritten;
    return r;
}

// The fields are filled even when the decode failed, so ok must be read first.
PreviewDecodeResult DecodeApe(const QString& source, const QString& tempPath)
{
    PreviewDecodeResult r;
    const codecs::ApeDecodeResult d = codecs::RunApeDecodeWorker(source, tempPath);
    r.ok = d.code == codecs::kApeDecodeDone;
    r.message = d.message;
    r.channels = d.info.channels;
    r.sampleRate = d.info.sampleRate;
    r.bitsPerSample = d.info.bitsPerSample;
    r.dataBytes = d.bytesWritten;
    return r;
}

// The AAC decoder gives three to six channels centre first (C L R, then a back
// centre or the surrounds, then LFE); a WAV holds them left, right, centre, LFE,
// back, as the player folds them. Other counts keep the decoder's order. (The ALAC
// decoder writes WAV order itself.)
bool ToWavChannelOrder(const QString& path, int channels, int bitsPerSample)
{
    // Entry c names the decoder channel that goes to WAV slot c, in the row for channels - 3. With
    // six channels the decoder's 0 to 5 are C L R Ls Rs LFE, so 1, 2, 0, 5, 3, 4 gives L R C LFE
    // Ls Rs.
    static const std::vector<int> kOrder[] = {{1, 2, 0}, {1, 2, 0, 3}, {1, 2, 0, 3, 4}, {1, 2, 0, 5, 3, 4}};
    if (channels < 3 || channels > 6)
        return true;
    const std::vector<int>& from = kOrder[channels - 3];
    const int bps = (bitsPerSample + 7) / 8;
    const qint64 frameBytes = qint64(channels) * bps;
    ScopedFile f(OpenReadWrite(path));
    if (!f.isValid() || bps < 1)
        return false;
    // Everything from the header to the end of the file is treated as samples, so the decoder's
    // WAV must have a header of exactly that size and no chunk after its data.
    const qint64 end = GetFileSize64(f.get());
    constexpr qint64 kFrames = 16384;
    QByteArray in(int(kFrames * frameBytes), Qt::Uninitialized), out(in.size(), Qt::Uninitialized);
    for (qint64 at = engine::kCanonicalHeaderSize; at + frameBytes <= end;) {
        // Whole frames only: 20000 frames go as 16384, then 3616. A partial frame at the end stops
        // the loop and stays untouched.
        const qint64 n = std::min(kFrames, (end - at) / frameBytes) * frameBytes;
        if (!ReadExact(f.get(), in.data(), n, at))
            return false;
        // Samples go through a second buffer, since moving them within one would overwrite
        // channels still to be read.
        for (qint64 frame = 0; frame < n; frame += frameBytes)
            for (int c = 0; c < channels; ++c)
                std::memcpy(out.data() + frame + c * bps, in.constData() + frame + from[size_t(c)] * bps,
                            size_t(bps));
        if (!WriteAll(f.get(), out.constData(), n, at))
            return false;
        at += n;
    }
    return true;
}

// Accepts any result type with these field names, which lets the AAC and ALAC decoders share it.
template <class Decoded>
PreviewDecodeResult FromM4(const Decoded& d)
{
    PreviewDecodeResult r;
    r.ok = d.outcome == codecs::CodecOutcome::Done;
    r.message = d.message;
    r.channels = d.channels;
    r.sampleRate = d.sampleRate;
    r.bitsPerSample = d.bitsPerSample;
    r.dataBytes = d.dataBytes;
    return r;
}

} // namespace

PreviewDecodeResult DecodePreviewToWav(const QString& source, PreviewRoute route, bool isMp4,
                                       const QString& tempPath)
{
    PreviewDecodeResult r;
    switch (route) {
    case PreviewRoute::Direct:
        // Returns before the cleanup below: tempPath is not touched, and the format fields stay
        // zero.
        r.ok = true;
        return r;
    case PreviewRoute::Acm:
        r = DecodeAcm(source, tempPath);
        break;
    case PreviewRoute::Ape:
        r = DecodeApe(source, tempPath);
        break;
    case PreviewRoute::Aac:
        r = FromM4(isMp4 ? codecs::AacMp4DecodeThreadProc(source, tempPath)
                         : codecs::AacFileDecodeThreadProc(source, tempPath, 1));
        // A stream of which no frame decoded gives nothing to play.
        if (r.ok && r.dataBytes == 0)
            r.ok = false;
        // The ok test comes first, so an empty or failed decode is not reordered. A failure
        // partway leaves the file in mixed channel order, so it must count as a failed decode.
        if (r.ok && !ToWavChannelOrder(tempPath, r.channels, r.bitsPerSample)) {
            r.ok = false;
            r.message = FileTextMessage(sid::kWriteErrorOnOutput, tempPath);
        }
        break;
    case PreviewRoute::Alac: {
        // Kept in a variable because the box offsets tested below are not carried into the common
        // result.
        const codecs::AlacCodeResult d = codecs::AlacM4aDecodeThreadProc(source, tempPath);
        r = FromM4(d);
        // Packets found outside any media data box are not the file's sound.
        if (r.ok && d.boxes.mdatDataOffset == 0) {
            r.ok = false;
            r.message = FileTextMessage(sid::kMp4Damaged, source);
        }
        break;
    }
    }
    if (!r.ok)
        RemoveFile(tempPath);
    return r;
}

bool PreviewTempFile::create(const QString& source, const QString& folder)
{
    // An object holds one file at most; the earlier one is gone even if this call then fails.
    remove();
    const QString dir = folder.isEmpty() ? ScratchFolder() : folder;
    if (dir.isEmpty())
        return false;
    // "a.b.flac" gives "a.b", while ".flac" gives an empty name and needs the fallback.
    QString base = QFileInfo(source).completeBaseName();
    if (base.isEmpty())
        base = QStringLiteral("preview");
    m_path = CreateUniqueSibling(dir + QLatin1Char('/') + base + QStringLiteral(".tmp"));
    return !m_path.isEmpty();
}

void PreviewTempFile::remove()
{
    if (m_path.isEmpty())
        return;
    RemoveFile(m_path);
    // Cleared whether or not the removal worked, so a second call, or the destructor, does
    // nothing.
    m_path.clear();
}

} // namespace plenvo::batch
