/*
 * Reads and writes the text tags of RIFF WAVE files, and swaps the sound of one WAV file for that
 * of another. WalkChunks turns a file into a list of chunk positions, and the readers and the
 * chunk writers start from that list. Reading goes from INFO bytes to RiffTexts, then to
 * RiffFields with their encoding, then into the TagStore; writing goes back through
 * RiffTextsFromStore and BuildRiffInfoChunk. Whole-file writes collect pieces that WriteRiffPieces
 * copies into a replacement, while the in-place route touches only the end of the file and its
 * RIFF size. The field tables share one index order with RiffTexts and RiffFields.
 */
#include "tags/riff_info.h"

#include "base/job_host.h"
#include "base/string_ids.h"
#include "platform/system/file_io.h"
#include "base/win_error.h"
#include "tags/code_page.h"
#include "tags/tag_file.h"
#include "tags/tag_messages.h"
#include "platform/system/file_replacement.h"
#include "tags/genres.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace plenvo::tags {

// The position in this table is the field index used throughout, so the order must match the four
// member tables below and the RiffField values. It is also the order in which BuildRiffInfoChunk
// writes the entries.
const char* const RiffInfoIds[kRiffFieldCount] = {"IART", "INAM", "IPRD", "IGNR",
                                                  "ITRK", "ICRD", "ICMT"};

namespace {

using ReadFn = std::function<QByteArray(std::int64_t, std::int64_t)>;

// Pointers to members, so that one loop over the field index can fill or read the store:
// store.*kRawOf[i] is the field of RiffInfoIds[i].
constexpr RawField TagStore::*kRawOf[kRiffFieldCount] = {
    &TagStore::m_pszArtist,      &TagStore::m_pszTitle, &TagStore::m_pszAlbum,
    &TagStore::m_pszGenre,       &TagStore::m_pszTrackNumber, &TagStore::m_pszDate,
    &TagStore::m_pszComment,
};
constexpr QString TagStore::*kTextOf[kRiffFieldCount] = {
    &TagStore::m_strArtist,      &TagStore::m_strTitle, &TagStore::m_strAlbum,
    &TagStore::m_strGenre,       &TagStore::m_strTrackNumber, &TagStore::m_strDate,
    &TagStore::m_strComment,
};
constexpr QString TagStore::*kId3v2Of[kRiffFieldCount] = {
    &TagStore::m_strId3Artist,   &TagStore::m_strId3Title, &TagStore::m_strId3Album,
    &TagStore::m_strId3Genre,    &TagStore::m_strId3Track, &TagStore::m_strId3Year,
    &TagStore::m_strId3Comment,
};
constexpr QString TagStore::*kId3v1Of[kRiffFieldCount] = {
    &TagStore::m_strV1Artist,    &TagStore::m_strV1Title, &TagStore::m_strV1Album,
    &TagStore::m_strV1Genre,     &TagStore::m_strV1Track, &TagStore::m_strV1Year,
    &TagStore::m_strV1Comment,
};

// Compares exactly four bytes at most, so neither side needs a terminating zero. Case is ignored:
// a chunk named "ID3 " is found when "id3 " is sought.
bool SameId(const char* a, const char* b)
{
    return qstrnicmp(a, b, 4) == 0;
}

// Printable ASCII, with the space allowed because ids such as "fmt " are padded with it.
// WalkChunks uses this both to stop at junk and to decide whether a pad byte is there.
bool PlausibleChunkId(const char* p)
{
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

// Assembled byte by byte, so the pointer needs no alignment. The unsigned view keeps bytes above
// 0x7F from being sign-extended into the higher ones.
std::uint32_t Le32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(u[0]) | (std::uint32_t(u[1]) << 8) | (std::uint32_t(u[2]) << 16)
        | (std::uint32_t(u[3]) << 24);
}

// Lowest byte first: 258 is appended as 02 01 00 00.
void PutLe32(QByteArray& out, std::uint32_t v)
{
    out.append(char(v)).append(char(v >> 8)).append(char(v >> 16)).append(char(v >> 24));
}

// Holds only a position, not the payload; offset and length mean something only together with the
// file they were walked in.
struct Chunk {
    char id[4];
    char form[4];       // the first four payload bytes (LIST form), zeros when shorter
    std::int64_t offset; // of the id
    // May be smaller than the size the chunk's header declares, because WalkChunks cuts it at the
    // end of the file.
    std::int64_t length; // payload bytes present in the file
    bool isInfo() const { return SameId(id, "LIST") && SameId(form, "INFO"); }
};

// The chunks of a RIFF WAVE file, walked by their sizes. An odd chunk without its
// pad byte (written so by older tools) is accepted. nullopt when the file is no
// RIFF WAVE file.
std::optional<std::vector<Chunk>> WalkChunks(const ReadFn& read, std::int64_t size)
{
    // A reader may return fewer bytes than asked for, so the length is checked before the ids are
    // compared.
    const QByteArray head = read(0, 12);
    if (head.size() < 12 || std::memcmp(head.constData(), "RIFF", 4) != 0
        || !SameId(head.constData() + 8, "WAVE"))
        return std::nullopt;
    std::vector<Chunk> chunks;
    std::int64_t pos = 12;
    // A header needs eight bytes; fewer than that at the end are not a chunk. Each round moves on
    // by at least those eight bytes, so a chunk of size 0 cannot stall the walk.
    while (pos + 8 <= size) {
        // Twelve bytes take in the LIST form as well, but eight are enough for a chunk at the very
        // end of the file.
        const QByteArray h = read(pos, 12);
        if (h.size() < 8 || !PlausibleChunkId(h.constData()))
            break; // trailing junk ends the walk
        Chunk c{};
        std::memcpy(c.id, h.constData(), 4);
        if (h.size() >= 12)
            std::memcpy(c.form, h.constData() + 8, 4);
        c.offset = pos;
        const std::int64_t declared = Le32(h.constData() + 4);
        // A chunk that declares 1000 bytes with 100 left behind its header gets length 100, and
        // the walk then ends at the end of the file.
        c.length = std::min(declared, size - pos - 8);
        chunks.push_back(c);
        std::int64_t next = pos + 8 + c.length;
        // Looks for a plausible id both behind a pad byte and directly behind the payload. For a
        // chunk at 12 with 5 bytes, next is 25: an id at 26 means padded, an id only at 25 means
        // the pad was left out. When both or neither look like an id, the pad byte is assumed, as
        // the format asks for it.
        if (c.length % 2 != 0 && next < size) {
            const QByteArray padded = read(next + 1, 4);
            const QByteArray unpadded = read(next, 4);
            const bool paddedOk = padded.size() == 4 && PlausibleChunkId(padded.constData());
            const bool unpaddedOk = unpadded.size() == 4 && PlausibleChunkId(unpadded.constData());
            if (paddedOk || !unpaddedOk)
                ++next;
        }
        pos = next;
    }
    return chunks;
}

// Calls entry(offset, size) for each entry of a LIST/INFO payload (behind its
// "INFO" form), the size cut to what the payload holds.
template <typename Entry>
void WalkInfoEntries(const QByteArray& payload, Entry&& entry)
{
    const qsizetype n = payload.size();
    // Starts behind the four bytes of "INFO". The callback gets the position of the entry's id, so
    // its value begins at pos + 8.
    for (qsizetype pos = 4; pos + 8 <= n;) {
        const qsizetype size = std::min<qsizetype>(Le32(payload.constData() + pos + 4), n - pos - 8);
        entry(pos, size);
        // Here the pad byte is taken for granted, unlike in WalkChunks: an entry at 4 with 5 bytes
        // is followed by one at 18.
        pos += 8 + size + (size % 2);
    }
}

// The field of an INFO id; -1 for an id the texts do not hold.
int RiffFieldOfId(const char* id)
{
    for (int i = 0; i < kRiffFieldCount; ++i) {
        if (SameId(id, RiffInfoIds[i]))
            return i;
    }
    return -1;
}

// Returns the bytes undecoded; the encoding is chosen later, in RiffFieldsOf. A field stays unset
// when its entry is absent or empty, so callers need not tell the two apart.
RiffTexts ParseInfoPayload(const QByteArray& payload)
{
    RiffTexts texts;
    WalkInfoEntries(payload, [&](qsizetype pos, qsizetype size) {
        const int i = RiffFieldOfId(payload.constData() + pos);
        if (i < 0)
            return;
        QByteArray value = payload.mid(pos + 8, size);
        // The stored size counts the closing zero and possibly a second one, so the value ends at
        // the first zero byte.
        const qsizetype zero = value.indexOf('\0');
        if (zero >= 0)
            value.truncate(zero);
        // A later sub-chunk of the same id replaces an earlier one.
        if (value.isEmpty())
            texts[size_t(i)].reset();
        else
            texts[size_t(i)] = value;
    });
    return texts;
}

// Takes a reader function, so that bytes in memory and an open file go through the same code. A
// file that is no RIFF WAVE gives texts that are all unset.
RiffTexts ParseRiff(const ReadFn& read, std::int64_t size)
{
    RiffTexts texts;
    const auto chunks = WalkChunks(read, size);
    if (!chunks)
        return texts;
    for (const Chunk& c : *chunks) {
        if (!c.isInfo())
            continue;
        const RiffTexts found = ParseInfoPayload(read(c.offset + 8, c.length));
        // With several INFO chunks the later one wins field by field. A field it lacks or holds
        // empty keeps the value of the earlier chunk.
        for (int i = 0; i < kRiffFieldCount; ++i) {
            if (found[size_t(i)])
                texts[size_t(i)] = found[size_t(i)];
        }
    }
    return texts;
}

// The function keeps the bare handle without owning it, so the file must stay open as long as the
// reader is used.
ReadFn FileReader(FileHandle fd, std::int64_t size)
{
    return [fd, size](std::int64_t offset, std::int64_t length) {
        return ReadRange(fd, size, offset, length);
    };
}

// One piece of a RIFF WAVE file to write: a chunk of an open file, or bytes.
struct Piece {
    // Decides which members count: a valid handle means chunk is copied from that file,
    // kInvalidFile means bytes is written. The handle is borrowed and must stay open until
    // WriteRiffPieces returns.
    FileHandle from = kInvalidFile;
    Chunk chunk{};
    // A complete chunk with its header and any pad byte; it is written as it stands.
    QByteArray bytes;
};

// target replaced whole, beside itself, by the RIFF header and the pieces.
RiffResult WriteRiffPieces(const QString& target, const std::vector<Piece>& pieces, JobHost* host)
{
    RiffResult result;
    // Starts at 12 for "RIFF", the size and "WAVE". A single copied chunk of 5 bytes adds 8 + 5 +
    // 1, giving 26.
    std::int64_t total = 12;
    for (const Piece& p : pieces)
        total += p.from != kInvalidFile ? 8 + p.chunk.length + (p.chunk.length % 2) : p.bytes.size();
    // The RIFF size is a 32-bit field that leaves out the first eight bytes of the file. Checked
    // before the replacement is begun, so a result that is too large writes nothing.
    if (total - 8 > std::int64_t(0xFFFFFFFFu)) {
        result.message = TagFileText(sid::kTagsTooLarge, target);
        return result;
    }
    FileReplacement out;
    if (!out.begin(target)) {
        result.message = TagWriteError(target, GetLastError());
        return result;
    }
    QByteArray header("RIFF", 4);
    PutLe32(header, std::uint32_t(total - 8));
    header.append("WAVE", 4);
    bool ok = out.write(header.constData(), header.size());
    const auto tick = [host] { Check(host, CheckPolicy{false, true}); };
    for (const Piece& p : pieces) {
        if (!ok)
            break;
        if (p.from == kInvalidFile) {
            ok = out.write(p.bytes.constData(), p.bytes.size());
            continue;
        }
        // The header is built anew from the length really present, so a size that ran past the end
        // of the source is not carried over. An odd chunk gets its pad byte even where the source
        // had none.
        QByteArray h(p.chunk.id, 4);
        PutLe32(h, std::uint32_t(p.chunk.length));
        ok = out.write(h.constData(), h.size()) && out.append(p.from, p.chunk.offset + 8, p.chunk.length, tick)
            && (p.chunk.length % 2 == 0 || out.write("\0", 1));
    }
    if (!ok) {
        // The error code is read before discard(), whose own system calls could change it.
        result.message = TagWriteError(target, GetLastError());
        out.discard();
        return result;
    }
    if (!out.commit()) {
        result.message = TagFileError(sid::kCannotBeOpened, target, GetLastError());
        return result;
    }
    result.ok = true;
    return result;
}

// A lone space counts as no text, just like an empty value, and gets no entry.
bool HasText(const std::optional<QByteArray>& t)
{
    return t && !t->isEmpty() && *t != " ";
}

} // namespace

RiffTexts ParseRiffInfo(const QByteArray& file)
{
    return ParseRiff([&](std::int64_t o, std::int64_t l) { return file.mid(o, l); }, file.size());
}

// Makes a whole LIST chunk with its header. Without any text it is still a valid chunk of 12 bytes
// whose size field says 4, for "INFO" alone.
QByteArray BuildRiffInfoChunk(const RiffTexts& texts)
{
    QByteArray chunk("LIST\0\0\0\0INFO", 12);
    for (int i = 0; i < kRiffFieldCount; ++i) {
        const auto& text = texts[size_t(i)];
        if (!HasText(text))
            continue;
        // The text, its zero byte, and a second zero when that keeps the size even.
        const qsizetype size = text->size() + 1 + (text->size() % 2 == 0 ? 1 : 0);
        chunk.append(RiffInfoIds[i], 4);
        // The entry's size includes its zeros and comes out even: 3 bytes of text give 4, 4 bytes
        // give 6. So no pad byte is needed, and further entries can be appended directly behind.
        PutLe32(chunk, std::uint32_t(size));
        chunk.append(*text);
        chunk.append(QByteArray(size - text->size(), '\0'));
    }
    const QByteArray size = [&] {
        QByteArray s;
        PutLe32(s, std::uint32_t(chunk.size() - 8));
        return s;
    }();
    // The size is known only now; it replaces the four zero bytes behind "LIST" and does not count
    // the eight bytes of the header.
    chunk.replace(4, 4, size);
    return chunk;
}

// Each text is judged by itself, so the fields of one chunk may come out with different encodings.
RiffFields RiffFieldsOf(const RiffTexts& texts)
{
    RiffFields fields;
    for (int i = 0; i < kRiffFieldCount; ++i) {
        if (texts[size_t(i)])
            fields[size_t(i)] = RawText::Utf8OrCodePage(*texts[size_t(i)]);
    }
    return fields;
}

// One text recognised as UTF-8 is enough. The answer is kept in the store as m_bRiffInfoUtf8 and
// picks the encoding when the tags are written again.
bool IsUtf8Info(const RiffTexts& texts)
{
    return std::any_of(texts.begin(), texts.end(), [](const std::optional<QByteArray>& t) {
        return t && RawText::Utf8OrCodePage(*t).encoding == TextEncoding::Utf8;
    });
}

RiffTexts EncodeRiffTexts(const RiffFields& fields, bool utf8)
{
    // A file in the code page whose new text the code page cannot hold becomes
    // UTF-8 whole: '?' would lose the text, and one chunk in two encodings
    // could not be read back.
    for (const RawField& f : fields) {
        // A field already in the system code page is not tested, since its text came from there.
        if (f && f->encoding != TextEncoding::SystemCodePage && !FitsSystemCodePage(f->text()))
            utf8 = true;
    }
    RiffTexts texts;
    for (int i = 0; i < kRiffFieldCount; ++i) {
        if (const RawField& f = fields[size_t(i)])
            texts[size_t(i)] = utf8 ? f->toUtf8() : f->toSystemCodePage();
    }
    return texts;
}

// ok means that at least one field was found. A WAV file without INFO texts therefore gives ok
// false without an error of its own.
RiffResult ReadRiffInfoTags(const QString& path, TagStore& store)
{
    RiffResult result;
    TagFile f = OpenTagFile(path, false);
    result.message = f.message;
    if (!f.ok() || f.size == 0)
        return result;
    store.m_bHasCover = 0;
    // Done only after the file has opened, so a failed open leaves the store as it was. Clearing
    // first keeps raw fields of an earlier read from standing in for entries this file lacks.
    for (auto raw : kRawOf)
        (store.*raw).reset();
    const RiffTexts texts = ParseRiff(FileReader(f.file.get(), f.size), f.size);
    const RiffFields fields = RiffFieldsOf(texts);
    for (int i = 0; i < kRiffFieldCount; ++i) {
        if (!fields[size_t(i)])
            continue;
        store.*kRawOf[i] = fields[size_t(i)];
        store.*kTextOf[i] = fields[size_t(i)]->text();
        result.ok = true;
    }
    store.m_bRiffInfoUtf8 = IsUtf8Info(texts) ? 1 : 0;
    return result;
}

// Picks one source for all seven fields, in a fixed order: the raw fields for Vorbis, MP4 or RIFF
// tags, then ID3v2, then ID3v1. With none of these flags set the texts stay unset.
RiffTexts RiffTextsFromStore(const TagStore& s)
{
    RiffFields fields;
    const auto text = [](const QString& t) { return RawText::FromText(t, TextEncoding::Utf8); };
    if (s.g_bHasVorbisComments || s.g_bHasMp4Tags || s.m_bHasRiffInfo) {
        for (int i = 0; i < kRiffFieldCount; ++i)
            fields[size_t(i)] = s.*kRawOf[i];
    } else if (s.m_bId3v2) {
        for (int i = 0; i < kRiffFieldCount; ++i) {
            // The raw field only tells whether the item exists; the text itself comes from the
            // ID3v2 members.
            if (s.*kRawOf[i])
                fields[size_t(i)] = text(s.*kId3v2Of[i]);
        }
    } else if (s.m_bId3v1) {
        for (int i = 0; i < kRiffFieldCount; ++i)
            fields[size_t(i)] = text(s.*kId3v1Of[i]);
        // The genre is looked up again by number, replacing what the loop has just set: "17"
        // becomes the name of genre 17. A genre that is not a number becomes an empty text.
        const QString& genre = s.m_strV1Genre;
        bool isNumber = false;
        const int number = genre.trimmed().toInt(&isNumber);
        fields[size_t(RiffField::Genre)] = text(isNumber ? GenreNameOfNumber(number) : QString());
    }
    return EncodeRiffTexts(fields, s.m_bRiffInfoUtf8 != 0);
}

// Passing no ID3 data means that an ID3 chunk in the file is copied unchanged.
RiffResult WriteRiffInfo(const QString& path, const RiffTexts& texts, JobHost* host)
{
    return WriteWavTags(path, texts, std::nullopt, host);
}

// Returns the payload of the first ID3 chunk, without its chunk header.
std::optional<QByteArray> ReadWavId3Chunk(const QString& path)
{
    TagFile f = OpenTagFile(path, false);
    if (!f.ok() || f.size == 0)
        return std::nullopt;
    const auto chunks = WalkChunks(FileReader(f.file.get(), f.size), f.size);
    if (!chunks)
        return std::nullopt;
    for (const Chunk& c : *chunks) {
        if (SameId(c.id, "id3 "))
            return ReadRange(f.file.get(), f.size, c.offset + 8, c.length);
    }
    return std::nullopt;
}

// An argument left as nullopt means "do not touch": those chunks are copied like the others. With
// texts given, the INFO chunks are merged into one that goes to the end of the file.
RiffResult WriteWavTags(const QString& path, const std::optional<RiffTexts>& texts,
                        const std::optional<QByteArray>& id3, JobHost* host)
{
    RiffResult result;
    TagFile f = OpenTagFile(path, true);
    result.message = f.message;
    if (!f.ok())
        return result;
    const auto chunks = f.size > 0 ? WalkChunks(FileReader(f.file.get(), f.size), f.size) : std::nullopt;
    if (!chunks)
        return result; // not a WAV file whose chunks can be told apart: left alone
    std::vector<Piece> pieces;
    // The INFO entries of ids the seven texts do not name (a tool's ISFT, ICOP…)
    // stay as they were, behind the new texts.
    QByteArray others;
    bool id3Done = false;
    // Keeps the spelling of the id it is given, so a chunk named "ID3 " is not renamed. The
    // payload size is stored without the pad byte.
    const auto id3Chunk = [&](const char* id) {
        QByteArray chunk(id, 4);
        PutLe32(chunk, std::uint32_t(id3->size()));
        chunk += *id3;
        if (id3->size() % 2)
            chunk += '\0';
        pieces.push_back({kInvalidFile, {}, chunk});
        id3Done = true;
    };
    for (const Chunk& c : *chunks) {
        if (id3 && SameId(c.id, "id3 ")) {
            // The ID3 tag stays where it stood, in the chunk that held it.
            if (!id3Done)
                id3Chunk(c.id);
            // Further ID3 chunks are dropped once the first has been replaced, so the file ends up
            // with a single one.
            continue;
        }
        if (!texts || !c.isInfo()) {
            pieces.push_back({f.file.get(), c, {}});
            continue;
        }
        const QByteArray payload = ReadRange(f.file.get(), f.size, c.offset + 8, c.length);
        WalkInfoEntries(payload, [&](qsizetype pos, qsizetype size) {
            const char* id = payload.constData() + pos;
            // Entries of the seven fields are left out here because the new texts replace them,
            // also where the new text is empty; that is how a field gets deleted.
            if (RiffFieldOfId(id) >= 0 || !PlausibleChunkId(id))
                return;
            others += QByteArray(id, 4);
            PutLe32(others, std::uint32_t(size));
            others += payload.mid(pos + 8, size);
            if (size % 2)
                others += '\0';
        });
    }
    // The file had no ID3 chunk, so a new one goes behind the copied chunks and in front of the
    // INFO chunk.
    if (id3 && !id3Done)
        id3Chunk("id3 ");
    if (texts) {
        QByteArray info = BuildRiffInfoChunk(*texts) + others;
        QByteArray size;
        PutLe32(size, std::uint32_t(info.size() - 8));
        // BuildRiffInfoChunk counted only its own entries; the size must be set again to cover the
        // appended ones, or readers would stop before them.
        info.replace(4, 4, size);
        pieces.push_back({kInvalidFile, {}, info});
    }
    return WriteRiffPieces(path, pieces, host);
}

RiffResult WriteRiffInfoTags(const QString& path, const TagStore& store, JobHost* host)
{
    return WriteRiffInfo(path, RiffTextsFromStore(store), host);
}

// Writes to target the document's chunks with the audio file's sound. Both files must have "fmt "
// and "data", otherwise nothing is written. Other chunks of the audio file, its tags included, are
// not taken over.
RiffResult WriteWavWithAudioOf(const QString& document, const QString& audio, const QString& target,
                               JobHost* host)
{
    RiffResult result;
    TagFile doc = OpenTagFile(document, true);
    TagFile snd = OpenTagFile(audio, true);
    result.message = doc.ok() ? snd.message : doc.message;
    if (!doc.ok() || !snd.ok())
        return result;
    const auto docChunks = doc.size > 0 ? WalkChunks(FileReader(doc.file.get(), doc.size), doc.size) : std::nullopt;
    const auto sndChunks = snd.size > 0 ? WalkChunks(FileReader(snd.file.get(), snd.size), snd.size) : std::nullopt;
    if (!docChunks || !sndChunks)
        return result;
    // The pointer returned points into the vector passed in, so the chunk lists must outlive it.
    const auto find = [](const std::vector<Chunk>& chunks, const char* id) -> const Chunk* {
        for (const Chunk& c : chunks)
            if (SameId(c.id, id))
                return &c;
        return nullptr;
    };
    const Chunk* fmt = find(*sndChunks, "fmt ");
    const Chunk* fact = find(*sndChunks, "fact");
    const Chunk* data = find(*sndChunks, "data");
    if (!fmt || !data || !find(*docChunks, "fmt ") || !find(*docChunks, "data"))
        return result;
    // In the document's order: its own chunks, with the sound's description and
    // samples where the document has its own.
    std::vector<Piece> pieces;
    bool fmtDone = false, dataDone = false;
    for (const Chunk& c : *docChunks) {
        if (SameId(c.id, "fmt ")) {
            if (!fmtDone) {
                pieces.push_back({snd.file.get(), *fmt, {}});
                // The fact chunk belongs to the sound, so the audio file's own follows its format
                // and the document's is dropped below. A document of fmt, LIST, fact, data gives
                // fmt, fact, LIST, data, with only LIST from the document.
                if (fact)
                    pieces.push_back({snd.file.get(), *fact, {}});
            }
            fmtDone = true;
        } else if (SameId(c.id, "data")) {
            if (!dataDone)
                pieces.push_back({snd.file.get(), *data, {}});
            dataDone = true;
        } else if (!SameId(c.id, "fact")) {
            pieces.push_back({doc.file.get(), c, {}});
        }
    }
    return WriteRiffPieces(target, pieces, host);
}

RiffResult WriteRiffInfoTagsInPlace(const QString& path, const TagStore& store, JobHost* host)
{
    return WriteRiffInfoInPlace(path, RiffTextsFromStore(store), host);
}

// Avoids copying the media data by rewriting only the end of the file. This works when there is no
// INFO chunk or when the only one is the last chunk.
RiffResult WriteRiffInfoInPlace(const QString& path, const RiffTexts& texts, JobHost* host)
{
    RiffResult result;
    ScopedFile file(OpenReadWrite(path, kOpenNoFollow));
    const qint64 size = file.isValid() ? GetFileSize64(file.get()) : -1;
    if (size < 0) {
        result.message = TagFileError(sid::kCannotBeOpened, path, GetLastError());
        return result;
    }
    const auto chunks = size > 0 ? WalkChunks(FileReader(file.get(), size), size) : std::nullopt;
    if (!chunks || chunks->empty())
        return result; // not a WAV file whose chunks can be told apart: left alone
    const auto infos = std::count_if(chunks->begin(), chunks->end(), [](const Chunk& c) { return c.isInfo(); });
    // An INFO chunk in the middle cannot change its size without moving what follows, and several
    // must be merged, so the whole-file route takes over. The handle is closed first because that
    // route replaces the same path.
    if (infos > 1 || (infos == 1 && !chunks->back().isInfo())) {
        file.reset();
        return WriteRiffInfo(path, texts, host);
    }
    // Where the new chunk goes: over the last one when it is the INFO chunk, else
    // behind the last chunk and its pad byte (also where an older tool left it out).
    const Chunk& last = chunks->back();
    // Without an INFO chunk and with a last chunk at 36 of 5 bytes, this is 49. The tail then
    // begins with a zero that serves as the pad byte, and LIST stands at 50.
    const std::int64_t at = infos ? last.offset : last.offset + 8 + last.length;
    QByteArray tail = infos || last.length % 2 == 0 ? QByteArray() : QByteArray(1, '\0');
    tail += BuildRiffInfoChunk(texts);
    const std::int64_t total = at + tail.size();
    if (total - 8 > std::int64_t(0xFFFFFFFFu)) {
        result.message = TagFileText(sid::kTagsTooLarge, path);
        return result;
    }
    QByteArray riffSize;
    PutLe32(riffSize, std::uint32_t(total - 8));
    // Setting the end of the file cuts off what remains of a longer old INFO chunk, or junk behind
    // the last chunk. The RIFF size stands at offset 4. The flush is left out while a
    // DeferredFlushScope is active.
    if (!WriteAll(file.get(), tail.constData(), tail.size(), at) || !SetEndOfFile(file.get(), total)
        || !WriteAll(file.get(), riffSize.constData(), 4, 4)
        || (!DeferredFlushScope::Active() && !FlushFile(file.get()))) {
        result.message = TagWriteError(path, GetLastError());
        return result;
    }
    result.ok = true;
    return result;
}

// Makes the RIFF size agree with the real length of the file, changing nothing else.
RiffResult FixRiffSize(const QString& path)
{
    RiffResult result;
    // Opened for writing only when the size needs fixing, so a read-only file
    // whose size is right is no failure.
    TagFile f = OpenTagFile(path, true);
    result.message = f.message;
    if (!f.ok())
        return result;
    ScopedFile& file = f.file;
    const qint64 size = f.size;
    char current[4];
    // Below 12 bytes there is no complete RIFF header, and above the limit the size does not fit
    // its field; such a file is left alone and ok stays false.
    if (size < 12 || size - 8 > std::int64_t(0xFFFFFFFFu) || !ReadExact(file.get(), current, 4, 4))
        return result;
    if (Le32(current) == std::uint32_t(size - 8)) {
        result.ok = true;
        return result;
    }
    // The first handle served only for reading, so the file is opened again for writing now that a
    // change is needed.
    file.reset(OpenReadWrite(path));
    if (!file.isValid()) {
        result.message = TagFileError(sid::kCannotBeOpened, path, GetLastError());
        return result;
    }
    QByteArray value;
    PutLe32(value, std::uint32_t(size - 8));
    result.ok = WriteAll(file.get(), value.constData(), 4, 4);
    if (!result.ok)
        result.message = TagWriteError(path, GetLastError());
    return result;
}

} // namespace plenvo::tags
