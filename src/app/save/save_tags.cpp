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

bool ReadDocumentTags(int fileType, int formatTag, const QString& path, SaveTagCarry& carry,
                      UserMessage* message)
{
    tags::TagStore& store = carry.store;
    store.m_bId3v1 = 0;
    store.m_bId3v2 = 0;
    store.m_bHasFlacPicture = 0;
    store.m_bHasCover = 0;
    store.g_bHasVorbisComments = 0;
    tags::ClearTagStore(store);
    carry.apeV2.clear();

    switch (fileType) {
    case FILE_TYPE_FLAC:
    case FILE_TYPE_OGG:
        if (!ReadVorbisFromFile(fileType, path, store, message))
            return false;
        if (!store.g_bHasVorbisComments)
            tags::id3::ReadId3Tags(path, store);
        return true;
    case FILE_TYPE_APE:
    case FILE_TYPE_AAC: {
        // A Monkey's Audio or raw AAC tagger's APEv2 tag sits behind the audio
        // (an MP4 file has none).
        ScopedFile file(OpenRead(path));
        if (!file.isValid()) {
            *message = FileErrorMessage(sid::kCannotBeOpened, path, sid::kOperationSavingCanceled,
                                        GetLastError(), 1);
            return false;
        }
        carry.apeV2 = tags::ReadTagBlocks(file.get()).apeV2;
        tags::id3::ReadId3Tags(path, store);
        return true;
    }
    case FILE_TYPE_ALAC:
        tags::id3::ReadId3Tags(path, store);
        return true;
    case FILE_TYPE_WAV:
        if (!IsDirectCopySave(fileType, formatTag))
            store.m_bHasRiffInfo = tags::ReadRiffInfoTags(path, store).ok ? 1 : 0;
        return true;
    default:
        // MP3 and PCM WAV: the working copy carries the tags whole.
        return true;
    }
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
            if (!r.ok)
                message = r.message;
        } else if (id3) {
            message = tags::id3::WriteId3Tags(target, store, host).message;
        }
        break;
    case FILE_TYPE_APE:
    case FILE_TYPE_AAC:
        // The APEv2 tag goes back behind the audio, an ID3v1 tag after it.
        if (id3 || !carry.apeV2.isEmpty())
            message = tags::id3::WriteId3Tags(target, store, host, carry.apeV2).message;
        break;
    case FILE_TYPE_ALAC:
        if (id3)
            message = tags::id3::WriteId3Tags(target, store, host).message;
        break;
    case FILE_TYPE_WAV:
        // The ACM writer keeps no LIST/INFO chunk: the one read comes back here.
        if (store.m_bHasRiffInfo) {
            const tags::RiffResult r = tags::WriteRiffInfoTags(target, store, host);
            if (!r.ok)
                message = r.message;
        }
        break;
    default:
        break;
    }
    tags::ClearTagStore(store);
    carry.apeV2.clear();
    return message;
}
