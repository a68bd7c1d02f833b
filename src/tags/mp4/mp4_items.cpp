/*
 * Moves tags between the item list of an MP4 movie and a TagStore, in both directions. On reading,
 * ApplyMp4Items walks the items and sends each one's first data box to its store field: texts
 * through kTextItems, the rest through a switch on the item type. On writing, ItemsOf first
 * gathers one set of values from the store, and BuildMp4ItemsUdta then nests them as udta, meta
 * and ilst boxes. The two directions share g_bHasMp4Tags and m_nMp4GenreNumber: the first lets
 * stored bytes go back undecoded, the second lets a numeric genre stay numeric.
 */
#include "tags/mp4/mp4_items.h"

#include "platform/mp4/mp4_box.h"
#include "platform/system/file_io.h"
#include "tags/code_page.h"
#include "tags/cover_preview.h"
#include "tags/genres.h"

#include <QFile>

namespace plenvo::tags {

namespace {

using mp4::AppendBe16;
using mp4::AppendBe32;
using mp4::AppendType;
using mp4::BeginBox;
using mp4::BeginFullBox;
using mp4::EndBox;
using mp4::FourCC;

constexpr uint32_t kCopyright = 0xA9000000;
constexpr uint32_t kNam = kCopyright | ('n' << 16) | ('a' << 8) | 'm';
constexpr uint32_t kArt = kCopyright | ('A' << 16) | ('R' << 8) | 'T';
constexpr uint32_t kWrt = kCopyright | ('w' << 16) | ('r' << 8) | 't';
constexpr uint32_t kAlb = kCopyright | ('a' << 16) | ('l' << 8) | 'b';
constexpr uint32_t kDay = kCopyright | ('d' << 16) | ('a' << 8) | 'y';
constexpr uint32_t kGen = kCopyright | ('g' << 16) | ('e' << 8) | 'n';
constexpr uint32_t kCmt = kCopyright | ('c' << 16) | ('m' << 8) | 't';
// Not in kTextItems: this item is only written, from the tool argument, and the reader passes over
// it.
constexpr uint32_t kToo = kCopyright | ('t' << 16) | ('o' << 8) | 'o';

// The text items and the store fields they share with the ID3v2 frames.
struct TextItem {
    uint32_t type;
    // Both members are set together by SetText. The display string is what gets shown and
    // compared, the raw value keeps the exact bytes for writing back.
    QString TagStore::*display;
    RawField TagStore::*raw;
};
constexpr TextItem kTextItems[] = {
    {kNam, &TagStore::m_strId3Title, &TagStore::m_pszTitle},
    {kArt, &TagStore::m_strId3Artist, &TagStore::m_pszArtist},
    {kAlb, &TagStore::m_strId3Album, &TagStore::m_pszAlbum},
    {kWrt, &TagStore::m_strId3Composer, &TagStore::m_pszComposer},
    {kDay, &TagStore::m_strId3Year, &TagStore::m_pszDate},
    {kCmt, &TagStore::m_strId3Comment, &TagStore::m_pszComment},
    {kGen, &TagStore::m_strId3Genre, &TagStore::m_pszGenre},
};

// A null result tells ApplyMp4Items that the item is not a text and belongs to its switch.
const TextItem* TextItemOf(uint32_t type)
{
    for (const TextItem& item : kTextItems) {
        if (item.type == type)
            return &item;
    }
    return nullptr;
}

void SetText(TagStore& store, const TextItem& item, const QByteArray& bytes)
{
    store.*item.raw = RawText::Utf8(bytes);
    store.*item.display = Mp4Text(bytes);
}

// A single space is the store's mark for "no value", so it counts as blank just as an empty text
// does.
bool IsBlank(const QByteArray& text) { return text.isEmpty() || text == " "; }

// The data type goes into the flags of the full box, and a zero locale follows it. That makes 8
// bytes between the box header and the payload, which is why the reader takes values from p + 8.
void AppendData(QByteArray& out, uint32_t dataType, const QByteArray& payload)
{
    const qsizetype data = BeginFullBox(out, FourCC("data"), 0, dataType);
    AppendBe32(out, 0); // locale
    out.append(payload);
    EndBox(out, data);
}

void AppendItem(QByteArray& out, uint32_t type, uint32_t dataType, const QByteArray& payload)
{
    const qsizetype item = BeginBox(out, type);
    AppendData(out, dataType, payload);
    EndBox(out, item);
}

// Several values joined by a zero byte are the data boxes of one item, but in
// the bytes of an item read from an MP4 file (several: false), kept as they stand.
void AppendText(QByteArray& out, uint32_t type, const QByteArray& text, bool several)
{
    if (IsBlank(text))
        return;
    // With several set, "A", 0, 0, "B" splits into "A", "" and "B", and the empty one is dropped,
    // giving two data boxes. Without it the zero bytes stay inside one value.
    QList<QByteArray> values = several ? text.split('\0') : QList<QByteArray>{text};
    if (several)
        values.removeAll(QByteArray());
    // A text of nothing but zero bytes is not blank, yet it has no values left here. Returning now
    // avoids an item box without data.
    if (values.isEmpty())
        return;
    const qsizetype item = BeginBox(out, type);
    for (const QByteArray& value : values)
        AppendData(out, 1, value);
    EndBox(out, item);
}

// The payload is two zero bytes, the number and the total, all big-endian; pad adds two more zero
// bytes, for trkn but not for disk. Track 3 of 12 with pad is 00 00 00 03 00 0C 00 00.
void AppendNumberPair(QByteArray& out, uint32_t type, uint16_t number, uint16_t total, bool pad)
{
    QByteArray v;
    AppendBe16(v, 0);
    AppendBe16(v, number);
    AppendBe16(v, total);
    if (pad)
        AppendBe16(v, 0);
    AppendItem(out, type, 0, v);
}

// The values one new file gets, whichever family of the store they come from.
struct Items {
    QByteArray name, artist, writer, album, year, genre, comment;
    // A total counts only beside a number: 0 of 12 produces no trkn item.
    uint16_t track = 0, totalTracks = 0;
    QByteArray cover;
};

// A text of the store for an item: the bytes read from an MP4 item unchanged,
// else the display text in UTF-8.
QByteArray ItemText(const TagStore& store, uint32_t type)
{
    // The lookup is dereferenced unchecked, so type must be one of those in kTextItems; kToo is
    // not.
    const TextItem& item = *TextItemOf(type);
    const RawField& raw = store.*item.raw;
    // Raw bytes in another encoding cannot go into a UTF-8 data box, so the display text is
    // converted in that case.
    if (store.g_bHasMp4Tags && raw && raw->encoding == TextEncoding::Utf8)
        return raw->bytes;
    const QString& text = store.*item.display;
    return HasValue(text) ? text.toUtf8() : QByteArray();
}

QByteArray Utf8Unless(const QString& s) { return HasValue(s) ? s.toUtf8() : QByteArray(); }

Items ItemsOf(const TagStore& s)
{
    Items t;
    // The families are not mixed: the ID3v1 texts are used only when the store has neither MP4
    // items nor an ID3v2 tag.
    if (s.g_bHasMp4Tags || s.m_bId3v2) {
        t.name = ItemText(s, kNam);
        t.artist = ItemText(s, kArt);
        t.writer = ItemText(s, kWrt);
        t.album = ItemText(s, kAlb);
        t.year = ItemText(s, kDay);
        t.genre = ItemText(s, kGen);
        t.comment = ItemText(s, kCmt);
        if (HasValue(s.m_strId3Track))
            ParseTrackText(s.m_strId3Track, &t.track, &t.totalTracks);
        // The picture bytes read from an MP4 file come before the preview file. A preview that
        // does not open leaves the cover empty, and the file is then built without one.
        if (s.m_pMp4Cover) {
            t.cover = *s.m_pMp4Cover;
        } else if (s.m_bHasCover && HasValue(s.m_strCoverFile)) {
            QFile f(s.m_strCoverFile);
            if (f.open(QIODevice::ReadOnly))
                t.cover = f.readAll();
        }
    } else if (s.m_bId3v1) {
        t.name = Utf8Unless(s.m_strV1Title);
        t.artist = Utf8Unless(s.m_strV1Artist);
        t.album = Utf8Unless(s.m_strV1Album);
        t.genre = Utf8Unless(s.m_strV1Genre);
        t.year = Utf8Unless(s.m_strV1Year);
        t.comment = Utf8Unless(s.m_strV1Comment);
        // An ID3v1 track has no total.
        uint16_t ignoredTotal = 0;
        if (HasValue(s.m_strV1Track))
            ParseTrackText(s.m_strV1Track, &t.track, &ignoredTotal);
    }
    return t;
}

// The stored number is the ID3v1 genre plus one, with 0 for none. It is kept only while the text
// is still that genre's name: 18 stands for genre 17, "Rock", so a genre changed to "Jazz" returns
// 0 and is written as text.
uint16_t KeptGenreNumber(const TagStore& s, const QByteArray& genre)
{
    if (s.m_nMp4GenreNumber == 0)
        return 0;
    return genre == GenreNameOfNumber(int(s.m_nMp4GenreNumber) - 1).toUtf8() ? s.m_nMp4GenreNumber : 0;
}

} // namespace

QString Mp4Text(const QByteArray& bytes)
{
    return DecodeUtf8OrSystemCodePage(bytes);
}

QString TrackText(uint16_t number, uint16_t total)
{
    return total ? QStringLiteral("%1/%2").arg(number).arg(total) : QString::number(number);
}

void ParseTrackText(const QString& text, uint16_t* number, uint16_t* total)
{
    // As atoi reads: leading digits, anything else ends the number.
    auto atoi = [](const QString& s) {
        long v = 0;
        int i = 0;
        while (i < s.size() && s[i].isSpace())
            ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            negative = s[i++] == '-';
        // The limit stops the loop once v reaches 1000000, so v stays below 10000000 and cannot
        // overflow a 32-bit long.
        while (i < s.size() && s[i].isDigit() && v < 1000000)
            v = v * 10 + s[i++].digitValue();
        return uint16_t(negative ? -v : v);
    };
    const qsizetype slash = text.indexOf('/');
    *number = atoi(slash < 0 ? text : text.left(slash));
    *total = slash < 0 ? 0 : atoi(text.mid(slash + 1));
}

QString CoverMimeOf(const QByteArray& p)
{
    if (p.startsWith("\xFF\xD8"))
        return QStringLiteral("image/jpg");
    if (p.startsWith("\x89PNG"))
        return QStringLiteral("image/png");
    if (p.startsWith("GIF8"))
        return QStringLiteral("image/gif");
    if (p.startsWith("BM"))
        return QStringLiteral("image/bmp");
    return {};
}

// Unlike CoverMimeOf, which returns an empty string for a format it does not know, this falls back
// to JPEG, since a covr data box needs some type.
int CoverTypeOf(const QByteArray& p)
{
    if (p.startsWith("\x89PNG"))
        return 14;
    if (p.startsWith("BM"))
        return 27;
    if (p.startsWith("GIF8"))
        return 12;
    return 13;
}

void ApplyMp4Items(const mp4::Mp4Movie& movie, TagStore& store, bool withPreview)
{
    // Without an item list the store stays untouched; with one, even an empty one, g_bHasMp4Tags
    // is set.
    if (!movie.ilst.size)
        return;
    store.g_bHasMp4Tags = 1;
    const uchar* d = movie.moovData();
    // Box offsets count from the start of the file while d starts at the movie box, so base is
    // subtracted before a box is used to index d.
    const qint64 base = movie.moov.offset;
    mp4::BoxWalker items = mp4::ChildrenOf(d, base, movie.ilst);
    mp4::Box item;
    bool genreFromText = false;
    while (items.next(&item)) {
        mp4::BoxWalker w = mp4::ChildrenOf(d, base, item);
        mp4::Box data;
        // Stops at the first data box, so further values or pictures of the same item do not reach
        // the store. The check below also covers an item that has no data box, or one too short
        // for its type and locale.
        while (w.next(&data) && data.type != FourCC("data")) {
        }
        if (data.type != FourCC("data") || data.bodySize() < 8)
            continue;
        const uchar* p = d + (data.body() - base);
        const qint64 size = data.bodySize() - 8;
        const QByteArray value(reinterpret_cast<const char*>(p + 8), size);
        if (const TextItem* text = TextItemOf(item.type)) {
            SetText(store, *text, value);
            if (item.type == kGen) {
                // Makes ©gen win in either order: a number from an earlier gnre is cleared here,
                // and the flag keeps a later gnre from replacing the text.
                genreFromText = true;
                store.m_nMp4GenreNumber = 0;
            }
            continue;
        }
        switch (item.type) {
        case FourCC("gnre"):
            // The ID3v1 genre number plus one; ©gen wins when both are there.
            if (size >= 2 && !genreFromText) {
                const uint16_t number = mp4::Be16(p + 8);
                const QString name = GenreNameOfNumber(int(number) - 1);
                if (!name.isEmpty()) {
                    SetText(store, *TextItemOf(kGen), name.toUtf8());
                    store.m_nMp4GenreNumber = number;
                }
            }
            break;
        case FourCC("trkn"):
            // Six bytes reach to the end of the total: two unused, two for the number at p + 10
            // and two for the total at p + 12. The trailing padding is not required.
            if (size >= 6) {
                const uint16_t track = mp4::Be16(p + 10), total = mp4::Be16(p + 12);
                // An item of 0 of 0 holds nothing and leaves the track text as it was.
                if (track || total) {
                    store.m_strId3Track = TrackText(track, total);
                    store.m_pszTrackNumber = RawText::Utf8(store.m_strId3Track.toUtf8());
                }
            }
            break;
        case FourCC("disk"):
            if (size >= 6) {
                store.m_nMp4Disk = mp4::Be16(p + 10);
                store.m_nMp4TotalDisks = mp4::Be16(p + 12);
            }
            break;
        // Takes the last payload byte, the lowest of a big-endian integer of whatever width: 00 01
        // gives 1.
        case FourCC("cpil"):
            if (size >= 1)
                store.m_nMp4Compilation = p[8 + size - 1];
            break;
        case FourCC("covr"):
            // The first picture that is not empty wins; an empty one does not take its place.
            if (!store.m_pMp4Cover && size > 0)
                store.m_pMp4Cover = value;
            break;
        default:
            break;
        }
    }
    if (withPreview && store.m_pMp4Cover) {
        const QString preview =
            WriteCoverPreviewFile(QString::fromLatin1(kMp4CoverPreviewName), *store.m_pMp4Cover);
        // Only the preview depends on this result. The bytes in m_pMp4Cover stay, so a new MP4
        // file can still get the cover.
        store.m_bHasCover = !preview.isEmpty();
        if (store.m_bHasCover) {
            store.m_strCoverFile = preview;
            const QString mime = CoverMimeOf(*store.m_pMp4Cover);
            if (!mime.isEmpty())
                store.m_strCoverMime = mime;
        }
    }
}

bool ReadMp4Items(const QString& path, TagStore& store, bool withPreview)
{
    ScopedFile file(OpenRead(path));
    if (!file.isValid())
        return false;
    mp4::Mp4Movie movie;
    // The movie is parsed in full before the store is touched, so a failure changes nothing. True
    // does not mean that items were found: g_bHasMp4Tags tells that.
    if (!mp4::ReadMp4Movie(file.get(), &movie).ok())
        return false;
    ApplyMp4Items(movie, store, withPreview);
    return true;
}

QByteArray BuildMp4ItemsUdta(const TagStore& store, const QByteArray& tool)
{
    const Items t = ItemsOf(store);
    // Zero bytes separate values only in texts that did not come from MP4 items.
    const bool several = !store.g_bHasMp4Tags;
    // Decides whether a box is built at all, so that a store without values gives empty bytes
    // instead of an empty item list. Totals alone do not count, as they are written only beside
    // their numbers.
    const bool any = !IsBlank(t.name) || !IsBlank(t.artist) || !IsBlank(t.writer)
        || !IsBlank(t.album) || !IsBlank(t.year) || !IsBlank(t.genre) || !IsBlank(t.comment)
        || !IsBlank(tool) || t.track || store.m_nMp4Disk || store.m_nMp4Compilation
        || !t.cover.isEmpty() || !store.m_carriedPictures.empty();
    if (!any)
        return {};
    QByteArray out;
    const qsizetype udta = BeginBox(out, FourCC("udta"));
    const qsizetype meta = BeginFullBox(out, FourCC("meta"), 0, 0);
    // The handler type mdir marks the meta box as holding an iTunes-style item list. The final
    // zero byte is an empty handler name, and the box is closed before ilst begins because the two
    // are siblings.
    const qsizetype hdlr = BeginFullBox(out, FourCC("hdlr"), 0, 0);
    AppendBe32(out, 0);
    AppendType(out, FourCC("mdir"));
    AppendType(out, FourCC("appl"));
    AppendBe32(out, 0);
    AppendBe32(out, 0);
    out.append('\0');
    EndBox(out, hdlr);
    const qsizetype ilst = BeginBox(out, FourCC("ilst"));
    AppendText(out, kArt, t.artist, several);
    AppendText(out, kWrt, t.writer, several);
    AppendText(out, kNam, t.name, several);
    AppendText(out, kAlb, t.album, several);
    if (t.track)
        AppendNumberPair(out, FourCC("trkn"), t.track, t.totalTracks, true);
    if (store.m_nMp4Disk)
        AppendNumberPair(out, FourCC("disk"), store.m_nMp4Disk, store.m_nMp4TotalDisks, false);
    if (store.m_nMp4Compilation)
        AppendItem(out, FourCC("cpil"), 21, QByteArray(1, char(store.m_nMp4Compilation)));
    AppendText(out, kDay, t.year, several);
    // A genre read from gnre goes back as gnre while it keeps that number's name.
    const uint16_t genreNumber = KeptGenreNumber(store, t.genre);
    if (genreNumber) {
        QByteArray number;
        AppendBe16(number, genreNumber);
        AppendItem(out, FourCC("gnre"), 0, number);
    } else {
        AppendText(out, kGen, t.genre, several);
    }
    AppendText(out, kCmt, t.comment, several);
    AppendText(out, kToo, tool, several);
    // Carried pictures take the place of the single cover, even when ItemsOf found one. They share
    // one covr item, each with a data type judged from its own first bytes.
    if (!store.m_carriedPictures.empty()) {
        const qsizetype covr = BeginBox(out, FourCC("covr"));
        for (const FlacPictureBody& p : store.m_carriedPictures)
            AppendData(out, uint32_t(CoverTypeOf(p.data)), p.data);
        EndBox(out, covr);
    } else if (!t.cover.isEmpty()) {
        AppendItem(out, FourCC("covr"), uint32_t(CoverTypeOf(t.cover)), t.cover);
    }
    EndBox(out, ilst);
    EndBox(out, meta);
    EndBox(out, udta);
    return out;
}

} // namespace plenvo::tags
