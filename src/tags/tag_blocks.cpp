#include "tags/tag_blocks.h"

#include <QtEndian>

#include <cstring>

namespace plenvo::tags {

TagBlocks ReadTagBlocks(FileHandle fd)
{
    TagBlocks t;
    const qint64 size = GetFileSize64(fd);
    uchar head[10];
    if (size >= 10 && ReadExact(fd, head, 10, 0) && memcmp(head, "ID3", 3) == 0
        && !((head[6] | head[7] | head[8] | head[9]) & 0x80)) {
        qint64 len = 10 + ((qint64(head[6]) << 21) | (head[7] << 14) | (head[8] << 7) | head[9]);
        if (head[5] & 0x10)
            len += 10; // footer
        if (len <= size) {
            t.front.resize(len);
            if (!ReadExact(fd, t.front.data(), len, 0))
                t.front.clear();
        }
    }
    qint64 end = size;
    char tag[3];
    if (end >= 128 && ReadExact(fd, tag, 3, end - 128) && memcmp(tag, "TAG", 3) == 0) {
        t.id3v1.resize(128);
        if (ReadExact(fd, t.id3v1.data(), 128, end - 128))
            end -= 128;
        else
            t.id3v1.clear();
    }
    uchar footer[32];
    if (end >= 32 && ReadExact(fd, footer, 32, end - 32) && memcmp(footer, "APETAGEX", 8) == 0) {
        const qint64 body = qFromLittleEndian<quint32>(footer + 12);
        const quint32 flags = qFromLittleEndian<quint32>(footer + 20);
        const qint64 len = body + ((flags & 0x80000000u) ? 32 : 0);
        if (body >= 32 && len <= end - qint64(t.front.size())) {
            t.apeV2.resize(len);
            if (!ReadExact(fd, t.apeV2.data(), len, end - len))
                t.apeV2.clear();
        }
    }
    return t;
}
} // namespace plenvo::tags
