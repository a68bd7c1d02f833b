/*
 * Maps ranges of regular files into memory on top of mmap, reporting failures through SetLastError
 * codes. FileMapping::Create checks the descriptor's access mode, grows the file if needed and
 * keeps its own duplicate; MapView then turns an offset and length into a MappedView that owns one
 * mmap range. Both types are move-only in effect: a move empties the source, so each range and
 * descriptor has one owner. Views do not refer back to their FileMapping and stay usable after it
 * is closed. The allocation granularity that offsets must obey is shared by the whole process.
 */
#include "platform/system/mapped_file.h"

#include "base/win_error.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenvo {

namespace {

// Relaxed access is enough: the value stands alone and no other data is published through it.
std::atomic<qint64> g_granularity{kAllocationGranularity};

// What an empty view points at, so that a valid view never has a null data().
alignas(16) uchar g_emptyView[16] = {};

qint64 pageSize()
{
    // Asked of the system once, on the first call; the initialisation of a local static is
    // thread-safe. 4096 is used if sysconf gives no positive answer.
    static const qint64 size = [] {
        const long n = ::sysconf(_SC_PAGESIZE);
        return n > 0 ? qint64(n) : qint64(4096);
    }();
    return size;
}

} // namespace

qint64 AllocationGranularity()
{
    return g_granularity.load(std::memory_order_relaxed);
}

void SetAllocationGranularityForTests(qint64 granularity)
{
    // Zero or a negative value restores the default, which also keeps the modulo in MapView from
    // dividing by zero.
    g_granularity.store(granularity > 0 ? granularity : kAllocationGranularity,
                        std::memory_order_relaxed);
}

// MappedView ------------------------------------------------------------------

MappedView::~MappedView()
{
    reset();
}

MappedView::MappedView(MappedView&& other) noexcept
    : m_mapBase(other.m_mapBase), m_mapLength(other.m_mapLength), m_data(other.m_data),
      m_size(other.m_size), m_offset(other.m_offset), m_writable(other.m_writable)
{
    // Without this the source's destructor would unmap the range the new view now owns.
    other.m_mapBase = nullptr;
    other.m_mapLength = 0;
    other.m_data = nullptr;
    other.m_size = 0;
}

MappedView& MappedView::operator=(MappedView&& other) noexcept
{
    if (this != &other) {
        // The range held so far must be unmapped before its address is overwritten, or it would
        // stay mapped for good.
        reset();
        m_mapBase = other.m_mapBase;
        m_mapLength = other.m_mapLength;
        m_data = other.m_data;
        m_size = other.m_size;
        m_offset = other.m_offset;
        m_writable = other.m_writable;
        other.m_mapBase = nullptr;
        other.m_mapLength = 0;
        other.m_data = nullptr;
        other.m_size = 0;
    }
    return *this;
}

void MappedView::reset()
{
    // An empty view has data but no base, so there is nothing to unmap for it.
    if (m_mapBase)
        ::munmap(m_mapBase, size_t(m_mapLength));
    m_mapBase = nullptr;
    m_mapLength = 0;
    m_data = nullptr;
    m_size = 0;
    m_offset = 0;
    m_writable = false;
}

// Writes changed pages back to the file. A length of 0, or one past the end, means up to the end
// of the view; from may equal the size, which flushes nothing and succeeds.
bool MappedView::flush(qint64 from, qint64 length) const
{
    if (!isValid() || from < 0 || length < 0 || from > m_size) {
        SetLastError(isValid() ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return false;
    }
    // Comparing with the remainder instead of adding from and length avoids overflow for huge
    // lengths.
    if (length == 0 || length > m_size - from)
        length = m_size - from;
    if (length == 0 || !m_mapBase)
        return true;
    // msync wants a page-aligned start: widen the range down to the page.
    const qint64 start = (m_data - static_cast<uchar*>(m_mapBase)) + from;
    // With 4096-byte pages, a start of 5000 and a length of 100, msync gets offset 4096 and length
    // 1004.
    const qint64 alignedStart = start - start % pageSize();
    if (::msync(static_cast<uchar*>(m_mapBase) + alignedStart, size_t(start + length - alignedStart),
                MS_SYNC) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

bool FlushView(const MappedView& view, qint64 from, qint64 length)
{
    return view.flush(from, length);
}

// FileMapping -----------------------------------------------------------------

FileMapping::~FileMapping()
{
    Close();
}

FileMapping::FileMapping(FileMapping&& other) noexcept
    : m_fd(other.m_fd), m_size(other.m_size), m_readWrite(other.m_readWrite)
{
    other.m_fd = kInvalidFile;
    other.m_size = 0;
}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_size = other.m_size;
        m_readWrite = other.m_readWrite;
        other.m_fd = kInvalidFile;
        other.m_size = 0;
    }
    return *this;
}

void FileMapping::Close()
{
    CloseFile(m_fd);
    m_size = 0;
    m_readWrite = false;
}

// A maximumSize of 0 takes the file's present size, a smaller one limits the mapping, and a larger
// one grows the file, which needs readWrite. Any earlier mapping is closed first, even when the
// call then fails.
bool FileMapping::Create(FileHandle fd, bool readWrite, qint64 maximumSize)
{
    Close();
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (maximumSize < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1) {
        SetLastErrorFromErrno();
        return false;
    }
    if (readWrite && (flags & O_ACCMODE) != O_RDWR) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // Even a read-only mapping needs a descriptor open for reading, so write-only ones are refused
    // here rather than at mmap.
    if ((flags & O_ACCMODE) == O_WRONLY) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const qint64 fileSize = st.st_size;
    qint64 size = maximumSize == 0 ? fileSize : maximumSize;
    if (size > fileSize) {
        if (!readWrite) {
            SetLastError(ERROR_HANDLE_EOF);
            return false;
        }
        if (!SetEndOfFile(fd, size))
            return false;
    }
    // The duplicate lets the caller close fd while the mapping lives on, and close-on-exec keeps
    // it out of programs started later.
    const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    m_fd = dup;
    m_size = size;
    m_readWrite = readWrite;
    SetLastError(ERROR_SUCCESS);
    return true;
}

MappedView FileMapping::MapView(qint64 offset, qint64 length) const
{
    MappedView view;
    if (!IsValid()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return view;
    }
    if (offset < 0 || length < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return view;
    }
    if (offset % AllocationGranularity() != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return view;
    }
    // Bound the view by the file as it is now, not only as it was at Create: a
    // file cut short meanwhile must not leave pages that fault on access.
    struct stat st;
    if (::fstat(m_fd, &st) != 0) {
        SetLastErrorFromErrno();
        return view;
    }
    const qint64 available = qMin(m_size, qint64(st.st_size));
    // An offset exactly at the end passes and gives a valid empty view; only one beyond it is an
    // error.
    if (offset > m_size) {
        SetLastError(ERROR_ACCESS_DENIED);
        return view;
    }
    // If the mapping was made at 10000 bytes and the file now has 6000, offset 4096 gives 1904
    // bytes and offset 8192 an empty view.
    qint64 size = offset >= available ? 0 : available - offset;
    if (length != 0 && length < size)
        size = length;

    view.m_offset = offset;
    view.m_writable = m_readWrite;
    if (size == 0) {
        view.m_data = g_emptyView;
        SetLastError(ERROR_SUCCESS);
        return view;
    }
    // mmap takes only page-aligned offsets, and the granularity may be set below a page. With
    // 4096-byte pages, offset 6144 and size 1000, the map starts at 4096, is 3048 long, and data
    // begins 2048 bytes in.
    const qint64 mapOffset = offset - offset % pageSize();
    const qint64 mapLength = size + (offset - mapOffset);
    const int prot = m_readWrite ? (PROT_READ | PROT_WRITE) : PROT_READ;
    void* base = ::mmap(nullptr, size_t(mapLength), prot, MAP_SHARED, m_fd, off_t(mapOffset));
    if (base == MAP_FAILED) {
        SetLastErrorFromErrno();
        // A fresh view is returned because this one already carries an offset and the writable
        // flag.
        return MappedView();
    }
    view.m_mapBase = base;
    view.m_mapLength = mapLength;
    view.m_data = static_cast<uchar*>(base) + (offset - mapOffset);
    view.m_size = size;
    SetLastError(ERROR_SUCCESS);
    return view;
}

} // namespace plenvo
