/*
 * Reads the ID3v2 and ID3v1 tags of a file, from a descriptor or from memory, and copies them into
 * a TagStore. ReadId3Tags opens the file, clears the store's ID3 members, parses, then applies
 * both tags. Parsing looks for a plausible ID3v2 header, has a Parser walk the body frame by
 * frame, and takes ID3v1 from the last 144 bytes. Frames the writer does not rebuild from the
 * store are kept as version-2.3 bytes in extraFrames. A large picture may be held as a file offset
 * only, so the descriptor must stay open until the tag is applied.
 */
#include "tags/id3/id3_reader.h"

#include "base/string_ids.h"
#include "platform/system/file_io.h"
#include "base/win_error.h"
#include "tags/code_page.h"
#include "tags/tag_file.h"
#include "tags/cover_preview.h"
#include "tags/id3/id3_format.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace plenvo::tags::id3 {

// Drops one zero after each FF: FF 00 E0 becomes FF E0, and FF 00 00 becomes FF 00. An FF at the
// very end is kept as it is.
QByteArray RemoveUnsynchronisation(const char* data, qsizetype length)
{
    QByteArray out;
    out.reserve(length);
    for (qsizetype i = 0; i < length; ++i) {
        out.append(data[i]);
        if (static_cast<unsigned char>(data[i]) == 0xFF && i + 1 < length && data[i + 1] == 0)
            ++i;
    }
    return out;
}

namespace {

// Indexed by TextField, with the frame ids of versions 2.2, 2.3 and 2.4 in each row; nullptr means
// the field is not read from that version. kStoreSlots must keep the same order, because both
// tables are walked with the same index.
constexpr TextFieldIds kTextIds[kTextFieldCount] = {
    {"TT2", "TIT2", "TIT2"}, {nullptr, "TIT3", "TIT3"}, {nullptr, "TEXT", "TEXT"},
    {"TP1", "TPE1", "TPE1"}, {nullptr, "TPE2", "TPE2"}, {nullptr, "TPE3", "TPE3"},
    {"TAL", "TALB", "TALB"}, {"TCM", "TCOM", "TCOM"}, {"TYE", "TYER", "TDRC"},
    {"TRK", "TRCK", "TRCK"}, {"TCO", "TCON", "TCON"}, {nullptr, "TPE4", "TPE4"},
    {nullptr, "TPOS", "TPOS"}, {nullptr, "TOPE", "TOPE"}, {nullptr, "TOAL", "TOAL"},
    {nullptr, "TOFN", "TOFN"}, {nullptr, "TOLY", "TOLY"}, {nullptr, "TORY", "TDOR"},
    {nullptr, "TCOP", "TCOP"}, {nullptr, "TENC", "TENC"}, {nullptr, "TBPM", "TBPM"},
    {nullptr, "TPUB", "TPUB"}, {nullptr, "TSRC", "TSRC"}, {nullptr, "TKEY", "TKEY"},
    {nullptr, "TIT1", "TIT1"},
};

// Frame ids of ID3v2.3; a frame of a version-2.4 tag is carried into the
// rewritten (version 2.3) tag only under one of these.
constexpr const char* kV23Ids[] = {
    "AENC", "APIC", "COMM", "COMR", "ENCR", "EQUA", "ETCO", "GEOB", "GRID", "IPLS", "LINK", "MCDI",
    "MLLT", "OWNE", "PRIV", "PCNT", "POPM", "POSS", "RBUF", "RVAD", "RVRB", "SYLT", "SYTC", "TALB",
    "TBPM", "TCOM", "TCON", "TCOP", "TDAT", "TDLY", "TENC", "TEXT", "TFLT", "TIME", "TIT1", "TIT2",
    "TIT3", "TKEY", "TLAN", "TLEN", "TMED", "TOAL", "TOFN", "TOLY", "TOPE", "TORY", "TOWN", "TPE1",
    "TPE2", "TPE3", "TPE4", "TPOS", "TPUB", "TRCK", "TRDA", "TRSN", "TRSO", "TSIZ", "TSRC", "TSSE",
    "TYER", "TXXX", "UFID", "USER", "USLT", "WCOM", "WCOP", "WOAF", "WOAR", "WOAS", "WORS", "WPAY",
    "WPUB", "WXXX",
};

// Ids the writer produces from the store; they are never carried as extras
// (COMM, TXXX and WXXX other than the one read are, see CarryFrame).
constexpr const char* kWrittenIds[] = {
    "TIT2", "TPE1", "TALB", "TYER", "TCON", "TRCK", "TCOM", "COMM", "TIT3", "TEXT", "TOPE",
    "TOAL", "TOFN", "TORY", "TOLY", "TCOP", "TENC", "TBPM", "TPUB", "TPE4", "TPOS", "TPE2",
    "TPE3", "TSRC", "TKEY", "TIT1", "POPM", "WXXX", "TXXX", "APIC", "TDRC", "TDOR",
};

bool IdIn(const QByteArray& id, const char* const* list, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (id == list[i])
            return true;
    }
    return false;
}

// Capital letters and digits only. The walk relies on this to tell a frame header from other
// bytes, so "TIT2" passes while "Tit2" or an id with a zero byte sends it searching.
bool PlausibleId(const char* p, int length)
{
    for (int i = 0; i < length; ++i) {
        const char c = p[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// --- text ---------------------------------------------------------------------

// The encoding a frame's byte means in a tag of this version: versions 2.2 and
// 2.3 know only 8-bit text and UTF-16 with a byte-order mark. -1: unknown.
int EffectiveEncoding(int version, unsigned char encoding)
{
    // Before version 2.4 every byte other than 1 counts as 8-bit text, so -1 can only come from a
    // 2.4 tag with a byte above 3.
    if (version < 4)
        return encoding == 1 ? 1 : 0;
    return encoding <= 3 ? encoding : -1;
}

// Wide strings are made of two-byte units and end with two zero bytes instead of one.
bool IsWide(int encoding)
{
    return encoding == 1 || encoding == 2;
}

// Turns big-endian UTF-16 into little-endian; with an odd length the last byte stays where it is.
QByteArray SwapPairs(const char* p, qsizetype n)
{
    QByteArray out(p, n);
    for (qsizetype i = 0; i + 1 < n; i += 2)
        std::swap(out[i], out[i + 1]);
    return out;
}

// One encoded string (no terminator) as a raw value.
RawText DecodeString(int encoding, const char* p, qsizetype n)
{
    switch (encoding) {
    case 1: {
        // The mark picks the byte order and is not part of the value: FF FE 41 00 and FE FF 00 41
        // both give 41 00.
        if (n >= 2) {
            const auto m1 = static_cast<unsigned char>(p[0]);
            const auto m2 = static_cast<unsigned char>(p[1]);
            if (m1 == 0xFF && m2 == 0xFE)
                return {QByteArray(p + 2, n - 2), TextEncoding::Utf16Le};
            if (m1 == 0xFE && m2 == 0xFF)
                return {SwapPairs(p + 2, n - 2), TextEncoding::Utf16Le};
        }
        // No mark: nothing can be told about the byte order.
        return {QByteArray(), TextEncoding::Utf16Le};
    }
    // Encoding 2 is big-endian by definition, so no mark is looked for.
    case 2:
        return {SwapPairs(p, n), TextEncoding::Utf16Le};
    case 3:
        return {QByteArray(p, n), TextEncoding::Utf8};
    default:
        return {QByteArray(p, n), TextEncoding::SystemCodePage};
    }
}

// Length of the string at p (without its terminator) and the bytes it takes
// with the terminator; a string without terminator takes all n bytes.
struct Span {
    qsizetype length;
    qsizetype consumed;
    bool terminated;
};

// Wide text is searched in steps of two from its start, so that zero halves of neighbouring
// characters do not count as an end. In 41 00 00 01 00 00 the zeros at 1 and 2 are passed over and
// the result is length 4, consumed 6.
Span TerminatedString(int encoding, const char* p, qsizetype n)
{
    if (IsWide(encoding)) {
        for (qsizetype i = 0; i + 1 < n; i += 2) {
            if (p[i] == 0 && p[i + 1] == 0)
                return {i, i + 2, true};
        }
        return {n, n, false};
    }
    const void* zero = std::memchr(p, 0, static_cast<size_t>(n));
    if (!zero)
        return {n, n, false};
    const qsizetype i = static_cast<const char*>(zero) - p;
    return {i, i + 1, true};
}

// Positional reads bounded by the size, from a descriptor or from memory.
class Source {
public:
    Source(int fd, std::int64_t size) : m_fd(fd), m_size(size) {}
    // Only a pointer to the bytes is kept, so the array must outlive this object.
    explicit Source(const QByteArray& bytes) : m_bytes(&bytes), m_size(bytes.size()) {}

    std::int64_t size() const { return m_size; }
    QByteArray read(std::int64_t offset, std::int64_t length) const
    {
        // The offset is checked first because mid() accepts a negative position and would return
        // bytes from the front.
        if (m_bytes)
            return offset < 0 || length <= 0 ? QByteArray() : m_bytes->mid(offset, length);
        return ReadRange(m_fd, m_size, offset, length);
    }

private:
    int m_fd = -1;
    const QByteArray* m_bytes = nullptr;
    std::int64_t m_size = 0;
};

// The bytes of a tag body: read from the file where they stand, through a small
// window so that the walk's many short reads cost little, or held in memory once
// unsynchronisation had to be undone over the whole body.
class TagBytes {
public:
    // Keeps a pointer to src, which must outlive this object; nothing is read until read() is
    // called.
    TagBytes(const Source& src, std::int64_t fileOffset, std::int64_t size)
        : m_src(&src), m_fileOffset(fileOffset), m_size(size)
    {
    }
    // A null m_src marks the in-memory form. m_memory is declared before m_size and so is
    // initialised first, which lets its size be taken here.
    explicit TagBytes(QByteArray bytes) : m_memory(std::move(bytes)), m_size(m_memory.size()) {}

    std::int64_t size() const { return m_size; }

    QByteArray read(std::int64_t offset, std::int64_t length) const
    {
        // A request reaching past the body is cut at its end and one outside it gives an empty
        // array, so a caller that needs an exact count must check the size it gets.
        if (offset < 0 || offset >= m_size || length <= 0)
            return {};
        length = std::min(length, m_size - offset);
        if (!m_src)
            return m_memory.mid(offset, length);
        constexpr std::int64_t kWindow = 1 << 16;
        // A large read goes straight to the source and leaves the window as it was.
        if (length > kWindow)
            return m_src->read(m_fileOffset + offset, length);
        // Refills unless the request lies wholly inside the window. With a window over 0 to 65535,
        // ten bytes at 65530 start a new one at 65530; this suits a walk that moves forward.
        if (offset < m_windowStart || offset + length > m_windowStart + m_window.size()) {
            m_windowStart = offset;
            m_window = m_src->read(m_fileOffset + offset, std::min(kWindow, m_size - offset));
        }
        return m_window.mid(offset - m_windowStart, length);
    }

    // Where a body offset stands in the file; -1 when the body is no longer the
    // file's bytes.
    std::int64_t fileOffset(std::int64_t offset) const { return m_src ? m_fileOffset + offset : -1; }

private:
    const Source* m_src = nullptr;
    QByteArray m_memory;
    std::int64_t m_fileOffset = 0;
    std::int64_t m_size = 0;
    // Changed by the const read(), so one TagBytes must not be read from two threads at once.
    mutable QByteArray m_window;
    mutable std::int64_t m_windowStart = 0;
};

// --- frames -------------------------------------------------------------------

struct Frame {
    // Three characters in a version-2.2 tag, four in the later ones.
    QByteArray id;
    unsigned char statusFlags = 0;
    unsigned char formatFlags = 0;
    QByteArray data;          // the body as decoded (unsynchronisation, indicators removed)
    std::int64_t at = 0;      // header position in the tag body
    std::int64_t stored = 0;  // header and body as stored
    std::int64_t dataAt = 0;  // where data starts in the tag body
    std::int64_t dataLength = 0; // all of data, when data holds only its first bytes
    bool partial = false;     // data holds only the first bytes (a large picture)
    // False for a compressed or encrypted frame; data is then left empty and the frame can only be
    // carried.
    bool readable = true;
};

// A COMM, TXXX or WXXX frame other than the one the store took, kept when it
// says something else than the frame the writer will produce.
struct CarriedFrame {
    QByteArray id;
    QByteArray key; // language + description as UTF-16, to compare with the one taken
    // The whole frame in version-2.3 form, header included; empty while only the key has been
    // noted.
    QByteArray bytes;
};

// Serves one tag: walk() goes first and fills the Id3v2Tag it was given by reference, then
// finish() adds the carried frames. The first comment, user text and user URL go into the tag's
// own fields; later ones are collected in m_carried.
class Parser {
public:
    Parser(int version, unsigned char tagFlags, PicturePolicy pictures, Id3v2Tag& out)
        : m_version(version), m_tagFlags(tagFlags), m_pictures(pictures), m_out(out)
    {
    }

    void walk(const TagBytes& bytes);
    void finish();

private:
    void handle(Frame& frame);
    bool handleText(const Frame& frame);
    void handleComment(const Frame& frame);
    void handlePopularimeter(const Frame& frame);
    void handlePicture(const Frame& frame);
    void handleUserFrame(const Frame& frame, bool url);
    void carry(const Frame& frame);
    // Marks the tag as having content only when a field holds real text, so a tag of empty frames
    // does not count.
    void noteText(const RawText& raw)
    {
        if (!raw.isEmptyText())
            m_out.hasContent = true;
    }

    int m_version;
    unsigned char m_tagFlags;
    PicturePolicy m_pictures;
    Id3v2Tag& m_out;
    // Language and description of the frames that were taken; finish() compares the carried ones
    // with them.
    QByteArray m_commentKey, m_userTextKey, m_userUrlKey;
    std::vector<CarriedFrame> m_carried;
    // Set only while walk() runs, for the handlers that need more than the frame's data.
    const TagBytes* m_bytes = nullptr;
};

// Goes from header to header by the stored size and gives each frame to handle(). Bytes that do
// not form a header are skipped one at a time until one fits again, so damage in one place need
// not lose the frames behind it.
void Parser::walk(const TagBytes& bytes)
{
    m_bytes = &bytes;
    // A version-2.2 header is three id and three size bytes. Later ones have four of each and two
    // flag bytes.
    const int idLength = m_version == 2 ? 3 : 4;
    const int headerLength = m_version == 2 ? 6 : 10;
    const std::int64_t n = bytes.size();
    std::int64_t pos = 0;

    // The extended header is stepped over by its own size.
    if (m_version >= 3 && (m_tagFlags & 0x40) && n >= 4) {
        const QByteArray e = bytes.read(0, 4);
        const auto* s = reinterpret_cast<const unsigned char*>(e.constData());
        // The version-2.3 size leaves out its own four bytes, the 2.4 size includes them: a stored
        // 6 means 10 bytes in the first and 6 in the second. The sum is made in 64 bits so that a
        // huge size cannot wrap round.
        const std::uint64_t extended = m_version == 3 ? 4ull + BigEndian32(s) : SynchsafeToInt(s);
        // An extended header larger than the body puts the position at the end, so no frame is
        // read.
        pos = extended <= std::uint64_t(n) ? std::int64_t(extended) : n;
    }
    if (m_version == 2 && (m_tagFlags & 0x40))
        return; // a compressed version-2.2 tag: no scheme was ever defined for it

    bool scanning = false; // searching byte by byte after something that was no frame
    while (pos + headerLength <= n) {
        const QByteArray header = bytes.read(pos, headerLength);
        if (header.size() < headerLength)
            break;
        const char* h = header.constData();
        // A zero where a frame should start means padding. While searching, zeros may belong to
        // the damaged stretch, so the search goes on past them.
        if (h[0] == 0 && !scanning)
            break; // padding
        const auto* u = reinterpret_cast<const unsigned char*>(h);
        std::uint64_t size = 0;
        bool sizeOk = true;
        if (m_version == 2) {
            size = (std::uint64_t(u[3]) << 16) | (std::uint64_t(u[4]) << 8) | u[5];
        } else if (m_version == 3) {
            size = BigEndian32(u + 4);
        } else {
            // Size bytes of version 2.4 use seven bits each; a set top bit shows that this is no
            // frame header.
            sizeOk = (u[4] | u[5] | u[6] | u[7]) < 0x80;
            size = SynchsafeToInt(u + 4);
        }
        // Cannot wrap below zero, because the loop condition leaves at least a full header before
        // the end.
        const std::uint64_t room = std::uint64_t(n - pos - headerLength);
        // Some writers give a version-2.3 picture a synchsafe size.
        if (m_version == 3 && size > room && std::memcmp(h, "APIC", 4) == 0) {
            // Tried only when the plain size does not fit, so a correct size wins. Bytes 00 01 00
            // 00 are 65536 read plainly and 16384 as synchsafe; with 20000 bytes of room the
            // second is taken.
            const std::uint64_t synchsafe = SynchsafeToInt(u + 4);
            if (synchsafe <= room)
                size = synchsafe;
        }
        if (!PlausibleId(h, idLength) || !sizeOk || size > room) {
            // Not a frame header: search on from the next byte.
            ++pos;
            scanning = true;
            continue;
        }
        scanning = false;

        Frame frame;
        frame.id = QByteArray(h, idLength);
        frame.at = pos;
        frame.stored = headerLength + std::int64_t(size);
        std::int64_t dataAt = pos + headerLength;
        std::int64_t length = std::int64_t(size);
        bool unsynchronised = false;
        if (m_version >= 3) {
            frame.statusFlags = u[8];
            frame.formatFlags = u[9];
            // Versions 2.3 and 2.4 put the same three properties on different bits of the second
            // flag byte.
            const bool compressed = m_version == 3 ? (u[9] & 0x80) : (u[9] & 0x08);
            const bool encrypted = m_version == 3 ? (u[9] & 0x40) : (u[9] & 0x04);
            const bool grouped = m_version == 3 ? (u[9] & 0x20) : (u[9] & 0x40);
            frame.readable = !compressed && !encrypted;
            if (frame.readable) {
                // The group byte and the length indicator stand in front of the real body. The
                // skip is limited to the body length, so a three-byte body with both flags ends up
                // empty instead of having a negative length.
                std::int64_t skip = grouped ? 1 : 0;
                if (u[9] & 0x01)
                    skip += 4; // data length indicator
                skip = std::min(skip, length);
                dataAt += skip;
                length -= skip;
            }
            // Version 2.4 applies unsynchronisation frame by frame, switched on by the tag header
            // or by the frame. For older tags ParseId3v2 has already undone it over the whole
            // body.
            unsynchronised = m_version == 4 && ((m_tagFlags & 0x80) || (u[9] & 0x02));
        }
        frame.dataAt = dataAt;
        frame.dataLength = length;
        // Of a large picture only the head is read here; its image bytes are
        // taken where they stand.
        constexpr std::int64_t kPictureHead = 1 << 16;
        const bool picture = frame.id == "APIC" || frame.id == "PIC";
        // An unsynchronised picture is read whole, because its stored bytes are not the image
        // bytes and a file position would be of no use.
        if (frame.readable && picture && !unsynchronised && length > kPictureHead) {
            frame.data = bytes.read(dataAt, kPictureHead);
            frame.partial = true;
        } else if (frame.readable) {
            frame.data = bytes.read(dataAt, length);
            if (unsynchronised)
                frame.data = RemoveUnsynchronisation(frame.data.constData(), frame.data.size());
        }
        handle(frame);
        // Moves on by the stored size, whatever the handler made of the frame.
        pos += headerLength + std::int64_t(size);
    }
    // The TagBytes may be a temporary of the caller, so the pointer is not kept beyond the walk.
    m_bytes = nullptr;
}

// Sends a frame to the handler for its id. Text ids are tried first through the table; frames that
// cannot be read or have no handler go to carry(), which decides whether they survive into the
// rewritten tag.
void Parser::handle(Frame& frame)
{
    if (!frame.readable) {
        carry(frame);
        return;
    }
    const QByteArray& id = frame.id;
    if (handleText(frame))
        return;
    if (id == (m_version == 2 ? "COM" : "COMM")) {
        handleComment(frame);
    } else if (m_version >= 3 && id == "POPM") {
        handlePopularimeter(frame);
    } else if (id == (m_version == 2 ? "PIC" : "APIC")) {
        handlePicture(frame);
    } else if (m_version >= 3 && id == "WXXX") {
        handleUserFrame(frame, true);
    } else if (m_version >= 3 && id == "TXXX") {
        handleUserFrame(frame, false);
    } else {
        carry(frame);
    }
}

// Returns true as soon as the id belongs to a text field, even if nothing could be taken from the
// frame, so that handle() does not also carry it.
bool Parser::handleText(const Frame& frame)
{
    for (int i = 0; i < kTextFieldCount; ++i) {
        const TextFieldIds& ids = kTextIds[i];
        const char* wanted = m_version == 2 ? ids.v22 : m_version == 3 ? ids.v23 : ids.v24;
        if (!wanted || frame.id != wanted)
            continue;
        RawField& field = m_out.texts[size_t(i)];
        // A field that was set to an empty text still blocks later frames, while a frame without
        // any body leaves the place free for the next.
        if (field || frame.data.isEmpty())
            return true; // the first frame of an id wins
        const int encoding =
            EffectiveEncoding(m_version, static_cast<unsigned char>(frame.data[0]));
        if (encoding < 0)
            return true; // unknown encoding: a later frame of this id may still be read
        field = DecodeString(encoding, frame.data.constData() + 1, frame.data.size() - 1);
        noteText(*field);
        return true;
    }
    return false;
}

// The description is decoded before it gets here, so equal descriptions compare equal even when
// their frames use different encodings. The key is for comparison and is not written to a tag.
QByteArray Utf16Key(const QByteArray& language, const QString& description)
{
    QByteArray key = language;
    key.append(reinterpret_cast<const char*>(description.utf16()), description.size() * 2);
    return key;
}

// Body layout: encoding byte, three language bytes, description with terminator, then the comment
// up to the end. The first readable frame fills the tag; further ones are noted for carrying.
void Parser::handleComment(const Frame& frame)
{
    const QByteArray& d = frame.data;
    if (d.size() < 4)
        return;
    const int encoding = EffectiveEncoding(m_version, static_cast<unsigned char>(d[0]));
    if (encoding < 0)
        return;
    const QByteArray language = d.mid(1, 3);
    const char* p = d.constData() + 4;
    const qsizetype n = d.size() - 4;
    const Span desc = TerminatedString(encoding, p, n);
    const QString description = DecodeString(encoding, p, desc.length).text();
    if (m_out.comment) {
        // The entry with the key must be added before carry() is called: carry() finds it at the
        // back of the list with empty bytes and fills it in.
        if (m_version >= 3)
            m_carried.push_back({frame.id, Utf16Key(language, description), QByteArray()});
        if (m_version >= 3)
            carry(frame);
        return;
    }
    m_out.commentLanguage = std::array<char, 3>{{language[0], language[1], language[2]}};
    m_out.commentDescription = description;
    // Without a terminator the description has consumed everything, and the comment is set to an
    // empty text.
    m_out.comment = DecodeString(encoding, p + desc.consumed, n - desc.consumed);
    m_commentKey = Utf16Key(language, description);
    noteText(*m_out.comment);
}

// Takes the first POPM frame: email text, a zero, one rating byte and a counter. Missing parts are
// reported as 0.
void Parser::handlePopularimeter(const Frame& frame)
{
    if (m_out.popmEmail)
        return;
    const QByteArray& d = frame.data;
    const Span email = TerminatedString(0, d.constData(), d.size());
    m_out.popmEmail = RawText::CodePage(d.left(email.length));
    noteText(*m_out.popmEmail);
    m_out.popmRead = true;
    qsizetype rest = d.size() - email.consumed;
    m_out.popmRating = 0;
    m_out.popmCounter = 0;
    if (email.terminated && rest >= 1) {
        m_out.popmRating = static_cast<unsigned char>(d[email.consumed]);
        --rest;
        // The counter is taken only when exactly four bytes follow the rating. With a
        // five-character email, the rating is at 6 and the counter at 7 to 10, so the body has 11
        // bytes.
        if (rest == 4)
            m_out.popmCounter =
                BigEndian32(reinterpret_cast<const unsigned char*>(d.constData()) + email.consumed + 1);
    }
}

// Reads the image format, picture type and description in front of the image, then records the
// image as bytes or as a place in the file. Each usable picture is added to the list, and the
// policy decides which of them becomes the tag's main one.
void Parser::handlePicture(const Frame& frame)
{
    const QByteArray& d = frame.data;
    if (d.isEmpty())
        return;
    const int encoding = EffectiveEncoding(m_version, static_cast<unsigned char>(d[0]));
    qsizetype pos = 1;
    Id3Picture picture;
    if (m_version == 2) {
        // Version 2.2 has a fixed three-character format without terminator; that and the type
        // byte must be there.
        if (d.size() < pos + 4)
            return;
        picture.mime = d.mid(pos, 3);
        pos += 3;
    } else {
        // The MIME type is 8-bit text whatever the encoding byte says, hence the 0.
        const Span mime = TerminatedString(0, d.constData() + pos, d.size() - pos);
        if (!mime.terminated)
            return;
        picture.mime = d.mid(pos, mime.length);
        pos += mime.consumed;
    }
    if (pos >= d.size())
        return;
    picture.type = static_cast<unsigned char>(d[pos++]);
    if (encoding >= 0) {
        const Span desc = TerminatedString(encoding, d.constData() + pos, d.size() - pos);
        if (!desc.terminated && frame.partial) {
            // A description longer than the head: read the frame whole.
            Frame whole = frame;
            whole.data = m_bytes->read(frame.dataAt, frame.dataLength);
            // With partial cleared, the repeated call cannot come back to this branch, so it
            // happens once at most.
            whole.partial = false;
            handlePicture(whole);
            return;
        }
        if (!desc.terminated)
            return;
        picture.description = DecodeString(encoding, d.constData() + pos, desc.length).text();
        pos += desc.consumed;
    }
    // Only pictures that can be shown and written back are kept.
    if (CoverPreviewName(picture.mime, PreviewOwner::MainDialog).isEmpty())
        return;
    if (frame.partial) {
        // No image bytes are loaded here. With the body at file offset 10, data at 100 in it,
        // 200000 bytes of data and an image starting at 14, the offset is 124 and the length
        // 199986.
        picture.dataOffset = m_bytes->fileOffset(frame.dataAt + pos);
        picture.dataLength = frame.dataLength - pos;
        // The body is held in memory and has no place in the file, so the image is copied after
        // all.
        if (picture.dataOffset < 0)
            picture.data = m_bytes->read(frame.dataAt + pos, picture.dataLength);
    } else {
        picture.data = d.mid(pos);
    }
    // Has to come before the move at the end, which empties the local picture.
    m_out.pictures.push_back(picture);
    m_out.hasContent = true;
    if (m_pictures == PicturePolicy::First && m_out.picture)
        return;
    // A front cover (type 3) replaces a picture of another type, but not an earlier front cover.
    // Types 0, 3, 3 in this order leave the second picture chosen.
    if (m_pictures == PicturePolicy::Front && m_out.picture
        && (m_out.picture->type == 3 || picture.type != 3))
        return;
    m_out.picture = std::move(picture);
}

// TXXX and WXXX share the layout of encoding byte, description, terminator and value. The first
// usable one of each kind fills the tag; later ones are keyed by description and carried, as
// comments are.
void Parser::handleUserFrame(const Frame& frame, bool url)
{
    RawField& value = url ? m_out.userUrl : m_out.userText;
    RawField& description = url ? m_out.userUrlDesc : m_out.userTextDesc;
    const QByteArray& d = frame.data;
    if (d.isEmpty())
        return;
    const int encoding = EffectiveEncoding(m_version, static_cast<unsigned char>(d[0]));
    if (encoding < 0)
        return;
    const char* p = d.constData() + 1;
    const qsizetype n = d.size() - 1;
    const Span desc = TerminatedString(encoding, p, n);
    const RawText descText = DecodeString(encoding, p, desc.length);
    if (value) {
        // As in handleComment, the keyed entry goes in first so that carry() can complete it.
        if (m_version >= 3)
            m_carried.push_back({frame.id, Utf16Key(QByteArray(), descText.text()), QByteArray()});
        if (m_version >= 3)
            carry(frame);
        return;
    }
    if (!desc.terminated)
        return; // nothing behind the description
    description = descText;
    noteText(descText);
    // The URL of a WXXX frame is 8-bit text whatever the encoding byte says.
    value = url ? RawText::CodePage(d.mid(1 + desc.consumed))
                : DecodeString(encoding, p + desc.consumed, n - desc.consumed);
    (url ? m_userUrlKey : m_userTextKey) = Utf16Key(QByteArray(), descText.text());
    noteText(*value);
}

// UTF-16 with a little-endian mark, the one wide form a version-2.3 tag knows.
QByteArray ToUtf16Bom(const RawText& raw)
{
    // Works from the decoded text, so the source may have been in any encoding; "A" becomes FF FE
    // 41 00.
    const QString text = raw.text();
    QByteArray out("\xFF\xFE", 2);
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return out;
}

// A version-2.4 body whose encoding byte is 2 or 3, rewritten with encoding 1:
// prefix bytes (the language) kept, every zero-separated string re-encoded.
std::optional<QByteArray> ReencodeBody(const QByteArray& id, const QByteArray& d)
{
    // An empty result tells carry() to drop the frame, while an empty or already fitting body
    // comes back unchanged. The UTF-8 TXXX body 03 41 00 42 becomes 01, FF FE 41 00, 00 00, FF FE
    // 42 00.
    if (d.isEmpty())
        return d;
    const int encoding = static_cast<unsigned char>(d[0]);
    // Encodings 0 and 1 exist in version 2.3 too, so the bytes can stay as they are.
    if (encoding < 2)
        return d;
    if (encoding > 3)
        return std::nullopt;
    const bool textFrame = id.startsWith('T');
    const bool withLanguage = id == "COMM" || id == "USLT";
    if (!textFrame && !withLanguage && id != "WXXX")
        return std::nullopt; // a layout this rewrite does not know
    QByteArray out(1, '\x01');
    qsizetype pos = 1;
    if (withLanguage) {
        if (d.size() < 4)
            return std::nullopt;
        out.append(d.mid(1, 3));
        pos = 4;
    }
    bool first = true;
    while (pos < d.size()) {
        const Span s = TerminatedString(encoding, d.constData() + pos, d.size() - pos);
        // In a WXXX frame only the description, the first string, follows the encoding byte.
        if (id == "WXXX" && !first) {
            out.append(d.mid(pos)); // the URL stays 8-bit
            break;
        }
        out.append(ToUtf16Bom(DecodeString(encoding, d.constData() + pos, s.length)));
        // A terminator is written only where there was one, so the last string does not gain one.
        if (s.terminated)
            out.append("\0\0", 2);
        pos += s.consumed;
        first = false;
    }
    return out;
}

// Turns a frame into version-2.3 bytes and keeps it for finish(). Whatever returns early here is
// missing from the rewritten tag.
void Parser::carry(const Frame& frame)
{
    if (m_version == 2)
        return; // version-2.2 frames have no version-2.3 form
    // These ids may occur several times and the writer produces one of each, so they are exempt
    // from the check against the written ids.
    const bool keyed = frame.id == "COMM" || frame.id == "TXXX" || frame.id == "WXXX";
    if (!keyed && IdIn(frame.id, kWrittenIds, std::size(kWrittenIds)))
        return;
    QByteArray bytes;
    if (m_version == 3) {
        // Already in the target version, so header and body are copied as stored. This also works
        // for compressed and encrypted frames, whose content is not needed.
        bytes = m_bytes->read(frame.at, frame.stored);
    } else {
        // A version-2.4 frame gets a new header and perhaps a new encoding, which takes its full,
        // readable data and an id that version 2.3 knows.
        if (!frame.readable || frame.partial || !IdIn(frame.id, kV23Ids, std::size(kV23Ids)))
            return;
        const std::optional<QByteArray> body = ReencodeBody(frame.id, frame.data);
        if (!body)
            return;
        bytes = frame.id;
        // Version 2.3 has plain sizes, not synchsafe ones: a body of 200 bytes is written as 00 00
        // 00 C8, where version 2.4 would have 00 00 01 48. The two flag bytes after it are
        // cleared.
        PutBigEndian32(bytes, std::uint32_t(body->size()));
        bytes.append("\0\0", 2);
        bytes.append(*body);
    }
    // Completes the entry that the comment or user-frame handler has just added, which keeps its
    // key together with its bytes.
    if (keyed && !m_carried.empty() && m_carried.back().bytes.isEmpty()
        && m_carried.back().id == frame.id) {
        m_carried.back().bytes = bytes;
        return;
    }
    m_carried.push_back({frame.id, QByteArray(), bytes});
}

// Appends the carried frames to extraFrames in the order they were met.
void Parser::finish()
{
    for (const CarriedFrame& f : m_carried) {
        // Only the key was noted, as carry() could not convert the frame.
        if (f.bytes.isEmpty())
            continue;
        // A second frame that says the same as the one the store took would
        // make two frames of the same language and description.
        if ((f.id == "COMM" && f.key == m_commentKey) || (f.id == "TXXX" && f.key == m_userTextKey)
            || (f.id == "WXXX" && f.key == m_userUrlKey))
            continue;
        m_out.extraFrames.append(f.bytes);
    }
}

// --- the file -------------------------------------------------------------

bool StartsWithStop(const QByteArray& head, unsigned stops)
{
    // The length is passed along because one of the signatures consists of zero bytes and could
    // not be measured as a string.
    auto at = [&](const char* sig, int n) { return head.size() >= n && std::memcmp(head.constData(), sig, n) == 0; };
    if ((stops & kSigMpeg) && (at("\xFF\xFB", 2) || at("\xFF\xFA", 2)))
        return true;
    if ((stops & kSigAdts) && (at("\xFF\xF1", 2) || at("\xFF\xF9", 2) || at("ADIF", 4) || at("\0\0\0", 3)))
        return true;
    if ((stops & kSigFlac) && at("fLaC", 4))
        return true;
    if ((stops & kSigOgg) && at("OggS", 4))
        return true;
    if ((stops & kSigApe) && at("MAC", 3))
        return true;
    return false;
}

// A header is taken only when it is a real one: a known version, seven-bit size
// bytes, and a tag that fits in the file.
bool PlausibleHeader(const unsigned char* h, std::int64_t start, std::int64_t fileSize)
{
    // Rejecting false matches matters because the search looks at every "ID3" it meets, including
    // ones that are plain data.
    if (h[3] < 2 || h[3] > 4 || h[4] == 0xFF)
        return false;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80)
        return false;
    // The footer exists only in version 2.4. A tag at 0 with a size of 1280 needs a file of 1290
    // bytes, or 1300 with a footer.
    const std::int64_t footer = (h[3] == 4 && (h[5] & 0x10)) ? 10 : 0;
    return start + 10 + std::int64_t(SynchsafeToInt(h + 6)) + footer <= fileSize;
}

// Returns the offset of the first plausible header, which need not be at the front of the file, or
// -1. A file that already starts with one of the stop signatures is not searched.
std::int64_t FindId3v2Header(const Source& src, unsigned stops)
{
    constexpr std::int64_t kChunk = 1 << 16;
    const std::int64_t size = src.size();
    if (StartsWithStop(src.read(0, 4), stops))
        return -1;
    for (std::int64_t base = 0; base < size; base += kChunk) {
        // Two bytes of overlap so that "ID3" and FF F8 across chunks are seen.
        const QByteArray chunk = src.read(base, kChunk + 2);
        const auto* c = reinterpret_cast<const unsigned char*>(chunk.constData());
        // Only the first 65536 bytes serve as starting points; the two extra ones are looked at
        // again as the start of the next chunk.
        const qsizetype limit = std::min<qsizetype>(chunk.size(), kChunk);
        for (qsizetype i = 0; i < limit; ++i) {
            if (c[i] == 0xFF && i + 1 < chunk.size() && c[i + 1] == 0xF8)
                return -1; // a FLAC frame: the audio has begun
            if (c[i] == 'I' && i + 2 < chunk.size() && c[i + 1] == 'D' && c[i + 2] == '3') {
                // Read anew from the source, since the ten bytes may reach beyond the chunk.
                const QByteArray header = src.read(base + i, 10);
                if (header.size() == 10
                    && PlausibleHeader(reinterpret_cast<const unsigned char*>(header.constData()),
                                       base + i, size))
                    return base + i;
            }
        }
    }
    return -1;
}

// Without a header the returned tag keeps its default values.
Id3v2Tag ParseId3v2(const Source& src, unsigned stops, PicturePolicy pictures)
{
    Id3v2Tag tag;
    const std::int64_t start = FindId3v2Header(src, stops);
    if (start < 0)
        return tag;
    const QByteArray header = src.read(start, 10);
    const auto* h = reinterpret_cast<const unsigned char*>(header.constData());
    tag.version = h[3];
    tag.start = start;
    // The size in the header counts neither the ten header bytes nor the footer, so both are added
    // to get the end.
    const std::int64_t size = SynchsafeToInt(h + 6);
    const std::int64_t footer = (tag.version == 4 && (h[5] & 0x10)) ? 10 : 0;
    tag.end = start + 10 + size + footer;
    // A version-2.4 tag counts as content even when none of its fields has text.
    if (tag.version == 4)
        tag.hasContent = true;
    Parser parser(tag.version, h[5], pictures, tag);
    if (tag.version < 4 && (h[5] & 0x80)) {
        // Versions 2.2 and 2.3 unsynchronise the whole body; frame sizes count
        // the bytes as they are once it is undone.
        const QByteArray stored = src.read(start + 10, size);
        // This body no longer matches the file byte for byte, so pictures in it are copied and get
        // no file offset.
        parser.walk(TagBytes(RemoveUnsynchronisation(stored.constData(), stored.size())));
    } else {
        parser.walk(TagBytes(src, start + 10, size));
    }
    parser.finish();
    return tag;
}

Id3ReadResult Parse(const Source& src, unsigned stops, PicturePolicy pictures)
{
    Id3ReadResult result;
    if (src.size() <= 0)
        return result;
    result.v2 = ParseId3v2(src, stops, pictures);
    // FindId3v1 goes back to fileSize - 141 for "TAG" and looks three bytes further for "APE", so
    // 144 bytes are just enough.
    const std::int64_t tailLength = std::min<std::int64_t>(src.size(), 144);
    result.v1 = ParseId3v1(src.read(src.size() - tailLength, tailLength), src.size());
    return result;
}

} // namespace

const TextFieldIds& IdsOf(TextField field)
{
    return kTextIds[int(field)];
}

// --- ID3v1 ---------------------------------------------------------------------

std::int64_t FindId3v1(const QByteArray& tail, std::int64_t fileSize)
{
    // Files this short are treated as having no ID3v1 tag.
    if (fileSize < 140)
        return -1;
    const std::int64_t tailStart = fileSize - tail.size();
    // Takes file offsets and maps them into the tail; anything outside the tail is simply no
    // match.
    auto at = [&](std::int64_t offset, const char* text) {
        const std::int64_t i = offset - tailStart;
        return i >= 0 && i + 3 <= tail.size() && std::memcmp(tail.constData() + i, text, 3) == 0;
    };
    // The record where it belongs first, so that "TAG" inside its comment is no
    // identifier; then up to 13 bytes of trailing junk are allowed.
    if (at(fileSize - 128, "TAG"))
        return fileSize - 128;
    // Here p is the last byte of a possible "TAG" and s its first. The search runs backwards from
    // the end of the file, so the last match wins; one nearer than 128 bytes to the end gives a
    // shortened record.
    for (std::int64_t p = fileSize - 1; p >= fileSize - 139; --p) {
        const std::int64_t s = p - 2;
        // The identifier "APETAGEX" of an APE tag contains "TAG" as well, which the second test
        // rules out.
        if (at(s, "TAG") && !at(s - 3, "APE"))
            return s;
    }
    return -1;
}

// Splits the record into its fixed fields. Fields that a shortened record does not reach stay
// unset, which differs from fields that are present but empty.
Id3v1Tag ParseId3v1(const QByteArray& tail, std::int64_t fileSize)
{
    Id3v1Tag tag;
    const std::int64_t offset = FindId3v1(tail, fileSize);
    if (offset < 0)
        return tag;
    tag.found = true;
    tag.offset = offset;
    const QByteArray record = tail.mid(offset - (fileSize - tail.size()), 128);
    const qsizetype n = record.size();
    const char* r = record.constData();

    struct TextSlot {
        qsizetype at;
        qsizetype width;
        std::optional<QString> Id3v1Tag::*member;
    };
    const bool v11 = n > 126 && r[125] == 0;
    // The comment slot is 30 wide in both forms. In ID3v1.1 the zero at byte 125 ends the text
    // after 28 characters at the latest, so the track byte does not get into it.
    const TextSlot textSlots[] = {
        {3, 30, &Id3v1Tag::title},  {33, 30, &Id3v1Tag::artist}, {63, 30, &Id3v1Tag::album},
        {93, 4, &Id3v1Tag::year},   {97, 30, &Id3v1Tag::comment},
    };
    for (const TextSlot& slot : textSlots) {
        if (slot.at > n)
            return tag;
        const qsizetype available = std::min(slot.width, n - slot.at);
        const Span span = TerminatedString(0, r + slot.at, available);
        const QString text = DecodeSystemCodePage(r + slot.at, span.length);
        tag.*slot.member = text;
        if (!text.isEmpty())
            tag.hasText = true;
        // In a record of 100 bytes the comment has three left, 97 to 99; without a zero among them
        // the text touches the end and no track or genre is read.
        if (slot.at + span.length >= n)
            return tag; // the record is cut short by the end of the file
    }
    if (n > 126) {
        // Only the ID3v1.1 form has a track; in the 1.0 form byte 126 is comment.
        const int track = v11 ? static_cast<unsigned char>(r[126]) : 0;
        // A missing track becomes a single space, the same blank that Blank() leaves in a store
        // member.
        tag.track = track == 0 ? QStringLiteral(" ") : QString::number(track);
    }
    // The number is kept as decimal text and not checked against the genre list.
    if (n > 127)
        tag.genre = QString::number(static_cast<unsigned char>(r[127]));
    return tag;
}

// A large picture may come back as an offset without bytes; the caller reads it from the same
// descriptor.
Id3ReadResult ParseId3Tags(int fd, std::int64_t fileSize, unsigned stops, PicturePolicy pictures)
{
    return Parse(Source(fd, fileSize), stops, pictures);
}

Id3ReadResult ParseId3Tags(const QByteArray& file, unsigned stops, PicturePolicy pictures)
{
    Id3ReadResult result = Parse(Source(file), stops, pictures);
    // Here the chosen picture is given its bytes, so the result can be used without a descriptor.
    // The entries of the pictures list keep their offsets into the array.
    if (Id3Picture* p = result.v2.picture ? &*result.v2.picture : nullptr; p && p->dataOffset >= 0) {
        p->data = file.mid(p->dataOffset, p->dataLength);
        p->dataOffset = -1;
    }
    return result;
}

// --- the tag store ---------------------------------------------------------------

namespace {

// Pairs the decoded text of a field with its raw form, so one loop can clear or fill both.
struct StoreSlot {
    QString TagStore::*text;
    RawField TagStore::*raw;
};

// TextField order.
constexpr StoreSlot kStoreSlots[kTextFieldCount] = {
    {&TagStore::m_strId3Title, &TagStore::m_pszTitle},
    {&TagStore::m_strId3Subtitle, &TagStore::m_pszSubtitle},
    {&TagStore::m_strId3Lyricist, &TagStore::m_pszLyricist},
    {&TagStore::m_strId3Artist, &TagStore::m_pszArtist},
    {&TagStore::m_strId3Band, &TagStore::m_pszBand},
    {&TagStore::m_strId3Conductor, &TagStore::m_pszId3Conductor},
    {&TagStore::m_strId3Album, &TagStore::m_pszAlbum},
    {&TagStore::m_strId3Composer, &TagStore::m_pszComposer},
    {&TagStore::m_strId3Year, &TagStore::m_pszDate},
    {&TagStore::m_strId3Track, &TagStore::m_pszTrackNumber},
    {&TagStore::m_strId3Genre, &TagStore::m_pszGenre},
    {&TagStore::m_strId3Remixer, &TagStore::m_pszRemixer},
    {&TagStore::m_strId3PartOfSet, &TagStore::m_pszPartOfSet},
    {&TagStore::m_strId3OrigArtist, &TagStore::m_pszOrigArtist},
    {&TagStore::m_strId3OrigAlbum, &TagStore::m_pszOrigAlbum},
    {&TagStore::m_strId3OrigFileName, &TagStore::m_pszOrigFileName},
    {&TagStore::m_strId3OrigLyricist, &TagStore::m_pszOrigLyricist},
    {&TagStore::m_strId3OrigYear, &TagStore::m_pszOrigYear},
    {&TagStore::m_strId3Copyright, &TagStore::m_pszId3Copyright},
    {&TagStore::m_strId3EncodedBy, &TagStore::m_pszEncodedBy},
    {&TagStore::m_strId3Bpm, &TagStore::m_pszId3Bpm},
    {&TagStore::m_strId3Publisher, &TagStore::m_pszId3Publisher},
    {&TagStore::m_strId3Isrc, &TagStore::m_pszId3Isrc},
    {&TagStore::m_strId3InitialKey, &TagStore::m_pszInitialKey},
    {&TagStore::m_strId3ContentGroup, &TagStore::m_pszContentGroup},
};

// The frames beyond the text frames, as (text member, raw member).
constexpr StoreSlot kOtherSlots[] = {
    {&TagStore::m_strId3Comment, &TagStore::m_pszComment},
    {&TagStore::m_strId3PopmEmail, &TagStore::m_pszPopmEmail},
    {&TagStore::m_strId3UserUrl, &TagStore::m_pszUserUrl},
    {&TagStore::m_strId3UserUrlDesc, &TagStore::m_pszUserUrlDesc},
    {&TagStore::m_strId3UserText, &TagStore::m_pszUserText},
    {&TagStore::m_strId3UserTextDesc, &TagStore::m_pszUserTextDesc},
};

// A member that had text becomes one space, while an empty one stays empty.
void Blank(QString& s)
{
    if (!s.isEmpty())
        s = QStringLiteral(" ");
}

void ClearId3Members(TagStore& store)
{
    for (const StoreSlot& slot : kStoreSlots) {
        (store.*slot.raw).reset();
        Blank(store.*slot.text);
    }
    for (const StoreSlot& slot : kOtherSlots) {
        (store.*slot.raw).reset();
        Blank(store.*slot.text);
    }
    for (QString* s : {&store.m_strV1Title, &store.m_strV1Artist, &store.m_strV1Album,
                       &store.m_strV1Year, &store.m_strV1Track, &store.m_strV1Comment,
                       &store.m_strV1Genre, &store.m_strCoverDescription, &store.m_strCoverMime,
                       &store.m_strCoverFile})
        Blank(*s);
    store.m_strId3CommentDescription.clear();
    // The language that applies when the file has no comment frame to supply one.
    store.m_achCommLanguage = {{'e', 'n', 'g'}};
    store.m_id3ExtraFrames.clear();
    store.m_bHasCover = 0;
}

// An absent value leaves the slot alone; a present one sets both forms together so they cannot
// disagree.
void Put(TagStore& store, const StoreSlot& slot, const RawField& value)
{
    if (!value)
        return;
    store.*slot.raw = value;
    store.*slot.text = value->text();
}

} // namespace

// The source descriptor must be open on the parsed file, because a picture held as an offset is
// copied from it here. If the picture has its bytes, the descriptor is not used.
void ApplyId3v2(const Id3v2Tag& tag, TagStore& store, int source)
{
    for (int i = 0; i < kTextFieldCount; ++i)
        Put(store, kStoreSlots[i], tag.texts[size_t(i)]);
    // The fixed indices follow the order of kOtherSlots; a new entry there has to go at the end or
    // these calls must change.
    Put(store, kOtherSlots[0], tag.comment);
    Put(store, kOtherSlots[1], tag.popmEmail);
    Put(store, kOtherSlots[2], tag.userUrl);
    Put(store, kOtherSlots[3], tag.userUrlDesc);
    Put(store, kOtherSlots[4], tag.userText);
    Put(store, kOtherSlots[5], tag.userTextDesc);
    if (tag.commentDescription)
        store.m_strId3CommentDescription = *tag.commentDescription;
    if (tag.commentLanguage)
        store.m_achCommLanguage = *tag.commentLanguage;
    if (tag.popmRead) {
        store.m_nPopmRating = tag.popmRating;
        store.m_nPopmCounter = tag.popmCounter;
    }
    store.m_id3ExtraFrames = tag.extraFrames;
    // The flag is only ever set here; without content it keeps the value it had.
    if (tag.hasContent)
        store.m_bId3v2 = 1;
    if (tag.picture) {
        const Id3Picture& picture = *tag.picture;
        store.m_strCoverMime = DecodeSystemCodePage(picture.mime);
        store.m_strCoverDescription = picture.description;
        store.m_nPictureType = picture.type;
        const QString name = CoverPreviewName(picture.mime, PreviewOwner::MainDialog);
        const QString path = picture.dataOffset >= 0
            ? WriteCoverPreviewFile(name, source, picture.dataOffset, picture.dataLength)
            : WriteCoverPreviewFile(name, picture.data);
        // If no preview file could be written, the MIME type, description and picture type are set
        // but the store reports no cover.
        if (!path.isEmpty()) {
            store.m_strCoverFile = path;
            store.m_bHasCover = 1;
            store.m_bId3v2 = 1;
        }
    }
}

void ApplyId3v1(const Id3v1Tag& tag, TagStore& store)
{
    if (!tag.found)
        return;
    const std::pair<const std::optional<QString>*, QString*> fields[] = {
        {&tag.title, &store.m_strV1Title},     {&tag.artist, &store.m_strV1Artist},
        {&tag.album, &store.m_strV1Album},     {&tag.year, &store.m_strV1Year},
        {&tag.comment, &store.m_strV1Comment}, {&tag.track, &store.m_strV1Track},
        {&tag.genre, &store.m_strV1Genre},
    };
    for (const auto& [value, member] : fields) {
        // Unset fields leave the blank from ClearId3Members in place.
        if (*value)
            *member = **value;
    }
    // Track and genre do not count as text, so a record with nothing else does not set the flag.
    if (tag.hasText)
        store.m_bId3v1 = 1;
}

// Fills the store from both tags of the file. The first ID3v2 picture becomes the cover.
ReadResult ReadId3Tags(const QString& path, TagStore& store)
{
    ReadResult result;
    TagFile f = OpenTagFile(path, true);
    result.message = f.message;
    // Checked before anything is cleared, so a file that cannot be opened or is empty leaves the
    // store as it was, with read not set.
    if (!f.ok() || f.size == 0)
        return result;
    ClearId3Members(store);
    const Id3ReadResult tags = ParseId3Tags(f.file.get(), f.size, kSigAll, PicturePolicy::First);
    // Done while f still holds the file open, as the cover may have to be copied from it.
    ApplyId3v2(tags.v2, store, f.file.get());
    ApplyId3v1(tags.v1, store);
    result.read = true;
    return result;
}

// Tests only a tag at the very front of the file. FindId3v2Header passes over a tag that does not
// fit, so the parse result alone does not show that one was there.
bool Id3v2TagPastEndOfFile(int fd, std::int64_t fileSize)
{
    unsigned char head[10] = {};
    return ReadExact(fd, head, sizeof head, 0) && Id3v2TagPastEnd(head, fileSize);
}

} // namespace plenvo::tags::id3
