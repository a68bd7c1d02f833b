#pragma once
// Edits of single fields in tags that are otherwise kept as they stand: an
// ID3v2 tag frame by frame, an ID3v1 record field by field, an APEv2 tag item by
// item. Whatever an edit does not name is kept byte for byte (frames, items,
// repeated values, every picture), so a tag editor changes only what the user
// changed.
#include "base/user_message.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace plenvo::tags {

struct TagBlocks;

enum class EditField : int { Title, Artist, Album, Year, Track, Genre, Comment, Composer };
inline constexpr int kEditFieldCount = 8;

// A field's new text; an empty text removes the field.
struct FieldEdit {
    EditField field;
    QString text;
};
using FieldEdits = std::vector<FieldEdit>;

// What happens to the picture a tag editor shows (the front cover, else the
// first picture): kept, removed, or a new picture added beside the others.
struct PictureEdit {
    enum class Kind { Keep, RemoveShown, Add } kind = Kind::Keep;
    QByteArray mime;
    QString description;
    unsigned char type = 3;
    QByteArray data;
};

// The ID3v2 tag (header included) with the frames of the edited fields replaced:
// the first frame of a field in place, later ones of that field dropped, a new
// one appended. The tag keeps its version (2.2, 2.3 or 2.4), its extended
// header (less a checksum that would no longer hold), its footer (which allows
// no padding, so it takes the new size), and its size where the frames still
// fit in it. nullopt for a tag this cannot edit frame by frame
// (a compressed version-2.2 tag, frames that do not walk) or one that would grow
// beyond what its size can say. Bytes of `tag` behind the ID3v2 tag stay behind
// it.
std::optional<QByteArray> EditId3v2Tag(const QByteArray& tag, const FieldEdits& edits,
                                       const PictureEdit& picture, std::array<char, 3> commentLanguage);

// A new version-2.3 tag holding only the fields and the picture.
QByteArray NewId3v2Tag(const FieldEdits& edits, const PictureEdit& picture, std::array<char, 3> commentLanguage);

// The 128-byte ID3v1 record with the edited fields rewritten, every other byte
// kept.
QByteArray EditId3v1Record(QByteArray record, const FieldEdits& edits);

// The texts of an APEv2 tag (header and footer as found) for the edited fields,
// nullopt where the tag has no such item; the picture bytes of the cover item
// shown (the front cover, else the first cover item).
struct ApeFields {
    std::array<std::optional<QString>, kEditFieldCount> texts;
    QByteArray cover;
    bool found = false;
    // What a conversion carries: every value of each field (several stand apart
    // by a zero in an item) and every cover item (its key and its picture), in
    // the tag's order.
    std::array<QStringList, kEditFieldCount> values;
    std::vector<std::pair<QByteArray, QByteArray>> covers;
};
ApeFields ReadApeFields(const QByteArray& tag);

// The APEv2 tag with the items of the edited fields replaced in place (their
// flags kept), new ones appended, emptied ones removed, the cover item shown
// removed or the front cover set by the picture edit. nullopt for a tag that does not walk.
std::optional<QByteArray> EditApeTag(const QByteArray& tag, const FieldEdits& edits, const PictureEdit& picture);

// The tag blocks (tag_blocks.h) of a file of fileType (FileTypeCode) that an
// edit may change: an MP3's three, and those a re-encode carries for the other
// types (ReadCarriedTagBlocks).
TagBlocks ReadEditableTagBlocks(int fileType, const QString& path);

// Rewrites path with its tag blocks replaced by `now`, the audio between them
// copied unchanged. `was` is what ReadEditableTagBlocks read of the file; the
// file is refused (ok false) when it no longer holds those blocks.
struct BlocksWrite {
    bool ok = false;
    UserMessage message;
};
BlocksWrite ReplaceTagBlocks(const QString& path, int fileType, const TagBlocks& was, const TagBlocks& now);

} // namespace plenvo::tags
