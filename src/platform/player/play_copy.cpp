/*
 * Renames a working copy to a reserved scratch name for playback and back again afterwards, never
 * copying data. TakePlayCopy records in a PlayCopy where the file ended up, and ReturnPlayCopy
 * acts on that record alone, so the caller must keep it between the two calls.
 */
#include "platform/player/play_copy.h"
#include "platform/system/file_names.h"

#include "base/win_error.h"
#include "platform/system/file_ops.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

namespace plenvo::player {

namespace {
std::uint32_t lastErrno()
{
    return Win32ErrorFromErrno(errno);
}
} // namespace

bool TakePlayCopy(const QString& workingPath, const QString& scratchFolder, const QString& name,
                  PlayCopy* out, std::uint32_t* error)
{
    *out = PlayCopy{};
    if (!FileExists(workingPath)) {
        *error = 2;
        return false;
    }
    const QString reserved =
        scratchFolder.isEmpty() ? QString() : CreateUniqueSibling(scratchFolder + QLatin1Char('/') + name);
    if (!reserved.isEmpty()) {
        // The name is ours now; the rename replaces only our own empty file.
        if (std::rename(NativeFileName(workingPath).constData(), NativeFileName(reserved).constData()) == 0) {
            out->playPath = reserved;
            out->moved = true;
            return true;
        }
        // The rename failed, as it does across filesystems, so the empty reservation must not be
        // left behind.
        RemoveFile(reserved);
    }
    // Still a success: moved stays false, so ReturnPlayCopy has nothing to undo.
    out->playPath = workingPath;
    return true;
}

bool ReturnPlayCopy(const PlayCopy& copy, const QString& workingPath, std::uint32_t* error)
{
    if (!copy.moved)
        return true;
    if (std::rename(NativeFileName(copy.playPath).constData(), NativeFileName(workingPath).constData()) == 0)
        return true;
    *error = lastErrno();
    return false;
}

} // namespace plenvo::player
