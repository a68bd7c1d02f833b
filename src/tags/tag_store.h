#pragma once
// The tag store: the tags of one source file on their way to the file written
// next (Save, Save As, a conversion, a batch step). The reader of the source
// format fills it, the writer of the target format takes what it needs, and
// ClearTagStore empties it before a source is read and after a target is written.
//
// Three kinds of values:
//  - display strings (QString) per field and tag family. " " is the cleared
//    value and means "no value" to the writers; "" is a value that was read empty.
//  - raw values (RawField): the field's bytes as the reader found them, together
//    with their encoding, or nothing while the field was not read. One raw value
//    serves the Vorbis field, the ID3v2 frame, the RIFF INFO id and the MP4 item
//    of the same meaning, so a value read in one format is written in another;
//    because the encoding travels with the bytes, UTF-16 bytes of an ID3 frame can
//    never land in a UTF-8 or 8-bit field.
//  - presence flags: which reader found something, so a writer knows which family
//    to take its values from.
#include "tags/vorbis/vorbis_comment.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace plenvo::tags {

enum class TagKind : int {
    Id3v1 = 0,
    Id3v2 = 1,
    Flac = 2,
    Ogg = 3,
    Mp4 = 4,
    RiffInfo = 5,
};

enum class TextEncoding : std::uint8_t {
    SystemCodePage, // Windows-1252 (code_page.h)
    Utf8,
    Utf16Le,
};

// A field's bytes as stored, without terminator, and how to read them.
struct RawText {
    QByteArray bytes;
    TextEncoding encoding = TextEncoding::SystemCodePage;

    static RawText FromText(const QString& text, TextEncoding encoding);
    static RawText Utf8(const QByteArray& bytes) { return {bytes, TextEncoding::Utf8}; }
    static RawText CodePage(const QByteArray& bytes) { return {bytes, TextEncoding::SystemCodePage}; }
    // 8-bit bytes of a field that names no encoding: UTF-8 when they are valid
    // UTF-8 beyond ASCII, else the code page (code_page.h).
    static RawText Utf8OrCodePage(const QByteArray& bytes);

    // The text up to the first zero character.
    QString text() const;
    // Every value the bytes hold, in order: several are parted by a zero
    // character (ID3v2.4 text frames; in UTF-16 each with its byte-order mark).
    // Empty values are left out.
    QStringList values() const;
    // The text in the encoding a writer needs.
    QByteArray toUtf8() const { return text().toUtf8(); }
    QByteArray toSystemCodePage() const;
    // True when the text is empty (no bytes, or a zero character first).
    bool isEmptyText() const { return text().isEmpty(); }

    bool operator==(const RawText&) const = default;
};

// Nothing while the field was not read.
using RawField = std::optional<RawText>;

// The display text of a raw field: its text, or "" when it is absent.
QString RawFieldText(const RawField& field);

// True when a display string holds a value a writer should write: neither empty
// nor the single space of the cleared store.
inline bool HasValue(const QString& s) { return !s.isEmpty() && s != QLatin1String(" "); }

struct TagStore {
    TagStore();

    // --- Vorbis-comment family (also RIFF INFO and MP4 items) ----------------
    QString m_strTitle;          RawField m_pszTitle;          // TITLE; TIT2/TT2; INAM; ©nam
    QString m_strEncoder;        RawField m_pszEncoder;        // ENCODER
    QString m_strLabel;          RawField m_pszLabel;          // LABEL
    QString m_strVersion;        RawField m_pszVersion;        // VERSION
    QString m_strPerformer;      RawField m_pszPerformer;      // PERFORMER
    QString m_strLicense;        RawField m_pszLicense;        // LICENSE
    QString m_strCopyright;      RawField m_pszCopyright;      // COPYRIGHT
    QString m_strArtist;         RawField m_pszArtist;         // ARTIST; TPE1/TP1; IART; ©ART
    QString m_strArtists;        RawField m_pszArtists;        // ARTISTS
    QString m_strAlbum;          RawField m_pszAlbum;          // ALBUM; TALB/TAL; IPRD; ©alb
    QString m_strAlbumArtist;    RawField m_pszAlbumArtist;    // ALBUMARTIST
    QString m_strTotalTracks;    RawField m_pszTotalTracks;    // TOTALTRACKS
    QString m_strDate;           RawField m_pszDate;           // DATE; TYER/TDRC/TYE; ICRD; ©day
    QString m_strTrackNumber;    RawField m_pszTrackNumber;    // TRACKNUMBER; TRCK/TRK; ITRK; trkn
    QString m_strUnsyncedLyrics; RawField m_pszUnsyncedLyrics; // UNSYNCEDLYRICS
    QString m_strDescription;    RawField m_pszDescription;    // DESCRIPTION
    QString m_strTrackTotal;     RawField m_pszTrackTotal;     // TRACKTOTAL
    QString m_strTotalDiscs;     RawField m_pszTotalDiscs;     // TOTALDISCS
    QString m_strVendor;         RawField m_pszVendor;         // vendor string of the comment header
    QString m_strGenre;          RawField m_pszGenre;          // GENRE; TCON/TCO; IGNR; genre item
    QString m_strComment;        RawField m_pszComment;        // COMMENT; COMM/COM; ICMT; ©cmt
    QString m_strComposer;       RawField m_pszComposer;       // COMPOSER; TCOM/TCM; ©wrt
    QString m_strDiscNumber;     RawField m_pszDiscNumber;     // DISCNUMBER
    QString m_strDiscTotal;      RawField m_pszDiscTotal;      // DISCTOTAL
    QString m_strConductor;      RawField m_pszConductor;      // CONDUCTOR
    QString m_strOrganization;   RawField m_pszOrganization;   // ORGANIZATION
    QString m_strLocation;       RawField m_pszLocation;       // LOCATION
    QString m_strContact;        RawField m_pszContact;        // CONTACT
    QString m_strIsrc;           RawField m_pszIsrc;           // ISRC
    QString m_strUrl;            RawField m_pszUrl;            // URL
    QString m_strUpc;            RawField m_pszUpc;            // UPC
    QString m_strLength;         RawField m_pszLength;         // LENGTH
    QString m_strLyrics;         RawField m_pszLyrics;         // LYRICS
    QString m_strBarcode;        RawField m_pszBarcode;        // BARCODE
    QString m_strPublisher;      RawField m_pszPublisher;      // PUBLISHER
    QString m_strBpm;            RawField m_pszBpm;            // BPM
    RawField m_pszCoverArtMime;                                // COVERARTMIME

    // --- ID3v2 family ---------------------------------------------------------
    // The first eight share their raw value with the Vorbis family above.
    QString m_strId3Title;      // TIT2 -> m_pszTitle
    QString m_strId3Artist;     // TPE1 -> m_pszArtist
    QString m_strId3Album;      // TALB -> m_pszAlbum
    QString m_strId3Year;       // TYER / TDRC -> m_pszDate
    QString m_strId3Track;      // TRCK -> m_pszTrackNumber
    QString m_strId3Comment;    // COMM -> m_pszComment
    QString m_strId3Composer;   // TCOM -> m_pszComposer
    QString m_strId3Genre;      // TCON -> m_pszGenre
    QString m_strCoverDescription; // APIC description
    QString m_strId3Subtitle;        RawField m_pszSubtitle;       // TIT3
    QString m_strId3Lyricist;        RawField m_pszLyricist;       // TEXT
    QString m_strId3OrigArtist;      RawField m_pszOrigArtist;     // TOPE
    QString m_strId3OrigAlbum;       RawField m_pszOrigAlbum;      // TOAL
    QString m_strId3OrigFileName;    RawField m_pszOrigFileName;   // TOFN
    QString m_strId3OrigLyricist;    RawField m_pszOrigLyricist;   // TOLY
    QString m_strId3OrigYear;        RawField m_pszOrigYear;       // TORY / TDOR
    QString m_strId3Copyright;       RawField m_pszId3Copyright;   // TCOP
    QString m_strId3EncodedBy;       RawField m_pszEncodedBy;      // TENC
    QString m_strId3Bpm;             RawField m_pszId3Bpm;         // TBPM
    QString m_strId3Publisher;       RawField m_pszId3Publisher;   // TPUB
    QString m_strId3Isrc;            RawField m_pszId3Isrc;        // TSRC
    QString m_strId3InitialKey;      RawField m_pszInitialKey;     // TKEY
    QString m_strId3ContentGroup;    RawField m_pszContentGroup;   // TIT1
    QString m_strId3PopmEmail;       RawField m_pszPopmEmail;      // POPM e-mail
    QString m_strId3UserUrl;         RawField m_pszUserUrl;        // WXXX URL
    QString m_strId3UserUrlDesc;     RawField m_pszUserUrlDesc;    // WXXX description
    QString m_strId3UserText;        RawField m_pszUserText;       // TXXX value
    QString m_strId3UserTextDesc;    RawField m_pszUserTextDesc;   // TXXX description
    QString m_strId3Remixer;         RawField m_pszRemixer;        // TPE4
    QString m_strId3PartOfSet;       RawField m_pszPartOfSet;      // TPOS
    QString m_strId3Band;            RawField m_pszBand;           // TPE2
    QString m_strId3Conductor;       RawField m_pszId3Conductor;   // TPE3
    // COMM description and language of the comment read, written back with COMM.
    QString m_strId3CommentDescription;
    std::array<char, 3> m_achCommLanguage{{'e', 'n', 'g'}};
    std::uint8_t m_nPopmRating = 0;
    std::uint32_t m_nPopmCounter = 0;
    // Frames the store does not model, as they stood in the source tag (ID3v2.3
    // layout), so a rewrite keeps them.
    QByteArray m_id3ExtraFrames;

    // --- ID3v1 family (display strings only) ---------------------------------
    QString m_strV1Title;
    QString m_strV1Artist;
    QString m_strV1Album;
    QString m_strV1Year;
    QString m_strV1Track;
    QString m_strV1Comment;
    QString m_strV1Genre; // the genre number as decimal text

    // --- pictures -------------------------------------------------------------
    QString m_strCoverFile;     // preview file (cover_preview.h), " " when none
    QString m_strOggCoverFile;  // preview file of a Vorbis-comment picture
    QString m_strCoverMime;     // MIME of the APIC frame or of COVERARTMIME
    QByteArray m_strFlacCoverMime;
    QByteArray m_strOggCoverMime;
    std::optional<QByteArray> m_pFlacPictureDescription;
    std::uint32_t m_nFlacPictureDescriptionLength = 0;
    std::optional<QByteArray> m_pOggPictureDescription;
    std::uint32_t m_nOggPictureDescriptionLength = 0;
    std::uint8_t m_nPictureType = 3;
    std::uint32_t m_nPictureWidth = 0;
    std::uint32_t m_nPictureHeight = 0;
    std::uint32_t m_nPictureDepth = 0;
    std::uint32_t m_nPictureColors = 0;
    std::optional<QByteArray> m_pOggPictureText;   // work buffer of the Ogg writer
    std::optional<QByteArray> m_pOggCommentPacket; // work buffer of the Ogg writer

    // --- MP4 items without a field of the families above ----------------------
    std::uint16_t m_nMp4Disk = 0;         // disk: number and total
    std::uint16_t m_nMp4TotalDisks = 0;
    std::uint8_t m_nMp4Compilation = 0;   // cpil
    // gnre as stored (ID3v1 number + 1; 0 none): a genre that still has that
    // number's name is written back as gnre.
    std::uint16_t m_nMp4GenreNumber = 0;
    std::optional<QByteArray> m_pMp4Cover; // the first covr picture, as stored

    // --- what a conversion carries beyond one value and one cover ------------
    // Every picture of the source in its order; the writers of a new file
    // (ID3v2, Ogg comments, MP4 items) write each of them in place of the one
    // cover above. Several values of one field stand in its text and raw value
    // joined by U+0000, as ID3v2.4 keeps them, each writer putting them as its
    // format holds several.
    std::vector<FlacPictureBody> m_carriedPictures;

    // --- presence flags -------------------------------------------------------
    // The first two are process-wide in the program; they travel with the store
    // so that readers and writers receive them explicitly.
    int g_bHasVorbisComments = 0;
    int g_bHasMp4Tags = 0;
    int m_bHasRiffInfo = 0;
    // The RIFF INFO read was UTF-8: INFO written from this store stays UTF-8.
    int m_bRiffInfoUtf8 = 0;
    int m_bId3v2 = 0;
    int m_bId3v1 = 0;
    int m_bHasCover = 0;
    int m_bHasFlacPicture = 0;
    int m_bHasOggPicture = 0;

    // The sixty raw values of the two family tables, for code that treats them alike.
    static constexpr int kRawFieldCount = 60;
    static const std::array<RawField TagStore::*, kRawFieldCount>& RawFields();
};

// Empties the store before a source is read and after a target was written:
// every raw value and work buffer released; every display string that is not
// empty set to " "; the cover preview file deleted (only a preview file inside
// the scratch folder) and its name set to " "; the comment description emptied
// and its language set back to "eng"; the MP4 items' disk, compilation, genre
// number and cover and the carried pictures released; m_bHasRiffInfo and
// m_bRiffInfoUtf8 cleared. The other presence flags, the picture type and
// geometry and the rating are left for the caller.
void ClearTagStore(TagStore& store);

// The DATE display string (the tag editor's Reset and the ID3 defaults of the
// MP3 encoder settings).
inline QString GetTagYear(const TagStore& store) { return store.m_strDate; }

} // namespace plenvo::tags
