/*
 * Builds ISO base media boxes in a growing byte buffer and reads them back from a bounded byte
 * range. On the writing side a zero size is laid down first and patched by EndBox, so a box is
 * ended only after everything inside it has been appended. On the reading side BoxWalker hands
 * each position to ParseBoxHeader and steps on by the size found. Positions stay in the caller's
 * coordinates; subtracting base turns them into indexes into data.
 */
#include "platform/mp4/mp4_box.h"

namespace plenvo::mp4 {

QString FourCCText(uint32_t type)
{
    QString s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uchar c = uchar(type >> shift);
        s += (c >= 0x20 && c < 0x7F) ? QChar(c) : (c == 0xA9 ? QChar(0xA9) : QChar('?'));
    }
    return s;
}

void AppendBe16(QByteArray& out, uint16_t v)
{
    const char b[2] = {char(v >> 8), char(v)};
    out.append(b, 2);
}

void AppendBe32(QByteArray& out, uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

void AppendBe64(QByteArray& out, uint64_t v)
{
    AppendBe32(out, uint32_t(v >> 32));
    AppendBe32(out, uint32_t(v));
}

void AppendType(QByteArray& out, uint32_t type) { AppendBe32(out, type); }

qsizetype BeginBox(QByteArray& out, uint32_t type)
{
    const qsizetype start = out.size();
    AppendBe32(out, 0);
    AppendType(out, type);
    return start;
}

qsizetype BeginFullBox(QByteArray& out, uint32_t type, uint8_t version, uint32_t flags)
{
    const qsizetype start = BeginBox(out, type);
    // The mask keeps stray high bits of flags out of the version byte.
    AppendBe32(out, (uint32_t(version) << 24) | (flags & 0xFFFFFF));
    return start;
}

bool EndBox(QByteArray& out, qsizetype start)
{
    const qint64 size = out.size() - start;
    // Tested before the patch: on false the size field is still the zero placeholder, which a
    // reader would take as reaching to the end of the parent.
    if (size > 0xFFFFFFFFll)
        return false;
    PutBe32(reinterpret_cast<uchar*>(out.data()) + start, uint32_t(size));
    return true;
}

BoxError ParseBoxHeader(const uchar* data, qint64 base, qint64 pos, qint64 limit, Box* box)
{
    if (limit - pos < 8)
        return BoxError::Truncated;
    const uchar* p = data + (pos - base);
    qint64 size = Be32(p);
    int header = 8;
    if (size == 1) {
        if (limit - pos < 16)
            return BoxError::Truncated;
        const uint64_t large = Be64(p + 8);
        // Compared unsigned before the cast, so a size of 2^63 or more cannot turn into a negative
        // qint64.
        if (large > uint64_t(limit - pos))
            return BoxError::Truncated;
        size = qint64(large);
        header = 16;
    } else if (size == 0) {
        size = limit - pos; // to the end of the parent
    }
    // Also guarantees that a walk moves on by at least 8 bytes per box and so ends.
    if (size < header)
        return BoxError::BadSize;
    if (size > limit - pos)
        return BoxError::Truncated;
    box->type = Be32(p + 4);
    box->offset = pos;
    box->size = size;
    box->headerSize = header;
    return BoxError::None;
}

BoxWalker::BoxWalker(const uchar* data, qint64 base, qint64 begin, qint64 end)
    : m_data(data), m_base(base), m_pos(begin), m_end(end)
{
    // Happens when the skip given to ChildrenOf is larger than the box's body.
    if (m_pos > m_end)
        m_error = BoxError::Truncated;
}

bool BoxWalker::next(Box* box)
{
    if (m_error != BoxError::None || m_pos >= m_end)
        return false;
    m_error = ParseBoxHeader(m_data, m_base, m_pos, m_end, box);
    // With 100 bytes left and a stored size of 120, the box is reported with size 100 and the walk
    // then ends. BadSize is not forgiven.
    if (m_error == BoxError::Truncated && m_toRangeEnd && m_end - m_pos >= 8) {
        const uchar* p = m_data + (m_pos - m_base);
        const int header = Be32(p) == 1 ? 16 : 8;
        if (m_end - m_pos >= header) {
            box->type = Be32(p + 4);
            box->offset = m_pos;
            box->size = m_end - m_pos;
            box->headerSize = header;
            m_error = BoxError::None;
            m_clamped = true;
        }
    }
    if (m_error != BoxError::None)
        return false;
    m_pos = box->end();
    return true;
}

BoxWalker ChildrenOf(const uchar* data, qint64 base, const Box& box, qint64 skip)
{
    return BoxWalker(data, base, box.body() + skip, box.end());
}

BoxWalker TagChildrenOf(const uchar* data, qint64 base, const Box& box, qint64 skip)
{
    return ChildrenOf(data, base, box, skip).toRangeEnd();
}

} // namespace plenvo::mp4
