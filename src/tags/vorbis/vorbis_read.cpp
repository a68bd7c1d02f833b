/*
 * Turns the comment header and the pictures of Ogg Vorbis or FLAC bytes into a caller's
 * VorbisTags. CommentsOf tells the container by its first four bytes and gets the parsed comment
 * body, which a CommentReader, made anew for that body, applies entry by entry in stored order.
 * The file variant takes the same path but loads just the parts it needs, and its result reports a
 * readable file rather than found tags. Pictures in FLAC blocks go a separate way through
 * ExtractFlacPicture, into flacCover instead of cover. ReadVorbisContent collects comments and
 * pictures without choosing a cover or writing a preview.
 */
#include "tags/vorbis/ogg_pages.h"
#include "tags/vorbis/vorbis_tags.h"

#include "platform/system/file_io.h"
#include "tags/base64.h"
#include "tags/code_page.h"
#include "tags/cover_preview.h"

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
    // The bytes are copied, so the result outlives the view: "abc\0def" gives "abc", and a leading
    // NUL gives an empty value.
    return (nul < 0 ? value : value.first(nul)).toByteArray();
}

QString DecodeText(QByteArrayView bytes, VorbisSide side)
{
    return side == VorbisSide::MainWindow
               ? tags::DecodeSystemCodePage(bytes.data(), bytes.size())
               : QString::fromUtf8(bytes);
}

tags::PreviewOwner OwnerOf(VorbisSide side)
{
    return side == VorbisSide::MainWindow ? tags::PreviewOwner::MainDialog
                                          : tags::PreviewOwner::TagEditor;
}

// The MIME type that names the preview file when the picture's own one names no
// known kind: its signature's, else JPEG's, so that a picture of another kind is
// still carried over (its bytes and MIME type stay as they are).
QByteArray PreviewMime(QByteArrayView data)
{
    // P is no hex digit, so the escape ends after 89 and this compares the byte 0x89 followed by
    // the letters PNG.
    if (data.startsWith("\x89PNG"))
        return "image/png";
    if (data.startsWith("GIF"))
        return "image/gif";
    if (data.startsWith("BM"))
        return "image/bmp";
    return "image/jpeg";
}

// Applies one comment body to the tags. The marks start clear in a new reader, so the body's first
// non-empty value of a field replaces what the tags held before, and later entries of that name
// are passed over. Fields the body lacks keep the tags' values.
class CommentReader {
public:
    CommentReader(VorbisSide side, VorbisTags& tags) : m_side(side), m_tags(tags) {}

    void Read(const VorbisCommentBody& body)
    {
        // With any other vendor text, the vendor already in the tags stays.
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
        // The ordinal is counted before the picture is decoded or refused, so it stays the entry's
        // place among the picture entries. If the first is broken and the second is taken,
        // cover.stored is 1, not 0.
        if (EntryHasName(entry, kCoverArtMime))
            TakeCoverArtMime(EntryValue(entry));
        else if (EntryHasName(entry, kCoverArt))
            TakeCoverArt(EntryValue(entry), m_pictures++);
        else if (EntryHasName(entry, kBlockPicture))
            TakeBlockPicture(EntryValue(entry), m_pictures++);
    }

    // The cover shown is the first front cover (type 3), else the first picture.
    bool Wanted() const { return m_coverTaken < 0 || m_tags.cover.type != 3; }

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
        // The raw bytes stay undecoded beside the text, cut at the same NUL, so both describe the
        // same value.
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
        // A COVERART entry holds nothing but image bytes, so its MIME type has to come from here;
        // TakeCoverArt reads it back for the colour count and takes the preview name from
        // m_previewName.
        m_tags.cover.mime = raw;
        if (!raw.isEmpty()) {
            m_mimeMarked = true;
            m_tags.tagsFound = true;
        }
        const QString name = tags::CoverPreviewName(raw, OwnerOf(m_side));
        if (!name.isEmpty())
            m_previewName = name;
    }

    // A COVERART entry has no picture type and is counted as a front cover. It therefore replaces
    // a picture of another type taken earlier, and once it is taken no later picture can replace
    // it.
    void TakeCoverArt(QByteArrayView value, int ordinal)
    {
        if (!Wanted())
            return;
        const QByteArray picture = tags::Base64Decode(value.toByteArray());
        if (picture.isEmpty())
            return;
        const QString name = m_previewName.isEmpty()
                                 ? tags::CoverPreviewName(PreviewMime(picture), OwnerOf(m_side))
                                 : m_previewName;
        // The preview is written before the cover's file, geometry and type are touched, so a
        // failed write leaves those of an earlier picture in place.
        const QString file = name.isEmpty() ? QString() : tags::WriteCoverPreviewFile(name, picture);
        if (file.isEmpty())
            return; // only this picture is lost
        VorbisCover& c = m_tags.cover;
        c.file = file;
        const auto g = SniffPictureGeometry(picture);
        // An unknown geometry is stored as zeros, so the numbers of an earlier picture do not
        // linger.
        c.width = g ? g->width : 0;
        c.height = g ? g->height : 0;
        c.depth = g ? g->depth : 0;
        c.colors = (g && c.mime == "image/gif") ? g->colors : 0;
        c.type = 3;
        c.present = true;
        c.stored = m_coverTaken = ordinal;
    }

    void TakeBlockPicture(QByteArrayView value, int ordinal)
    {
        if (!Wanted())
            return;
        const auto block = ParseFlacPictureBody(tags::Base64Decode(value.toByteArray()));
        // Once a cover is taken, only a front cover may replace it. The type is compared by its
        // low byte because the cover keeps one byte of it: 0x103 counts as 3 here and is stored as
        // 3 below.
        if (!block || (m_coverTaken >= 0 && (block->type & 0xFF) != 3))
            return;
        VorbisCover& c = m_tags.cover;
        // A block without a MIME type falls back on the one already in the cover, such as that of
        // a COVERARTMIME entry.
        if (!block->mime.isEmpty())
            c.mime = block->mime;
        QString name = tags::CoverPreviewName(c.mime, OwnerOf(m_side));
        if (name.isEmpty())
            name = tags::CoverPreviewName(PreviewMime(block->data), OwnerOf(m_side));
        const QString file = name.isEmpty() ? QString() : tags::WriteCoverPreviewFile(name, block->data);
        if (file.isEmpty())
            return;
        // Remembered so that a COVERART entry which later replaces this picture is written under
        // the same preview name.
        m_previewName = name;
        if (!block->mime.isEmpty())
            m_tags.coverArtMime.text = DecodeText(block->mime, m_side);
        c.file = file;
        c.type = uint8_t(block->type);
        c.description = block->description.isEmpty() ? std::nullopt
                                                     : std::optional(block->description);
        c.width = int(block->width);
        c.height = int(block->height);
        c.depth = int(block->depth);
        c.colors = int(block->colors);
        c.present = true;
        c.stored = m_coverTaken = ordinal;
    }

    VorbisSide m_side;
    VorbisTags& m_tags;
    std::array<bool, kVorbisFieldCount> m_marked{};
    bool m_mimeMarked = false;
    int m_pictures = 0;     // picture entries seen
    // Wanted() needs this besides the type, since a VorbisCover starts with type 3 and may also
    // come in filled by the caller; below 0 means this body has given no cover yet, whatever the
    // type says.
    int m_coverTaken = -1;  // the one taken as the cover
    QString m_previewName;
};

std::optional<VorbisCommentBody> CommentsOf(QByteArrayView data)
{
    if (data.startsWith("OggS")) {
        const auto packet = ReadOggCommentPacket(data);
        return packet ? ParseVorbisCommentPacket(*packet) : std::nullopt;
    }
    const auto layout = WalkFlacBlocks(data, true);
    if (!layout)
        return std::nullopt;
    // The first comment block decides, even if its body does not parse. The offset is that of the
    // block's 4-byte header, which the length leaves out: a block at 42 with length 100 has its
    // body in bytes 46 to 145.
    for (const FlacBlock& b : layout->blocks)
        if (b.type == kFlacVorbisComment)
            return ParseVorbisCommentBody(data.sliced(qsizetype(b.offset + 4), b.length));
    return std::nullopt;
}

} // namespace

void ReadVorbisComments(QByteArrayView data, VorbisSide side, VorbisTags& tags)
{
    if (const auto body = CommentsOf(data))
        CommentReader(side, tags).Read(*body);
}

bool ReadVorbisCommentsFromFile(const QString& path, VorbisSide side, VorbisTags& tags)
{
    ScopedFile in(OpenRead(path));
    if (!in.isValid())
        return false;
    const qint64 size = GetFileSize64(in.get());
    if (size <= 0)
        return false;
    const auto read = [&](uint64_t at, uint64_t n) {
        // The count is capped at the file size, so a huge length found in a damaged file cannot
        // ask for a buffer larger than the file. A short read shrinks the result and a failed one
        // empties it.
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
            // Each round reads again from the start: 64 KiB, 256 KiB, 1 MiB and so on, up to 256
            // MiB. A file of 100000 bytes is tried with 65536 bytes, then whole, and then the
            // search ends without a body.
            if (prefix >= size || prefix >= (qint64(1) << 28))
                break;
        }
    } else if (const auto layout = WalkFlacBlocks(uint64_t(size), read, true)) {
        for (const FlacBlock& b : layout->blocks)
            if (b.type == kFlacVorbisComment) {
                body = ParseVorbisCommentBody(read(b.offset + 4, b.length));
                break;
            }
    }
    if (body)
        CommentReader(side, tags).Read(*body);
    // True even when no comments were found; the caller learns that from the tags, which are then
    // unchanged.
    return true;
}

VorbisContent ReadVorbisContent(QByteArrayView data)
{
    VorbisContent c;
    c.comments = CommentsOf(data);
    // Block pictures come before entry pictures. Those that do not parse are left out, so an index
    // into this list need not match VorbisCover::stored.
    if (!data.startsWith("OggS"))
        if (const auto layout = WalkFlacBlocks(data, true))
            for (const FlacBlock& b : layout->blocks)
                if (b.type == kFlacPicture)
                    if (auto body = ParseFlacPictureBody(data.sliced(qsizetype(b.offset + 4), b.length)))
                        c.pictures.push_back(std::move(*body));
    // The entries are only read here: a picture entry stays in the comments as well as being added
    // to the pictures.
    if (c.comments)
        for (const QByteArray& entry : c.comments->entries)
            if (EntryHasName(entry, "METADATA_BLOCK_PICTURE"))
                if (auto body = ParseFlacPictureBody(tags::Base64Decode(EntryValue(entry).toByteArray())))
                    c.pictures.push_back(std::move(*body));
    return c;
}

bool ExtractFlacPicture(QByteArrayView data, VorbisSide side, VorbisTags& tags)
{
    const auto layout = WalkFlacBlocks(data, true);
    if (!layout)
        return false;
    // The first front cover (type 3), else the first picture.
    std::optional<FlacPictureBody> p;
    int ordinal = 0, chosen = -1;
    for (const FlacBlock& b : layout->blocks) {
        if (b.type != kFlacPicture)
            continue;
        auto body = ParseFlacPictureBody(data.sliced(qsizetype(b.offset + 4), b.length));
        // The first readable picture is held until a front cover turns up, and then nothing
        // replaces it: types 4, 3, 3 choose ordinal 1. Unreadable blocks are counted too, which
        // keeps the ordinal the block's place among the PICTURE blocks.
        if (body && (!p || ((body->type & 0xFF) == 3 && (p->type & 0xFF) != 3))) {
            p = std::move(body);
            chosen = ordinal;
        }
        ++ordinal;
    }
    if (!p)
        return false;
    VorbisCover& c = tags.flacCover;
    c.stored = chosen;
    QString name = tags::FlacCoverPreviewName(p->mime, OwnerOf(side));
    if (name.isEmpty())
        name = tags::FlacCoverPreviewName(PreviewMime(p->data), OwnerOf(side));
    c.mime = p->mime;
    c.type = uint8_t(p->type);
    c.description = p->description.isEmpty() ? std::nullopt : std::optional(p->description);
    c.width = int(p->width);
    c.height = int(p->height);
    c.depth = int(p->depth);
    c.colors = p->mime == "image/gif" ? int(p->colors) : 0;
    c.file = name.isEmpty() ? QString() : tags::WriteCoverPreviewFile(name, p->data);
    // The other fields are filled in even when the preview could not be written, so a caller must
    // look at present before using them.
    c.present = !c.file.isEmpty();
    return c.present;
}

} // namespace plenvo
