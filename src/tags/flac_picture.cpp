/*
 * Finds the picture to show in a FLAC file and copies its image to a cover preview file. One pass
 * over the metadata blocks reads the fields of each PICTURE block but only remembers where the
 * image of the best candidate lies. After the walk the file name is chosen, from the MIME type or
 * else from the first image bytes, and the image is copied straight from the still open file.
 */
#include "tags/flac_picture.h"

#include "platform/system/file_io.h"
#include "base/win_error.h"
#include "tags/id3/id3_format.h"
#include "tags/tag_file.h"

#include <cstring>

namespace plenvo::tags {

namespace {

// The fallback for a MIME type that gives no name; it needs at most the first four image bytes.
QString PreviewNameBySignature(const QByteArray& head, PreviewOwner owner)
{
    if (head.startsWith("\xFF\xD8"))
        return QStringLiteral("image.jpgc");
    if (head.startsWith("\x89PNG"))
        return QStringLiteral("image.pngc");
    if (head.startsWith("GIF"))
        return QStringLiteral("image.gifc");
    if (head.startsWith("BM"))
        return CoverPreviewName("image/bmp", owner);
    return {};
}

} // namespace

FlacPictureResult ExtractFlacPicture(const QString& path, PreviewOwner owner)
{
    FlacPictureResult result;
    TagFile f = OpenTagFile(path, false);
    result.message = f.message;
    if (!f.ok())
        return result;
    const FileHandle fd = f.file.get();
    const qint64 size = f.size;
    const auto ReadBytes = [&](std::int64_t offset, std::int64_t length) {
        return ReadRange(fd, size, offset, length);
    };

    // An ID3v2 tag in front is passed over by its size.
    std::int64_t pos = 0;
    QByteArray head = ReadBytes(0, std::min<qint64>(size, 10));
    if (head.size() == 10 && head.startsWith("ID3")) {
        const auto* h = reinterpret_cast<const unsigned char*>(head.constData());
        // The stored size leaves out the 10-byte header, and in version 4 also a 10-byte footer,
        // which flag 0x10 announces. Size bytes 00 00 02 01 mean 257, so the FLAC marker is
        // expected at 267.
        pos = 10 + std::int64_t(id3::SynchsafeToInt(h + 6)) + ((h[3] == 4 && (h[5] & 0x10)) ? 10 : 0);
    }
    if (ReadBytes(pos, 4) != "fLaC")
        return result;
    pos += 4;
    // The picture shown: the first front cover (type 3), else the first one.
    std::optional<FlacPicture> chosen;
    std::int64_t chosenAt = 0;
    std::uint32_t chosenLength = 0;
    int ordinal = 0;
    for (bool last = false; !last && pos + 4 <= size;) {
        const QByteArray block = ReadBytes(pos, 4);
        if (block.size() != 4)
            return result;
        const auto* b = reinterpret_cast<const unsigned char*>(block.constData());
        // The top bit marks the last block, the low seven bits are the type, and three big-endian
        // bytes give the length. 84 00 00 28 is a last block of type 4 with 40 bytes.
        last = b[0] & 0x80;
        const int type = b[0] & 0x7F;
        const std::int64_t length = (std::int64_t(b[1]) << 16) | (std::int64_t(b[2]) << 8) | b[3];
        const std::int64_t body = pos + 4;
        // Moved to the next block before the body is parsed, so each "continue" below goes on at
        // the right place however far the parsing got.
        pos = body + length;
        // A block that runs past the end of the file ends the walk, but a picture chosen earlier
        // is still used.
        if (pos > size)
            break;
        if (type != 6)
            continue;

        // PICTURE: every field must lie inside the block.
        std::int64_t at = body;
        const std::int64_t end = body + length;
        auto u32 = [&](std::uint32_t& v) {
            if (at + 4 > end)
                return false;
            const QByteArray q = ReadBytes(at, 4);
            if (q.size() != 4)
                return false;
            v = id3::BigEndian32(reinterpret_cast<const unsigned char*>(q.constData()));
            at += 4;
            return true;
        };
        // The length is checked against the block before reading, in 64 bits so that a huge 32-bit
        // value cannot wrap the sum.
        auto bytes = [&](std::uint32_t n, QByteArray& v) {
            if (at + std::int64_t(n) > end)
                return false;
            v = ReadBytes(at, n);
            at += n;
            return v.size() == qsizetype(n);
        };
        FlacPicture picture;
        std::uint32_t pictureType = 0, mimeLength = 0, descriptionLength = 0, dataLength = 0;
        // The calls follow the order of the fields in the block, and || stops at the first that
        // fails. If all succeed, "at" stands on the first image byte.
        if (!u32(pictureType) || !u32(mimeLength) || !bytes(mimeLength, picture.mime)
            || !u32(descriptionLength) || !bytes(descriptionLength, picture.description)
            || !u32(picture.width) || !u32(picture.height) || !u32(picture.depth)
            || !u32(picture.colors) || !u32(dataLength) || at + std::int64_t(dataLength) > end) {
            // An unreadable PICTURE block still takes a number, so that ordinal stays the place
            // among all PICTURE blocks.
            ++ordinal;
            continue;
        }
        picture.type = std::uint8_t(pictureType & 0xFF);
        picture.ordinal = ordinal++;
        if (picture.mime.toLower() != "image/gif")
            picture.colors = 0;
        // A front cover replaces a chosen picture of another type, never an earlier front cover:
        // of types 4, 3, 3 the second is taken.
        if (!chosen || (picture.type == 3 && chosen->type != 3)) {
            chosen = std::move(picture);
            chosenAt = at;
            chosenLength = dataLength;
        }
    }
    if (!chosen)
        return result;
    QString name = FlacCoverPreviewName(chosen->mime, owner);
    if (name.isEmpty())
        name = PreviewNameBySignature(ReadBytes(chosenAt, std::min<std::uint32_t>(chosenLength, 4)), owner);
    if (name.isEmpty())
        return result;
    chosen->previewFile = WriteCoverPreviewFile(name, fd, chosenAt, chosenLength);
    // If the preview cannot be written, the result holds no picture at all, not even its
    // description and sizes.
    if (!chosen->previewFile.isEmpty())
        result.picture = std::move(chosen);
    return result;
}

} // namespace plenvo::tags
