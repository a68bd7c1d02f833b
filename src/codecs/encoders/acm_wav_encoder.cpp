/*
 * Encodes a PCM WAV into a compressed WAV and puts it in the target's place. The header goes into
 * a new sibling file first; then the PCM file is mapped, its chunks are found and checked, and an
 * AcmBlockStream writes the compressed blocks behind the header. After the last block the header
 * is completed from the loop's result, the file is flushed and closed, the optional INFO chunk is
 * appended, and the rename comes last. Failures after the sibling exists go through one lambda
 * that removes it.
 */
#include "codecs/encoders/acm_wav_encoder.h"

#include "codecs/common/acm_convert.h"
#include "engine/wav_file.h"
#include "platform/system/leftover_record.h"
#include "platform/system/file_ops.h"
#include "platform/system/mapped_file.h"
#include "base/string_ids.h"
#include "base/win_error.h"

#include <QtEndian>

#include <algorithm>

namespace plenvo::codecs {

using namespace plenvo::acm;

AcmWavEncodeResult EncodeWavThroughAcm(const AcmWavEncodeRequest& req, JobHost* host)
{
    AcmWavEncodeResult r;
    const bool wb = req.batchWriteBack;

    // Parsed here but tested only beside the source's format further down, so an unreadable codec
    // format is refused after the new file was made, and fail removes that file.
    const auto destination = WAVEFORMATEX::fromBytes(
        reinterpret_cast<const uint8_t*>(req.codecFormat.constData()), size_t(req.codecFormat.size()));

    // The new file, beside the target.
    FileHandle outFd = kInvalidFile;
    const QString temp =
        CreateUniqueSibling(AcmTempCompanionPath(req.targetPath, QStringLiteral(".wav_tmp")), &outFd);
    if (temp.isEmpty()) {
        r.message = FileTextMessage(sid::kCannotBeCreated, req.targetPath, GetLastError());
        return r;
    }
    ScopedFile out(outFd);
    // Closes the handle before removing the file by its path. A GetLastError() in the caller's
    // argument is read before this body runs, so the clean-up cannot change the code that is
    // reported.
    auto fail = [&](UserMessage m) {
        out.reset();
        RemoveFile(temp);
        r.ok = false;
        r.message = std::move(m);
        return r;
    };

    const AcmWavHeader header = MakeAcmWavHeader(req.codecFormat, req.chunksBeforeData);
    if (!WriteAll(out.get(), header.bytes))
        return fail(WriteErrorMessage(req.targetPath));

    // The PCM file, mapped whole and read-only.
    ScopedFile src(OpenRead(req.pcmPath));
    if (!src.isValid())
        return fail(wb ? FileErrorMessage(sid::kCannotBeOpened, req.pcmPath, 0, GetLastError(), 1)
                       : UserMessage{});
    const qint64 fileSize = GetFileSize64(src.get());
    FileMapping mapping;
    if (fileSize < 0 || !mapping.Create(src.get(), false))
        return fail(MappingObjectMessage(GetLastError()));
    const MappedView view = mapping.MapView(0);
    if (!view.isValid())
        return fail(wb ? UserMessage{}
                       : FileErrorMessage(sid::kCreateMappingImpossible, req.pcmPath, 0, GetLastError(), 5));
    // The field counts what follows the first 8 bytes: a file of 1000 bytes passes with 992 and is
    // refused with 993. The greatest size field is let through whatever the file's length.
    if (view.size() >= 8 && qFromLittleEndian<quint32>(view.data() + 4) > quint64(view.size()) - 8
        && qFromLittleEndian<quint32>(view.data() + 4) != engine::kMaxWavSizeField)
        return fail(UserMessage{}); // shorter than its RIFF size says: damaged

    const engine::WavChunks chunks = engine::LocateWavChunks(src.get(), fileSize);
    if (!chunks.fmt.found || chunks.fmt.bodyOffset >= view.size())
        return fail(UserMessage{});
    const auto pcm = WAVEFORMATEX::fromBytes(
        view.data() + chunks.fmt.bodyOffset,
        size_t(std::min<qint64>(chunks.fmt.declaredSize, view.size() - chunks.fmt.bodyOffset)));
    if (!pcm || !destination)
        return fail(wb ? UserMessage{} : AcmStreamOpenMessage());
    qint64 dataOffset = chunks.data.found ? chunks.data.bodyOffset : 0;
    qint64 dataSize = chunks.data.found ? qint64(chunks.data.declaredSize) : 0;
    // Keeps the range handed to the stream inside the view: with the body at 44 in a file of 1000
    // bytes, a declared 2000 becomes 956.
    dataOffset = std::clamp<qint64>(dataOffset, 0, view.size());
    dataSize = std::clamp<qint64>(dataSize, 0, view.size() - dataOffset);

    AcmBlockStream stream;
    const AcmSetupStatus setup = stream.Open(*pcm, *destination, quint64(dataSize));
    if (setup == AcmSetupStatus::StreamOpenFailed)
        return fail(wb ? UserMessage{} : AcmStreamOpenMessage());
    if (setup != AcmSetupStatus::Ok)
        return fail(UserMessage{});

    AcmLoopOptions options;
    options.check = CheckPolicy{};
    options.padLastBlock = destination->wFormatTag == WAVE_FORMAT_MPEGLAYER3;
    const AcmLoopResult loop =
        stream.Run(view.data() + dataOffset, quint64(dataSize), out.get(), options, host);
    // Taken over before the status is tested, so a failed run reports the stop too.
    r.stopSeen = loop.stopSeen;
    if (loop.status != AcmLoopStatus::Done)
        return fail(WriteErrorMessage(req.targetPath));
    stream.Close();
    if (!CompleteAcmWavHeader(out.get(), header, loop))
        return fail(SeekErrorMessage(req.targetPath));
    r.bytesWritten = loop.bytesWritten;
    if (!FlushFile(out.get()))
        return fail(WriteErrorMessage(req.targetPath));
    // appendRiffInfo and the rename work on the path, so the handle is given up first.
    out.reset();

    if (req.appendRiffInfo && !req.appendRiffInfo(temp))
        return fail(WriteErrorMessage(req.targetPath));
    if (!MoveFileReplace(temp, req.targetPath))
        return fail(FileTextMessage(sid::kCannotBeCreated, req.targetPath, GetLastError()));
    r.ok = true;
    return r;
}

} // namespace plenvo::codecs
