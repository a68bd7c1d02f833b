#pragma once
// The tag blocks around a stream whose audio is encoded anew (APE, raw AAC,
// FLAC, Ogg): an ID3v2 tag in front, an APEv2 tag and an ID3v1 tag behind the
// audio, read whole so that they can be carried to the new file byte for byte.
#include "platform/system/file_io.h"

#include <QByteArray>

namespace plenvo::tags {

struct TagBlocks {
    QByteArray front;
    QByteArray apeV2;
    QByteArray id3v1;
};

// The blocks of the open file; a block that does not fit the file is left out.
TagBlocks ReadTagBlocks(FileHandle fd);

} // namespace plenvo::tags
