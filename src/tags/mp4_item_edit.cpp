#include "tags/mp4_item_edit.h"

#include "platform/mp4/mp4_box.h"
#include "tags/mp4/mp4_items.h"
#include "tags/tag_store.h"
#include "platform/system/file_io.h"
#include "platform/system/file_replacement.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace plenvo::tags {

namespace {

using mp4::Box;
using mp4::FourCC;

// A movie box larger than this is not an item list worth rewriting.
constexpr qint64 kMaxMoovSize = 64 * 1024 * 1024;

const uchar* U(const QByteArray& b) { return reinterpret_cast<const uchar*>(b.constData()); }

// The stored bytes of a text field (an MP4 item's UTF-8), else its text in UTF-8.
QByteArray FieldBytes(const RawField& raw, const QString& display)
{
    if (raw && raw->encoding == TextEncoding::Utf8)
        return raw->bytes;
    return raw ? display.toUtf8() : QByteArray();
}

void SetField(RawField& raw, QString& display, const QByteArray& bytes)
{
    if (bytes.isNull())
        return;
    raw = RawText::Utf8(bytes);
    display = Mp4Text(bytes);
}

// The editor's items as a store the MP4 item writer takes.
TagStore StoreOf(const Mp4ItemSet& items)
{
    TagStore store;
    store.g_bHasMp4Tags = 1;
    SetField(store.m_pszTitle, store.m_strId3Title, items.name);
    SetField(store.m_pszArtist, store.m_strId3Artist, items.artist);
    SetField(store.m_pszAlbum, store.m_strId3Album, items.album);
    SetField(store.m_pszComposer, store.m_strId3Composer, items.writer);
    SetField(store.m_pszDate, store.m_strId3Year, items.year);
    SetField(store.m_pszComment, store.m_strId3Comment, items.comment);
    SetField(store.m_pszGenre, store.m_strId3Genre, items.genre);
    store.m_nMp4GenreNumber = items.genreNumber;
    if (items.track)
        store.m_strId3Track = TrackText(items.track, items.totalTracks);
    store.m_nMp4Disk = items.disk;
    store.m_nMp4TotalDisks = items.totalDisks;
    store.m_nMp4Compilation = items.compilation;
    if (!items.cover.isEmpty())
        store.m_pMp4Cover = items.cover;
    return store;
}

// The walk of a box's children; where inTags (udta, meta), a child that runs
// past its parent's end is read to that end, as outside readers read items.
mp4::BoxWalker Children(const QByteArray& data, const Box& parent, qint64 skip, bool inTags)
{
    return inTags ? mp4::TagChildrenOf(U(data), 0, parent, skip) : mp4::ChildrenOf(U(data), 0, parent, skip);
}

std::optional<Box> FindChild(const QByteArray& data, const Box& parent, uint32_t type, qint64 skip = 0,
                             bool inTags = false)
{
    mp4::BoxWalker walk = Children(data, parent, skip, inTags);
    Box box;
    while (walk.next(&box))
        if (box.type == type)
            return box;
    return std::nullopt;
}

// The box rebuilt with its children of one type replaced by `with` (appended);
// nothing when its children do not fill it exactly.
std::optional<QByteArray> ReplaceChildren(const QByteArray& data, const Box& parent, uint32_t type,
                                          const QByteArray& with, qint64 skip = 0, bool inTags = false)
{
    QByteArray out = data.mid(parent.offset, parent.headerSize + skip);
    mp4::BoxWalker walk = Children(data, parent, skip, inTags);
    Box box;
    while (walk.next(&box))
        if (box.type != type)
            out += data.mid(box.offset, box.size);
    if (walk.error() != mp4::BoxError::None)
        return std::nullopt;
    out += with;
    return out;
}

bool SetSize(QByteArray& box)
{
    if (box.size() > 0xFFFFFFFFLL || box.size() < 8)
        return false;
    mp4::PutBe32(reinterpret_cast<uchar*>(box.data()), uint32_t(box.size()));
    return true;
}

// Adds delta to every chunk offset at or beyond `from` in the stco/co64 boxes of
// the movie held in moov.
bool ShiftChunkOffsets(QByteArray& moov, qint64 from, qint64 delta)
{
    Box root{FourCC("moov"), 0, moov.size(), 8};
    mp4::BoxWalker traks = mp4::ChildrenOf(U(moov), 0, root);
    Box trak;
    while (traks.next(&trak)) {
        if (trak.type != FourCC("trak"))
            continue;
        auto mdia = FindChild(moov, trak, FourCC("mdia"));
        auto minf = mdia ? FindChild(moov, *mdia, FourCC("minf")) : std::nullopt;
        auto stbl = minf ? FindChild(moov, *minf, FourCC("stbl")) : std::nullopt;
        if (!stbl)
            continue;
        mp4::BoxWalker tables = mp4::ChildrenOf(U(moov), 0, *stbl);
        Box t;
        while (tables.next(&t)) {
            const bool co64 = t.type == FourCC("co64");
            if (t.type != FourCC("stco") && !co64)
                continue;
            if (t.bodySize() < 8)
                return false;
            uchar* p = reinterpret_cast<uchar*>(moov.data()) + t.body();
            const qint64 count = mp4::Be32(p + 4);
            const int width = co64 ? 8 : 4;
            if (count * width > t.bodySize() - 8)
                return false;
            for (qint64 i = 0; i < count; ++i) {
                uchar* e = p + 8 + i * width;
                const qint64 v = co64 ? qint64(mp4::Be64(e)) : qint64(mp4::Be32(e));
                if (v < from)
                    continue;
                const qint64 moved = v + delta;
                if (co64)
                    mp4::PutBe64(e, uint64_t(moved));
                else if (moved < 0 || moved > 0xFFFFFFFFLL)
                    return false;
                else
                    mp4::PutBe32(e, uint32_t(moved));
            }
        }
    }
    return true;
}

// Adds delta to the absolute file offsets at or beyond `from` that a box
// behind the movie box of a fragmented file holds: the base data offset of a
// fragment's header (moof/traf/tfhd) and the fragment offsets of the random
// access index (mfra/tfra). False when it does not parse or a moved offset
// does not fit its field.
bool ShiftFragmentOffsets(QByteArray& box, qint64 from, qint64 delta)
{
    uchar* d = reinterpret_cast<uchar*>(box.data());
    const Box root{mp4::Be32(d + 4), 0, box.size(), 8};
    auto shift64 = [&](uchar* p) {
        const qint64 v = qint64(mp4::Be64(p));
        if (v >= from)
            mp4::PutBe64(p, uint64_t(v + delta));
    };
    mp4::BoxWalker walk = mp4::ChildrenOf(U(box), 0, root);
    Box child;
    while (walk.next(&child)) {
        if (root.type == FourCC("moof") && child.type == FourCC("traf")) {
            auto tfhd = FindChild(box, child, FourCC("tfhd"));
            if (!tfhd)
                continue;
            if (tfhd->bodySize() < 8)
                return false;
            uchar* p = d + tfhd->body();
            if (!(mp4::Be32(p) & 0x01))
                continue; // its base is the moof, which moves with it
            if (tfhd->bodySize() < 16)
                return false;
            shift64(p + 8);
        } else if (root.type == FourCC("mfra") && child.type == FourCC("tfra")) {
            if (child.bodySize() < 12)
                return false;
            uchar* p = d + child.body();
            const bool wide = p[0] == 1;
            const uint32_t sizes = mp4::Be32(p + 8);
            const qint64 entry = (wide ? 16 : 8) + ((sizes >> 4) & 3) + ((sizes >> 2) & 3) + (sizes & 3) + 3;
            if (child.bodySize() < 16)
                return false;
            const qint64 count = mp4::Be32(p + 12);
            if (count * entry > child.bodySize() - 16)
                return false;
            for (qint64 i = 0; i < count; ++i) {
                uchar* e = p + 16 + i * entry + (wide ? 8 : 4);
                if (wide) {
                    shift64(e);
                    continue;
                }
                const qint64 v = mp4::Be32(e);
                if (v < from)
                    continue;
                if (v + delta < 0 || v + delta > 0xFFFFFFFFLL)
                    return false;
                mp4::PutBe32(e, uint32_t(v + delta));
            }
        }
    }
    return walk.error() == mp4::BoxError::None;
}

// The top-level boxes from `pos` to the end of the file, with the offsets of
// a fragmented file's moof and mfra boxes moved by delta; nothing when they
// do not parse (the rewrite then leaves the file as it is).
struct MovedPiece {
    qint64 offset = 0;
    qint64 size = 0;
    QByteArray patched; // empty: copied as it is
};
std::optional<std::vector<MovedPiece>> MovedFragments(FileHandle fd, qint64 pos, qint64 size,
                                                      qint64 from, qint64 delta)
{
    std::vector<MovedPiece> pieces;
    while (pos < size) {
        if (size - pos < 8) { // a few stray bytes at the end travel as they are
            pieces.push_back({pos, size - pos, {}});
            break;
        }
        uchar head[16];
        const qint64 got = ReadAt(fd, head, qMin<qint64>(16, size - pos), pos);
        Box box;
        if (got < 8 || mp4::ParseBoxHeader(head, pos, pos, size, &box) != mp4::BoxError::None)
            return std::nullopt;
        MovedPiece piece{box.offset, box.size, {}};
        if (box.type == FourCC("moof") || box.type == FourCC("mfra")) {
            if (box.size > kMaxMoovSize || box.headerSize != 8)
                return std::nullopt;
            piece.patched.resize(box.size);
            if (!ReadExact(fd, piece.patched.data(), box.size, box.offset)
                || !ShiftFragmentOffsets(piece.patched, from, delta))
                return std::nullopt;
        }
        pieces.push_back(std::move(piece));
        pos = box.end();
    }
    return pieces;
}

} // namespace

bool ReadMp4ItemSet(const QString& path, Mp4ItemSet* items)
{
    TagStore store;
    if (!ReadMp4Items(path, store, false))
        return false;
    Mp4ItemSet out;
    out.name = FieldBytes(store.m_pszTitle, store.m_strId3Title);
    out.artist = FieldBytes(store.m_pszArtist, store.m_strId3Artist);
    out.album = FieldBytes(store.m_pszAlbum, store.m_strId3Album);
    out.writer = FieldBytes(store.m_pszComposer, store.m_strId3Composer);
    out.year = FieldBytes(store.m_pszDate, store.m_strId3Year);
    out.comment = FieldBytes(store.m_pszComment, store.m_strId3Comment);
    out.genre = FieldBytes(store.m_pszGenre, store.m_strId3Genre);
    out.genreNumber = store.m_nMp4GenreNumber;
    ParseTrackText(store.m_strId3Track, &out.track, &out.totalTracks);
    out.disk = store.m_nMp4Disk;
    out.totalDisks = store.m_nMp4TotalDisks;
    out.compilation = store.m_nMp4Compilation;
    if (store.m_pMp4Cover)
        out.cover = *store.m_pMp4Cover;
    *items = out;
    return true;
}

namespace {

// "©xyz".
constexpr uint32_t Copyright(const char (&s)[4])
{
    return 0xA9000000u | (uint32_t(uchar(s[0])) << 16) | (uint32_t(uchar(s[1])) << 8) | uint32_t(uchar(s[2]));
}

// The items the editor shows and changes, the genre as ©gen.
constexpr uint32_t kEditedItems[] = {Copyright("nam"), Copyright("ART"), Copyright("wrt"), Copyright("alb"),
                                     Copyright("day"), Copyright("gen"), Copyright("cmt"), FourCC("trkn"),
                                     FourCC("disk"), FourCC("cpil"), FourCC("covr")};

// An item's value group: gnre and ©gen are both the genre.
uint32_t GroupOf(uint32_t type)
{
    return type == FourCC("gnre") ? Copyright("gen") : type;
}

// The item types whose value `now` leaves as the file has it (`was`).
std::vector<uint32_t> UnchangedItems(const Mp4ItemSet& was, const Mp4ItemSet& now)
{
    const bool same[] = {
        was.name == now.name,
        was.artist == now.artist,
        was.writer == now.writer,
        was.album == now.album,
        was.year == now.year,
        was.genre == now.genre && was.genreNumber == now.genreNumber,
        was.comment == now.comment,
        was.track == now.track && was.totalTracks == now.totalTracks,
        was.disk == now.disk && was.totalDisks == now.totalDisks,
        was.compilation == now.compilation,
        was.cover == now.cover,
    };
    static_assert(std::size(same) == std::size(kEditedItems));
    std::vector<uint32_t> kept;
    for (size_t i = 0; i < std::size(same); ++i)
        if (same[i])
            kept.push_back(kEditedItems[i]);
    return kept;
}

} // namespace

Mp4EditResult RewriteMp4Items(const QString& path, const Mp4ItemSet& items)
{
    // A file the item reader does not take has nothing to keep; the rewrite
    // says why it cannot go on.
    Mp4ItemSet was;
    const bool read = ReadMp4ItemSet(path, &was);
    return RewriteMp4Items(path, StoreOf(items), read ? UnchangedItems(was, items) : std::vector<uint32_t>());
}

namespace {

// The body offset of a meta box's children: a full box (ISO) has version and
// flags before them, a QuickTime one does not.
qint64 MetaSkip(const QByteArray& data, const Box& meta)
{
    return meta.bodySize() >= 8 && data.mid(meta.body() + 4, 4) == "hdlr" ? 0 : 4;
}

// The item list of `meta` in data, if it has one.
std::optional<Box> IlstOf(const QByteArray& data, const Box& meta)
{
    return FindChild(data, meta, FourCC("ilst"), MetaSkip(data, meta), true);
}

// The covr item without its first picture (the one the editor removed); empty
// when it had no other.
QByteArray CovrWithoutFirst(const QByteArray& data, const Box& covr)
{
    QByteArray out = data.mid(covr.offset, covr.headerSize);
    mp4::BoxWalker walk = mp4::ChildrenOf(U(data), 0, covr);
    Box child;
    bool first = true, more = false;
    while (walk.next(&child)) {
        if (child.type == FourCC("data") && first) {
            first = false;
            continue;
        }
        more = more || child.type == FourCC("data");
        out += data.mid(child.offset, child.size);
    }
    return more && SetSize(out) ? out : QByteArray();
}

// The old item list with the items of `built` in place of those `keep` does
// not keep; every kept item stays as it stands and where it stands.
using KeepItem = std::function<bool(uint32_t group)>;

std::optional<QByteArray> MergedIlst(const QByteArray& old, const Box& oldIlst, const QByteArray& built,
                                     const std::optional<Box>& builtIlst, const KeepItem& keep)
{
    std::vector<std::pair<uint32_t, QByteArray>> fresh; // group, box
    if (builtIlst) {
        mp4::BoxWalker walk = mp4::ChildrenOf(U(built), 0, *builtIlst);
        Box b;
        while (walk.next(&b))
            fresh.emplace_back(GroupOf(b.type), built.mid(b.offset, b.size));
    }
    std::vector<uint32_t> placed;
    auto place = [&](uint32_t group, QByteArray& out) {
        if (std::find(placed.begin(), placed.end(), group) != placed.end())
            return;
        placed.push_back(group);
        for (const auto& [g, box] : fresh)
            if (g == group)
                out += box;
    };
    QByteArray out = old.mid(oldIlst.offset, oldIlst.headerSize);
    mp4::BoxWalker walk = mp4::ChildrenOf(U(old), 0, oldIlst);
    Box item;
    while (walk.next(&item)) {
        const uint32_t group = GroupOf(item.type);
        if (keep(group)) {
            out += old.mid(item.offset, item.size);
        } else if (group == FourCC("covr") && fresh.end() == std::find_if(fresh.begin(), fresh.end(),
                                                   [](const auto& f) { return f.first == FourCC("covr"); })) {
            // The shown cover removed: the others stay.
            if (std::find(placed.begin(), placed.end(), group) == placed.end())
                out += CovrWithoutFirst(old, item);
            placed.push_back(group);
        } else {
            place(group, out);
        }
    }
    if (walk.error() != mp4::BoxError::None)
        return std::nullopt;
    for (const auto& [group, box] : fresh)
        if (!keep(group))
            place(group, out);
    if (!SetSize(out))
        return std::nullopt;
    return out;
}

// The meta box of udta (in data) with its item list merged with that of
// `built` (a meta box); nothing when udta has no item list, empty when it does
// not parse.
std::optional<QByteArray> MergedMeta(const QByteArray& data, const Box& udta, const QByteArray& built,
                                     const KeepItem& keep)
{
    const auto oldMeta = FindChild(data, udta, FourCC("meta"), 0, true);
    const auto oldIlst = oldMeta ? IlstOf(data, *oldMeta) : std::nullopt;
    if (!oldIlst)
        return std::nullopt;
    const Box builtMeta{FourCC("meta"), 0, built.size(), 8};
    const auto builtIlst = built.isEmpty() ? std::nullopt : IlstOf(built, builtMeta);
    const auto ilst = MergedIlst(data, *oldIlst, built, builtIlst, keep);
    const QByteArray metaBytes = data.mid(oldMeta->offset, oldMeta->size);
    const Box metaAt{FourCC("meta"), 0, metaBytes.size(), oldMeta->headerSize};
    auto meta = ilst ? ReplaceChildren(metaBytes, metaAt, FourCC("ilst"), *ilst, MetaSkip(metaBytes, metaAt), true)
                     : std::nullopt;
    if (!meta || !SetSize(*meta))
        return QByteArray();
    return meta;
}

// The meta box of a built udta box; empty when there is none.
QByteArray MetaOf(const QByteArray& udta)
{
    if (udta.isEmpty())
        return {};
    const auto meta = FindChild(udta, Box{FourCC("udta"), 0, udta.size(), 8}, FourCC("meta"));
    return meta ? udta.mid(meta->offset, meta->size) : QByteArray();
}

// The top-level movie box of the file, read whole.
std::optional<std::pair<Box, QByteArray>> ReadMovieBox(FileHandle fd, qint64 size)
{
    for (qint64 pos = 0; pos + 8 <= size;) {
        uchar head[16];
        const qint64 got = ReadAt(fd, head, qMin<qint64>(16, size - pos), pos);
        if (got < 8)
            return std::nullopt;
        Box box;
        if (mp4::ParseBoxHeader(head, pos, pos, size, &box) != mp4::BoxError::None)
            return std::nullopt;
        if (box.type == FourCC("moov")) {
            if (box.headerSize != 8 || box.size > kMaxMoovSize)
                return std::nullopt;
            QByteArray moov(box.size, Qt::Uninitialized);
            if (!ReadExact(fd, moov.data(), moov.size(), box.offset))
                return std::nullopt;
            return std::pair{box, moov};
        }
        pos = box.end();
    }
    return std::nullopt;
}

// The file's movie box with the store's items in its user data.
struct RebuiltMovie {
    Mp4EditResult result = Mp4EditResult::NotMp4;
    qint64 size = 0;   // of the file
    Box moovAt;        // the old movie box
    QByteArray moov;   // the new one, chunk offsets not yet moved
};

RebuiltMovie RebuildMovie(FileHandle fd, const TagStore& store, const std::vector<uint32_t>* unchanged)
{
    RebuiltMovie r;
    const qint64 size = GetFileSize64(fd);
    if (size < 8)
        return r;
    r.size = size;

    auto movie = ReadMovieBox(fd, size);
    if (!movie)
        return r;
    const Box moovAt = movie->first;
    const QByteArray& moov = movie->second;
    const Box root{FourCC("moov"), 0, moov.size(), 8};
    if (!FindChild(moov, root, FourCC("mvhd")))
        return r;

    // The new udta: the old one's other children kept, its meta replaced.
    const QByteArray built = BuildMp4ItemsUdta(store, QByteArray());
    QByteArray newMeta = MetaOf(built);
    QByteArray newUdta;
    const auto udta = FindChild(moov, root, FourCC("udta"));
    if (unchanged && udta) {
        const KeepItem keep = [&](uint32_t group) {
            return std::find(std::begin(kEditedItems), std::end(kEditedItems), group) == std::end(kEditedItems)
                || std::find(unchanged->begin(), unchanged->end(), group) != unchanged->end();
        };
        if (const auto merged = MergedMeta(moov, *udta, newMeta, keep)) {
            if (merged->isEmpty()) {
                r.result = Mp4EditResult::ItemsDamaged;
                return r;
            }
            newMeta = *merged;
        }
    }
    if (udta) {
        const auto rebuilt = ReplaceChildren(moov, *udta, FourCC("meta"), newMeta, 0, true);
        if (!rebuilt)
            return r;
        newUdta = *rebuilt;
        if (newUdta.size() == 8)
            newUdta.clear(); // nothing left in it
        else if (!SetSize(newUdta))
            return r;
    } else {
        newUdta = built;
    }
    const auto rebuiltMoov = ReplaceChildren(moov, root, FourCC("udta"), newUdta);
    if (!rebuiltMoov)
        return r;
    r.moov = *rebuiltMoov;
    if (!SetSize(r.moov))
        return r;
    r.moovAt = moovAt;
    r.result = Mp4EditResult::Replaced;
    return r;
}

// The size of the free box right behind the movie box; 0 when there is none.
qint64 FreeBehind(FileHandle fd, const RebuiltMovie& m)
{
    uchar head[8];
    if (m.moovAt.end() + 8 > m.size || ReadAt(fd, head, 8, m.moovAt.end()) != 8
        || mp4::Be32(head + 4) != FourCC("free"))
        return 0;
    const qint64 length = mp4::Be32(head);
    return length >= 8 && m.moovAt.end() + length <= m.size ? length : 0;
}

} // namespace

Mp4EditResult RewriteMp4Items(const QString& path, const TagStore& store)
{
    return RewriteMp4Items(path, store, std::nullopt);
}

Mp4EditResult RewriteMp4Items(const QString& path, const TagStore& store,
                              const std::optional<std::vector<uint32_t>>& unchanged)
{
    ScopedFile file(OpenRead(path));
    if (!file.isValid())
        return Mp4EditResult::WriteFailed;
    RebuiltMovie m = RebuildMovie(file.get(), store, unchanged ? &*unchanged : nullptr);
    if (m.result != Mp4EditResult::Replaced)
        return m.result;

    // Media data behind the movie box moves with its size change.
    const qint64 delta = m.moov.size() - m.moovAt.size;
    if (delta != 0 && !ShiftChunkOffsets(m.moov, m.moovAt.end(), delta))
        return Mp4EditResult::NotMp4;

    // A fragmented file names places in the file in its fragments as well.
    std::vector<MovedPiece> rest{{m.moovAt.end(), m.size - m.moovAt.end(), {}}};
    if (delta != 0 && FindChild(m.moov, Box{FourCC("moov"), 0, m.moov.size(), 8}, FourCC("mvex"))) {
        auto moved = MovedFragments(file.get(), m.moovAt.end(), m.size, m.moovAt.end(), delta);
        if (!moved)
            return Mp4EditResult::NotMp4;
        rest = std::move(*moved);
    }

    FileReplacement out;
    if (!out.begin(path) || !out.append(file.get(), 0, m.moovAt.offset, {}) ||
        !out.write(m.moov.constData(), m.moov.size()))
        return Mp4EditResult::WriteFailed;
    for (const MovedPiece& piece : rest) {
        const bool ok = piece.patched.isEmpty()
            ? out.append(file.get(), piece.offset, piece.size, {})
            : out.write(piece.patched.constData(), piece.patched.size());
        if (!ok)
            return Mp4EditResult::WriteFailed;
    }
    if (!out.commit())
        return Mp4EditResult::WriteFailed;
    return Mp4EditResult::Replaced;
}

QByteArray CarriedMp4Udta(const QString& path, const QByteArray& tool)
{
    ScopedFile file(OpenRead(path));
    if (!file.isValid())
        return {};
    const auto movie = ReadMovieBox(file.get(), GetFileSize64(file.get()));
    if (!movie)
        return {};
    const QByteArray& moov = movie->second;
    const auto udta = FindChild(moov, Box{FourCC("moov"), 0, moov.size(), 8}, FourCC("udta"));
    if (!udta)
        return {};
    // The tool item alone, built as a new file's.
    const auto meta = MergedMeta(moov, *udta, MetaOf(BuildMp4ItemsUdta(TagStore(), tool)),
                                 [](uint32_t group) { return group != Copyright("too"); });
    if (!meta)
        return {};
    // Items that do not read are kept as they stand, with the box around them.
    if (meta->isEmpty())
        return moov.mid(udta->offset, udta->size);
    auto out = ReplaceChildren(moov, *udta, FourCC("meta"), *meta, 0, true);
    return out && SetSize(*out) ? *out : moov.mid(udta->offset, udta->size);
}

QByteArray RepairedMp4Udta(const QByteArray& moov, qint64 base, const mp4::Box& udtaInFile)
{
    Box udta = udtaInFile;
    udta.offset -= base;
    const QByteArray asItStands = moov.mid(udta.offset, udta.size);
    const auto meta = MergedMeta(moov, udta, QByteArray(), [](uint32_t) { return true; });
    if (!meta || meta->isEmpty())
        return asItStands;
    auto out = ReplaceChildren(moov, udta, FourCC("meta"), *meta, 0, true);
    return out && SetSize(*out) ? *out : asItStands;
}

Mp4EditResult RewriteMp4ItemsInPlace(const QString& path, const Mp4ItemSet& items)
{
    return RewriteMp4ItemsInPlace(path, StoreOf(items));
}

Mp4EditResult RewriteMp4ItemsInPlace(const QString& path, const TagStore& store)
{
    ScopedFile file(OpenReadWrite(path, kOpenNoFollow));
    if (!file.isValid())
        return Mp4EditResult::WriteFailed;
    const RebuiltMovie m = RebuildMovie(file.get(), store, nullptr);
    if (m.result != Mp4EditResult::Replaced)
        return m.result;
    // The movie box and the free box behind it keep their room together.
    const qint64 room = m.moovAt.size + FreeBehind(file.get(), m);
    const qint64 left = room - m.moov.size();
    if (left != 0 && left < 8) {
        file.reset();
        return RewriteMp4Items(path, store);
    }
    QByteArray bytes = m.moov;
    if (left > 0) {
        QByteArray free;
        mp4::AppendBe32(free, uint32_t(left));
        mp4::AppendType(free, FourCC("free"));
        free.append(QByteArray(left - 8, '\0'));
        bytes += free;
    }
    const bool written = WriteAll(file.get(), bytes.constData(), bytes.size(), m.moovAt.offset)
        && (DeferredFlushScope::Active() || FlushFile(file.get()));
    return written ? Mp4EditResult::Replaced : Mp4EditResult::WriteFailed;
}

} // namespace plenvo::tags
