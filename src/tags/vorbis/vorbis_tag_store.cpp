/*
 * Lets the main window's tag store be read and written by the Vorbis code, which knows only
 * VorbisTags. Each entry point loads a VorbisTags from the store, hands it to the overload that
 * takes a side, and copies it back whether or not that call succeeded. One table of member
 * pointers drives both directions for the text fields, while vendor, MIME type and covers are
 * copied by hand. The way back is an overlay: absent covers and a cleared tagsFound do not erase
 * what the store holds, but raw values are replaced every time.
 */
#include "tags/vorbis/vorbis_tag_store.h"

#include "tags/base64.h"

namespace plenvo {

namespace {

using F = VorbisField;
using Text = QString tags::TagStore::*;
using Raw = tags::RawField tags::TagStore::*;

// One row ties a field to its two places in the store, reached as s.*m.text and s.*m.raw, so the
// loops below need no code for single fields.
struct Member {
    F field;
    Text text;
    Raw raw;
};

// The tag store's members of each field of the table.
const std::array<Member, kVorbisFieldCount>& Members()
{
    using S = tags::TagStore;
    // Each row names its field, so the order is free, but the number of rows must match
    // kVorbisFieldCount. A surplus row does not compile; a lacking one does, and leaves a row of
    // null member pointers that the loops would then follow.
    static const std::array<Member, kVorbisFieldCount> members = {{
        {F::Encoder, &S::m_strEncoder, &S::m_pszEncoder},
        {F::Title, &S::m_strTitle, &S::m_pszTitle},
        {F::Version, &S::m_strVersion, &S::m_pszVersion},
        {F::Performer, &S::m_strPerformer, &S::m_pszPerformer},
        {F::Copyright, &S::m_strCopyright, &S::m_pszCopyright},
        {F::License, &S::m_strLicense, &S::m_pszLicense},
        {F::Description, &S::m_strDescription, &S::m_pszDescription},
        {F::Location, &S::m_strLocation, &S::m_pszLocation},
        {F::Contact, &S::m_strContact, &S::m_pszContact},
        {F::Isrc, &S::m_strIsrc, &S::m_pszIsrc},
        {F::Length, &S::m_strLength, &S::m_pszLength},
        {F::Artists, &S::m_strArtists, &S::m_pszArtists},
        {F::Publisher, &S::m_strPublisher, &S::m_pszPublisher},
        {F::Bpm, &S::m_strBpm, &S::m_pszBpm},
        {F::Barcode, &S::m_strBarcode, &S::m_pszBarcode},
        {F::Label, &S::m_strLabel, &S::m_pszLabel},
        {F::Url, &S::m_strUrl, &S::m_pszUrl},
        {F::Upc, &S::m_strUpc, &S::m_pszUpc},
        {F::TotalDiscs, &S::m_strTotalDiscs, &S::m_pszTotalDiscs},
        {F::Album, &S::m_strAlbum, &S::m_pszAlbum},
        {F::Artist, &S::m_strArtist, &S::m_pszArtist},
        {F::Date, &S::m_strDate, &S::m_pszDate},
        {F::TrackNumber, &S::m_strTrackNumber, &S::m_pszTrackNumber},
        {F::TrackTotal, &S::m_strTrackTotal, &S::m_pszTrackTotal},
        {F::DiscTotal, &S::m_strDiscTotal, &S::m_pszDiscTotal},
        {F::Genre, &S::m_strGenre, &S::m_pszGenre},
        {F::Comment, &S::m_strComment, &S::m_pszComment},
        {F::Composer, &S::m_strComposer, &S::m_pszComposer},
        {F::AlbumArtist, &S::m_strAlbumArtist, &S::m_pszAlbumArtist},
        {F::TotalTracks, &S::m_strTotalTracks, &S::m_pszTotalTracks},
        {F::DiscNumber, &S::m_strDiscNumber, &S::m_pszDiscNumber},
        {F::Conductor, &S::m_strConductor, &S::m_pszConductor},
        {F::Organization, &S::m_strOrganization, &S::m_pszOrganization},
        {F::Lyrics, &S::m_strLyrics, &S::m_pszLyrics},
        {F::UnsyncedLyrics, &S::m_strUnsyncedLyrics, &S::m_pszUnsyncedLyrics},
    }};
    return members;
}

// The store's " " means no value.
QString TextOf(const QString& s)
{
    return tags::HasValue(s) ? s : QString();
}

// A raw value as the UTF-8 a Vorbis comment holds, whatever format it was read from.
std::optional<QByteArray> Utf8Of(const tags::RawField& raw)
{
    // No value stays distinct from an empty one, because the writing back tests for the presence
    // of raw bytes and not for their length.
    if (!raw)
        return std::nullopt;
    return raw->encoding == tags::TextEncoding::Utf8 ? raw->bytes : raw->toUtf8();
}

// The way back labels the bytes as UTF-8, so a raw value that came in another encoding stays
// converted in the store: a Latin-1 E9 returns as C3 A9.
tags::RawField RawOf(const std::optional<QByteArray>& bytes)
{
    return bytes ? tags::RawField(tags::RawText::Utf8(*bytes)) : std::nullopt;
}

// Copies from the store to the cover; GetGeometry goes the other way. The store has a single set
// of these numbers for both covers.
void SetGeometry(VorbisCover& c, const tags::TagStore& s)
{
    c.type = s.m_nPictureType;
    c.width = int(s.m_nPictureWidth);
    c.height = int(s.m_nPictureHeight);
    c.depth = int(s.m_nPictureDepth);
    c.colors = int(s.m_nPictureColors);
}

void GetGeometry(const VorbisCover& c, tags::TagStore& s)
{
    s.m_nPictureType = c.type;
    s.m_nPictureWidth = uint32_t(c.width);
    s.m_nPictureHeight = uint32_t(c.height);
    s.m_nPictureDepth = uint32_t(c.depth);
    s.m_nPictureColors = uint32_t(c.colors);
}

} // namespace

VorbisTags VorbisTagsFromStore(const tags::TagStore& s)
{
    VorbisTags v;
    for (const Member& m : Members())
        v[m.field] = {TextOf(s.*m.text), Utf8Of(s.*m.raw)};
    v.vendor = {TextOf(s.m_strVendor), Utf8Of(s.m_pszVendor)};
    v.coverArtMime = {TextOf(s.m_strCoverMime), Utf8Of(s.m_pszCoverArtMime)};
    // The values are matched by position, so the order of VorbisCover's members matters here. The
    // 3 and the zeros are placeholders that SetGeometry overwrites. The last member, stored, is
    // not given and stays -1: a cover from the store is not tied to any picture of a file.
    v.cover = {s.m_bHasOggPicture != 0, TextOf(s.m_strOggCoverFile), s.m_strOggCoverMime, 3,
               s.m_pOggPictureDescription, 0, 0, 0, 0};
    SetGeometry(v.cover, s);
    v.flacCover = {s.m_bHasFlacPicture != 0, TextOf(s.m_strCoverFile), s.m_strFlacCoverMime, 3,
                   s.m_pFlacPictureDescription, 0, 0, 0, 0};
    SetGeometry(v.flacCover, s);
    v.tagsFound = s.g_bHasVorbisComments != 0;
    return v;
}

void StoreVorbisTags(const VorbisTags& v, tags::TagStore& s)
{
    for (const Member& m : Members()) {
        const VorbisFieldValue& f = v[m.field];
        // A field with neither text nor raw bytes leaves the store's text alone, so the " " that
        // TextOf turned into an empty string is still " " afterwards. The raw value is assigned in
        // any case, and none clears it.
        if (!f.text.isEmpty() || f.raw)
            s.*m.text = f.text;
        s.*m.raw = RawOf(f.raw);
    }
    if (!v.vendor.text.isEmpty())
        s.m_strVendor = v.vendor.text;
    s.m_pszVendor = RawOf(v.vendor.raw);
    if (!v.coverArtMime.text.isEmpty())
        s.m_strCoverMime = v.coverArtMime.text;
    s.m_pszCoverArtMime = RawOf(v.coverArtMime.raw);
    // An absent cover changes nothing in the store, neither flag nor file. CommentsForNewFile
    // relies on this when it switches the cover off for the merge.
    if (v.cover.present) {
        s.m_bHasOggPicture = 1;
        s.m_bHasCover = 1;
        s.m_strOggCoverFile = v.cover.file;
        s.m_strOggCoverMime = v.cover.mime;
        s.m_pOggPictureDescription = v.cover.description;
        s.m_nOggPictureDescriptionLength = uint32_t(v.cover.description.value_or(QByteArray()).size());
        GetGeometry(v.cover, s);
    }
    if (v.flacCover.present) {
        s.m_bHasFlacPicture = 1;
        s.m_strCoverFile = v.flacCover.file;
        s.m_strFlacCoverMime = v.flacCover.mime;
        s.m_pFlacPictureDescription = v.flacCover.description;
        s.m_nFlacPictureDescriptionLength =
            uint32_t(v.flacCover.description.value_or(QByteArray()).size());
        // Comes after the comment cover on purpose of order: when both are present, the shared
        // geometry and type end up being those of the FLAC cover.
        GetGeometry(v.flacCover, s);
    }
    // The flag is raised here but not lowered, so data without tags leaves it as it was.
    if (v.tagsFound)
        s.g_bHasVorbisComments = 1;
}

void ReadVorbisComments(QByteArrayView data, tags::TagStore& store)
{
    // Starting from the store's present values means that fields the data lacks come back
    // unchanged.
    VorbisTags v = VorbisTagsFromStore(store);
    ReadVorbisComments(data, VorbisSide::MainWindow, v);
    StoreVorbisTags(v, store);
}

bool ExtractFlacPicture(QByteArrayView data, tags::TagStore& store)
{
    VorbisTags v = VorbisTagsFromStore(store);
    const bool found = ExtractFlacPicture(data, VorbisSide::MainWindow, v);
    StoreVorbisTags(v, store);
    // The store's m_bHasFlacPicture is not cleared when nothing was found, so this result is the
    // one sign of failure.
    return found;
}

VorbisWriteResult WriteFlacTags(const QString& sourcePath, const QString& targetPath,
                                tags::TagStore& store, JobHost* host)
{
    VorbisTags v = VorbisTagsFromStore(store);
    const VorbisWriteResult r = WriteFlacTags(sourcePath, targetPath, VorbisSide::MainWindow, v, host);
    StoreVorbisTags(v, store);
    return r;
}

VorbisWriteResult WriteOggVorbisComments(const QString& path, tags::TagStore& store, JobHost* host,
                                         const QString& commentSourcePath)
{
    VorbisTags v = VorbisTagsFromStore(store);
    const VorbisWriteResult r =
        WriteOggVorbisComments(path, VorbisSide::MainWindow, v, host, commentSourcePath);
    StoreVorbisTags(v, store);
    return r;
}

std::optional<std::vector<QByteArray>> CommentsForNewFile(VorbisContainer container,
                                                         const std::vector<QByteArray>& encoderEntries,
                                                         tags::TagStore& store, JobHost* host)
{
    VorbisTags v = VorbisTagsFromStore(store);
    // Several values of a field (joined by a zero byte) are entries of their own,
    // and an Ogg stream holds every carried picture as an entry; given as the
    // file's own entries, the merge keeps them as they stand.
    std::vector<QByteArray> entries = encoderEntries;
    for (const Member& m : Members()) {
        VorbisFieldValue& value = v[m.field];
        // A value without a NUL is left to the merge. Empty parts are dropped: "A\0\0B" gives the
        // entries A and B, while "A\0" has one part left and goes through the merge as a single
        // value.
        if (!value.raw || !value.raw->contains('\0'))
            continue;
        QList<QByteArray> parts = value.raw->split('\0');
        parts.removeAll(QByteArray());
        if (parts.size() < 2)
            continue;
        for (const QByteArray& part : parts)
            entries.push_back(MakeEntry(m.field, part));
        // Without this the merge would put the joined value in place of the first of the entries
        // just added. The mark ends with this call, since StoreVorbisTags does not copy it.
        value.keep = true;
    }
    if (container == VorbisContainer::Ogg && !store.m_carriedPictures.empty()) {
        for (const FlacPictureBody& p : store.m_carriedPictures)
            entries.push_back(MakeEntry(QByteArrayView("METADATA_BLOCK_PICTURE"),
                                        tags::Base64Encode(BuildFlacPictureBody(p), true)));
        // The carried pictures now stand among the entries, so the cover must not be added beside
        // them. With no carried pictures it stays present and is left to the merge.
        v.cover.present = false;
    }
    auto made = CommentsForNewFile(container, entries, VorbisSide::MainWindow, v, host);
    StoreVorbisTags(v, store);
    return made;
}

} // namespace plenvo
