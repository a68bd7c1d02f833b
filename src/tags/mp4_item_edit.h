#pragma once
// Rewriting the iTunes-style items of an existing MP4/M4A file: the item list
// (moov/udta/meta) is replaced, every other box is kept, and the chunk offsets
// are moved when the movie box stands in front of the media data. The file is
// replaced whole beside itself; on any failure it is left as it was.
#include "platform/mp4/mp4_tags.h"

#include <QString>

namespace plenvo::tags {

enum class Mp4EditResult {
    Replaced,
    NotMp4,      // no movie box the editor can change
    WriteFailed, // the replacement could not be written (errno kept)
};

Mp4EditResult RewriteMp4Items(const QString& path, const mp4::Mp4Tags& items);

} // namespace plenvo::tags
