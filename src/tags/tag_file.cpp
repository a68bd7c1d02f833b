/*
 * Opens a file with its size and reads byte ranges clipped to that size; a range that starts at or
 * past the end gives an empty array.
 */
#include "tags/tag_file.h"

#include "base/string_ids.h"
#include "base/win_error.h"
#include "tags/tag_messages.h"

#include <algorithm>

namespace plenvo::tags {

TagFile OpenTagFile(const QString& path, bool reportOpenFailure)
{
    TagFile t;
    t.file.reset(OpenRead(path));
    if (!t.file.isValid()) {
        if (reportOpenFailure)
            t.message = TagFileError(sid::kCannotBeOpened, path, GetLastError());
        return t;
    }
    t.size = GetFileSize64(t.file.get());
    if (t.size < 0)
        t.message = TagFileSystemError(path, GetLastError());
    return t;
}

QByteArray ReadRange(FileHandle fd, qint64 size, qint64 offset, qint64 length)
{
    if (offset < 0 || offset >= size || length <= 0)
        return {};
    length = std::min(length, size - offset);
    QByteArray out(length, Qt::Uninitialized);
    const qint64 got = ReadAt(fd, out.data(), length, offset);
    // A failed read gives an empty array and a short one only the bytes that arrived, so
    // uninitialised bytes are cut off.
    out.truncate(got < 0 ? 0 : got);
    return out;
}

} // namespace plenvo::tags
