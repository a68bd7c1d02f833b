#pragma once
// The tag blocks around a stream whose audio is encoded anew (APE, raw AAC,
// FLAC, Ogg): an ID3v2 tag in front, an APEv2 tag and an ID3v1 tag behind the
// audio (behind FLAC frames an ID3v2 tag too), read whole so that they can be
// carried to the new file byte for byte.
// The batch's write-back and the single-file Save read them with one reader and
// write them with one writer.
#include "base/user_message.h"
#include "platform/system/file_io.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace plenvo {
class FileReplacement;
class JobHost;
} // namespace plenvo

namespace plenvo::tags {

struct TagBlocks {
    QByteArray front;
    QByteArray back; // an ID3v2 tag behind the audio
    QByteArray apeV2;
    QByteArray id3v1;

    bool isEmpty() const
    {
        return front.isEmpty() && back.isEmpty() && apeV2.isEmpty() && id3v1.isEmpty();
    }
};

// The blocks of the open file; a block that does not fit the file is left out.
TagBlocks ReadTagBlocks(FileHandle fd);

// Where the frames of a FLAC stream end, and the tags appended behind them: an
// ID3v2 tag, an APEv2 tag and an ID3v1 tag, each optional, in that order up to
// the end of the file. They are taken only where a frame ends right before the
// first of them (its header and its CRC-16 check out): bytes behind the frames
// that are no tag, or a last frame that holds "TAG" by chance, leave framesEnd
// at the file's size and blocks empty, for the decoder to judge as they are.
struct FlacTail {
    qint64 framesEnd = 0;
    TagBlocks blocks; // front is left empty
    // Behind the frames lie bytes that are neither a frame's end nor a tag
    // (zeros, noise): framesEnd is then the file's end, as nothing was found.
    bool strayBytesBehind = false;
};
FlacTail FindFlacTail(QByteArrayView file);
// The same over an open file (mapped for the search); a file that cannot be
// mapped has no tail.
FlacTail FindFlacTail(FileHandle fd);

// The blocks a re-encode of a file of fileType (FileTypeCode) carries over:
// FLAC (2) the bytes in front of its "fLaC" marker and the blocks of its
// FlacTail; Ogg Vorbis (3) the ID3v2 tag and, where the pages end right before
// them, the APEv2 and ID3v1 tags (a page body may hold "TAG" by chance); MP3
// (1), APE (4) and raw AAC (5, not an MP4 file) all three. Other types and files
// that cannot be read: none.
TagBlocks ReadCarriedTagBlocks(int fileType, const QString& path);

// Writes blocks.front, then what body writes, then blocks.back, blocks.apeV2
// and blocks.id3v1.
bool WriteAroundTagBlocks(FileReplacement& out, const TagBlocks& blocks, const std::function<bool()>& body);

// Puts the blocks around the whole of path, a stream just encoded (which carries
// none of its own); without blocks the file is left as it is. Returns the
// message to show (none when done).
UserMessage PutTagBlocks(const QString& path, const TagBlocks& blocks, JobHost* host);

} // namespace plenvo::tags
