#pragma once
// The tags that travel with AAC output (and the MP4 items of the tag store):
// which way they go, and the mapping between MP4 items and the tag-store fields
// the AAC encoder uses. Until the tag store lands, the fields live in
// AacCarriedTags; the readers and writers of ID3 tags fill and read it.
#include "codecs/encoders/aac_encoder.h"
#include "platform/mp4/mp4_tags.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace plenvo::codecs {

// The tag-store fields of the AAC paths: ID3v2 and ID3v1 texts, the cover.
struct AacCarriedTags {
    bool id3v1 = false;
    bool id3v2 = false;
    QString id3Title, id3Artist, id3Album, id3Year, id3Track, id3Comment, id3Composer, id3Genre;
    QString v1Title, v1Artist, v1Album, v1Year, v1Track, v1Comment, v1Genre;
    bool hasCover = false;
    QString coverFile; // the preview file holding the picture
    QString coverMime;
};

enum class AacTagCase {
    None,
    Mp4ToMp4,         // the source's items straight into the new MP4
    Id3ToMp4,         // the source's ID3 tags (in the store) as items
    IntoStoreThenId3, // raw output: the source's tags into the store, an ID3 tag after
};
AacTagCase ChooseAacTagCase(AacContainer container, bool sourceIsMp4, int modeCode);

// MP4 text: UTF-8, or Windows-1252 when the bytes are not UTF-8.
QString Mp4Text(const QByteArray& bytes);
// "n", or "n/m" when the total is not 0; and back ("7", "7/12", "/12").
QString TrackText(uint16_t number, uint16_t total);
void ParseTrackText(const QString& text, uint16_t* number, uint16_t* total);

// The MIME type the program keeps for a picture's format ("image/jpg" for JPEG);
// empty for formats it does not know.
QString CoverMimeOf(const QByteArray& picture);

// Case 2: the items from the store's ID3v2 fields (else its ID3v1 fields; a
// track total of 0 then). Empty and " " values are skipped; the cover is read
// from its preview file.
mp4::Mp4Tags Mp4ItemsFromStore(const AacCarriedTags& store);
// Case 3 with an MP4 source (and the MP4 item readers of the store): the items
// into the ID3v2 fields; a cover goes to the preview file "image.fgn" in
// previewFolder. A preview that cannot be written whole is removed and the
// store has no cover.
AacCarriedTags StoreFromMp4Items(const mp4::Mp4Tags& items, const QString& previewFolder);

// Before the encode: case 1 reads the source's items into job->tags (before the
// output replaces anything, as the source may be the output); case 2 turns the
// store's ID3 fields (read by the caller) into items; case 3 with an MP4 source
// fills the store from the source's items. The ID3 tag of case 3 is written by
// the caller after the encode, when the store holds ID3 fields.
void PrepareAacTags(AacTagCase tagCase, bool sourceIsMp4, const QString& sourcePath,
                    const QString& previewFolder, AacCarriedTags* store, AacEncodeJob* job);

} // namespace plenvo::codecs
