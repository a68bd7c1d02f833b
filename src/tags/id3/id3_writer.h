#pragma once
// Writing ID3 tags: a new ID3v2.3 tag (UTF-16 text, 1024 bytes of padding) in
// front of the audio and an optional ID3v1.1 record behind it. The file is
// rewritten beside itself and renamed over the original only when complete; the
// audio bytes are copied unchanged.
#include "base/user_message.h"
#include "platform/system/file_io.h"
#include "tags/id3/id3_reader.h"
#include "tags/tag_store.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace plenvo {
class JobHost;
}

namespace plenvo::tags::id3 {

// What goes into the ID3v2 tag. A string holding one space " " is no value and
// gives no frame; an empty string gives a frame with an empty value; values
// joined by U+0000 are the several values of one frame.
struct Id3v2Fields {
    std::array<QString, kTextFieldCount> texts; // TextField order
    QString comment;
    QString commentDescription;
    std::array<char, 3> commentLanguage{{'e', 'n', 'g'}};
    QString popmEmail;
    std::uint8_t popmRating = 0;
    std::uint32_t popmCounter = 0;
    QString userUrl;
    QString userUrlDescription;
    QString userText;
    QString userTextDescription;
    // The picture, taken whole from its preview file.
    bool hasPicture = false;
    QString pictureFile;
    QString pictureMime; // "JPG" and "PNG" (ID3v2.2 formats) are written as MIME types
    std::uint8_t pictureType = 3;
    QString pictureDescription;
    // Frames of the source tag kept as they were (ID3v2.3 layout).
    QByteArray extraFrames;
    // Every picture a conversion carries, one APIC frame each, in place of the
    // one picture above.
    std::vector<FlacPictureBody> pictures;
};

struct Id3v1Fields {
    QString title, artist, album, year, comment, track, genre; // " ": empty field
};

Id3v2Fields Id3v2FieldsFromStore(const TagStore& store);
Id3v1Fields Id3v1FieldsFromStore(const TagStore& store);

// A built ID3v2 tag: head (header, frames, the picture frame up to its image
// bytes), then the image bytes taken from the open preview file, then padding.
// The picture's size is counted from the open file, and exactly that many bytes
// are copied from it, or the rewrite fails.
struct Id3v2TagBlock {
    QByteArray head;
    std::shared_ptr<ScopedFile> picture;
    qint64 pictureLength = 0;
    qint64 padding = 0;

    qint64 size() const { return head.size() + pictureLength + padding; }
    // The whole tag in memory.
    QByteArray bytes() const;
};

// The tag for fields; nullopt when it would need 256 MB or more. A picture file
// that cannot be opened is left out. pictureMime is corrected in place.
std::optional<Id3v2TagBlock> BuildId3v2Tag(Id3v2Fields& fields);
// The 128-byte ID3v1.1 record.
QByteArray BuildId3v1Tag(const Id3v1Fields& fields);

// Where the rewrite finds the audio and what it keeps of the old file.
struct RewritePlan {
    std::int64_t searchFrom = 0;     // where the search for the audio starts
    unsigned signatures = kSigAll;   // audio signatures looked for
    bool skipId3 = true;             // pass over ID3v2 tags met by the search
    bool keepFront = false;          // keep every byte in front of the audio (no ID3v2 written)
    bool startAtSearch = false;      // searchFrom is the audio start, untested
    // Written behind the audio, in front of the ID3v1 record: the APEv2 tag of
    // the file a re-encoded stream came from (the encoder writes bare audio).
    QByteArray behindAudio;
    bool dropOldV1 = false;          // an old ID3v1 record at the end goes without a new one
    // Where the result goes (replaced whole, beside itself); empty: the file itself.
    QString writeTo;
};

// The tag editor's plan: the search starts at the end of the ID3v2 tag its
// reader found and looks for its file type's signatures only. When no ID3v2 tag
// is written, that position is the audio start and everything in front of it is
// kept, so an ID3v2 tag the editor does not rewrite is never dropped.
RewritePlan EditorRewritePlan(int fileType, std::int64_t tagEnd, bool writeV2);

struct WriteResult {
    bool replaced = false; // the file now holds the new tags
    UserMessage message;   // to show when not None
};

// Rewrites path: v2Tag (when given) in front of the audio, the audio, the plan's
// behindAudio, v1Tag (when given) last, an old ID3v1 record at the end being
// replaced by the new one.
// The audio is what lies from the audio start to the end of the file.
WriteResult RewriteWithTags(const QString& path, const Id3v2TagBlock* v2Tag, const QByteArray* v1Tag,
                            const RewritePlan& plan, JobHost* host);

// Gives `to` the ID3 tags `from` has as they stand: the bytes in front of the
// audio of `from` (its ID3v2 tag) and its ID3v1 record replace those of `to`,
// whose audio and whatever else follows it are copied unchanged. Both are files
// of fileType. The result replaces writeTo where given, else `to`. False when
// nothing was replaced (the message to show, if any).
WriteResult CopyId3Tags(const QString& from, const QString& to, int fileType, JobHost* host,
                        const QString& writeTo = QString());

// The tag store into the file: an ID3v2.3 tag when m_bId3v2 is set (an existing
// ID3v2 tag is replaced either way), an ID3v1 tag when m_bId3v1 is set, and
// behindAudio between the audio and the ID3v1 tag.
WriteResult WriteId3Tags(const QString& path, TagStore& store, JobHost* host,
                         const QByteArray& behindAudio = QByteArray());

// What WriteId3Tags would put around the audio of a file being encoded, for the
// encoder to write with it: the ID3v2 tag (picture and padding included) in
// front and the ID3v1 record behind, each empty where the store asks for none.
// Nothing when the ID3v2 tag would be too large (as WriteId3Tags writes nothing).
struct Id3Around {
    QByteArray front;
    QByteArray back;
};
std::optional<Id3Around> Id3TagsForNewFile(TagStore& store);

} // namespace plenvo::tags::id3
