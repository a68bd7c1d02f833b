#include "app/save/save_tags.h"

#include "app/state/dialog_state.h"
#include "base/string_ids.h"
#include "base/win_error.h"
#include "platform/system/file_io.h"
#include "platform/system/mapped_file.h"
#include "tags/id3/id3_reader.h"
#include "tags/id3/id3_writer.h"
#include "tags/riff_info.h"
#include "tags/tag_blocks.h"
#include "tags/vorbis/vorbis_tag_store.h"

#include <utility>

using namespace plenvo;

bool IsDirectCopySave(int fileType, int formatTag)
{
    return fileType == FILE_TYPE_MP3 || formatTag == 0x55
        || (fileType == FILE_TYPE_WAV && (formatTag == 1 || formatTag == 3));
}

namespace {

// The Vorbis comments (and a FLAC picture) of a whole mapped file.
bool ReadVorbisFromFile(int fileType, const QString& path, tags::TagStore& store, UserMessage* message)
{
    ScopedFile file(OpenRead(path));
    if (!file.isValid()) {
        *message = FileErrorMessage(sid::kCannotBeOpened, path, sid::kOperationSavingCanceled,
                                    GetLastError(), 1);
        return false;
    }
    const qint64 size = GetFileSize64(file.get());
    if (size < 0) {
        *message = FileSystemErrorMessage(path, GetLastError());
        return false;
    }
    if (size == 0) {
        *message = FileErrorMessage(sid::kCannotBeOpened, path, sid::kOperationSavingCanceled,
                                    ERROR_HANDLE_EOF, 1);
        return false;
    }
    FileMapping mapping;
    MappedView view;
    if (mapping.Create(file.get(), false))
        view = mapping.MapView(0);
    if (!view) {
        *message = FileErrorMessage(sid::kCannotBeOpened, path, sid::kOperationSavingCanceled,
                                    GetLastError(), 1);
        return false;
    }
    const QByteArrayView data(reinterpret_cast<const char*>(view.data()), view.size());
    store.g_bHasVorbisComments = 0;
    ReadVorbisComments(data, store);
    if (fileType == FILE_TYPE_FLAC)
        store.m_bHasFlacPicture = ExtractFlacPicture(data, store) ? 1 : 0;
    return true;
}

} // namespace

void ClearTagCarry(SaveTagCarry& carry)
{
    tags::TagStore& store = carry.store;
    store.m_bId3v1 = 0;
    store.m_bId3v2 = 0;
    store.m_bHasFlacPicture = 0;
    store.m_bHasCover = 0;
    store.g_bHasVorbisComments = 0;
    tags::ClearTagStore(store);
    carry.blocks = {};
    carry.wavChunks = false;
    carry.flacSeekPoints.reset();
}

tags::TagBlocks TakeTagBlocks(SaveTagCarry* carry)
{
    return carry ? std::exchange(carry->blocks, {}) : tags::TagBlocks{};
}

bool ReadDocumentTags(int fileType, int formatTag, const QString& path, SaveTagCarry& carry,
                      UserMessage* message)
{
    ClearTagCarry(carry);
    tags::TagStore& store = carry.store;
    switch (fileType) {
    case FILE_TYPE_FLAC:
    case FILE_TYPE_OGG:
        if (!ReadVorbisFromFile(fileType, path, store, message))
            return false;
        if (fileType == FILE_TYPE_FLAC)
            carry.flacSeekPoints = FlacSeekPoints(path);
        if (store.g_bHasVorbisComments) {
            carry.blocks = tags::ReadCarriedTagBlocks(fileType, path);
        } else {
            tags::id3::ReadId3Tags(path, store);
            // The ID3 writer writes the ID3v2 tag in front and the ID3v1 tag;
            // an ID3v2 or APEv2 tag behind a FLAC's frames is carried as it is.
            if (fileType == FILE_TYPE_FLAC) {
                const tags::TagBlocks behind = tags::ReadCarriedTagBlocks(fileType, path);
                carry.blocks.back = behind.back;
                carry.blocks.apeV2 = behind.apeV2;
            }
        }
        return true;
    case FILE_TYPE_APE:
    case FILE_TYPE_AAC: {
        // A tagger's ID3v2 and APEv2 tags (an MP4 file has none), which the
        // save encoder writes around the new stream.
        ScopedFile file(OpenRead(path));
        if (!file.isValid()) {
            *message = FileErrorMessage(sid::kCannotBeOpened, path, sid::kOperationSavingCanceled,
                                        GetLastError(), 1);
            return false;
        }
        carry.blocks = tags::ReadCarriedTagBlocks(fileType, path);
        return true;
    }
    case FILE_TYPE_ALAC:
        tags::id3::ReadId3Tags(path, store);
        return true;
    case FILE_TYPE_WAV:
        carry.wavChunks = !IsDirectCopySave(fileType, formatTag);
        return true;
    default:
        // MP3 and PCM WAV: the file itself gives its tags to the new one
        // (WriteDirectCopy).
        return true;
    }
}

bool WriteDirectCopy(int fileType, const QString& working, const QString& document, const QString& target,
                     JobHost* host, UserMessage* message)
{
    if (fileType == FILE_TYPE_MP3) {
        const tags::id3::WriteResult r = tags::id3::CopyId3Tags(document, working, FILE_TYPE_MP3, host, target);
        *message = r.message;
        return r.replaced;
    }
    const tags::RiffResult r = tags::WriteWavWithAudioOf(document, working, target, host);
    *message = r.message;
    return r.ok;
}

UserMessage WriteDocumentTags(int fileType, const QString& target, const QString& keptVersion,
                              SaveTagCarry& carry, JobHost* host)
{
    tags::TagStore& store = carry.store;
    UserMessage message;
    const bool id3 = store.m_bId3v1 || store.m_bId3v2;
    switch (fileType) {
    case FILE_TYPE_FLAC:
    case FILE_TYPE_OGG:
        if (store.g_bHasVorbisComments) {
            const VorbisWriteResult r = fileType == FILE_TYPE_FLAC
                ? WriteFlacTags(keptVersion.isEmpty() ? target : keptVersion, target, store, host)
                : WriteOggVorbisComments(target, store, host, keptVersion);
            message = r.ok ? tags::PutTagBlocks(target, carry.blocks, host) : r.message;
        } else {
            // The comment block the store took nothing of, and every other block,
            // as the file had them.
            if (fileType == FILE_TYPE_FLAC && !keptVersion.isEmpty())
                CarryFlacBlocks(keptVersion, target);
            // Behind the new frames first, so that the ID3v1 tag ends the file.
            message = tags::PutTagBlocks(target, carry.blocks, host);
            if (message.isNone() && id3)
                message = tags::id3::WriteId3Tags(target, store, host).message;
        }
        break;
    case FILE_TYPE_APE:
    case FILE_TYPE_AAC:
        // The save encoder wrote the blocks around the stream (TakeTagBlocks).
        break;
    case FILE_TYPE_ALAC:
        if (id3)
            message = tags::id3::WriteId3Tags(target, store, host).message;
        break;
    case FILE_TYPE_WAV:
        // The ACM writer writes the sound alone: every other chunk of the file as
        // it was comes back around it.
        if (carry.wavChunks && !keptVersion.isEmpty())
            message = tags::WriteWavWithAudioOf(keptVersion, target, target, host).message;
        break;
    default:
        break;
    }
    ClearTagCarry(carry);
    return message;
}
