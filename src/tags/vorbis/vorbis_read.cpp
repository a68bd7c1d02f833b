#include "tags/vorbis/ogg_pages.h"
#include "tags/vorbis/vorbis_tags.h"

#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"

#include <QDir>

namespace plenvo {

namespace {

// Names that are no text field, in the readers' order after the text fields.
constexpr QByteArrayView kCoverArtMime = "COVERARTMIME";
constexpr QByteArrayView kCoverArt = "COVERART";
constexpr QByteArrayView kBlockPicture = "METADATA_BLOCK_PICTURE";

// A value up to its first NUL byte (the bytes before a NUL stay the value).
QByteArray UpToNul(QByteArrayView value)
{
    const qsizetype nul = value.indexOf('\0');
    return (nul < 0 ? value : value.first(nul)).toByteArray();
}

QString DecodeText(QByteArrayView bytes, VorbisSide side)
{
    return side == VorbisSide::MainWindow ? DecodeWindows1252(bytes) : QString::fromUtf8(bytes);
}

// Preview names of the comment readers, by MIME type.
QString CommentPreviewName(QByteArrayView mime)
{
    if (mime == "image/jpeg" || mime == "image/jpg" || mime == "image/jpe")
        return QStringLiteral("image.jpgc");
    if (mime == "image/png")
        return QStringLiteral("image.pngc");
    if (mime == "image/gif")
        return QStringLiteral("image.gifc");
    if (mime == "image/bmp")
        return QStringLiteral("image.bmpk");
    return {};
}

// Preview names of the FLAC picture extraction, by MIME type.
QString FlacPreviewName(QByteArrayView mime)
{
    if (mime == "image/jpg")
        return QStringLiteral("image.jpgc");
    if (mime == "image/jpeg")
        return QStringLiteral("image.jpegc");
    if (mime.startsWith("image/jpe") && mime.size() == 9)
        return QStringLiteral("image.jpec");
    if (mime == "image/png")
        return QStringLiteral("image.pngc");
    if (mime == "image/bmp")
        return QStringLiteral("image.bmpc");
    if (mime == "image/gif")
        return QStringLiteral("image.gifc");
    return {};
}

// When the MIME type names nothing known, the picture's own signature does.
QString PreviewNameBySignature(QByteArrayView data)
{
    if (data.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("image.jpgc");
    if (data.startsWith("\x89PNG"))
        return QStringLiteral("image.pngc");
    if (data.startsWith("GIF"))
        return QStringLiteral("image.gifc");
    if (data.startsWith("BM"))
        return QStringLiteral("image.bmpk");
    return QStringLiteral("image.binc");
}

// Replaces the preview file of that fixed name in the private folder.
bool WritePreview(const QString& folder, const QString& name, QByteArrayView bytes)
{
    if (folder.isEmpty() || name.isEmpty())
        return false;
    const QString path = QDir(folder).filePath(name);
    RemoveFile(path);
    ScopedFile out(CreateNew(path, kOpenNoFollow));
    return out.isValid() && WriteAll(out.get(), bytes.data(), bytes.size(), 0);
}

class CommentReader {
public:
    CommentReader(VorbisSide side, VorbisTags& tags, const QString& folder)
        : m_side(side), m_tags(tags), m_folder(folder)
    {
    }

    void Read(const VorbisCommentBody& body)
    {
        if (body.vendor.startsWith("reference"))
            TakeVendor(body.vendor);
        for (const QByteArray& entry : body.entries)
            TakeEntry(entry);
    }

private:
    void TakeVendor(QByteArrayView vendor)
    {
        m_tags.vendor.raw = UpToNul(vendor);
        m_tags.vendor.text = QString::fromUtf8(*m_tags.vendor.raw);
        if (!m_tags.vendor.text.isEmpty())
            m_tags.tagsFound = true;
    }

    void TakeEntry(QByteArrayView entry)
    {
        for (int i = 0; i < kVorbisFieldCount; ++i) {
            const auto field = VorbisField(i);
            if (EntryHasName(entry, VorbisFieldName(field))) {
                TakeField(field, EntryValue(entry));
                return;
            }
        }
        if (EntryHasName(entry, kCoverArtMime))
            TakeCoverArtMime(EntryValue(entry));
        else if (EntryHasName(entry, kCoverArt))
            TakeCoverArt(EntryValue(entry));
        else if (EntryHasName(entry, kBlockPicture))
            TakeBlockPicture(EntryValue(entry));
    }

    void TakeField(VorbisField field, QByteArrayView value)
    {
        if (m_marked[size_t(field)] || value.isEmpty())
            return;
        VorbisFieldValue& v = m_tags[field];
        if (field == VorbisField::Encoder) {
            // The product's own name stands for any encoder.
            v.text = QString::fromLatin1(kVorbisProductText);
            v.raw = QByteArray(kVorbisProductText);
            m_marked[size_t(field)] = true;
            m_tags.tagsFound = true;
            return;
        }
        const QByteArray raw = UpToNul(value);
        const QString text = DecodeText(raw, m_side);
        v.text = text;
        if (text.isEmpty()) {
            v.raw.reset(); // still unread: a later entry of the name may fill it
            return;
        }
        v.raw = raw;
        m_marked[size_t(field)] = true;
        m_tags.tagsFound = true;
    }

    void TakeCoverArtMime(QByteArrayView value)
    {
        if (m_mimeMarked || value.isEmpty())
            return;
        const QByteArray raw = UpToNul(value);
        m_tags.coverArtMime.raw = raw;
        m_tags.coverArtMime.text = DecodeText(raw, m_side);
        m_tags.cover.mime = raw;
        if (!raw.isEmpty()) {
            m_mimeMarked = true;
            m_tags.tagsFound = true;
        }
        const QString name = CommentPreviewName(raw);
        if (!name.isEmpty())
            m_previewName = name;
    }

    void TakeCoverArt(QByteArrayView value)
    {
        const QByteArray picture = VorbisBase64Decode(value);
        if (picture.isEmpty())
            return;
        const QString name = m_previewName.isEmpty() ? PreviewNameBySignature(picture)
                                                     : m_previewName;
        if (!WritePreview(m_folder, name, picture))
            return; // only this picture is lost
        VorbisCover& c = m_tags.cover;
        c.file = QDir(m_folder).filePath(name);
        const auto g = SniffPictureGeometry(picture);
        c.width = g ? g->width : 0;
        c.height = g ? g->height : 0;
        c.depth = g ? g->depth : 0;
        c.colors = (g && c.mime == "image/gif") ? g->colors : 0;
        c.type = 3;
        c.present = true;
    }

    void TakeBlockPicture(QByteArrayView value)
    {
        const auto block = ParseFlacPictureBody(VorbisBase64Decode(value));
        if (!block)
            return;
        VorbisCover& c = m_tags.cover;
        if (!block->mime.isEmpty())
            c.mime = block->mime;
        QString name = CommentPreviewName(c.mime);
        if (name.isEmpty())
            name = m_previewName.isEmpty() ? PreviewNameBySignature(block->data) : m_previewName;
        if (!WritePreview(m_folder, name, block->data))
            return;
        m_previewName = name;
        if (!block->mime.isEmpty())
            m_tags.coverArtMime.text = DecodeText(block->mime, m_side);
        c.file = QDir(m_folder).filePath(name);
        c.type = uint8_t(block->type);
        c.description = block->description.isEmpty() ? std::nullopt
                                                     : std::optional(block->description);
        c.width = int(block->width);
        c.height = int(block->height);
        c.depth = int(block->depth);
        c.colors = int(block->colors);
        c.present = true;
    }

    VorbisSide m_side;
    VorbisTags& m_tags;
    QString m_folder;
    std::array<bool, kVorbisFieldCount> m_marked{};
    bool m_mimeMarked = false;
    QString m_previewName;
};

std::optional<VorbisCommentBody> CommentsOf(QByteArrayView data)
{
    if (data.startsWith("OggS")) {
        const auto packet = ReadOggCommentPacket(data);
        return packet ? ParseVorbisCommentPacket(*packet) : std::nullopt;
    }
    const auto layout = WalkFlacBlocks(data);
    if (!layout)
        return std::nullopt;
    for (const FlacBlock& b : layout->blocks)
        if (b.type == kFlacVorbisComment)
            return ParseVorbisCommentBody(data.sliced(qsizetype(b.offset + 4), b.length));
    return std::nullopt;
}

} // namespace

QString DecodeWindows1252(QByteArrayView bytes)
{
    static const char16_t k80[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const uint8_t b = uint8_t(ch);
        out.append(QChar(b >= 0x80 && b < 0xA0 ? k80[b - 0x80] : char16_t(b)));
    }
    return out;
}

void ReadVorbisComments(QByteArrayView data, VorbisSide side, VorbisTags& tags,
                        const QString& previewFolder)
{
    if (const auto body = CommentsOf(data))
        CommentReader(side, tags, previewFolder).Read(*body);
}

bool ReadVorbisCommentsFromFile(const QString& path, VorbisSide side, VorbisTags& tags,
                                const QString& previewFolder)
{
    ScopedFile in(OpenRead(path));
    if (!in.isValid())
        return false;
    const qint64 size = GetFileSize64(in.get());
    if (size <= 0)
        return false;
    const auto read = [&](uint64_t at, uint64_t n) {
        QByteArray bytes(qsizetype(std::min<uint64_t>(n, uint64_t(size))), Qt::Uninitialized);
        const qint64 got = ReadAt(in.get(), bytes.data(), bytes.size(), qint64(at));
        bytes.resize(got < 0 ? 0 : got);
        return bytes;
    };
    const QByteArray head = read(0, 4);
    std::optional<VorbisCommentBody> body;
    if (head == "OggS") {
        // Read a growing prefix until the comment packet is whole.
        for (qint64 prefix = 1 << 16;; prefix *= 4) {
            const QByteArray bytes = read(0, uint64_t(std::min(prefix, size)));
            if (const auto packet = ReadOggCommentPacket(bytes)) {
                body = ParseVorbisCommentPacket(*packet);
                break;
            }
            if (prefix >= size || prefix >= (qint64(1) << 28))
                break;
        }
    } else if (const auto layout = WalkFlacBlocks(uint64_t(size), read)) {
        for (const FlacBlock& b : layout->blocks)
            if (b.type == kFlacVorbisComment) {
                body = ParseVorbisCommentBody(read(b.offset + 4, b.length));
                break;
            }
    }
    if (body)
        CommentReader(side, tags, previewFolder).Read(*body);
    return true;
}

bool ExtractFlacPicture(QByteArrayView data, VorbisTags& tags, const QString& previewFolder)
{
    const auto layout = WalkFlacBlocks(data);
    if (!layout)
        return false;
    for (const FlacBlock& b : layout->blocks) {
        if (b.type != kFlacPicture)
            continue;
        const auto p = ParseFlacPictureBody(data.sliced(qsizetype(b.offset + 4), b.length));
        if (!p)
            return false;
        VorbisCover& c = tags.flacCover;
        QString name = FlacPreviewName(p->mime);
        if (name.isEmpty())
            name = PreviewNameBySignature(p->data);
        c.file = QDir(previewFolder).filePath(name);
        c.mime = p->mime;
        c.type = uint8_t(p->type);
        c.description = p->description.isEmpty() ? std::nullopt : std::optional(p->description);
        c.width = int(p->width);
        c.height = int(p->height);
        c.depth = int(p->depth);
        c.colors = p->mime == "image/gif" ? int(p->colors) : 0;
        c.present = WritePreview(previewFolder, name, p->data);
        return c.present;
    }
    return false;
}

} // namespace plenvo
