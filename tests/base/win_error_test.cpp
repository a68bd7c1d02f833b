/*
 * Checks the Windows-style error codes kept on top of errno: the mapping from errno to code, the
 * text made for a code, and the last error of a thread. An errno without a counterpart travels
 * inside its code, so its system text can still be found; EIO, 5 on Linux, becomes 0x20000005.
 */
#include <gtest/gtest.h>

#include "base/win_error.h"

#include <cerrno>
#include <cstring>
#include <thread>

using namespace plenvo;

TEST(WinError, ErrnoTable)
{
    const struct {
        int err;
        uint32_t code;
    } cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EROFS, ERROR_ACCESS_DENIED},
        {EINVAL, ERROR_INVALID_NAME},
        {EILSEQ, ERROR_INVALID_NAME},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {ENOSPC, ERROR_DISK_FULL},
        {EEXIST, ERROR_FILE_EXISTS},
        // No counterpart: the errno under the application bit, never a real code.
        {EIO, 0x20000000u | EIO},
        {EBUSY, 0x20000000u | EBUSY},
        {ELOOP, 0x20000000u | ELOOP},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Win32ErrorFromErrno(c.err), c.code) << strerror(c.err);
        // Success has no text, which the next test pins down.
        if (c.err != 0)
            EXPECT_NE(SystemErrorMessage(c.code), QString()) << c.code;
    }
}

TEST(WinError, SystemTextIsOneSentenceOrEmpty)
{
    EXPECT_EQ(SystemErrorMessage(ERROR_SUCCESS), QString());
    EXPECT_EQ(SystemErrorMessage(9999), QString());
    // The bit is set, but the system knows no errno 40000, so no text is made up.
    EXPECT_EQ(SystemErrorMessage(0x20000000u | 40000), QString());

    const QString denied = SystemErrorMessage(ERROR_ACCESS_DENIED);
    // Three errnos share this code; the text is the one for EACCES.
    EXPECT_TRUE(denied.startsWith(QString::fromLocal8Bit(strerror(EACCES)))) << denied.toStdString();
    EXPECT_TRUE(denied.endsWith('.'));
    EXPECT_FALSE(denied.contains('\n'));
    EXPECT_TRUE(SystemErrorMessage(0x20000000u | EIO).startsWith(QString::fromLocal8Bit(strerror(EIO))));
    EXPECT_FALSE(SystemErrorMessage(ERROR_MAPPED_ALIGNMENT).isEmpty());
}

TEST(WinError, LastErrorIsPerThread)
{
    SetLastError(ERROR_SHARING_VIOLATION);
    // Starts at 1 so that the 0 expected below must have been read by the thread.
    uint32_t seenThere = 1;
    std::thread t([&] {
        seenThere = GetLastError();
        // Stays in the thread: the value set before it started must survive the join.
        SetLastErrorFromErrno(ENOENT);
    });
    t.join();
    EXPECT_EQ(seenThere, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}
