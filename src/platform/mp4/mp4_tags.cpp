/*
 * Converts between the iTunes-style item list of an MP4 movie box and an Mp4Tags value. Reading
 * walks the items of a movie already held in memory, takes the first data box of each and stores
 * its payload by item type. Writing nests udta, meta, hdlr and ilst and adds an item only for
 * fields that are set, so blank fields leave no trace in the file. Both directions share the type
 * constants and the same payload layouts.
 */
#include "platform/mp4/mp4_tags.h"

#include "platform/system/file_io.h"

namespace plenvo::mp4 {

namespace {

// These types start with the byte 0xA9 rather than a letter, so they are put together by shifts:
// kNam is 0xA96E616D. They must stay compile-time constants to serve as case labels.
constexpr uint32_t kCopyright = 0xA9000000;
constexpr uint32_t kNam = kCopyright | ('n' << 16) | ('a' << 8) | 'm';
constexpr uint32_t kArt = kCopyright | ('A' << 16) | ('R' << 8) | 'T';
constexpr uint32_t kWrt = kCopyright | ('w' << 16) | ('r' << 8) | 't';
constexpr uint32_t kAlb = kCopyright | ('a' << 16) | ('l' << 8) | 'b';
constexpr uint32_t kDay = kCopyright | ('d' << 16) | ('a' << 8) | 'y';
constexpr uint32_t kGen = kCopyright | ('g' << 16) | ('e' << 8) | 'n';
constexpr uint32_t kCmt = kCopyright | ('c' << 16) | ('m' << 8) | 't';
constexpr uint32_t kToo = kCopyright | ('t' << 16) | ('o' << 8) | 'o';

// A single space counts as no text; two spaces do not.
bool IsBlank(const QByteArray& text) { return text.isEmpty() || text == " "; }

void AppendItem(QByteArray& out, uint32_t type, uint32_t dataType, const QByteArray& payload)
{
    const qsizetype item = BeginBox(out, type);
    // The data type travels in the flags of the full box, where ReadMp4Tags masks it out again.
    const qsizetype data = BeginFullBox(out, FourCC("data"), 0, dataType);
    AppendBe32(out, 0); // locale
    out.append(payload);
    EndBox(out, data);
    EndBox(out, item);
}

void AppendText(QByteArray& out, uint32_t type, const QByteArray& text)
{
    if (!IsBlank(text))
        AppendItem(out, type, 1, text);
}

} // namespace

bool Mp4Tags::isEmpty() const
{
    // Tests the same conditions under which BuildMp4TagsUdta writes an item, so the two must
    // change together. A total without its track or disk number does not count.
    return IsBlank(name) && IsBlank(artist) && IsBlank(writer) && IsBlank(album) && IsBlank(year)
        && IsBlank(genre) && IsBlank(comment) && IsBlank(tool) && !track && !disk && !compilation
        && cover.isEmpty();
}

int CoverTypeOf(const QByteArray& p)
{
    if (p.startsWith("\x89PNG"))
        return 14;
    if (p.startsWith("BM"))
        return 27;
    if (p.startsWith("GIF8"))
        return 12;
    // Anything unrecognised, including empty data, is labelled JPEG.
    return 13;
}

Mp4Tags ReadMp4Tags(const Mp4Movie& movie)
{
    Mp4Tags tags;
    if (!movie.ilst.size)
        return tags;
    const uchar* d = movie.moovData();
    // Boxes carry file offsets while d points at the start of the moov bytes, so base is
    // subtracted before indexing.
    const qint64 base = movie.moov.offset;
    BoxWalker items = ChildrenOf(d, base, movie.ilst);
    Box item;
    while (items.next(&item)) {
        BoxWalker w = ChildrenOf(d, base, item);
        Box data;
        while (w.next(&data) && data.type != FourCC("data")) {
        }
        // The loop also ends when the children run out, so the type is tested again. The 8 bytes
        // are the type and locale words before the payload, which may itself be empty.
        if (data.type != FourCC("data") || data.bodySize() < 8)
            continue;
        const uchar* p = d + (data.body() - base);
        const qint64 size = data.bodySize() - 8;
        // A deep copy, so the tags outlive the movie's buffer. For a repeated text item the last
        // one wins.
        const QByteArray value(reinterpret_cast<const char*>(p + 8), size);
        const uint32_t dataType = Be32(p) & 0xFFFFFF;
        switch (item.type) {
        case kNam: tags.name = value; break;
        case kArt: tags.artist = value; break;
        case kWrt: tags.writer = value; break;
        case kAlb: tags.album = value; break;
        case kDay: tags.year = value; break;
        case kGen: tags.genre = value; break;
        case kCmt: tags.comment = value; break;
        case kToo: tags.tool = value; break;
        case FourCC("gnre"):
            // The numeric genre becomes decimal text, 18 giving "18", and only fills a gap; a kGen
            // item met later replaces it.
            if (size >= 2 && tags.genre.isEmpty())
                tags.genre = QByteArray::number(Be16(p + 8));
            break;
        case FourCC("trkn"):
            // Two unused bytes, then number and total, both big-endian: 00 00 00 03 00 0C reads as
            // 3 of 12.
            if (size >= 6) {
                tags.track = Be16(p + 10);
                tags.totalTracks = Be16(p + 12);
            }
            break;
        case FourCC("disk"):
            if (size >= 6) {
                tags.disk = Be16(p + 10);
                tags.totalDisks = Be16(p + 12);
            }
            break;
        case FourCC("cpil"):
            // The last byte is the low one of a big-endian integer, so 01 and 00 00 00 01 both
            // give 1.
            if (size >= 1)
                tags.compilation = p[8 + size - 1];
            break;
        case FourCC("covr"):
            // The first non-empty cover is kept. A data type of 0 names no format, so the image's
            // leading bytes decide.
            if (tags.cover.isEmpty() && size > 0) {
                tags.cover = value;
                tags.coverType = dataType ? int(dataType) : CoverTypeOf(value);
            }
            break;
        default:
            break;
        }
    }
    return tags;
}

bool ReadMp4TagsFromFile(const QString& path, Mp4Tags* tags)
{
    ScopedFile file(OpenRead(path));
    if (!file.isValid())
        return false;
    Mp4Movie movie;
    // On failure the caller's tags stay untouched; a readable movie without an item list succeeds
    // with default tags.
    if (!ReadMp4Movie(file.get(), &movie).ok())
        return false;
    *tags = ReadMp4Tags(movie);
    return true;
}

QByteArray BuildMp4TagsUdta(const Mp4Tags& t)
{
    // An empty result means no udta box at all, not one with an empty list.
    if (t.isEmpty())
        return {};
    QByteArray out;
    const qsizetype udta = BeginBox(out, FourCC("udta"));
    const qsizetype meta = BeginFullBox(out, FourCC("meta"), 0, 0);
    const qsizetype hdlr = BeginFullBox(out, FourCC("hdlr"), 0, 0);
    AppendBe32(out, 0);
    // The handler type mdir marks this meta box as holding an item list.
    AppendType(out, FourCC("mdir"));
    AppendType(out, FourCC("appl"));
    AppendBe32(out, 0);
    AppendBe32(out, 0);
    out.append('\0');
    EndBox(out, hdlr);
    const qsizetype ilst = BeginBox(out, FourCC("ilst"));
    AppendText(out, kArt, t.artist);
    AppendText(out, kWrt, t.writer);
    AppendText(out, kNam, t.name);
    AppendText(out, kAlb, t.album);
    if (t.track) {
        QByteArray v;
        AppendBe16(v, 0);
        AppendBe16(v, t.track);
        AppendBe16(v, t.totalTracks);
        // The track payload ends in two more zero bytes, 8 in all, while the disk payload stops at
        // 6; the reader needs only 6 for either.
        AppendBe16(v, 0);
        AppendItem(out, FourCC("trkn"), 0, v);
    }
    if (t.disk) {
        QByteArray v;
        AppendBe16(v, 0);
        AppendBe16(v, t.disk);
        AppendBe16(v, t.totalDisks);
        AppendItem(out, FourCC("disk"), 0, v);
    }
    if (t.compilation)
        AppendItem(out, FourCC("cpil"), 21, QByteArray(1, char(t.compilation)));
    AppendText(out, kDay, t.year);
    // Genre is written only as text, so a number read from gnre comes back as a kGen item.
    AppendText(out, kGen, t.genre);
    AppendText(out, kCmt, t.comment);
    AppendText(out, kToo, t.tool);
    if (!t.cover.isEmpty())
        AppendItem(out, FourCC("covr"), uint32_t(t.coverType), t.cover);
    EndBox(out, ilst);
    EndBox(out, meta);
    EndBox(out, udta);
    return out;
}

} // namespace plenvo::mp4
