#pragma once
// Read access to a whole file for the MPEG-audio and AAC stream readers: the
// file is mapped read-only once and every read hands out a pointer into that
// mapping after checking it against the file length, so no reader can step
// outside the bytes of the file. Errors of the MPEG-audio reader are exceptions
// of the CMPAException family, thrown by value and caught by reference.
#include "platform/system/file_io.h"
#include "platform/system/mapped_file.h"

#include <QString>
#include <QtGlobal>
#include <vector>

// Codes of the MPEG-audio reader's exceptions.
enum MPAErrorCode : quint32 {
    MPA_NO_FRAME_IN_TOLERANCE = 5, // exact search: no sync within 3 bytes
    MPA_END_OF_FILE = 6,           // a frame search ran out of data
    MPA_HEADER_CORRUPT = 7,        // a sync pattern is not a valid header
    MPA_FREE_BITRATE = 8,          // bit-rate index 0 (free format)
    MPA_INCOMPATIBLE_HEADER = 9,   // differs from the reference header
    MPA_CORRUPT_LYRICS3_TAG = 10,  // Lyrics3 v1 tag without "LYRICSBEGIN"
};

class CMPAException {
public:
    explicit CMPAException(MPAErrorCode errorCode) : m_ErrorCode(errorCode) {}
    CMPAException(const CMPAException&) = default;
    CMPAException& operator=(const CMPAException&) = default;
    virtual ~CMPAException() = default;

    MPAErrorCode GetErrorCode() const { return m_ErrorCode; }
    // The code's fixed English text (empty for an unknown code).
    QString GetErrorDescription() const;

    MPAErrorCode m_ErrorCode;
};

class CMPAEndOfFileException : public CMPAException {
public:
    CMPAEndOfFileException() : CMPAException(MPA_END_OF_FILE) {}
};

// Abstract stream: a length and bounded pointers into the file's bytes.
class CMPAStream {
public:
    explicit CMPAStream(const QString& fileName) : m_szFile(fileName) {}
    virtual ~CMPAStream() = default;
    CMPAStream(const CMPAStream&) = delete;
    CMPAStream& operator=(const CMPAStream&) = delete;

    // Size of the file in bytes (0xFFFFFFFF when it cannot be read).
    virtual quint32 GetLength() const = 0;
    // The count bytes at offset, or null when they do not all lie inside the
    // file. On success with advance set, offset grows by count; on failure it
    // is left alone. The pointer stays valid while the stream lives.
    virtual const uchar* GetBytes(quint32 count, quint32& offset, bool advance) const = 0;

    // count 1 to 4 bytes as an unsigned little-/big-endian value; 0 (offset
    // unchanged) when they cannot be read or count is out of range.
    quint32 GetLEInt(quint32 count, quint32& offset, bool advance) const;
    quint32 GetBEInt(quint32 count, quint32& offset, bool advance) const;

    const QString& GetFileName() const { return m_szFile; }

protected:
    QString m_szFile;
};

// The file mapped read-only as a whole at construction. Never throws: a file
// that cannot be opened or mapped (or is empty, or 4 GiB or larger) gives a
// stream whose every read fails.
class CMPAFileStream : public CMPAStream {
public:
    explicit CMPAFileStream(const QString& fileName);
    ~CMPAFileStream() override;

    quint32 GetLength() const override;
    const uchar* GetBytes(quint32 count, quint32& offset, bool advance) const override;

    plenvo::FileHandle GetHandle() const { return m_hFile; }
    const uchar* GetMappedBegin() const { return m_pMapBegin; }
    const uchar* GetMappedEnd() const { return m_pMapEnd; }

private:
    plenvo::FileHandle m_hFile = plenvo::kInvalidFile;
    const uchar* m_pMapBegin = nullptr;
    const uchar* m_pMapEnd = nullptr;
    quint32 m_dwFileSize = 0;
    plenvo::MappedView m_view;
};

// A file read through a window of its bytes that moves along with the reads, for
// a walk over every frame header: a buffer read from the file stays in the
// caches where a mapping would be faulted in and walked page by page. A pointer
// handed out stays valid only until the next read.
class CMPAWindowStream : public CMPAStream {
public:
    // fd stays open and the caller's; size is the file's size.
    CMPAWindowStream(const QString& fileName, plenvo::FileHandle fd, quint32 size);

    quint32 GetLength() const override { return m_dwFileSize; }
    const uchar* GetBytes(quint32 count, quint32& offset, bool advance) const override;

private:
    plenvo::FileHandle m_hFile;
    quint32 m_dwFileSize;
    mutable std::vector<uchar> m_window;
    mutable quint32 m_dwWindowStart = 0;
    mutable quint32 m_dwWindowLength = 0;
};
