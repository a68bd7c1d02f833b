#pragma once
// Memory-mapped files with the Win32 rules the engine's window arithmetic relies
// on: views start at multiples of the allocation granularity (65536, smaller in
// tests), a read-write mapping larger than the file lengthens it with zero bytes,
// and no view reaches past the end of the file (Linux would raise SIGBUS where
// Windows raised a fault the program caught).
#include "platform/system/file_io.h"

#include <QtGlobal>

namespace plenvo {

inline constexpr qint64 kAllocationGranularity = 65536;

// The granularity in force: kAllocationGranularity unless a test set another.
qint64 AllocationGranularity();
// Any value >= 1 (engine tests use tiny windows); 0 or less restores the default.
void SetAllocationGranularityForTests(qint64 granularity);

// One mapped view; unmapped when destroyed or reset.
class MappedView {
public:
    MappedView() = default;
    ~MappedView();
    MappedView(MappedView&& other) noexcept;
    MappedView& operator=(MappedView&& other) noexcept;
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    // A view of an empty range is valid with size 0 (its data() points at no bytes).
    bool isValid() const { return m_data != nullptr; }
    explicit operator bool() const { return isValid(); }
    uchar* data() const { return m_data; }
    qint64 size() const { return m_size; }
    // File offset of data()[0].
    qint64 offset() const { return m_offset; }
    bool isWritable() const { return m_writable; }

    // Writes changed pages of [from, from + length) of the view to the file
    // (length 0 = to the view's end) and waits until they are written.
    bool flush(qint64 from = 0, qint64 length = 0) const;
    // Unmaps the view; harmless on an invalid view.
    void reset();

private:
    friend class FileMapping;
    void* m_mapBase = nullptr; // page-aligned address mmap returned
    qint64 m_mapLength = 0;
    uchar* m_data = nullptr;
    qint64 m_size = 0;
    qint64 m_offset = 0;
    bool m_writable = false;
};

bool FlushView(const MappedView& view, qint64 from = 0, qint64 length = 0);

// A file-mapping object. It keeps its own duplicate of the file handle, so the
// caller may close its handle while the mapping or its views live on.
class FileMapping {
public:
    FileMapping() = default;
    ~FileMapping();
    FileMapping(FileMapping&& other) noexcept;
    FileMapping& operator=(FileMapping&& other) noexcept;
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    // maximumSize 0 = the file's current size. A read-write mapping larger than
    // the file first lengthens the file (zero-filled); a read-only one larger than
    // the file fails (ERROR_HANDLE_EOF). Read-write needs a handle opened for
    // writing (else ERROR_ACCESS_DENIED). An empty file gives an empty mapping.
    bool Create(FileHandle fd, bool readWrite, qint64 maximumSize = 0);
    void Close();

    bool IsValid() const { return m_fd != kInvalidFile; }
    bool IsReadWrite() const { return m_readWrite; }
    qint64 Size() const { return m_size; }

    // offset must be a multiple of AllocationGranularity() (else
    // ERROR_MAPPED_ALIGNMENT) and not beyond the mapping; length 0 = to the end.
    // The view is clamped to the mapping and to the file's present size, so it
    // may be shorter than asked; a view starting at the end is empty but valid.
    // Views of a read-write mapping are writable and shared with the file.
    MappedView MapView(qint64 offset, qint64 length = 0) const;

private:
    FileHandle m_fd = kInvalidFile;
    qint64 m_size = 0;
    bool m_readWrite = false;
};

} // namespace plenvo
