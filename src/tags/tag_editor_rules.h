#pragma once
// The tag editor's decisions that need no window: which tag kind a file opens
// on, which kinds it offers, the n/m track form, genre lookups, picture kinds
// and the size text of the cover caption.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace plenvo::tags {

inline constexpr int kTagKindCount = 6; // ID3v1, ID3v2, FLAC, Ogg, MP4, RIFF INFO

// What the editor knows of a file before choosing the kind it shows.
struct KindChoiceInput {
    int fileType = 0;      // FileTypeCode
    int rememberedKind = -1; // the kind the last editor closed with
    bool aacInMp4 = false;
    bool id3v1 = false;    // an ID3v1 tag was found
    bool id3v2 = false;    // an ID3v2 tag with frames was found
    bool vorbis = false;   // a Vorbis comment header was found
};

struct KindChoice {
    int kind = -1;
    bool id3v1 = false;    // the ID3 flags after the choice
    bool id3v2 = false;
    bool writeId3v2 = false;
};

KindChoice ChooseTagKind(const KindChoiceInput& in);

// The radios a file type offers, in TagKind order.
std::array<bool, kTagKindCount> OfferedTagKinds(int fileType, bool aacInMp4);

// "3/12" -> ("3", "12"); "3" -> ("3", nullopt).
struct TrackParts {
    QString track;
    std::optional<QString> total;
};
TrackParts SplitTrack(const QString& text);
// The track with its total when both are given, else the track alone.
QString JoinTrack(const QString& track, const QString& total);

// Leading blanks skipped, then the decimal digits up to the first other
// character; 0 when there are none (the "(17)" form reads as 17 once its
// brackets are removed by the caller).
int LeadingNumber(const QString& text);
// An ID3v1 genre text "17" or "(17)" as its list index; the number itself when no
// entry has it.
int GenreIndexOfNumberText(const QString& text);
// The first list entry that starts with text (case-insensitive); -1 when none.
int GenreIndexOfPrefix(const QStringList& list, const QString& text);
// The ID3v1 genre name of "17" or "(17)"; " " outside 0 to 147.
QString GenreNameOfNumberText(const QString& text);

// MP4 total tracks from its edit: 0 when empty or outside 0 to 255.
int Mp4TotalTracks(const QString& text);

enum class PictureKind { None = 0, Jpeg = 1, Bmp = 2, Png = 3, Gif = 4 };
// By the file name's extension, tried JPEG, BMP, GIF, PNG.
PictureKind PictureKindOfName(const QString& name);
// By a cover's MIME type (or an ID3v2.2 image format).
PictureKind PictureKindOfMime(const QByteArray& mime);
// The MIME type "Add" records for a picture kind.
QByteArray MimeOfPictureKind(PictureKind kind);
// "folder.jpg" ... for the kinds, empty for None.
QString DefaultExportName(PictureKind kind);
// The index in the picture filter list (1 based: 2 JPEG ... 5 GIF), 0 for None.
int PictureFilterIndex(PictureKind kind);

// "500 bytes", "1.50 kB", "2 kB", "3 MB" (the unit texts from the string table).
QString CoverSizeText(qint64 size, const QString& bytesText);

// The COMM language of an interface language code; "eng" for codes outside the table.
QByteArray CommLanguageOf(const QString& language);

} // namespace plenvo::tags
