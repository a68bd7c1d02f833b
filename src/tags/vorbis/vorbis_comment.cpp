/*
 * Converts Vorbis comments and FLAC metadata between raw bytes and structs, and assembles the
 * metadata blocks for a FLAC that gets new frames. Parsing goes through one bounded cursor that
 * refuses any read past the data, so a parser returns nullopt instead of a half-filled result; the
 * builders append the same fields in the same order. Comment bodies use little-endian lengths,
 * while FLAC picture bodies and block headers use big-endian ones. The block walks over memory and
 * over a file differ only in the read callback they hand to a shared template.
 */
#include "tags/vorbis/vorbis_comment.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace plenvo {

namespace {

using F = VorbisField;

// Indexed by the numeric value of VorbisField, so a new field must take the same position here and
// in the enum. The names must stay in capitals, because EntryHasName folds case only for capital
// letters in the name it is given.
constexpr const char* kNames[kVorbisFieldCount] = {
    "ENCODER", "TITLE", "VERSION", "PERFORMER", "COPYRIGHT", "LICENSE", "DESCRIPTION",
    "LOCATION", "CONTACT", "ISRC", "LENGTH", "ARTISTS", "PUBLISHER", "BPM", "BARCODE",
    "LABEL", "URL", "UPC", "TOTALDISCS", "ALBUM", "ARTIST", "DATE", "TRACKNUMBER",
    "TRACKTOTAL", "DISCTOTAL", "GENRE", "COMMENT", "COMPOSER", "ALBUMARTIST", "TOTALTRACKS",
    "DISCNUMBER", "CONDUCTOR", "ORGANIZATION", "LYRICS", "UNSYNCEDLYRICS",
};

uint32_t Le32(const char* p)
{
    // Plain char may be signed; going through uint8_t keeps a byte such as 0xFF from spreading its
    // sign bits over the rest of the value.
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

uint32_t Be32(const char* p)
{
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | uint32_t(u[3]);
}

void AppendLe32(QByteArray& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char(v >> (8 * i)));
}

void AppendBe32(QByteArray& out, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        out.append(char(v >> (8 * i)));
}

// A bounded cursor over bytes.
class Cursor {
public:
    // The cursor keeps only a view, so the bytes behind it must outlive it; what bytes() hands out
    // is a copy of its own.
    explicit Cursor(QByteArrayView data) : m_data(data) {}
    size_t left() const { return size_t(m_data.size()) - m_at; }
    bool u32le(uint32_t& v) { return take(4, [&](const char* p) { v = Le32(p); }); }
    bool u32be(uint32_t& v) { return take(4, [&](const char* p) { v = Be32(p); }); }
    bool bytes(size_t n, QByteArray& out)
    {
        // The copy is made inside take, after the length is known to fit, so a huge length from a
        // damaged file never leads to a huge allocation.
        return take(n, [&](const char* p) { out = QByteArray(p, qsizetype(n)); });
    }
    bool peekIs(const char* four) const
    {
        return left() >= 4 && std::memcmp(m_data.data() + m_at, four, 4) == 0;
    }

private:
    template <typename Fn>
    bool take(size_t n, Fn fn)
    {
        // A failed read leaves the position where it was. Since m_at never passes the size, the
        // subtraction in left() cannot wrap.
        if (left() < n)
            return false;
        fn(m_data.data() + m_at);
        m_at += n;
        return true;
    }
    QByteArrayView m_data;
    size_t m_at = 0;
};

} // namespace

const char* VorbisFieldName(VorbisField field)
{
    // The field must be a real one: Count would index one past the table.
    return kNames[int(field)];
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. CONDUCTOR stands in none of the four order lists, although the name table knows it.
const VorbisFieldOrder& FlacMergeOrder()
{
    static const VorbisFieldOrder order = {
        F::Encoder, F::Title, F::Version, F::Label, F::Publisher, F::Artist, F::Artists,
        F::Album, F::AlbumArtist, F::Composer, F::TrackNumber, F::TrackTotal, F::TotalTracks,
        F::DiscNumber, F::DiscTotal, F::TotalDiscs, F::Performer, F::Copyright, F::License,
        F::Organization, F::Description, F::Genre, F::Date, F::Location, F::Contact, F::Isrc,
        F::Length, F::Bpm, F::Barcode, F::Url, F::Upc, F::Comment, F::Lyrics,
        F::UnsyncedLyrics};
    return order;
}

const VorbisFieldOrder& FlacMainAppendOrder()
{
    static const VorbisFieldOrder order = {
        F::Encoder, F::Label, F::Title, F::Version, F::Artist, F::Artists, F::Album,
        F::AlbumArtist, F::Composer, F::Publisher, F::TrackNumber, F::TrackTotal,
        F::TotalTracks, F::DiscNumber, F::DiscTotal, F::TotalDiscs, F::Performer, F::Copyright,
        F::License, F::Organization, F::Description, F::Genre, F::Location, F::Contact, F::Isrc,
        F::Bpm, F::Length, F::Barcode, F::Url, F::Upc, F::Date, F::Comment, F::Lyrics,
        F::UnsyncedLyrics};
    return order;
}

const VorbisFieldOrder& FlacEditorAppendOrder()
{
    static const VorbisFieldOrder order = {
        F::Title, F::Version, F::Performer, F::Copyright, F::License, F::Organization,
        F::Description, F::Location, F::Contact, F::Isrc, F::Bpm, F::Length, F::Publisher,
        F::Barcode, F::Label, F::Url, F::Upc, F::Album, F::Artist, F::Artists, F::Date,
        F::TrackNumber, F::AlbumArtist, F::TotalTracks, F::TrackTotal, F::TotalDiscs,
        F::DiscNumber, F::DiscTotal, F::Comment, F::Genre, F::Composer, F::Lyrics,
        F::UnsyncedLyrics};
    return order;
}

const VorbisFieldOrder& OggEditorFieldOrder()
{
    static const VorbisFieldOrder order = {F::Title, F::Album, F::Artist, F::Date,
                                           F::TrackNumber, F::TrackTotal, F::Genre,
                                           F::Comment, F::Composer};
    return order;
}

bool EntryHasName(QByteArrayView entry, QByteArrayView name)
{
    // The size test comes first so that the index of "=" is inside the entry. Testing for "="
    // right behind the name also keeps longer names apart: for TITLE, "Title=x" passes but
    // "TITLES=x" fails, having an S at index 5.
    if (entry.size() <= name.size() || entry[name.size()] != '=')
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char a = entry[i], b = name[i];
        const bool letter = (b >= 'A' && b <= 'Z');
        if (!(a == b || (letter && a == char(b + ('a' - 'A')))))
            return false;
    }
    return true;
}

QByteArrayView EntryValue(QByteArrayView entry)
{
    const qsizetype eq = entry.indexOf('=');
    // An entry without "=" yields an empty view. Otherwise the view points into the entry's bytes
    // and is valid only as long as they are; later "=" signs belong to the value.
    return eq < 0 ? QByteArrayView() : entry.sliced(eq + 1);
}

std::optional<VorbisCommentBody> ParseVorbisCommentBody(QByteArrayView body)
{
    Cursor c(body);
    VorbisCommentBody out;
    uint32_t vendorLength = 0, count = 0;
    // The fields must be read in this order, each read moving the cursor to the next; the first
    // one that fails ends the chain.
    if (!c.u32le(vendorLength) || !c.bytes(vendorLength, out.vendor) || !c.u32le(count))
        return std::nullopt;
    // Every entry takes at least its 4-byte length field.
    if (count > c.left() / 4)
        return std::nullopt;
    out.entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // This has to be tested before the length is read: taken as a length, those four
        // characters would be 0x2220542D, and the failing read would discard the entries already
        // collected. After this break the result holds fewer entries than the count announced.
        if (c.peekIs("-T \""))
            break;
        uint32_t length = 0;
        QByteArray entry;
        if (!c.u32le(length) || !c.bytes(length, entry))
            return std::nullopt;
        out.entries.push_back(std::move(entry));
    }
    return out;
}

QByteArray BuildVorbisCommentBody(const VorbisCommentBody& body)
{
    QByteArray out;
    AppendLe32(out, uint32_t(body.vendor.size()));
    out.append(body.vendor);
    // The count is taken from the list itself, so it is right even when the parsed source had
    // announced more entries than it held.
    AppendLe32(out, uint32_t(body.entries.size()));
    for (const QByteArray& e : body.entries) {
        AppendLe32(out, uint32_t(e.size()));
        out.append(e);
    }
    return out;
}

std::optional<VorbisCommentBody> ParseVorbisCommentPacket(QByteArrayView packet)
{
    if (packet.size() < 7 || packet[0] != 3 || packet.sliced(1, 6) != "vorbis")
        return std::nullopt;
    // The parser stops after the last entry, so the closing byte 1 is neither required nor
    // examined here.
    return ParseVorbisCommentBody(packet.sliced(7));
}

QByteArray BuildVorbisCommentPacket(const VorbisCommentBody& body)
{
    // The escape ends at "v", which is not a hex digit, so the literal is the byte 3 followed by
    // six letters.
    QByteArray out("\x03vorbis", 7);
    out.append(BuildVorbisCommentBody(body));
    out.append('\x01');
    return out;
}

QByteArray MakeEntry(QByteArrayView name, QByteArrayView value)
{
    QByteArray e;
    e.reserve(name.size() + 1 + value.size());
    e.append(name).append('=').append(value);
    return e;
}

QByteArray MakeEntry(VorbisField field, QByteArrayView value)
{
    return MakeEntry(QByteArrayView(VorbisFieldName(field)), value);
}

std::optional<FlacLayout> WalkFlacBlocks(QByteArrayView data, bool partial)
{
    const auto read = [data](uint64_t at, uint64_t n) {
        // A start at or past the end gives no bytes; without this test the subtraction below would
        // wrap. A request crossing the end is cut short, so the walker must look at the size it
        // gets back.
        if (at >= uint64_t(data.size()))
            return QByteArray();
        return data.sliced(qsizetype(at), qsizetype(std::min<uint64_t>(n, data.size() - at)))
            .toByteArray();
    };
    return WalkFlacBlocks(uint64_t(data.size()), read, partial);
}

std::optional<FlacLayout> WalkFlacBlocks(FileHandle fd, bool partial)
{
    const qint64 size = GetFileSize64(fd);
    if (size <= 0)
        return std::nullopt;
    const auto read = [fd](uint64_t at, uint64_t n) {
        QByteArray bytes(qsizetype(n), Qt::Uninitialized);
        const qint64 got = ReadAt(fd, bytes.data(), bytes.size(), qint64(at));
        // A short read shrinks the buffer to what arrived and a failed one empties it, so
        // uninitialized bytes never reach the walker.
        bytes.resize(got > 0 ? qsizetype(got) : 0);
        return bytes;
    };
    return WalkFlacBlocks(uint64_t(size), read, partial);
}

std::vector<uint64_t> FlacSeekPointSamples(QByteArrayView body)
{
    constexpr qsizetype kPointBytes = 18; // sample number, offset, frame samples
    std::vector<uint64_t> samples;
    // A trailing piece shorter than a point is ignored: 40 bytes give two samples and leave 4
    // bytes unread. Placeholder points are returned like the others.
    for (qsizetype at = 0; at + kPointBytes <= body.size(); at += kPointBytes)
        samples.push_back(qFromBigEndian<quint64>(body.constData() + at));
    return samples;
}

// Makes one pass over the source blocks, with flags that let each replacement go in once however
// many blocks of its type the source has. For comments and pictures nullopt means "keep the
// source's", while a given but empty picture list removes them all. The seek table differs:
// without a new one the source's is dropped.
std::vector<FlacBlockBytes> FlacBlocksForNewFrames(const std::vector<FlacBlockBytes>& source,
                                                   const QByteArray& streamInfo,
                                                   const std::optional<QByteArray>& seekTable,
                                                   const std::optional<QByteArray>& comments,
                                                   const std::optional<std::vector<QByteArray>>& pictures)
{
    std::vector<FlacBlockBytes> out;
    out.push_back({kFlacStreamInfo, streamInfo});
    bool tablePlaced = false, commentsPlaced = false, picturesPlaced = false;
    auto placeTable = [&] {
        if (seekTable && !tablePlaced)
            out.push_back({kFlacSeekTable, *seekTable});
        tablePlaced = true;
    };
    auto placePictures = [&] {
        if (pictures && !picturesPlaced)
            for (const QByteArray& p : *pictures)
                out.push_back({kFlacPicture, p});
        picturesPlaced = true;
    };
    const bool sourceHasTable = std::any_of(source.begin(), source.end(),
                                            [](const FlacBlockBytes& b) { return b.type == kFlacSeekTable; });
    // Done before the pass, while STREAMINFO is the only block in the list, so the new table lands
    // directly behind it.
    if (!sourceHasTable)
        placeTable();
    for (const FlacBlockBytes& b : source) {
        switch (b.type) {
        case kFlacStreamInfo:
            break; // the new one stands first
        case kFlacSeekTable:
            placeTable(); // one table, for the new frames
            break;
        case kFlacVorbisComment:
            if (!comments)
                out.push_back(b);
            else if (!commentsPlaced)
                out.push_back({kFlacVorbisComment, *comments});
            // Further comment blocks are dropped once the given comments stand; without given
            // comments each source block is copied.
            commentsPlaced = true;
            break;
        case kFlacPicture:
            if (!pictures)
                out.push_back(b);
            placePictures();
            break;
        default:
            // Pictures not yet placed go in ahead of the padding. When none were given, this call
            // only sets the flag.
            if (b.type == kFlacPadding)
                placePictures();
            out.push_back(b);
            break;
        }
    }
    if (comments && !commentsPlaced) {
        // Where flac writes it: behind STREAMINFO and the seek table.
        size_t at = 1;
        while (at < out.size() && out[at].type == kFlacSeekTable)
            ++at;
        out.insert(out.begin() + qsizetype(at), FlacBlockBytes{kFlacVorbisComment, *comments});
    }
    // Reached with pictures still unplaced when the source has neither a picture nor a padding
    // block; they then end the list.
    placePictures();
    return out;
}

QByteArray BuildFlacMetadata(const std::vector<FlacBlockBytes>& blocks)
{
    QByteArray out;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const qsizetype n = blocks[i].body.size();
        // The header has 24 bits for the length. A longer body would be written with a truncated
        // length and break the walk over all that follows, so nothing is returned at all.
        if (n > qsizetype(kFlacMaxBlockLength))
            return {};
        // The top bit marks the last block and the low seven hold the type: a comment block that
        // ends the list gets 4 | 0x80 = 0x84. The length follows high byte first, so 300 bytes
        // become 00 01 2C.
        out += char((blocks[i].type & 0x7F) | (i + 1 == blocks.size() ? 0x80 : 0));
        out += char(n >> 16);
        out += char(n >> 8);
        out += char(n);
        out += blocks[i].body;
    }
    return out;
}

uint8_t FirstDamagedFlacTagBlock(FileHandle fd)
{
    // The partial walk still returns the whole blocks in front of a fault, so these are tested
    // even when the chain breaks later.
    const std::optional<FlacLayout> layout = WalkFlacBlocks(fd, true);
    if (!layout)
        return 0;
    for (const FlacBlock& block : layout->blocks) {
        if (block.type != kFlacPicture && block.type != kFlacVorbisComment)
            continue;
        QByteArray body(qsizetype(block.length), Qt::Uninitialized);
        // The body starts behind the 4-byte block header. A failed read also returns 0, so 0 does
        // not prove that the tags are readable.
        if (!ReadExact(fd, body.data(), body.size(), qint64(block.offset + 4)))
            return 0;
        const bool readable = block.type == kFlacPicture ? ParseFlacPictureBody(body).has_value()
                                                         : ParseVorbisCommentBody(body).has_value();
        if (!readable)
            return block.type;
    }
    return 0;
}

std::optional<FlacPictureBody> ParseFlacPictureBody(QByteArrayView body)
{
    Cursor c(body);
    FlacPictureBody p;
    uint32_t mimeLength = 0, descriptionLength = 0, dataLength = 0;
    // The chain of reads is the layout of the body: each text or data length directly precedes its
    // bytes. Bytes left over after the picture data are not looked at.
    if (!c.u32be(p.type) || !c.u32be(mimeLength) || !c.bytes(mimeLength, p.mime)
        || !c.u32be(descriptionLength) || !c.bytes(descriptionLength, p.description)
        || !c.u32be(p.width) || !c.u32be(p.height) || !c.u32be(p.depth) || !c.u32be(p.colors)
        || !c.u32be(dataLength) || !c.bytes(dataLength, p.data))
        return std::nullopt;
    return p;
}

QByteArray BuildFlacPictureBody(const FlacPictureBody& p)
{
    QByteArray out;
    // 32 is the eight 4-byte numbers: type, three lengths, width, height, depth and colors.
    out.reserve(32 + p.mime.size() + p.description.size() + p.data.size());
    AppendBe32(out, p.type);
    AppendBe32(out, uint32_t(p.mime.size()));
    out.append(p.mime);
    AppendBe32(out, uint32_t(p.description.size()));
    out.append(p.description);
    AppendBe32(out, p.width);
    AppendBe32(out, p.height);
    AppendBe32(out, p.depth);
    AppendBe32(out, p.colors);
    AppendBe32(out, uint32_t(p.data.size()));
    out.append(p.data);
    return out;
}

std::optional<PictureGeometry> SniffPictureGeometry(QByteArrayView d)
{
    // Gives -1 past the end, which no byte value equals. The size tests below keep the reads that
    // build a result inside the data.
    const auto u = [d](qsizetype i) { return i < d.size() ? int(uint8_t(d[i])) : -1; };
    PictureGeometry g;
    if (d.size() >= 26 && d.startsWith("\x89PNG\r\n\x1a\n")) {
        g.width = int(Be32(d.data() + 16));
        g.height = int(Be32(d.data() + 20));
        // Channels per PNG colour type; depth is bits per channel times channels. Type 2 (RGB)
        // with 8 bits gives 24, type 6 (RGBA) gives 32. The zeros stand at types PNG does not
        // define.
        static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
        const int type = u(25);
        g.depth = u(24) * (type >= 0 && type < 7 ? channels[type] : 1);
        return g;
    }
    if (d.size() >= 13 && (d.startsWith("GIF87a") || d.startsWith("GIF89a"))) {
        g.width = u(6) | u(7) << 8;
        g.height = u(8) | u(9) << 8;
        // The low three bits hold the table size as a power of two less one: a packed byte of 0xF7
        // gives 8 bits and, as its top bit says a global table exists, 256 colors. Without that
        // table colors stays 0.
        const int bits = (u(10) & 7) + 1;
        g.depth = bits;
        g.colors = (u(10) & 0x80) ? (1 << bits) : 0;
        return g;
    }
    if (d.size() >= 30 && d.startsWith("BM")) {
        g.width = int(Le32(d.data() + 18));
        // A BMP stored top row first has a negative height, so the sign is dropped.
        g.height = std::abs(int(Le32(d.data() + 22)));
        g.depth = u(28) | u(29) << 8;
        return g;
    }
    if (d.size() >= 4 && u(0) == 0xFF && u(1) == 0xD8) {
        qsizetype i = 2;
        // A frame header is read up to i + 9, the component count, so the loop needs that many
        // bytes ahead.
        while (i + 9 < d.size()) {
            if (u(i) != 0xFF) {
                ++i;
                continue;
            }
            const int marker = u(i + 1);
            if (marker == 0xFF) {
                // Repeated 0xFF bytes are fill; moving on by one makes the last of them the start
                // of the marker.
                ++i;
                continue;
            }
            const int length = u(i + 2) << 8 | u(i + 3);
            // C0 to CF are the frame headers that carry the size, except C4 (Huffman tables), C8
            // (reserved) and CC (arithmetic coding), whose contents would be misread as
            // dimensions.
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
                && marker != 0xCC) {
                g.height = u(i + 5) << 8 | u(i + 6);
                g.width = u(i + 7) << 8 | u(i + 8);
                // Sample precision times components: 8 bits and 3 components give 24.
                g.depth = u(i + 4) * u(i + 9);
                return g;
            }
            // The length counts its own two bytes, so a smaller value is invalid. A length of 16
            // moves 18 bytes on, past the marker and the segment.
            if (length < 2)
                return std::nullopt;
            i += 2 + length;
        }
    }
    return std::nullopt;
}

} // namespace plenvo
