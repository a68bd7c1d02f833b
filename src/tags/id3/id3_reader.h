#pragma once
// Reading ID3 tags: the ID3v2 tag in front of the audio (versions 2.2, 2.3 and
// 2.4) and the ID3v1 record at the end. The parse works on bytes and fills a
// neutral result; ReadId3Tags applies it to the tag store, and the tag editor
// applies the same result to its own fields.
//
// Every size in the file is checked against the bytes that are really there: a
// frame must fit in the tag, the tag in the file, and nothing is read or
// allocated beyond them, whatever the bytes say.
#include "base/user_message.h"
#include "tags/tag_store.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace plenvo {
class JobHost;
}

namespace plenvo::tags::id3 {

// The text frames the store models, in the order the reader tests them.
enum class TextField : int {
    Title, Subtitle, Lyricist, Artist, Band, Conductor, Album, Composer, Year, Track, Genre,
    Remixer, PartOfSet, OrigArtist, OrigAlbum, OrigFileName, OrigLyricist, OrigYear, Copyright,
    EncodedBy, Bpm, Publisher, Isrc, InitialKey, ContentGroup,
};
inline constexpr int kTextFieldCount = 25;

// Frame ids of a text field per version; nullptr where the version has none.
struct TextFieldIds {
    const char* v22;
    const char* v23;
    const char* v24;
};
const TextFieldIds& IdsOf(TextField field);

// Audio signatures at offset 0 that end the search for an ID3v2 tag at once.
enum SignatureSet : unsigned {
    kSigMpeg = 1,   // FF FB, FF FA
    kSigAdts = 2,   // FF F1, FF F9, "ADIF", 00 00 00
    kSigFlac = 4,   // "fLaC"
    kSigOgg = 8,    // "OggS"
    kSigApe = 16,   // "MAC"
    kSigAll = 31,
};

struct Id3Picture {
    QByteArray mime;      // as stored; an ID3v2.2 image format ("JPG") for PIC frames
    QString description;
    std::uint8_t type = 3;
    QByteArray data;
    // A large picture read from a file is not copied into memory: its bytes
    // stand at dataOffset in the file (dataOffset -1: they are in data).
    std::int64_t dataOffset = -1;
    std::int64_t dataLength = 0;
};

// Which picture of a tag is kept when it has several; Front: the front cover
// (type 3), else the first.
enum class PicturePolicy { First, Last, Front };

struct Id3v2Tag {
    int version = 0;          // 2, 3 or 4; 0 when no tag was found
    std::int64_t start = 0;   // offset of "ID3"
    std::int64_t end = 0;     // just past the tag (footer included), at most the file size
    bool hasContent = false;  // a non-empty value was read, or the tag is version 2.4

    std::array<RawField, kTextFieldCount> texts;
    RawField comment;
    std::optional<QString> commentDescription;
    std::optional<std::array<char, 3>> commentLanguage;
    RawField popmEmail;
    std::uint8_t popmRating = 0;
    std::uint32_t popmCounter = 0;
    bool popmRead = false;
    RawField userUrl, userUrlDesc, userText, userTextDesc;
    std::optional<Id3Picture> picture; // only one with a known image type
    std::vector<Id3Picture> pictures;  // every one with a known image type, in order
    // Frames not modelled above, rewritten as ID3v2.3 frames (header included)
    // so that a rewrite of the tag keeps them.
    QByteArray extraFrames;
};

struct Id3v1Tag {
    bool found = false;        // the "TAG" record was found
    std::int64_t offset = -1;  // where its "TAG" starts
    bool hasText = false;      // title, artist, album, year or comment not empty
    // Each field read; nullopt where the record is cut short by the end of the file.
    std::optional<QString> title, artist, album, year, comment, track, genre;
};

// Where the ID3v1 record of a file of that size starts, found in the last bytes
// of the file (tail: the last min(size, 141) bytes); -1 when there is none.
std::int64_t FindId3v1(const QByteArray& tail, std::int64_t fileSize);

// Parses the ID3v1 record at the end of a file from its last bytes.
Id3v1Tag ParseId3v1(const QByteArray& tail, std::int64_t fileSize);

// Reads the tags of an open file. stops: the audio signatures that end the
// search for an ID3v2 tag when they stand at offset 0.
struct Id3ReadResult {
    Id3v2Tag v2;
    Id3v1Tag v1;
};
Id3ReadResult ParseId3Tags(int fd, std::int64_t fileSize, unsigned stops, PicturePolicy pictures);

// The same from bytes in memory (tests, the fuzzer).
Id3ReadResult ParseId3Tags(const QByteArray& file, unsigned stops, PicturePolicy pictures);

// Store the parse into the tag store's ID3v2 and ID3v1 members. A picture is
// written to its cover preview file (from source, the file parsed, when its
// bytes were left there).
void ApplyId3v2(const Id3v2Tag& tag, TagStore& store, int source = -1);
void ApplyId3v1(const Id3v1Tag& tag, TagStore& store);

// Reads the ID3 tags of the file at path into the store: the ID3v2 frames into
// the ID3v2 strings and raw values (m_bId3v2), a picture into a cover preview
// file (m_strCoverFile, m_strCoverMime, m_bHasCover), the ID3v1 record into the
// ID3v1 strings (m_bId3v1). The ID3 members are cleared first. A file that cannot
// be opened gives the file-error message and leaves the store as it was.
struct ReadResult {
    bool read = false;
    UserMessage message;
};
ReadResult ReadId3Tags(const QString& path, TagStore& store);

// Whether the open file begins with an ID3v2 header whose tag runs past the end
// of its fileSize bytes (false when the bytes cannot be read).
bool Id3v2TagPastEndOfFile(int fd, std::int64_t fileSize);

} // namespace plenvo::tags::id3
