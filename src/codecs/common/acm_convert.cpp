/*
 * Converts whole WAV files between formats through the ACM. One entry decodes a compressed source
 * to a temporary PCM file, one converts a source file to a named destination, and one wraps the
 * latter to convert an output by way of a sibling work file. The first two follow the same path:
 * parse the format record, settle the destination format, open the stream, write a header, run the
 * block loop over the mapped source, then complete the header with the final length. Once the
 * output file exists, failures go through a local lambda that closes it before any removal.
 */
#include "codecs/common/acm_convert.h"

#include "engine/wav_file.h"
#include "platform/system/leftover_record.h"
#include "platform/system/file_ops.h"
#include "platform/system/mapped_file.h"
#include "platform/system/storage.h"
#include "base/string_ids.h"
#include "base/win_error.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace plenvo::codecs {

using namespace plenvo::acm;

namespace {

bool IsPcmTag(uint16_t tag)
{
    return tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT;
}

std::optional<WAVEFORMATEX> ParseFormat(const QByteArray& body)
{
    return WAVEFORMATEX::fromBytes(reinterpret_cast<const uint8_t*>(body.constData()),
                                   size_t(body.size()));
}

// A failed conversion of compressed data is a decoding error; a failed encode or
// re-format is a write error on the output.
UserMessage LoopFailureMessage(const AcmLoopResult& loop, bool decoding, const QString& output)
{
    if (decoding && (loop.status == AcmLoopStatus::ConvertFailed || loop.status == AcmLoopStatus::Stalled)) {
        return PlainMessage(sid::kDecodingStreamError);
    }
    return WriteErrorMessage(output, loop.writeError);
}

// The data range of a mapped file, bounded by the mapping.
void BoundData(qint64 mapped, qint64& offset, qint64& size)
{
    // The offset is clamped first because the size limit depends on it. With 1000 bytes mapped,
    // offset 900 and size 500 become 900 and 100; offset 1200 becomes 1000 with size 0.
    offset = std::clamp<qint64>(offset, 0, mapped);
    size = std::clamp<qint64>(size, 0, mapped - offset);
}

} // namespace

QString AcmTempCompanionPath(const QString& path, const QString& ending)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // The dot must lie past the first character of the name, so a leading dot does not count as an
    // extension: with ".tmp", "/a/b.wav" gives "/a/b.tmp" but "/a/.wav" gives "/a/.wav.tmp". A dot
    // in a folder name lies before the slash and is ignored too.
    if (dot > slash + 1)
        return path.left(dot) + ending;
    return path + ending;
}

// --- AcmDecodeToTemp -------------------------------------------------------------

AcmDecodeToTempResult AcmDecodeWavToTemp(const AcmDecodeToTempRequest& req, JobHost* host)
{
    AcmDecodeToTempResult r;
    // Copied first so that the early returns below hand the caller's carry back unchanged.
    r.stepFraction = req.stepFraction;

    const auto source = ParseFormat(req.sourceFormat);
    if (!source)
        return r;
    ACMFORMATTAGDETAILS tagDetails;
    tagDetails.dwFormatTag = source->wFormatTag;
    if (acmFormatTagDetails(tagDetails, ACM_FORMATTAGDETAILSF_FORMATTAG) != MMSYSERR_NOERROR)
        return r; // no codec for this tag: silently
    const std::optional<WAVEFORMATEX> suggested =
        SuggestAcmPcmFormat(*source, uint32_t(req.sourceFormat.size()));
    if (!suggested)
        return r;
    const WAVEFORMATEX pcm = *suggested;
    r.pcmFormat = pcm;

    AcmBlockStream stream;
    // A negative size counts as 0 here; the range is checked against the real file only once the
    // source is mapped.
    if (stream.Open(*source, pcm, quint64(std::max<qint64>(req.dataSize, 0))) != AcmSetupStatus::Ok)
        return r;

    // The temporary file: beside the source, or, for a source on a read-only
    // filesystem, in the home folder under the source's own name.
    r.driveType = DriveType(req.sourcePath);
    QString wanted;
    if (r.driveType != DRIVE_CDROM) {
        wanted = AcmTempCompanionPath(req.sourcePath, QStringLiteral(".tmp"));
    } else {
        r.bareFileName = QFileInfo(req.sourcePath).fileName();
        wanted = QDir(FixedDriveWithMostFreeSpace()).filePath(r.bareFileName);
    }
    r.tempPath = wanted;
    // A source that itself ends in ".tmp" yields its own path as the companion, so this stops
    // before anything is created.
    if (IsSameFile(wanted, req.sourcePath)) {
        r.message = FileTextMessage(sid::kCannotBeCreated, wanted);
        return r;
    }
    FileHandle outFd = kInvalidFile;
    const QString created = CreateUniqueSibling(wanted, &outFd);
    if (created.isEmpty()) {
        r.message = FileTextMessage(sid::kCannotBeCreated, wanted);
        return r;
    }
    // From here on the created name counts, not the wanted one: it is what gets removed on failure
    // and what the caller receives.
    r.tempPath = created;
    ScopedFile out(outFd);
    // Callers build the message, including GetLastError(), before this body runs, so closing and
    // removing the file cannot disturb the error code. Fields already set in r, such as driveType
    // and tempPath, stay in the returned copy.
    auto fail = [&](UserMessage message) {
        out.reset();
        RemoveFile(created);
        r.result = kAcmTempFailed;
        r.message = std::move(message);
        return r;
    };

    if (!WriteAll(out.get(), MakeAcmPcmHeader(pcm)))
        return fail(WriteErrorMessage(created, GetLastError()));

    // The source, mapped whole and read-only.
    ScopedFile src(OpenRead(req.sourcePath));
    if (!src.isValid())
        return fail(FileErrorMessage(sid::kCannotBeOpened, req.sourcePath, 0, GetLastError(), 1));
    FileMapping mapping;
    if (!mapping.Create(src.get(), false))
        return fail(MappingObjectMessage(GetLastError()));
    const MappedView view = mapping.MapView(0);
    if (!view.isValid())
        return fail(WriteErrorMessage(created));
    qint64 offset = req.dataOffset;
    qint64 size = req.dataSize;
    // Keeps the pointer and length handed to Run inside the view, whatever range the request
    // names.
    BoundData(view.size(), offset, size);

    AcmLoopOptions options;
    // Only the frame count is taken from the chunk walk; the data range stays the one given in the
    // request.
    options.sourceFrames = engine::LocateWavChunks(src.get(), view.size()).factFrames;
    options.check = CheckPolicy{}; // a pause holds between blocks; a stop waits for the batch step
    if (req.batchProgress)
        options.progress = PlanAcmBatchProgress(req.fileSteps, r.stepFraction, quint64(size));
    const AcmLoopResult loop = stream.Run(view.data() + offset, quint64(size), out.get(), options, host);
    if (loop.status != AcmLoopStatus::Done)
        return fail(LoopFailureMessage(loop, true, created));
    r.bytesWritten = loop.bytesWritten;
    r.durationMs = AcmDurationMs(loop.bytesWritten, pcm);

    // The data length is known only after the loop, so the header is finished now, while the file
    // is still open. If that fails, the whole temporary file is dropped.
    if (!CompleteAcmWavHeader(out.get(), 40, loop.bytesWritten))
        return fail(SeekErrorMessage(created));
    stream.Close();
    out.reset();
    r.result = kAcmTempDone;
    return r;
}

// --- AcmConvertFile --------------------------------------------------------------

AcmConvertFileResult AcmConvertWavFile(const AcmConvertFileRequest& req, JobHost* host)
{
    AcmConvertFileResult r;
    r.stepFraction = req.stepFraction;
    // The result starts as kAcmConvertNothing, so returning through here before the end means no
    // conversion. A silent request gets that result without the message.
    auto say = [&](UserMessage m) {
        if (!req.silent)
            r.message = std::move(m);
        return r;
    };

    ScopedFile src(OpenRead(req.sourcePath));
    if (!src.isValid())
        return say(FileErrorMessage(sid::kCannotBeOpened, req.sourcePath, 0, GetLastError(), 1));
    const qint64 fileSize = GetFileSize64(src.get());
    if (fileSize < 0)
        return say(FileErrorMessage(sid::kCannotBeOpened, req.sourcePath, 0, GetLastError(), 1));
    // Tested ahead of the mapping, so an empty file gets its own message instead of depending on
    // how a mapping of zero bytes turns out.
    if (fileSize == 0)
        return say(FileTextMessage(sid::kEmptyFile, req.sourcePath)); // no sound to convert
    FileMapping mapping;
    if (!mapping.Create(src.get(), false))
        return say(MappingObjectMessage(GetLastError()));
    const MappedView view = mapping.MapView(0);
    if (!view.isValid())
        return say(FileErrorMessage(sid::kCreateMappingImpossible, req.sourcePath, 0, GetLastError(), 5));

    // The chunks by a walk of the RIFF list (byte search only for a damaged list).
    const engine::WavChunks chunks = engine::LocateWavChunks(src.get(), fileSize);
    // A file without a usable "fmt " chunk ends here with no message. The offset test also keeps
    // the subtraction below above zero.
    if (!chunks.fmt.found || chunks.fmt.declaredSize == 0 || chunks.fmt.bodyOffset >= view.size())
        return r;
    // The declared size may run past the end of the file, so only bytes present are taken: 100
    // declared with 40 left gives 40. The second cap is the largest record a 16-bit cbSize can
    // describe, 18 fixed bytes plus 65535 extra.
    const qint64 fmtLength =
        std::min<qint64>(chunks.fmt.declaredSize, view.size() - chunks.fmt.bodyOffset);
    r.sourceFormat = QByteArray(reinterpret_cast<const char*>(view.data() + chunks.fmt.bodyOffset),
                                int(std::min<qint64>(fmtLength, 65535 + 18)));
    const auto source = ParseFormat(r.sourceFormat);
    // Read from the raw bytes, low byte first, and before the parse result is tested, so the
    // caller learns the tag even of a malformed record: bytes 0x55 0x00 give 0x0055.
    if (r.sourceFormat.size() >= 2)
        r.sourceTag = uint8_t(r.sourceFormat[0]) | (uint8_t(r.sourceFormat[1]) << 8);
    if (!source)
        return say(AcmStreamOpenMessage()); // not a format record: cannot be converted
    qint64 dataOffset = chunks.data.found ? chunks.data.bodyOffset : 0;
    qint64 dataSize = chunks.data.found ? qint64(chunks.data.declaredSize) : 0;
    BoundData(view.size(), dataOffset, dataSize);

    ACMFORMATDETAILS details;
    details.dwFormatTag = source->wFormatTag;
    details.pwfx = *source;
    details.cbwfx = uint32_t(r.sourceFormat.size());
    if (acmFormatDetails(details, ACM_FORMATDETAILSF_FORMAT) != MMSYSERR_NOERROR)
        return say(AcmStreamOpenMessage());

    // The destination.
    WAVEFORMATEX destination;
    // Both conditions matter: ConvertWavToOutputFormat always sets the flag and relies on an empty
    // chosenFormat to select the WAVE settings instead.
    const bool chosen = req.useChosenFormat && req.chosenFormat.has_value();
    if (chosen) {
        destination = *req.chosenFormat;
    } else {
        destination.wFormatTag = WAVE_FORMAT_PCM;
        destination.nChannels = uint16_t(req.waveChannels ? req.waveChannels : source->nChannels);
        destination.wBitsPerSample = uint16_t(req.waveBits ? req.waveBits : source->wBitsPerSample);
        destination.nSamplesPerSec = uint32_t(req.waveSampleRate ? req.waveSampleRate : source->nSamplesPerSec);
    }
    // Runs before any output is touched. A 16-bit stereo PCM source at 44100 Hz with all WAVE
    // settings 0 matches itself and returns here, with only formatUnchanged telling why.
    if (destination.wFormatTag == source->wFormatTag && destination.nChannels == source->nChannels
        && destination.nSamplesPerSec == source->nSamplesPerSec
        && destination.wBitsPerSample == source->wBitsPerSample) {
        r.formatUnchanged = true;
        return r;
    }
    if (!chosen) {
        // A compressed source has no PCM depth of its own: 16 bits.
        if (!IsPcmTag(source->wFormatTag) && !req.waveBits)
            destination.wBitsPerSample = 16;
        // These four fields are pinned, so the ACM may only fill in the rest of the record or
        // refuse; it cannot swap in another rate or depth.
        const uint32_t fixed = ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS
            | ACM_FORMATSUGGESTF_NSAMPLESPERSEC | ACM_FORMATSUGGESTF_WBITSPERSAMPLE;
        if (acmFormatSuggest(*source, destination, fixed) != MMSYSERR_NOERROR)
            return say(AcmStreamOpenMessage());
    }
    r.destinationFormat = destination;

    // Opened before the destination is touched, so a conversion the ACM refuses leaves an existing
    // file there intact.
    AcmBlockStream stream;
    const AcmSetupStatus setup = stream.Open(*source, destination, quint64(dataSize));
    if (setup == AcmSetupStatus::StreamOpenFailed)
        return say(AcmStreamOpenMessage());
    // Other setup failures return kAcmConvertNothing without a message.
    if (setup != AcmSetupStatus::Ok)
        return r;

    // The destination: the caller's work file, or created anew (never through a
    // link at its name).
    if (IsSameFile(req.destinationPath, req.sourcePath))
        return say(FileTextMessage(sid::kCannotBeCreated, req.destinationPath));
    if (!req.intoWorkFile && FileExists(req.destinationPath))
        RemoveFile(req.destinationPath);
    ScopedFile out(req.intoWorkFile ? OpenReadWrite(req.destinationPath, kOpenNoFollow)
                                    : CreateAlways(req.destinationPath, kOpenNoFollow));
    // A work file is cut to zero length first, so no older bytes remain behind a shorter output.
    if (!out.isValid() || (req.intoWorkFile && !SetEndOfFile(out.get(), 0)))
        return say(FileTextMessage(sid::kCannotBeCreated, req.destinationPath));
    // A work file stays for its owner to remove, even when partly written; a file created here is
    // deleted.
    auto fail = [&](UserMessage m) {
        out.reset();
        if (!req.intoWorkFile)
            RemoveFile(req.destinationPath);
        r.result = kAcmConvertNothing;
        return say(std::move(m));
    };
    // Kept beyond the first write because CompleteAcmWavHeader needs it again together with the
    // loop's totals.
    const AcmWavHeader header = MakeAcmWavHeader(destination);
    if (!WriteAll(out.get(), header.bytes))
        return fail(WriteErrorMessage(req.destinationPath, GetLastError()));

    AcmLoopOptions options;
    options.check = CheckPolicy{};
    options.padLastBlock = destination.wFormatTag == WAVE_FORMAT_MPEGLAYER3;
    options.sourceFrames = chunks.factFrames;
    if (req.progress == ProgressTarget::Batch) {
        options.progress = PlanAcmBatchProgress(req.fileSteps, r.stepFraction, quint64(dataSize));
    } else if (req.progress == ProgressTarget::Converter && host) {
        // The dialog stores its bar position first, so that the percent read next is the current
        // one and the plan starts from it.
        host->ConverterSavePosition();
        options.progress = PlanAcmConverterProgress(host->ConvertPercent(), quint64(dataSize));
    }
    const AcmLoopResult loop =
        stream.Run(view.data() + dataOffset, quint64(dataSize), out.get(), options, host);
    if (loop.status != AcmLoopStatus::Done)
        return fail(LoopFailureMessage(loop, !IsPcmTag(source->wFormatTag), req.destinationPath));
    if (!CompleteAcmWavHeader(out.get(), header, loop))
        return fail(SeekErrorMessage(req.destinationPath));
    r.bytesWritten = loop.bytesWritten;
    stream.Close();
    out.reset();
    // After a stop the output still has a completed header; the separate result leaves it to the
    // caller whether to keep the file.
    r.result = loop.stopSeen ? kAcmConvertDoneAfterStop : kAcmConvertDone;
    return r;
}

// --- ConvertToPcmWav -------------------------------------------------------------

ConvertToPcmWavResult ConvertWavToOutputFormat(const ConvertToPcmWavRequest& req, JobHost* host)
{
    ConvertToPcmWavResult r;
    r.outWav = req.outWav;
    // The callback may be empty, and calling an empty std::function throws, hence the last test.
    // Its return value does not affect the result.
    auto rewriteTags = [&](const QString& path) {
        if (req.withTags && req.riffInfo && req.rewriteRiffInfo)
            req.rewriteRiffInfo(path);
    };

    // The intermediate name, taken exclusively (a foreign file keeps its name).
    const QString temp =
        CreateUniqueSibling(AcmTempCompanionPath(req.outWav, QStringLiteral(".wav_tmp")));
    if (temp.isEmpty()) {
        r.message = req.silent ? UserMessage{}
                               : FileTextMessage(sid::kCannotBeCreated,
                                                 AcmTempCompanionPath(req.outWav, QStringLiteral(".wav_tmp")),
                                                 GetLastError());
        r.result = kConvertToPcmStoppedOrFailed;
        return r;
    }

    AcmConvertFileRequest conv;
    conv.sourcePath = req.outWav;
    conv.destinationPath = temp;
    // CreateUniqueSibling has already made this file, so the conversion fills it in place and its
    // removal is up to this function.
    conv.intoWorkFile = true;
    conv.useChosenFormat = true;
    conv.chosenFormat = req.chosenFormat;
    conv.waveChannels = req.waveChannels;
    conv.waveBits = req.waveBits;
    conv.waveSampleRate = req.waveSampleRate;
    conv.progress = req.withTags ? req.progress : ProgressTarget::None;
    conv.fileSteps = req.fileSteps;
    conv.stepFraction = req.stepFraction;
    conv.silent = req.silent;
    r.conversion = AcmConvertWavFile(conv, host);
    r.message = r.conversion.message;

    // Covers an unchanged format as well as a conversion that gave up. The WAV at outWav is still
    // the original, so it gets the tags; the result stays kConvertToPcmDone, and the empty
    // outputPath shows that nothing was converted.
    if (r.conversion.result == kAcmConvertNothing) {
        RemoveFile(temp);
        rewriteTags(req.outWav);
        return r;
    }
    if (r.conversion.result == kAcmConvertDoneAfterStop) {
        // Stopped: the caller abandons the job; the intermediate goes.
        RemoveFile(temp);
        r.result = kConvertToPcmStoppedOrFailed;
        return r;
    }
    // The work file passes to the caller under its temporary name: no tags are rewritten and the
    // source WAV stays where it is.
    if (req.keepTempName) {
        r.outWav = temp;
        r.outputPath = temp;
        return r;
    }
    // Tags go in before the move, so the file is finished by the time it takes the target's name.
    rewriteTags(temp);
    const QString target = req.moveToOutMp3 ? req.outMp3 : req.outWav;
    // The converted file replaces the target first; the old WAV goes only after
    // that worked, and only when it is not the target itself.
    if (!MoveFileReplace(temp, target)) {
        // Read before RemoveFile, which could overwrite the last error.
        const uint32_t code = GetLastError();
        RemoveFile(temp);
        r.message = req.silent ? UserMessage{} : WriteErrorMessage(target, code);
        r.result = kConvertToPcmStoppedOrFailed;
        return r;
    }
    // When the target is outWav itself, the move has already replaced the old file, and a removal
    // here would delete the new one.
    if (!IsSameFile(req.outWav, target))
        RemoveFile(req.outWav);
    r.outputPath = target;
    return r;
}

} // namespace plenvo::codecs
