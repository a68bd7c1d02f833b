/*
 * Opens, reads, writes, resizes and flushes regular files through raw POSIX descriptors. The open
 * helpers differ only in the flags they pass to one shared routine, which vets the file before
 * handing its descriptor out. Data calls, positional or sequential, run through one transfer loop
 * and differ only in the system call they plug in. Failed system calls are turned from errno into
 * the thread's last error, so callers look there for the reason. The caller owns the descriptor
 * until it closes it or passes it on.
 */
#include "platform/system/file_io.h"
#include "platform/system/file_names.h"

#include "base/win_error.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenvo {

namespace {

// Chunk limit of one system call: read/write transfer at most 0x7ffff000 bytes.
constexpr qint64 kMaxChunk = qint64(1) << 30;

FileHandle openFile(const QString& path, int flags, unsigned options)
{
    if (path.isEmpty()) {
        SetLastErrorFromErrno(ENOENT);
        return kInvalidFile;
    }
    // Close-on-exec is set in the open itself, so a child process started by another thread at
    // this moment cannot inherit the descriptor.
    flags |= O_CLOEXEC;
    if (options & kOpenNoFollow)
        flags |= O_NOFOLLOW;
    // O_NONBLOCK keeps a FIFO at the path from hanging the open; it is refused below.
    const QByteArray name = NativeFileName(path);
    int fd;
    do {
        fd = ::open(name.constData(), flags | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return kInvalidFile;
    }
    // The type is checked on the open descriptor, not on the path, so the file examined is the
    // very one returned even if the name is changed meanwhile.
    struct stat st = {};
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    // The reason was saved in err because close may overwrite errno before it is reported.
    if (err != 0) {
        ::close(fd);
        SetLastErrorFromErrno(err);
        return kInvalidFile;
    }
    // The flag was needed only for the open itself; callers get a descriptor in blocking mode. A
    // failure here is ignored, since the descriptor is already known to be a regular file.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl != -1)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    SetLastError(ERROR_SUCCESS);
    return fd;
}

bool badHandle(FileHandle fd)
{
    if (fd >= 0)
        return false;
    SetLastError(ERROR_INVALID_HANDLE);
    return true;
}

} // namespace

FileHandle OpenRead(const QString& path, unsigned options)
{
    return openFile(path, O_RDONLY, options);
}

FileHandle OpenReadWrite(const QString& path, unsigned options)
{
    return openFile(path, O_RDWR, options);
}

FileHandle CreateAlways(const QString& path, unsigned options)
{
    return openFile(path, O_RDWR | O_CREAT | O_TRUNC, options);
}

FileHandle CreateNew(const QString& path, unsigned options)
{
    // O_EXCL never follows a link at the name; O_NOFOLLOW says so explicitly.
    return openFile(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, options);
}

FileHandle OpenAlways(const QString& path, unsigned options)
{
    return openFile(path, O_RDWR | O_CREAT, options);
}

bool OpenReadQFile(QFile& f, const QString& path)
{
    FileHandle fd = OpenRead(path);
    if (fd == kInvalidFile)
        return false;
    // With AutoCloseHandle a successful open passes the descriptor to f, which closes it later.
    // When the open fails, f has not taken it, so it must be closed here or it would leak.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        CloseFile(fd);
        return false;
    }
    return true;
}

void CloseFile(FileHandle& fd)
{
    if (fd == kInvalidFile)
        return;
    // Linux releases the descriptor even when close reports EINTR: never retry.
    ::close(fd);
    fd = kInvalidFile;
}

qint64 GetFileSize64(FileHandle fd)
{
    if (badHandle(fd))
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    return st.st_size;
}

namespace {
// One loop for every transfer: retries EINTR and short transfers, stops at the end of
// the file when reading, and treats a write that makes no progress as a full disk.
template <typename Step>
qint64 transfer(FileHandle fd, qint64 length, qint64 offset, bool writing, Step step)
{
    if (badHandle(fd))
        return -1;
    // The sequential calls pass offset 0 just to satisfy this check; their step ignores it.
    if (length < 0 || offset < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // Step gets the bytes done so far and the size of the next chunk, and adds done to both buffer
    // and offset where it needs them. A length of 0 returns 0 without a system call.
    qint64 done = 0;
    while (done < length) {
        // A 2.5 GiB request goes out as chunks of 1, 1 and 0.5 GiB. If the second one moves only
        // 0.25 GiB, the next asks for 1 GiB again, starting at 1.25 GiB.
        const ssize_t n = step(done, size_t(qMin(length - done, kMaxChunk)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // An error after some chunks still returns -1: the partial count is not reported,
            // although those bytes were transferred.
            SetLastErrorFromErrno();
            return -1;
        }
        if (n == 0) {
            if (!writing)
                break;
            SetLastErrorFromErrno(ENOSPC);
            return -1;
        }
        done += n;
    }
    return done;
}
} // namespace

qint64 ReadAt(FileHandle fd, void* buffer, qint64 length, qint64 offset)
{
    auto* out = static_cast<char*>(buffer);
    return transfer(fd, length, offset, false, [&](qint64 done, size_t n) {
        return ::pread(fd, out + done, n, offset + done);
    });
}

qint64 WriteAt(FileHandle fd, const void* data, qint64 length, qint64 offset)
{
    const auto* in = static_cast<const char*>(data);
    return transfer(fd, length, offset, true, [&](qint64 done, size_t n) {
        return ::pwrite(fd, in + done, n, offset + done);
    });
}

bool ReadExact(FileHandle fd, void* buffer, qint64 length, qint64 offset)
{
    const qint64 n = ReadAt(fd, buffer, length, offset);
    if (n < 0)
        return false;
    // The loop retries short reads, so a smaller count here can only mean the end of the file. The
    // buffer then holds the bytes that were there.
    if (n < length) {
        SetLastError(ERROR_HANDLE_EOF);
        return false;
    }
    return true;
}

bool WriteAll(FileHandle fd, const void* data, qint64 length, qint64 offset)
{
    return WriteAt(fd, data, length, offset) == length;
}

qint64 Read(FileHandle fd, void* buffer, qint64 length)
{
    auto* out = static_cast<char*>(buffer);
    return transfer(fd, length, 0, false, [&](qint64 done, size_t n) {
        // No offset is passed: the kernel moves the file position itself, and done only shifts the
        // place in the buffer.
        return ::read(fd, out + done, n);
    });
}

qint64 Write(FileHandle fd, const void* data, qint64 length)
{
    const auto* in = static_cast<const char*>(data);
    return transfer(fd, length, 0, true, [&](qint64 done, size_t n) {
        return ::write(fd, in + done, n);
    });
}

bool ReadExact(FileHandle fd, void* buffer, qint64 length)
{
    const qint64 n = Read(fd, buffer, length);
    if (n < 0)
        return false;
    if (n < length) {
        SetLastError(ERROR_HANDLE_EOF);
        return false;
    }
    return true;
}

bool WriteAll(FileHandle fd, const void* data, qint64 length)
{
    return Write(fd, data, length) == length;
}

bool WriteAll(FileHandle fd, const QByteArray& data)
{
    return WriteAll(fd, data.constData(), data.size());
}

qint64 SeekFile(FileHandle fd, qint64 offset, int whence)
{
    if (badHandle(fd))
        return -1;
    const off_t pos = ::lseek(fd, offset, whence);
    if (pos < 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    return pos;
}

bool SetEndOfFile(FileHandle fd, qint64 size)
{
    if (badHandle(fd))
        return false;
    int rc;
    do {
        // The file position stays where it was, so after a cut it may lie past the new end.
        rc = ::ftruncate(fd, size);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

bool FlushFile(FileHandle fd)
{
    if (badHandle(fd))
        return false;
    if (::fsync(fd) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

} // namespace plenvo
