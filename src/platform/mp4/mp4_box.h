#pragma once
// ISO base media boxes: big-endian helpers and a bounded walk over the boxes of a
// byte range. Every box found lies wholly inside its parent; sizes 0 (to the end
// of the parent) and 1 (64-bit size) are understood; anything else that does not
// fit is an error, never a read past the data.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdint>

namespace plenvo::mp4 {

constexpr uint32_t FourCC(const char (&s)[5])
{
    return (uint32_t(uchar(s[0])) << 24) | (uint32_t(uchar(s[1])) << 16)
        | (uint32_t(uchar(s[2])) << 8) | uint32_t(uchar(s[3]));
}
QString FourCCText(uint32_t type);

inline uint16_t Be16(const uchar* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t Be32(const uchar* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint64_t Be64(const uchar* p) { return (uint64_t(Be32(p)) << 32) | Be32(p + 4); }
inline void PutBe16(uchar* p, uint16_t v) { p[0] = uchar(v >> 8); p[1] = uchar(v); }
inline void PutBe32(uchar* p, uint32_t v)
{
    p[0] = uchar(v >> 24); p[1] = uchar(v >> 16); p[2] = uchar(v >> 8); p[3] = uchar(v);
}
inline void PutBe64(uchar* p, uint64_t v) { PutBe32(p, uint32_t(v >> 32)); PutBe32(p + 4, uint32_t(v)); }

// Appends big-endian fields to a buffer.
void AppendBe16(QByteArray& out, uint16_t v);
void AppendBe32(QByteArray& out, uint32_t v);
void AppendBe64(QByteArray& out, uint64_t v);
void AppendType(QByteArray& out, uint32_t type);
// Starts a box (size placeholder + type) and returns its offset in out.
qsizetype BeginBox(QByteArray& out, uint32_t type);
// Same with version and flags (a full box).
qsizetype BeginFullBox(QByteArray& out, uint32_t type, uint8_t version, uint32_t flags);
// Writes the size of the box begun at start (everything appended since). False
// when it does not fit 32 bits.
bool EndBox(QByteArray& out, qsizetype start);

struct Box {
    uint32_t type = 0;
    qint64 offset = 0;  // first byte of the size field (in the walk's coordinates)
    qint64 size = 0;    // whole box, header included
    int headerSize = 8; // 8, or 16 with a 64-bit size
    qint64 body() const { return offset + headerSize; }
    qint64 end() const { return offset + size; }
    qint64 bodySize() const { return size - headerSize; }
};

enum class BoxError {
    None,
    Truncated, // a header or box runs past the end of its parent or of the data
    BadSize,   // a size smaller than its header
};

// Walks the boxes of [begin, end) of data (data[0] has the walk's coordinate
// base). Boxes follow one another; the walk ends at end or at the first error.
class BoxWalker {
public:
    BoxWalker(const uchar* data, qint64 base, qint64 begin, qint64 end);
    // The next box; false at the end of the range (error() None) or on an error.
    bool next(Box* box);
    BoxError error() const { return m_error; }
    // Reads a box whose size runs past the end of the range (its header whole)
    // as ending there, as outside readers of tag containers do; clamped() says
    // that one was met.
    BoxWalker& toRangeEnd()
    {
        m_toRangeEnd = true;
        return *this;
    }
    bool clamped() const { return m_clamped; }

private:
    const uchar* m_data;
    qint64 m_base;
    qint64 m_pos;
    qint64 m_end;
    BoxError m_error = BoxError::None;
    bool m_toRangeEnd = false;
    bool m_clamped = false;
};

// A box's children: the walk over its body, shifted by skip bytes of fields that
// come before the children (version/flags and counts of full boxes).
BoxWalker ChildrenOf(const uchar* data, qint64 base, const Box& box, qint64 skip = 0);
// The same for the containers of a movie's items (udta, meta): a child that
// runs past its parent's end is read to that end (BoxWalker::toRangeEnd).
BoxWalker TagChildrenOf(const uchar* data, qint64 base, const Box& box, qint64 skip = 0);

// Parses one box header at pos (coordinates as above) within [pos, limit).
BoxError ParseBoxHeader(const uchar* data, qint64 base, qint64 pos, qint64 limit, Box* box);

} // namespace plenvo::mp4
