#pragma once
// How tags travel along a route: the source's reader fills the tag store, one
// mapping puts what was read into every family a writer takes (ID3, Vorbis,
// RIFF INFO, MP4 items), and the row's writer puts it into the result. Text is
// carried as text: Vorbis and MP4 values as UTF-8, RIFF INFO in the encoding
// the source's INFO had, else Windows-1252 where it holds the text (riff_info.h).
#include "codecs/encoders/ogg_encoder.h"
#include "converter/conversion_routes.h"
#include "settings/encoder_settings.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace plenvo {
class JobHost;
}
namespace plenvo::tags {
struct TagStore;
}

namespace plenvo::converter {

struct SourceInfo;

// Empties the store and every found-flag with it: a flag left from another
// source would make a writer take that source's values.
void EmptyTagStore(tags::TagStore& store);
// The row's reader on the source, into the emptied store.
void ReadSourceTags(const ConversionRoute& route, const SourceInfo& source, tags::TagStore& store);
// What was read, in the families the row's writer takes; the ID3 defaults of the
// MP3 page where a WAV source has no INFO. False when there is nothing to write.
bool PrepareTagsForWriter(const ConversionRoute& route, const EncoderSettings& settings,
                          tags::TagStore& store);
// The tags the row's encoder writes with the sound, so that the result is
// written once: FLAC and Ogg comments, the ID3 tags around an MP3, APE or raw
// AAC stream (MP4 items go in with the AAC encode anyway); MP3 to MP3 the
// source's own tag blocks as they stand. taken: false where the row's writer
// puts them into the finished file.
struct EncoderTags {
    bool taken = false;
    std::optional<std::vector<QByteArray>> comments;
    QByteArray id3Front;
    QByteArray id3Back;
};
EncoderTags TagsForEncoder(const ConversionRoute& route, const SourceInfo& source,
                           const QString& destination, tags::TagStore& store, JobHost* host);
// The row's writer on the finished file (out, the result's own work file);
// destination tells raw AAC by its name.
void WriteTargetTags(const ConversionRoute& route, const QString& destination, const QString& out,
                     tags::TagStore& store, JobHost* host);

// The Ogg Vorbis page's values as the encoder's bit-rate choice.
codecs::OggBitrateChoice OggBitrateChoiceOf(const OggSettings& settings);

} // namespace plenvo::converter
