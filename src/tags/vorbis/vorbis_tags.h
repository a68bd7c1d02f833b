#pragma once
// Reading and rewriting the Vorbis comments of FLAC and Ogg Vorbis files, with
// their cover pictures. One reader, one FLAC rewrite engine and one Ogg re-pager
// serve both the main window and the tag editor; the side says which of their
// differences apply. The values live in VorbisTags, the Vorbis share of the main
// window's tag store and of the tag editor's members.
#include "base/user_message.h"
#include "tags/vorbis/vorbis_comment.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace plenvo {

class JobHost;

enum class VorbisSide {
    MainWindow, // tag store: text fields decoded from Windows-1252, raw buffers written
    TagEditor,  // tag editor: text fields decoded from UTF-8, texts written as UTF-8
};

struct VorbisFieldValue {
    QString text;                   // what the user interface shows; empty = no value
    std::optional<QByteArray> raw;  // the value's bytes as stored, or none
    // The writers put back the file's own entries of the field as they stand
    // (every one of them, in their places) instead of this value. A value not
    // kept takes the first entry's place; the tag editor's (what the user
    // typed) is then the field's only one, the main window's stands beside the
    // file's other values.
    bool keep = false;
};

// A cover picture: from the comments (COVERART / METADATA_BLOCK_PICTURE) or from a
// FLAC PICTURE block. The picture's bytes are the file `file`.
struct VorbisCover {
    bool present = false;
    QString file;
    QByteArray mime;
    uint8_t type = 3;
    std::optional<QByteArray> description;
    int width = 0, height = 0, depth = 0, colors = 0;
    // Which of the file's pictures this stands for (its place among them), -1
    // for none. The writers keep every other picture of the file as it stands;
    // this one goes when the cover is no longer present and takes the cover's
    // image when that differs. A cover that stands for none and that none of
    // them holds is added.
    int stored = -1;
};

struct VorbisTags {
    std::array<VorbisFieldValue, kVorbisFieldCount> fields;
    VorbisFieldValue vendor;
    VorbisFieldValue coverArtMime;
    VorbisCover cover;     // carried in the comments (m_bHasCover ...)
    VorbisCover flacCover; // carried in a FLAC PICTURE block (m_bHasFlacCover ...)
    bool tagsFound = false; // g_bTagsFound / m_bHasVorbisComment

    VorbisFieldValue& operator[](VorbisField f) { return fields[size_t(f)]; }
    const VorbisFieldValue& operator[](VorbisField f) const { return fields[size_t(f)]; }
};

inline constexpr char kVorbisProductText[] = "Plenvo 8.8";
inline constexpr char kFlacVendorLiteral[] = "reference libFLAC 1.3.3 20190714";

// ---- readers -------------------------------------------------------------------

// Reads the comments of FLAC or Ogg Vorbis bytes (ReadVorbisComments). Fields
// already read keep their first non-empty value; pictures are written to the
// cover preview files (cover_preview.h). Never reads outside the data.
void ReadVorbisComments(QByteArrayView data, VorbisSide side, VorbisTags& tags);

// The tag editor's reader: opens the file itself and reads only its header region.
// False when the file cannot be opened or read (nothing changed).
bool ReadVorbisCommentsFromFile(const QString& path, VorbisSide side, VorbisTags& tags);

// Finds the PICTURE block to show (ExtractFlacPicture): the first front cover
// (type 3), else the first picture; writes its picture to a cover preview file
// and fills tags.flacCover. True when written whole.
bool ExtractFlacPicture(QByteArrayView data, VorbisSide side, VorbisTags& tags);

// The sample numbers of the seek points of the FLAC file at path
// (kFlacSeekPlaceholder for a placeholder); none when it holds no SEEKTABLE
// block. A file written from new frames in its place gets these points filled
// in for them (the encoder's seekPoints).
std::optional<std::vector<uint64_t>> FlacSeekPoints(const QString& path);

// Every entry and every picture of FLAC or Ogg Vorbis bytes as they stand, for a
// conversion that carries all of them: the comment body, and the pictures of the
// PICTURE blocks, then of the METADATA_BLOCK_PICTURE entries, in the file's order.
struct VorbisContent {
    std::optional<VorbisCommentBody> comments;
    std::vector<FlacPictureBody> pictures;
};
VorbisContent ReadVorbisContent(QByteArrayView data);

// ---- writers -------------------------------------------------------------------

struct VorbisWriteResult {
    bool ok = false;      // the file was replaced
    UserMessage message;  // what to tell the user when !ok (may be none)
};

// WriteFlacTags: merges the comments of sourcePath's VORBIS_COMMENT block with the
// values and writes them into targetPath (which may equal the source), with the
// source's PICTURE blocks as they stand and tags.flacCover (VorbisCover::stored).
// Main window: raw buffers, its own append order. Tag editor (source == target):
// texts as UTF-8, its order; Remove cover clears tags.flacCover.present first.
// Blocks it does not write are kept; PADDING is not written.
VorbisWriteResult WriteFlacTags(const QString& sourcePath, const QString& targetPath,
                                VorbisSide side, VorbisTags& tags, JobHost* host);

// The blocks of the FLAC at sourcePath around the new frames of targetPath
// (FlacBlocksForNewFrames), its comment block as it stands: a save whose tag
// store took none of its comments. The target's own comment block stays where
// the source has none.
VorbisWriteResult CarryFlacBlocks(const QString& sourcePath, const QString& targetPath);

// WriteOggVorbisComments: rebuilds the comment header packet of the Ogg Vorbis
// file at path. Both rewrite the nine fields (main window: from the raw buffers;
// tag editor: texts as UTF-8) and keep every other entry as it stands, taken
// from commentSourcePath when given (".bak"), else from the file itself; the main
// window adds the table's other fields that those entries lack. The picture
// entries stay as they stand; the cover (tags.cover, VorbisCover::stored) is
// added as a METADATA_BLOCK_PICTURE entry when none of them holds it.
VorbisWriteResult WriteOggVorbisComments(const QString& path, VorbisSide side, VorbisTags& tags,
                                         JobHost* host, const QString& commentSourcePath = {});

// The merge of old comments with the values, shared by every writer (exposed for
// tests and the fuzz entry points).
enum class VorbisContainer { Flac, Ogg };
VorbisCommentBody MergeVorbisComments(const std::optional<VorbisCommentBody>& old,
                                      VorbisContainer container, VorbisSide side,
                                      VorbisTags& tags);

// The comment entries a file being encoded gets, the encoder's own
// (encoderEntries) merged with the values as WriteFlacTags or
// WriteOggVorbisComments would write them into it afterwards; the Ogg cover as
// its METADATA_BLOCK_PICTURE entry. Nothing where they cannot go in with the
// encode: a FLAC cover (a block of its own), a FLAC block too long.
std::optional<std::vector<QByteArray>> CommentsForNewFile(VorbisContainer container,
                                                         const std::vector<QByteArray>& encoderEntries,
                                                         VorbisSide side, VorbisTags& tags, JobHost* host);

} // namespace plenvo
