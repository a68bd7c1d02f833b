#pragma once
// iTunes-style items of an MP4 file (moov/udta/meta/ilst) and the tag store: the
// reader puts each item into the store field of the same meaning, the writer
// builds the items of a new MP4 file from the store.
//
// Item to store field: ©nam title, ©ART artist, ©alb album, ©wrt composer, ©day
// year, ©cmt comment, ©gen (or gnre, by its ID3v1 number) genre: the ID3v2
// display strings and their raw values, the raw value holding the item's bytes
// as stored (UTF-8); trkn the track text "n" or "n/m"; disk, cpil and the first
// covr picture the store's MP4 members.
#include "platform/mp4/mp4_file.h"
#include "tags/tag_store.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace plenvo::tags {

// The items of a read movie into the store, which the caller has emptied
// (ClearTagStore); g_bHasMp4Tags when the movie has an item list. withPreview: a cover also goes to the preview file "image.fgn" with its
// MIME type (m_strCoverFile, m_strCoverMime, m_bHasCover), for the writers that
// take covers from there; a preview that cannot be written whole leaves no cover.
void ApplyMp4Items(const mp4::Mp4Movie& movie, TagStore& store, bool withPreview);
// The same from a file: false (the store unchanged) when it is not an MP4 the
// box reader accepts.
bool ReadMp4Items(const QString& path, TagStore& store, bool withPreview);

// The udta box carrying the items of a new MP4 file (empty when there are none),
// in the order ©ART ©wrt ©nam ©alb trkn disk cpil ©day ©gen ©cmt ©too covr (gnre
// in place of ©gen for a genre read from gnre that still has its name). The
// values come from the MP4 items read into the store (their bytes unchanged) or
// its ID3v2 texts, else from its ID3v1 texts (no track total, no cover); tool is
// the encoder's own ©too text. Empty and " " texts are skipped; trkn and disk
// only with a number, cpil only when set. Values joined by U+0000 (not read from
// an MP4 item) become the data boxes of one item, and the carried pictures the
// images of one covr.
QByteArray BuildMp4ItemsUdta(const TagStore& store, const QByteArray& tool);

// MP4 text: UTF-8, or Windows-1252 when the bytes are not UTF-8.
QString Mp4Text(const QByteArray& bytes);
// "n", or "n/m" when the total is not 0; and back as C's atoi reads ("7",
// "7/12", "/12" is 0 of 12).
QString TrackText(uint16_t number, uint16_t total);
void ParseTrackText(const QString& text, uint16_t* number, uint16_t* total);

// The MIME type the program keeps for a picture's format ("image/jpg" for JPEG);
// empty for formats it does not know.
QString CoverMimeOf(const QByteArray& picture);
// The covr data type of a picture from its first bytes (13 JPEG by default).
int CoverTypeOf(const QByteArray& picture);

} // namespace plenvo::tags
