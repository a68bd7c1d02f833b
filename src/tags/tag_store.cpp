/*
 * Turns field bytes into text and back by the encoding stored beside them, and brings a TagStore
 * back to its cleared state between two files. A zero character parts the values of a field:
 * values() returns each one that is not empty. RawFields() and kDisplayStrings list members once
 * so that ClearTagStore can loop over them. Members outside those two tables are reset by name or
 * left as they are, so a new member needs a table entry or a line of its own.
 */
#include "tags/tag_store.h"

#include "tags/code_page.h"
#include "tags/cover_preview.h"

#include <QFileInfo>

#include <algorithm>

namespace plenvo::tags {

// Adds no byte-order mark or terminator to UTF-16 text and puts the low byte first whatever the
// host's byte order, so U+00E9 becomes E9 00.
RawText RawText::FromText(const QString& text, TextEncoding encoding)
{
    RawText raw;
    raw.encoding = encoding;
    switch (encoding) {
    case TextEncoding::SystemCodePage:
        raw.bytes = EncodeSystemCodePage(text);
        break;
    case TextEncoding::Utf8:
        raw.bytes = text.toUtf8();
        break;
    case TextEncoding::Utf16Le:
        raw.bytes.resize(text.size() * 2);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text.at(i).unicode();
            raw.bytes[2 * i] = char(u & 0xFF);
            raw.bytes[2 * i + 1] = char(u >> 8);
        }
        break;
    }
    return raw;
}

RawText RawText::Utf8OrCodePage(const QByteArray& bytes)
{
    // Plain ASCII, and an empty array too (all_of is true on it), is marked as code page bytes.
    // For the rest validity decides: C3 A9 is valid UTF-8 and kept as such, a lone E9 is not and
    // is read through the code page.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return !ascii && IsValidUtf8(bytes) ? Utf8(bytes) : CodePage(bytes);
}

QString RawText::text() const
{
    switch (encoding) {
    case TextEncoding::SystemCodePage:
        return DecodeSystemCodePage(bytes);
    case TextEncoding::Utf8: {
        const qsizetype zero = bytes.indexOf('\0');
        return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
    }
    case TextEncoding::Utf16Le: {
        // Half a code unit at the end is dropped.
        const qsizetype units = bytes.size() / 2;
        QString text;
        text.reserve(units);
        for (qsizetype i = 0; i < units; ++i) {
            // The casts to unsigned char keep a byte of 0x80 or above from being sign-extended
            // over the high byte: E9 00 must give 0x00E9, not 0xFFE9.
            const char16_t u = char16_t(static_cast<unsigned char>(bytes[2 * i]))
                | char16_t(static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
            // The whole unit is tested, since ASCII letters have a zero high byte in UTF-16: 41 00
            // is "A" and not an end.
            if (u == 0)
                break;
            text.append(QChar(u));
        }
        return text;
    }
    }
    return {};
}

QByteArray RawText::toSystemCodePage() const
{
    if (encoding == TextEncoding::SystemCodePage) {
        // Bytes already in the code page skip the decode and encode round, so no conversion can
        // change them; they are only cut at the first zero.
        const qsizetype zero = bytes.indexOf('\0');
        return zero < 0 ? bytes : bytes.left(zero);
    }
    return EncodeSystemCodePage(text());
}

QStringList RawText::values() const
{
    QStringList out;
    if (encoding != TextEncoding::Utf16Le) {
        // UTF-8 uses a zero byte for nothing but U+0000, so 8-bit values can be split before they
        // are decoded.
        for (const QByteArray& part : bytes.split('\0'))
            if (!part.isEmpty())
                out << RawText{part, encoding}.text();
        return out;
    }
    // UTF-16 cannot be split by bytes, because 41 00 42 00 is "AB" with zero bytes in it. The
    // units are put together first and the split looks for a zero unit; an odd last byte falls
    // away in the division.
    const qsizetype units = bytes.size() / 2;
    QString all(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i)
        all[i] = QChar(char16_t(static_cast<unsigned char>(bytes[2 * i])
                                | char16_t(static_cast<unsigned char>(bytes[2 * i + 1]) << 8)));
    // Each value is checked for its own mark, because the parts may differ in byte order. FE FF 00
    // 41 reads as U+FFFE U+4100, and the swap makes it U+FEFF U+0041.
    for (QString part : all.split(QChar(0))) {
        // A big-endian mark reads as U+FFFE: that value's units are swapped.
        if (part.startsWith(QChar(0xFFFE)))
            for (QChar& c : part)
                c = QChar(char16_t((c.unicode() >> 8) | (c.unicode() << 8)));
        // This test comes after the swap, so that one removal serves both byte orders. A value
        // made of a mark alone is empty afterwards and is left out.
        if (part.startsWith(QChar(0xFEFF)))
            part.remove(0, 1);
        if (!part.isEmpty())
            out << part;
    }
    return out;
}

QString RawFieldText(const RawField& field)
{
    return field ? field->text() : QString();
}

// Gives the listed strings the cleared value " ". The Vorbis-family strings other than
// m_strTotalDiscs start as "" instead, as does m_strOggCoverFile; HasValue() is false for both
// forms.
TagStore::TagStore()
{
    const QString cleared = QStringLiteral(" ");
    m_strTotalDiscs = cleared;
    for (QString* s : {&m_strId3Title, &m_strId3Artist, &m_strId3Album, &m_strId3Year,
                       &m_strId3Track, &m_strId3Comment, &m_strId3Composer, &m_strId3Genre,
                       &m_strCoverDescription, &m_strId3Subtitle, &m_strId3Lyricist,
                       &m_strId3OrigArtist, &m_strId3OrigAlbum, &m_strId3OrigFileName,
                       &m_strId3OrigLyricist, &m_strId3OrigYear, &m_strId3Copyright,
                       &m_strId3EncodedBy, &m_strId3Bpm, &m_strId3Publisher, &m_strId3Isrc,
                       &m_strId3InitialKey, &m_strId3ContentGroup, &m_strId3PopmEmail,
                       &m_strId3UserUrl, &m_strId3UserUrlDesc, &m_strId3UserText,
                       &m_strId3UserTextDesc, &m_strId3Remixer, &m_strId3PartOfSet, &m_strId3Band,
                       &m_strId3Conductor, &m_strV1Title, &m_strV1Artist, &m_strV1Album,
                       &m_strV1Year, &m_strV1Track, &m_strV1Comment, &m_strV1Genre,
                       &m_strCoverFile, &m_strCoverMime})
        *s = cleared;
}

// The table is built on the first call and shared afterwards. A new RawField member needs an entry
// here and a higher kRawFieldCount: too many entries do not compile, but too few leave null member
// pointers at the end, which ClearTagStore would dereference.
const std::array<RawField TagStore::*, TagStore::kRawFieldCount>& TagStore::RawFields()
{
    static const std::array<RawField TagStore::*, kRawFieldCount> fields = {
        &TagStore::m_pszTitle, &TagStore::m_pszEncoder, &TagStore::m_pszLabel,
        &TagStore::m_pszVersion, &TagStore::m_pszPerformer, &TagStore::m_pszLicense,
        &TagStore::m_pszCopyright, &TagStore::m_pszArtist, &TagStore::m_pszArtists,
        &TagStore::m_pszAlbum, &TagStore::m_pszAlbumArtist, &TagStore::m_pszTotalTracks,
        &TagStore::m_pszDate, &TagStore::m_pszTrackNumber, &TagStore::m_pszUnsyncedLyrics,
        &TagStore::m_pszDescription, &TagStore::m_pszTrackTotal, &TagStore::m_pszTotalDiscs,
        &TagStore::m_pszVendor, &TagStore::m_pszGenre, &TagStore::m_pszComment,
        &TagStore::m_pszComposer, &TagStore::m_pszDiscNumber, &TagStore::m_pszDiscTotal,
        &TagStore::m_pszConductor, &TagStore::m_pszOrganization, &TagStore::m_pszLocation,
        &TagStore::m_pszContact, &TagStore::m_pszIsrc, &TagStore::m_pszUrl, &TagStore::m_pszUpc,
        &TagStore::m_pszLength, &TagStore::m_pszLyrics, &TagStore::m_pszBarcode,
        &TagStore::m_pszPublisher, &TagStore::m_pszBpm, &TagStore::m_pszCoverArtMime,
        &TagStore::m_pszSubtitle, &TagStore::m_pszLyricist, &TagStore::m_pszOrigArtist,
        &TagStore::m_pszOrigAlbum, &TagStore::m_pszOrigFileName, &TagStore::m_pszOrigLyricist,
        &TagStore::m_pszOrigYear, &TagStore::m_pszId3Copyright, &TagStore::m_pszEncodedBy,
        &TagStore::m_pszId3Bpm, &TagStore::m_pszId3Publisher, &TagStore::m_pszId3Isrc,
        &TagStore::m_pszInitialKey, &TagStore::m_pszContentGroup, &TagStore::m_pszPopmEmail,
        &TagStore::m_pszUserUrl, &TagStore::m_pszUserUrlDesc, &TagStore::m_pszUserText,
        &TagStore::m_pszUserTextDesc, &TagStore::m_pszRemixer, &TagStore::m_pszPartOfSet,
        &TagStore::m_pszBand, &TagStore::m_pszId3Conductor,
    };
    return fields;
}

namespace {

using TextMember = QString TagStore::*;

// The display strings of the three families and the picture strings that the
// clearing resets.
constexpr TextMember kDisplayStrings[] = {
    &TagStore::m_strTitle,
    &TagStore::m_strEncoder,
    &TagStore::m_strLabel,
    &TagStore::m_strVersion,
    &TagStore::m_strPerformer,
    &TagStore::m_strLicense,
    &TagStore::m_strCopyright,
    &TagStore::m_strArtist,
    &TagStore::m_strArtists,
    &TagStore::m_strAlbum,
    &TagStore::m_strAlbumArtist,
    &TagStore::m_strTotalTracks,
    &TagStore::m_strDate,
    &TagStore::m_strTrackNumber,
    &TagStore::m_strUnsyncedLyrics,
    &TagStore::m_strDescription,
    &TagStore::m_strTrackTotal,
    &TagStore::m_strTotalDiscs,
    &TagStore::m_strVendor,
    &TagStore::m_strGenre,
    &TagStore::m_strComment,
    &TagStore::m_strComposer,
    &TagStore::m_strDiscNumber,
    &TagStore::m_strDiscTotal,
    &TagStore::m_strConductor,
    &TagStore::m_strOrganization,
    &TagStore::m_strLocation,
    &TagStore::m_strContact,
    &TagStore::m_strIsrc,
    &TagStore::m_strUrl,
    &TagStore::m_strUpc,
    &TagStore::m_strLength,
    &TagStore::m_strLyrics,
    &TagStore::m_strBarcode,
    &TagStore::m_strPublisher,
    &TagStore::m_strBpm,
    &TagStore::m_strId3Title,
    &TagStore::m_strId3Artist,
    &TagStore::m_strId3Album,
    &TagStore::m_strId3Year,
    &TagStore::m_strId3Track,
    &TagStore::m_strId3Comment,
    &TagStore::m_strId3Composer,
    &TagStore::m_strId3Genre,
    &TagStore::m_strCoverDescription,
    &TagStore::m_strId3Subtitle,
    &TagStore::m_strId3Lyricist,
    &TagStore::m_strId3OrigArtist,
    &TagStore::m_strId3OrigAlbum,
    &TagStore::m_strId3OrigFileName,
    &TagStore::m_strId3OrigLyricist,
    &TagStore::m_strId3OrigYear,
    &TagStore::m_strId3Copyright,
    &TagStore::m_strId3EncodedBy,
    &TagStore::m_strId3Bpm,
    &TagStore::m_strId3Publisher,
    &TagStore::m_strId3Isrc,
    &TagStore::m_strId3InitialKey,
    &TagStore::m_strId3ContentGroup,
    &TagStore::m_strId3PopmEmail,
    &TagStore::m_strId3UserUrl,
    &TagStore::m_strId3UserUrlDesc,
    &TagStore::m_strId3UserText,
    &TagStore::m_strId3UserTextDesc,
    &TagStore::m_strId3Remixer,
    &TagStore::m_strId3PartOfSet,
    &TagStore::m_strId3Band,
    &TagStore::m_strId3Conductor,
    &TagStore::m_strV1Title,
    &TagStore::m_strV1Artist,
    &TagStore::m_strV1Album,
    &TagStore::m_strV1Year,
    &TagStore::m_strV1Track,
    &TagStore::m_strV1Comment,
    &TagStore::m_strV1Genre,
    &TagStore::m_strCoverMime,
    &TagStore::m_strOggCoverFile,
};

} // namespace

void ClearTagStore(TagStore& store)
{
    // Every raw value goes, an empty one included: a value left over would be
    // written into the next file as if that file had it.
    for (RawField TagStore::*field : TagStore::RawFields())
        (store.*field).reset();
    store.m_pOggPictureText.reset();
    store.m_pOggCommentPacket.reset();
    store.m_pFlacPictureDescription.reset();
    store.m_pOggPictureDescription.reset();

    // An empty string stays empty, so HasValue() is false for each listed string afterwards.
    // m_strCoverFile is not in this table, because its path is needed further down to delete the
    // file.
    for (TextMember member : kDisplayStrings) {
        if (!(store.*member).isEmpty())
            store.*member = QStringLiteral(" ");
    }
    if (!store.m_strFlacCoverMime.isEmpty())
        store.m_strFlacCoverMime = " ";
    if (!store.m_strOggCoverMime.isEmpty())
        store.m_strOggCoverMime = " ";

    // A stale comment description or language would be copied into the next
    // file's COMM frame.
    store.m_strId3CommentDescription.clear();
    store.m_achCommLanguage = {{'e', 'n', 'g'}};
    store.m_id3ExtraFrames.clear();
    store.m_nMp4Disk = store.m_nMp4TotalDisks = 0;
    store.m_nMp4Compilation = 0;
    store.m_nMp4GenreNumber = 0;
    store.m_pMp4Cover.reset();
    store.m_carriedPictures.clear();

    // Only a preview file of ours is ever deleted; a name that no longer exists
    // is kept, as is a name that is not a preview file.
    if (IsCoverPreviewPath(store.m_strCoverFile) && QFileInfo::exists(store.m_strCoverFile)) {
        // The file goes before the name is blanked, since the call takes its path from
        // m_strCoverFile.
        DeleteCoverPreviewFile(store.m_strCoverFile);
        store.m_strCoverFile = QStringLiteral(" ");
    }
    // Both RIFF flags go together: a leftover m_bRiffInfoUtf8 would carry this file's encoding
    // over to the next file's INFO.
    store.m_bHasRiffInfo = 0;
    store.m_bRiffInfoUtf8 = 0;
}

} // namespace plenvo::tags
