#pragma once
// File handles of the program are POSIX descriptors. Every call that fails sets
// the thread's last error (win_error.h) from errno.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>

class QFile;

namespace plenvo {

using FileHandle = int;
constexpr FileHandle kInvalidFile = -1;

// Options of the open helpers.
enum OpenOption : unsigned {
    kOpenDefault = 0,
    kOpenNoFollow = 1, // fail when the last path component is a symbolic link
};

// Only regular files are opened; all handles are close-on-exec.
FileHandle OpenRead(const QString& path, unsigned options = kOpenDefault);
FileHandle OpenReadWrite(const QString& path, unsigned options = kOpenDefault);
// Creates the file or empties an existing one; read and write access.
FileHandle CreateAlways(const QString& path, unsigned options = kOpenDefault);
// Creates the file; fails (ERROR_FILE_EXISTS) when the name is taken, whatever
// holds it, a symbolic link included. Read and write access.
FileHandle CreateNew(const QString& path, unsigned options = kOpenDefault);
// Opens the file read-write, creating it empty when it is missing.
FileHandle OpenAlways(const QString& path, unsigned options = kOpenDefault);

// Opens f read-only on OpenRead's handle (which f then owns), so that a FIFO or
// device at the path is refused instead of blocking the open.
bool OpenReadQFile(QFile& f, const QString& path);

// Closes fd and sets it to kInvalidFile; an invalid handle is left alone.
void CloseFile(FileHandle& fd);

// Closes its handle when it goes out of scope.
class ScopedFile {
public:
    ScopedFile() = default;
    explicit ScopedFile(FileHandle fd) : m_fd(fd) {}
    ~ScopedFile() { CloseFile(m_fd); }
    ScopedFile(ScopedFile&& other) noexcept : m_fd(other.release()) {}
    ScopedFile& operator=(ScopedFile&& other) noexcept
    {
        if (this != &other) {
            CloseFile(m_fd);
            m_fd = other.release();
        }
        return *this;
    }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;

    FileHandle get() const { return m_fd; }
    bool isValid() const { return m_fd != kInvalidFile; }
    FileHandle release()
    {
        const FileHandle fd = m_fd;
        m_fd = kInvalidFile;
        return fd;
    }
    void reset(FileHandle fd = kInvalidFile)
    {
        CloseFile(m_fd);
        m_fd = fd;
    }

private:
    FileHandle m_fd = kInvalidFile;
};

// Size in bytes; -1 on failure.
qint64 GetFileSize64(FileHandle fd);

// Positional I/O, independent of the file position. Short transfers and EINTR
// are retried. ReadAt returns the bytes read (fewer only at the end of the file)
// or -1; WriteAt returns length or -1.
qint64 ReadAt(FileHandle fd, void* buffer, qint64 length, qint64 offset);
qint64 WriteAt(FileHandle fd, const void* data, qint64 length, qint64 offset);
// All length bytes or false (ERROR_HANDLE_EOF when the file ends first).
bool ReadExact(FileHandle fd, void* buffer, qint64 length, qint64 offset);
bool WriteAll(FileHandle fd, const void* data, qint64 length, qint64 offset);

// The same at the file position, which they advance.
qint64 Read(FileHandle fd, void* buffer, qint64 length);
qint64 Write(FileHandle fd, const void* data, qint64 length);
bool ReadExact(FileHandle fd, void* buffer, qint64 length);
bool WriteAll(FileHandle fd, const void* data, qint64 length);
bool WriteAll(FileHandle fd, const QByteArray& data);

// Moves the file position (whence SEEK_SET, SEEK_CUR or SEEK_END); returns the new
// position or -1.
qint64 SeekFile(FileHandle fd, qint64 offset, int whence = SEEK_SET);
// Cuts or lengthens (with zero bytes) the file to size bytes.
bool SetEndOfFile(FileHandle fd, qint64 size);
// Writes the file's data and metadata through to the disk.
bool FlushFile(FileHandle fd);

} // namespace plenvo
