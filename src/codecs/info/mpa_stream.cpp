#include "codecs/info/mpa_stream.h"

QString CMPAException::GetErrorDescription() const
{
    switch (m_ErrorCode) {
    case MPA_NO_FRAME_IN_TOLERANCE:
        return QStringLiteral("No frame found within tolerance range.");
    case MPA_END_OF_FILE:
        return QStringLiteral("No frame found before end of file was reached.");
    case MPA_HEADER_CORRUPT:
        return QStringLiteral("Header corrupt");
    case MPA_FREE_BITRATE:
        return QStringLiteral("Free Bitrate currently not supported");
    case MPA_INCOMPATIBLE_HEADER:
        return QStringLiteral("Incompatible Header");
    case MPA_CORRUPT_LYRICS3_TAG:
        return QStringLiteral("Corrupt Lyrics3 Tag");
    }
    return QString();
}

quint32 CMPAStream::GetLEInt(quint32 count, quint32& offset, bool advance) const
{
    if (count < 1 || count > 4)
        return 0;
    const uchar* p = GetBytes(count, offset, advance);
    if (!p)
        return 0;
    quint32 value = 0;
    for (quint32 i = count; i-- > 0;)
        value = (value << 8) | p[i];
    return value;
}

quint32 CMPAStream::GetBEInt(quint32 count, quint32& offset, bool advance) const
{
    if (count < 1 || count > 4)
        return 0;
    const uchar* p = GetBytes(count, offset, advance);
    if (!p)
        return 0;
    quint32 value = 0;
    for (quint32 i = 0; i < count; ++i)
        value = (value << 8) | p[i];
    return value;
}

CMPAFileStream::CMPAFileStream(const QString& fileName) : CMPAStream(fileName)
{
    m_hFile = plenvo::OpenRead(fileName);
    if (m_hFile == plenvo::kInvalidFile)
        return;
    const qint64 size = plenvo::GetFileSize64(m_hFile);
    if (size > qint64(0xFFFFFFFFu)) {
        // Offsets are 32-bit: a file this large cannot be described, so it
        // is treated like one that cannot be opened.
        plenvo::CloseFile(m_hFile);
        return;
    }
    if (size <= 0)
        return;
    plenvo::FileMapping mapping;
    if (!mapping.Create(m_hFile, false, size))
        return;
    plenvo::MappedView view = mapping.MapView(0, size);
    // The mapping object goes as soon as the view exists; the view lives on.
    mapping.Close();
    if (!view.isValid() || view.size() != size)
        return;
    m_view = std::move(view);
    m_dwFileSize = quint32(size);
    m_pMapBegin = m_view.data();
    m_pMapEnd = m_pMapBegin + m_dwFileSize;
}

CMPAFileStream::~CMPAFileStream()
{
    m_view.reset();
    plenvo::CloseFile(m_hFile);
}

quint32 CMPAFileStream::GetLength() const
{
    if (m_hFile == plenvo::kInvalidFile)
        return 0xFFFFFFFFu;
    const qint64 size = plenvo::GetFileSize64(m_hFile);
    if (size < 0)
        return 0xFFFFFFFFu;
    return quint32(quint64(size) & 0xFFFFFFFFu);
}

const uchar* CMPAFileStream::GetBytes(quint32 count, quint32& offset, bool advance) const
{
    // Both tests are written so that no sum can wrap around.
    if (!m_pMapBegin || offset >= m_dwFileSize || count > m_dwFileSize - offset)
        return nullptr;
    const uchar* p = m_pMapBegin + offset;
    if (advance)
        offset += count;
    return p;
}

CMPAWindowStream::CMPAWindowStream(const QString& fileName, plenvo::FileHandle fd, quint32 size)
    : CMPAStream(fileName), m_hFile(fd), m_dwFileSize(size)
{
}

const uchar* CMPAWindowStream::GetBytes(quint32 count, quint32& offset, bool advance) const
{
    if (offset >= m_dwFileSize || count > m_dwFileSize - offset)
        return nullptr;
    if (offset < m_dwWindowStart || count > m_dwWindowLength
        || offset - m_dwWindowStart > m_dwWindowLength - count) {
        // A few bytes before the offset stay in the window: an exact header
        // search also looks up to three bytes back.
        constexpr quint32 kWindow = 256 * 1024;
        constexpr quint32 kBehind = 16;
        const quint32 start = offset > kBehind ? offset - kBehind : 0;
        // A longer read gets a window of its size.
        const quint32 length = qMin(qMax(kWindow, offset - start + count), m_dwFileSize - start);
        if (m_window.size() < length)
            m_window.resize(length);
        const qint64 got = plenvo::ReadAt(m_hFile, m_window.data(), length, start);
        m_dwWindowStart = start;
        m_dwWindowLength = got > 0 ? quint32(got) : 0;
        if (offset - start + count > m_dwWindowLength)
            return nullptr; // a read error or a file cut short meanwhile: the end
    }
    const uchar* p = m_window.data() + (offset - m_dwWindowStart);
    if (advance)
        offset += count;
    return p;
}
