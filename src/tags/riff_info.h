#pragma once
// RIFF LIST/INFO tags of WAV files: seven INFO ids mapped to the tag store.
// INFO names no encoding: texts are read as UTF-8 where their bytes are valid
// UTF-8 (as Linux tools write them), else as Windows-1252, and written back in
// the encoding the file had.
#include "base/user_message.h"
#include "tags/tag_store.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace plenvo {
class JobHost;
}

namespace plenvo::tags {

// The INFO ids, in the order the writer emits them.
enum class RiffField : int { Artist, Title, Album, Genre, Track, Date, Comment };
inline constexpr int kRiffFieldCount = 7;
extern const char* const RiffInfoIds[kRiffFieldCount]; // "IART", "INAM", ...

// The seven texts as 8-bit bytes; nullopt where the file has none.
using RiffTexts = std::array<std::optional<QByteArray>, kRiffFieldCount>;

// The INFO texts of a WAV file held in memory, wherever its LIST/INFO chunk
// stands (before or after the data, with or without a fact chunk). Empty texts
// count as absent.
RiffTexts ParseRiffInfo(const QByteArray& file);

// A LIST/INFO chunk holding the texts that are neither absent, empty nor " ".
QByteArray BuildRiffInfoChunk(const RiffTexts& texts);

// The seven texts with the encoding each is read in.
using RiffFields = std::array<RawField, kRiffFieldCount>;
RiffFields RiffFieldsOf(const RiffTexts& texts);
// True when a text beyond ASCII was read as UTF-8: the file's INFO is UTF-8.
bool IsUtf8Info(const RiffTexts& texts);
// The bytes to write, all in one encoding: UTF-8 when the INFO they came from was
// UTF-8 (utf8) or when a text holds a character Windows-1252 lacks (so none
// becomes '?'); else Windows-1252, code-page bytes kept as they were read.
RiffTexts EncodeRiffTexts(const RiffFields& fields, bool utf8);

struct RiffResult {
    bool ok = false; // read: a field was found; write: the file was replaced
    UserMessage message;
};

// Reads the INFO texts into the store's raw values (as found, with the encoding
// they are read in) and display strings, and sets m_bRiffInfoUtf8; clears the
// seven raw values and m_bHasCover first. ok when a field was found (the caller
// keeps it in m_bHasRiffInfo).
RiffResult ReadRiffInfoTags(const QString& path, TagStore& store);

// The seven texts the writer takes from the store, by its presence flags: the
// raw values when Vorbis comments, MP4 items or RIFF INFO were read, else the
// ID3v2 strings, else the ID3v1 strings (the genre number as its name); encoded
// by EncodeRiffTexts, UTF-8 kept when m_bRiffInfoUtf8 is set.
RiffTexts RiffTextsFromStore(const TagStore& store);

// Writes texts as the file's LIST/INFO chunk. The file is replaced whole, beside
// itself; on any failure it is left as it was.
RiffResult WriteRiffInfo(const QString& path, const RiffTexts& texts, JobHost* host);
RiffResult WriteRiffInfoTags(const QString& path, const TagStore& store, JobHost* host);
// The payload of the WAV file's "id3 " chunk (an ID3v2 tag); nullopt when it has none.
std::optional<QByteArray> ReadWavId3Chunk(const QString& path);
// Writes texts as the LIST/INFO chunk (where given) and id3 as the payload of
// the "id3 " chunk, in its place (where given; appended when the file has none);
// every other chunk is kept. Replaced whole as WriteRiffInfo.
RiffResult WriteWavTags(const QString& path, const std::optional<RiffTexts>& texts,
                        const std::optional<QByteArray>& id3, JobHost* host);
// The same for a WAV the program is writing, its own work file that no one
// else sees: the chunk goes at the end in place, over an INFO chunk that stands
// last or behind the last chunk, and the RIFF size is set, the rest written once
// as it stands. A file with an INFO chunk elsewhere is written whole again.
RiffResult WriteRiffInfoInPlace(const QString& path, const RiffTexts& texts, JobHost* host);
RiffResult WriteRiffInfoTagsInPlace(const QString& path, const TagStore& store, JobHost* host);

// target (replaced whole, beside itself) gets every chunk of the WAV file
// document in its order, but for the sound: the "fmt ", "fact" and "data"
// chunks of the WAV file audio. Any two of the three may be the same file. ok
// false with no message when either is no WAV file whose chunks can be told
// apart, or holds no format or data chunk.
RiffResult WriteWavWithAudioOf(const QString& document, const QString& audio, const QString& target,
                               JobHost* host);

// Makes the RIFF size at offset 4 equal the file size - 8.
RiffResult FixRiffSize(const QString& path);

} // namespace plenvo::tags
