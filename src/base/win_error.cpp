/*
 * Translates errno values into Win32-style codes and back, keeps the latest code per thread, and
 * words codes for the user. Several errno values share one code, so the way back gives one
 * representative: EPERM becomes 5, and 5 becomes EACCES. Text is found by turning a code back into
 * an errno, except for a few codes worded here.
 */
#include "base/win_error.h"

#include <cerrno>
#include <cstring>

namespace plenvo {

namespace {

// One slot per thread: a failure on one thread does not overwrite the code another is about to
// read.
thread_local uint32_t t_lastError = ERROR_SUCCESS;

// strerror_r comes in two shapes (GNU returns the text, XSI fills the buffer).
[[maybe_unused]] const char* errorText(int /*xsiResult*/, const char* buffer)
{
    return buffer;
}
// The return type of strerror_r selects the overload. The GNU form may leave the buffer unused, so
// its returned pointer is the one to read.
[[maybe_unused]] const char* errorText(const char* gnuResult, const char* /*buffer*/)
{
    return gnuResult;
}

} // namespace

uint32_t Win32ErrorFromErrno(int err)
{
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EINVAL:
    case EILSEQ:
        return ERROR_INVALID_NAME;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    default:
        // The bit keeps raw errno values apart from real codes: EIO is 5 on Linux and becomes
        // 0x20000005, not ERROR_ACCESS_DENIED.
        return kErrnoCodeBit | static_cast<uint32_t>(err);
    }
}

int ErrnoFromWin32Error(uint32_t code)
{
    // Must come before the marks are stripped: 0x02000005 gives EROFS here, but would give EACCES
    // afterwards.
    if (code & kReadOnlyFileSystemBit)
        return EROFS;
    code = UnmarkedCode(code);
    if (code & kErrnoCodeBit) {
        const uint32_t e = code & ~kErrnoCodeBit;
        // Accepts 1 to 4095; a larger remainder means other bits are set, and the result is 0.
        return e > 0 && e < 4096 ? static_cast<int>(e) : 0;
    }
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
        return ENOENT;
    case ERROR_PATH_NOT_FOUND:
        return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_CANT_ACCESS_FILE:
        return EACCES;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
        return ENOMEM;
    case ERROR_SHARING_VIOLATION:
        return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
    case ERROR_MAPPED_ALIGNMENT:
        return EINVAL;
    case ERROR_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return 0;
    }
}

uint32_t GetLastError()
{
    return t_lastError;
}

void SetLastError(uint32_t code)
{
    t_lastError = code;
}

uint32_t SetLastErrorFromErrno()
{
    // Call this straight after the failing call, since any library call in between may change
    // errno.
    return SetLastErrorFromErrno(errno);
}

uint32_t SetLastErrorFromErrno(int err)
{
    t_lastError = Win32ErrorFromErrno(err);
    return t_lastError;
}

QString SystemErrorMessage(uint32_t code)
{
    // Codes this layer raises itself where errno has no fitting text.
    switch (code) {
    case ERROR_SUCCESS:
        return QString();
    case ERROR_HANDLE_EOF:
        return QStringLiteral("The end of the file was reached.");
    case ERROR_MAPPED_ALIGNMENT:
        return QStringLiteral("The file offset is not a multiple of the allocation granularity.");
    case ERROR_CANT_ACCESS_FILE:
        return QStringLiteral("The file cannot be accessed.");
    case ERROR_FILE_READ_ONLY:
        return QStringLiteral("The file is marked read-only.");
    default:
        break;
    }
    const int err = ErrnoFromWin32Error(code);
    if (err == 0)
        return QString();
    char buffer[256] = {};
    const char* text = errorText(strerror_r(err, buffer, sizeof buffer), buffer);
    QString message = QString::fromLocal8Bit(text ? text : "").trimmed();
    // Returned before the full stop is added, so that no text does not turn into a lone ".".
    if (message.isEmpty())
        return message;
    if (!message.endsWith(QLatin1Char('.')))
        message += QLatin1Char('.');
    return message;
}

} // namespace plenvo
