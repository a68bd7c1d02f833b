#pragma once
// The Vorbis comment body (vendor string, entries) shared by FLAC's VORBIS_COMMENT
// block and the Ogg comment header packet, the FLAC metadata blocks, the PICTURE
// body, and the table of field names the program knows.
#include "base/string_ids.h"
#include "platform/system/file_io.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace plenvo {

// ---- field table ------------------------------------------------------------

// Fields in the readers' order of tests (the vendor string comes before them).
enum class VorbisField : int {
    Encoder, Title, Version, Performer, Copyright, License, Description, Location,
    Contact, Isrc, Length, Artists, Publisher, Bpm, Barcode, Label, Url, Upc,
    TotalDiscs, Album, Artist, Date, TrackNumber, TrackTotal, DiscTotal, Genre,
    Comment, Composer, AlbumArtist, TotalTracks, DiscNumber, Conductor, Organization,
    Lyrics, UnsyncedLyrics,
    Count
};
inline constexpr int kVorbisFieldCount = int(VorbisField::Count);

// The entry name in capitals, without "=".
const char* VorbisFieldName(VorbisField field);

// Orders of the writers (each a list of fields).
using VorbisFieldOrder = std::vector<VorbisField>;
const VorbisFieldOrder& FlacMergeOrder();       // both FLAC merge passes (34 names)
const VorbisFieldOrder& FlacMainAppendOrder();  // main window: 34, ENCODER first
const VorbisFieldOrder& FlacEditorAppendOrder();// tag editor: 33, no ENCODER
const VorbisFieldOrder& OggEditorFieldOrder();  // the nine fields both Ogg writers rewrite

// True when the entry text begins with name (letters in either case) and "=".
bool EntryHasName(QByteArrayView entry, QByteArrayView name);
// The value part of an entry whose name is known (bytes after the first "=").
QByteArrayView EntryValue(QByteArrayView entry);

// ---- comment body -------------------------------------------------------------

struct VorbisCommentBody {
    QByteArray vendor;
    std::vector<QByteArray> entries;
};

// Parses vendor, count and entries by their lengths. Fails on a length that runs
// past the data; a count larger than the data can hold is a failure too. An entry
// whose length field reads "-T \"" ends the list (the old tag writers' marker).
std::optional<VorbisCommentBody> ParseVorbisCommentBody(QByteArrayView body);
QByteArray BuildVorbisCommentBody(const VorbisCommentBody& body);

// The comment header packet: 3 "vorbis" body 1.
std::optional<VorbisCommentBody> ParseVorbisCommentPacket(QByteArrayView packet);
QByteArray BuildVorbisCommentPacket(const VorbisCommentBody& body);

QByteArray MakeEntry(VorbisField field, QByteArrayView value);
QByteArray MakeEntry(QByteArrayView name, QByteArrayView value);

// ---- FLAC metadata blocks -----------------------------------------------------

enum FlacBlockType : uint8_t {
    kFlacStreamInfo = 0, kFlacPadding = 1, kFlacApplication = 2, kFlacSeekTable = 3,
    kFlacVorbisComment = 4, kFlacCueSheet = 5, kFlacPicture = 6,
};
inline constexpr uint32_t kFlacMaxBlockLength = 0xFFFFFF;

struct FlacBlock {
    uint8_t type = 0;      // without the last-block flag
    bool last = false;
    uint64_t offset = 0;   // of the 4-byte header
    uint32_t length = 0;   // of the body
};

struct FlacLayout {
    uint64_t markerOffset = 0; // of "fLaC"
    std::vector<FlacBlock> blocks;
    uint64_t audioOffset = 0;  // first byte after the last metadata block
};

// Walks the block headers from "fLaC" (at offset 0, or behind an ID3v2 tag) to the
// block with the last-block flag, reading through read(offset, length) -> bytes.
// Fails when a block runs past the end or no last block is found; with partial,
// the whole blocks before such a fault are returned (audioOffset 0) for a reader.
template <typename Reader>
std::optional<FlacLayout> WalkFlacBlocks(uint64_t fileSize, Reader&& read, bool partial = false);

// The same over bytes in memory.
std::optional<FlacLayout> WalkFlacBlocks(QByteArrayView data, bool partial = false);
// The same over an open file, reading only the block headers.
std::optional<FlacLayout> WalkFlacBlocks(FileHandle fd, bool partial = false);

// The sample number a placeholder seek point holds.
inline constexpr uint64_t kFlacSeekPlaceholder = ~uint64_t(0);

// The sample numbers of a SEEKTABLE body's points in their order (whole
// 18-byte points only).
std::vector<uint64_t> FlacSeekPointSamples(QByteArrayView body);

// One metadata block as it is written: its type and body.
struct FlacBlockBytes {
    uint8_t type = 0;
    QByteArray body;
};

// The metadata of a FLAC written from new frames (Save, batch Normalize): the
// source's blocks in their order, STREAMINFO and SEEKTABLE taken from the new
// frames' file (they describe its frames; a table the source lacked goes right
// behind STREAMINFO, and none stands where the new file has none). comments,
// when given, stand in the place of the source's comment block (behind
// STREAMINFO and SEEKTABLE where it had none); pictures, when given, in the
// place of its first PICTURE block (before its padding where it had none).
// Every other block, PADDING among them, is the source's as it stands.
std::vector<FlacBlockBytes> FlacBlocksForNewFrames(const std::vector<FlacBlockBytes>& source,
                                                   const QByteArray& streamInfo,
                                                   const std::optional<QByteArray>& seekTable,
                                                   const std::optional<QByteArray>& comments,
                                                   const std::optional<std::vector<QByteArray>>& pictures);

// The blocks with their headers, the last one flagged; empty when a body is
// longer than a header can say.
QByteArray BuildFlacMetadata(const std::vector<FlacBlockBytes>& blocks);

// The first PICTURE or VORBIS_COMMENT block of an open FLAC file (behind an
// ID3v2 tag, if it has one) whose own lengths run past its body (a MIME type,
// a picture's data, a comment entry): no writer can read it, so a write that
// carries the file's tags would lose it. Its type; 0 when every one reads, or
// when the blocks cannot be walked (the file's judgement says so).
uint8_t FirstDamagedFlacTagBlock(FileHandle fd);
// The sentence (string id) that names such a block.
inline int DamagedFlacTagText(uint8_t blockType)
{
    return blockType == kFlacPicture ? sid::kFlacPictureDamaged : sid::kFlacCommentDamaged;
}

// True when the two bytes are a FLAC frame sync (fixed or variable block size).
inline bool IsFlacFrameSync(uint8_t b0, uint8_t b1) { return b0 == 0xFF && (b1 & 0xFE) == 0xF8; }

// ---- pictures -----------------------------------------------------------------

struct FlacPictureBody {
    uint32_t type = 3;
    QByteArray mime;
    QByteArray description;
    uint32_t width = 0, height = 0, depth = 0, colors = 0;
    QByteArray data;
};

std::optional<FlacPictureBody> ParseFlacPictureBody(QByteArrayView body);
QByteArray BuildFlacPictureBody(const FlacPictureBody& picture);

// Geometry read from the picture's own header (JPEG, PNG, GIF, BMP).
struct PictureGeometry {
    int width = 0, height = 0, depth = 0, colors = 0;
};
std::optional<PictureGeometry> SniffPictureGeometry(QByteArrayView data);

} // namespace plenvo

#include "tags/vorbis/vorbis_comment_walk.inl"
