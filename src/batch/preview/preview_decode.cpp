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

namespace plenvo::batch {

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
        break;
    case PreviewRoute::Alac: {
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
    remove();
    const QString dir = folder.isEmpty() ? ScratchFolder() : folder;
    if (dir.isEmpty())
        return false;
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
    m_path.clear();
}

} // namespace plenvo::batch
