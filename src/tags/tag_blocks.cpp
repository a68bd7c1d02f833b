#include "tags/tag_blocks.h"

#include "base/job_host.h"
#include "base/crc16.h"
#include "base/string_ids.h"
#include "base/win_error.h"
#include "platform/system/file_replacement.h"
#include "platform/system/mapped_file.h"
#include "tags/tag_file.h"
#include "tags/tag_messages.h"
#include "tags/vorbis/ogg_pages.h"
#include "tags/vorbis/vorbis_comment.h"

#include <QtEndian>

#include <algorithm>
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

constexpr int kMp3 = 1;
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

// FLAC's checks: CRC-8 (polynomial 0x07, from 0, most significant bit first) of
// a frame header and CRC-16 (Crc16 from 0) of a whole frame.
uint8_t FlacCrc8(const uchar* p, qsizetype n)
{
    uint8_t crc = 0;
    for (qsizetype i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80) ? uint8_t((crc << 1) ^ 0x07) : uint8_t(crc << 1);
    }
    return crc;
}

// The length of the frame header at p (sync, codes, coded number, the sizes the
// codes call for, CRC-8) when it is one whose CRC-8 checks out; 0 otherwise.
qsizetype FlacFrameHeaderLength(const uchar* p, qsizetype room)
{
    if (room < 6 || !IsFlacFrameSync(p[0], p[1]))
        return 0;
    const int blockCode = p[2] >> 4;
    const int rateCode = p[2] & 0x0F;
    const int channelCode = p[3] >> 4;
    const int sizeCode = (p[3] >> 1) & 7;
    if (blockCode == 0 || rateCode == 15 || channelCode > 10 || sizeCode == 3 || (p[3] & 1))
        return 0;
    // The frame or sample number, coded as UTF-8 is (up to 7 bytes).
    qsizetype n = 1;
    if (p[4] >= 0x80) {
        if ((p[4] & 0xC0) == 0x80 || p[4] == 0xFF)
            return 0;
        for (uchar lead = uchar(p[4] << 1); lead & 0x80; lead = uchar(lead << 1))
            ++n;
    }
    qsizetype length = 4 + n;
    length += blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
    length += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
    if (length + 1 > room)
        return 0;
    for (qsizetype i = 5; i < 4 + n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return FlacCrc8(p, length) == p[length] ? length + 1 : 0;
}

// The frames reach exactly to `end`: a frame that starts behind `audio` and not
// further than a frame's greatest size before `end` ends there.
bool FlacFramesEndAt(QByteArrayView data, qint64 audio, qint64 end)
{
    if (end == audio)
        return true;
    // 65535 samples of 2 channels of 24 bits, with room for the frame's overhead.
    constexpr qint64 kLongestFrame = 65535 * 2 * 3 + 4096;
    // The last frame's header is among the first found; bytes made to look like
    // headers by the thousand are not each checked through to the end.
    constexpr int kMostHeaders = 64;
    const auto* p = reinterpret_cast<const uchar*>(data.data());
    const qint64 first = std::max(audio, end - kLongestFrame);
    int headers = 0;
    for (qint64 at = end - 8; at >= first && headers < kMostHeaders; --at) {
        if (p[at] != 0xFF || (p[at + 1] & 0xFE) != 0xF8)
            continue;
        const qsizetype header = FlacFrameHeaderLength(p + at, qsizetype(end - at));
        if (header == 0 || end - at <= header + 2)
            continue;
        if (Crc16(0, p + at, qsizetype(end - at)) == 0) {
            // Zero bytes behind a frame keep its CRC at 0: a run longer than
            // its two CRC bytes is none of its own (a CRC of 0 after a silent
            // frame's zeros, 1 in 65536, is taken so too).
            qint64 zeros = end;
            while (zeros > at + header + 2 && p[zeros - 1] == 0)
                --zeros;
            return end - zeros <= 2;
        }
        ++headers;
    }
    return false;
}

// The length of an ID3v2 tag (header, body, footer) at p, or 0.
qint64 Id3v2Length(const uchar* p, qint64 room)
{
    if (room < 10 || memcmp(p, "ID3", 3) != 0 || p[3] < 2 || p[3] > 4 || p[4] == 0xFF
        || ((p[6] | p[7] | p[8] | p[9]) & 0x80))
        return 0;
    return 10 + ((qint64(p[6]) << 21) | (p[7] << 14) | (p[8] << 7) | p[9]) + ((p[5] & 0x10) ? 10 : 0);
}

} // namespace

FlacTail FindFlacTail(QByteArrayView file)
{
    const qint64 size = file.size();
    FlacTail none{size, {}};
    const auto layout = WalkFlacBlocks(file);
    if (!layout || layout->audioOffset == 0 || FlacFramesEndAt(file, qint64(layout->audioOffset), size))
        return none;
    const qint64 audio = qint64(layout->audioOffset);
    const auto* p = reinterpret_cast<const uchar*>(file.data());
    FlacTail t;
    qint64 end = size;
    if (end - audio >= 128 && memcmp(p + end - 128, "TAG", 3) == 0) {
        t.blocks.id3v1 = file.sliced(end - 128, 128).toByteArray();
        end -= 128;
    }
    if (end - audio >= 32 && memcmp(p + end - 32, "APETAGEX", 8) == 0) {
        const qint64 body = qFromLittleEndian<quint32>(p + end - 32 + 12);
        const quint32 flags = qFromLittleEndian<quint32>(p + end - 32 + 20);
        const qint64 len = body + ((flags & 0x80000000u) ? 32 : 0);
        if (body >= 32 && len <= end - audio) {
            t.blocks.apeV2 = file.sliced(end - len, len).toByteArray();
            end -= len;
        }
    }
    if (!FlacFramesEndAt(file, audio, end)) {
        // An ID3v2 tag appended without a footer is found from its header: the
        // last one that reaches exactly to `end` (a few such headers at most are
        // weighed).
        int weighed = 0;
        for (qsizetype at = file.first(end).lastIndexOf(QByteArrayView("ID3")); at >= audio && weighed < 8;
             at = at > 0 ? file.first(at).lastIndexOf(QByteArrayView("ID3")) : -1) {
            if (Id3v2Length(p + at, end - at) != end - at)
                continue;
            if (FlacFramesEndAt(file, audio, at)) {
                t.blocks.back = file.sliced(at, end - at).toByteArray();
                end = at;
                break;
            }
            ++weighed;
        }
        if (t.blocks.back.isEmpty()) {
            none.strayBytesBehind = true;
            return none;
        }
    }
    t.framesEnd = end;
    return t;
}

FlacTail FindFlacTail(FileHandle fd)
{
    const qint64 size = GetFileSize64(fd);
    FileMapping mapping;
    MappedView view;
    if (size > 0 && mapping.Create(fd, false))
        view = mapping.MapView(0);
    if (!view || view.size() != size)
        return {std::max<qint64>(size, 0), {}};
    return FindFlacTail(QByteArrayView(reinterpret_cast<const char*>(view.data()), view.size()));
}

TagBlocks ReadCarriedTagBlocks(int fileType, const QString& path)
{
    TagFile f = OpenTagFile(path, false);
    if (!f.ok() || f.size <= 0)
        return {};
    const FileHandle fd = f.file.get();
    const qint64 size = f.size;
    switch (fileType) {
    case kMp3:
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
        t = FindFlacTail(data).blocks;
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
        && out.write(blocks.back.constData(), blocks.back.size())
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
