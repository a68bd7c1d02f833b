/*
 * Copies a file block by block through one buffer, so that a stop request takes effect between
 * blocks. One offset serves both the read and the write, and it advances only after the write has
 * succeeded.
 */
#include "platform/system/cancellable_copy.h"

#include "base/win_error.h"
#include "platform/system/file_io.h"

#include <vector>

namespace plenvo {

uint32_t CopyFileCancellable(const QString& src, const QString& dst, const std::atomic<int>* cancel)
{
    // Large blocks keep the copy near the speed of a plain copy; a stop is seen
    // within one block.
    constexpr qint64 kBlock = 4 * 1024 * 1024;
    // A failure whose last error is 0 must not return 0, which the caller would take for a
    // finished copy.
    const auto failed = [] {
        const uint32_t code = GetLastError();
        return code ? code : ERROR_CANT_ACCESS_FILE;
    };
    ScopedFile in(OpenRead(src));
    if (!in.isValid())
        return failed();
    // Opened after the source, so that an unreadable source leaves dst untouched.
    ScopedFile out(CreateAlways(dst, kOpenNoFollow));
    if (!out.isValid())
        return failed();
    std::vector<char> buffer(static_cast<size_t>(kBlock));
    qint64 offset = 0;
    for (;;) {
        if (cancel && cancel->load() != 0)
            return ERROR_COPY_CANCELLED;
        const qint64 got = ReadAt(in.get(), buffer.data(), kBlock, offset);
        if (got < 0)
            return failed();
        if (got == 0)
            break;
        if (!WriteAll(out.get(), buffer.data(), got, offset))
            return failed();
        offset += got;
    }
    SetLastError(ERROR_SUCCESS);
    return 0;
}

} // namespace plenvo
