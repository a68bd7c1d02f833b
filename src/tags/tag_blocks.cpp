#include "tags/tag_blocks.h"

#include "base/job_host.h"
#include "base/string_ids.h"
#include "base/win_error.h"
#include "platform/system/file_replacement.h"
#include "platform/system/mapped_file.h"
#include "tags/tag_file.h"
#include "tags/tag_messages.h"
#include "tags/vorbis/ogg_pages.h"
#include "tags/vorbis/vorbis_comment.h"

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

namespace {

constexpr int kFlac = 2;
constexpr int kOgg = 3;
constexpr int kApe = 4;
constexpr int kAac = 5;

// Where the chain of Ogg pages from the first page at or after `from` ends.
qint64 OggPagesEnd(QByteArrayView data, qint64 from)
{
    const qsizetype first = data.indexOf(QByteArrayView("OggS"), from);
    if (first < 0)
        return 0;
    size_t offset = size_t(first);
    while (const auto page = ParseOggPage(data, offset, false))
        offset += page->length;
    return qint64(offset);
}

// An MP4 file begins with its ftyp box; its tags are items inside it.
bool IsMp4(FileHandle fd)
{
    char head[8];
    return ReadExact(fd, head, 8, 0) && memcmp(head + 4, "ftyp", 4) == 0;
}

} // namespace

TagBlocks ReadCarriedTagBlocks(int fileType, const QString& path)
{
    TagFile f = OpenTagFile(path, false);
    if (!f.ok() || f.size <= 0)
        return {};
    const FileHandle fd = f.file.get();
    const qint64 size = f.size;
    switch (fileType) {
    case kApe:
        return ReadTagBlocks(fd);
    case kAac:
        return IsMp4(fd) ? TagBlocks{} : ReadTagBlocks(fd);
    case kFlac:
    case kOgg:
        break;
    default:
        return {};
    }
    FileMapping mapping;
    MappedView view;
    if (mapping.Create(fd, false))
        view = mapping.MapView(0);
    if (!view || view.size() != size)
        return {};
    const QByteArrayView data(reinterpret_cast<const char*>(view.data()), view.size());
    TagBlocks t;
    if (fileType == kFlac) {
        const auto layout = WalkFlacBlocks(data, true);
        if (layout && layout->markerOffset > 0)
            t.front = data.first(qsizetype(layout->markerOffset)).toByteArray();
        return t;
    }
    t = ReadTagBlocks(fd);
    const qint64 end = OggPagesEnd(data, t.front.size());
    if (end != size - t.apeV2.size() - t.id3v1.size()) {
        t.apeV2.clear();
        if (end != size - t.id3v1.size())
            t.id3v1.clear();
    }
    return t;
}

bool WriteAroundTagBlocks(FileReplacement& out, const TagBlocks& blocks, const std::function<bool()>& body)
{
    return out.write(blocks.front.constData(), blocks.front.size()) && body()
        && out.write(blocks.apeV2.constData(), blocks.apeV2.size())
        && out.write(blocks.id3v1.constData(), blocks.id3v1.size());
}

UserMessage PutTagBlocks(const QString& path, const TagBlocks& blocks, JobHost* host)
{
    if (blocks.isEmpty())
        return {};
    TagFile f = OpenTagFile(path, true);
    if (!f.ok())
        return f.message;
    FileReplacement out;
    if (!out.begin(path))
        return TagWriteError(path, GetLastError());
    // Keeps the window alive; the rewrite itself always runs to its end.
    const auto tick = [host] { Check(host, CheckPolicy{false, true}); };
    if (!WriteAroundTagBlocks(out, blocks, [&] { return out.append(f.file.get(), 0, f.size, tick); })) {
        const UserMessage message = TagWriteError(path, GetLastError());
        out.discard();
        return message;
    }
    if (!out.commit())
        return TagFileError(sid::kCannotBeOpened, path, GetLastError());
    return {};
}

} // namespace plenvo::tags
