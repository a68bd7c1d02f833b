/*
 * Edits text fields and the cover picture of ID3v2, ID3v1 and APEv2 tags held as byte blocks, and
 * swaps a file's tag blocks for new ones. The ID3v2 and APE editors share one course: a walk
 * splits the tag into entries that keep their stored bytes, an edit replaces or clears the bytes
 * of the entries it touches, and the rest is joined again in its old order under new sizes. An
 * entry whose bytes are cleared counts as removed. The tag editors work in memory alone;
 * ReplaceTagBlocks does the writing, through a replacement file, and only when the blocks it reads
 * back equal those the caller started from.
 */
#include "tags/tag_field_edit.h"

#include "base/string_ids.h"
#include "base/win_error.h"
#include "platform/system/file_replacement.h"
#include "tags/code_page.h"
#include "tags/cover_preview.h"
#include "tags/genres.h"
#include "tags/id3/id3_format.h"
#include "tags/tag_blocks.h"
#include "tags/tag_file.h"
#include "tags/tag_messages.h"

#include <QtEndian>

#include <cstdlib>
#include <cstring>

namespace plenvo::tags {

namespace {

// Zero bytes added behind the frames when a tag outgrows its old body, so that a later small edit
// can fit without another change of size.
constexpr qsizetype kPadding = 1024;

// One frame of a walked tag. Output is built from bytes alone, so clearing bytes deletes the
// frame. The body serves for reading and stays empty where the frame is compressed, encrypted or
// otherwise transformed; such a frame is still copied through by its bytes.
struct Id3Frame {
    QByteArray id;
    QByteArray bytes; // header and body as stored
    QByteArray body;  // the stored body
};

// The frame id depends on the tag version: 2.2 has three-letter ids, and the year moves from TYER
// to TDRC in 2.4.
const char* Id3IdOf(EditField f, int version)
{
    if (version == 2) {
        // Indexed by the field's enum value, so the order here must follow EditField.
        constexpr const char* kV22[kEditFieldCount] = {"TT2", "TP1", "TAL", "TYE", "TRK", "TCO", "COM", "TCM"};
        return kV22[int(f)];
    }
    switch (f) {
    case EditField::Title: return "TIT2";
    case EditField::Artist: return "TPE1";
    case EditField::Album: return "TALB";
    case EditField::Year: return version == 4 ? "TDRC" : "TYER";
    case EditField::Track: return "TRCK";
    case EditField::Genre: return "TCON";
    case EditField::Comment: return "COMM";
    case EditField::Composer: return "TCOM";
    }
    return "";
}

// The UTF-16 units are copied as they lie in memory, which agrees with the FF FE mark on a
// little-endian machine. No terminator is added; callers that need one append two zero bytes.
void PutUtf16Bom(QByteArray& out, const QString& s)
{
    out.append("\xFF\xFE", 2);
    out.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

// Puts the version's frame header before a body. A body of 300 bytes gets the size 00 01 2C in
// version 2.2, 00 00 01 2C in 2.3 and, with seven bits to a byte, 00 00 02 2C in 2.4.
QByteArray Id3FrameBytes(const QByteArray& id, const QByteArray& body, int version)
{
    QByteArray out = id;
    const auto size = std::uint32_t(body.size());
    if (version == 2) {
        // Version 2.2 has a three-byte size and no flag bytes, which makes its header 6 bytes long
        // instead of 10.
        out.append(char(size >> 16)).append(char(size >> 8)).append(char(size));
    } else {
        id3::PutBigEndian32(out, version == 4 ? id3::IntToSynchsafe(size) : size);
        out.append("\0\0", 2);
    }
    out.append(body);
    return out;
}

const char* PictureId(int version) { return version == 2 ? "PIC" : "APIC"; }

// Length of a string from `from` up to the encoding's zero; -1 when it is not ended.
qsizetype TerminatedLength(int encoding, const QByteArray& d, qsizetype from)
{
    const bool wide = encoding == 1 || encoding == 2;
    // Wide text is stepped by whole units from the start, so two zero bytes that belong to
    // neighbouring characters do not end it: in 41 00 00 01 the zeros in the middle are halves of
    // different units.
    for (qsizetype i = from; wide ? i + 1 < d.size() : i < d.size(); i += wide ? 2 : 1) {
        if (d[i] == 0 && (!wide || d[i + 1] == 0))
            return i - from;
    }
    return -1;
}

// Encodings 0 and 3 are handed to Qt; UTF-16 is put together by hand because its byte order comes
// from the mark for encoding 1 and is big-endian for encoding 2. Without a mark, encoding 1 is
// read as little-endian. An odd last byte is dropped.
QString DecodeId3Text(int encoding, const QByteArray& b)
{
    switch (encoding) {
    case 0: return QString::fromLatin1(b);
    case 3: return QString::fromUtf8(b);
    default: break;
    }
    QByteArray d = b;
    bool big = encoding == 2;
    if (encoding == 1 && d.size() >= 2) {
        big = uchar(d[0]) == 0xFE && uchar(d[1]) == 0xFF;
        if ((uchar(d[0]) == 0xFF && uchar(d[1]) == 0xFE) || big)
            d.remove(0, 2);
    }
    QString s;
    for (qsizetype i = 0; i + 1 < d.size(); i += 2)
        s.append(QChar(big ? char16_t(uchar(d[i]) << 8 | uchar(d[i + 1])) : char16_t(uchar(d[i + 1]) << 8 | uchar(d[i]))));
    return s;
}

// The leading byte 1 declares UTF-16 with a byte order mark, which both 2.2 and later versions
// understand, so one body form serves them all.
QByteArray TextFrameBody(const QString& text)
{
    QByteArray body(1, '\x01');
    PutUtf16Bom(body, text);
    return body;
}

// A comment keeps the language and description of the frame it replaces.
QByteArray CommentBody(const QString& text, const QByteArray* old, std::array<char, 3> language)
{
    QByteArray lang(language.data(), 3);
    QString description;
    // The old body is one encoding byte, three language bytes, then the description up to its
    // terminator. If the description is not ended, the language is still kept and the description
    // becomes empty.
    if (old && old->size() >= 4) {
        lang = old->mid(1, 3);
        const qsizetype n = TerminatedLength(uchar((*old)[0]), *old, 4);
        if (n >= 0)
            description = DecodeId3Text(uchar((*old)[0]), old->mid(4, n));
    }
    // The description is written anew in UTF-16 whatever its old encoding was, since the single
    // encoding byte governs both it and the comment text.
    QByteArray body(1, '\x01');
    body.append(lang);
    PutUtf16Bom(body, description);
    body.append("\0\0", 2);
    PutUtf16Bom(body, text);
    return body;
}

// Builds the body for an added picture. The layout is the encoding byte, the format or MIME type,
// the picture type, the ended description and then the image data up to the end of the frame.
QByteArray PictureBody(const PictureEdit& p, int version)
{
    QByteArray body(1, '\x01');
    if (version == 2) {
        // Version 2.2 names the image format in three letters.
        QByteArray format = p.mime.mid(p.mime.indexOf('/') + 1).toUpper().left(3);
        // The letters are the first three of the MIME subtype: "image/png" gives PNG, while
        // "image/jpeg" gives JPE, which has to become JPG. Shorter names are filled with blanks
        // because the field has a fixed width.
        body.append(format == "JPE" ? QByteArray("JPG") : format.leftJustified(3, ' '));
    } else {
        body.append(p.mime);
        body.append('\0');
    }
    body.append(char(p.type));
    PutUtf16Bom(body, p.description);
    body.append("\0\0", 2);
    body.append(p.data);
    return body;
}

// Only what is needed to choose the shown picture. The type stays -1 when the body is too short or
// was left empty by the walk.
struct PictureHead {
    QByteArray mime;
    int type = -1;
};

PictureHead ReadPictureHead(const QByteArray& body, int version)
{
    PictureHead h;
    if (version == 2) {
        if (body.size() >= 5) {
            h.mime = body.mid(1, 3);
            h.type = uchar(body[4]);
        }
        return h;
    }
    // The search starts behind the encoding byte, which may itself be 0. In 01 "image/png" 00 03
    // the zero is at 10, the MIME type is the 9 bytes from 1 on, and the type is the byte at 11.
    const qsizetype zero = body.indexOf('\0', 1);
    if (body.isEmpty() || zero < 0 || zero + 1 >= body.size())
        return h;
    h.mime = body.mid(1, zero - 1);
    h.type = uchar(body[zero + 1]);
    return h;
}

// Which of the pictures a tag editor shows: the front cover, else the first
// one; -1 when none can be shown.
template <typename Pictures>
int ShownPicture(const Pictures& pictures)
{
    int first = -1;
    for (int i = 0; i < int(pictures.size()); ++i) {
        if (CoverPreviewName(pictures[size_t(i)].mime, PreviewOwner::MainDialog).isEmpty())
            continue;
        // Type 3 is the front cover and ends the search at once, even when another picture came
        // first.
        if (pictures[size_t(i)].type == 3)
            return i;
        if (first < 0)
            first = i;
    }
    return first;
}

// `unsynchronised`: a version-2.4 tag unsynchronised as a whole.
std::optional<std::vector<Id3Frame>> WalkId3Frames(const QByteArray& tag, int version, qsizetype from, qsizetype end,
                                                   bool unsynchronised)
{
    // Frames are gathered in stored order, and one malformed frame rejects the whole tag: past a
    // wrong size the start of the next frame is unknown, and rewriting from there could lose data.
    std::vector<Id3Frame> frames;
    const int idLength = version == 2 ? 3 : 4;
    const int headerLength = version == 2 ? 6 : 10;
    qsizetype pos = from;
    while (pos + headerLength <= end) {
        const char* h = tag.constData() + pos;
        // This test must come before the id check, which would otherwise take the zero bytes of
        // padding for a broken id.
        if (h[0] == 0)
            break; // padding
        for (int i = 0; i < idLength; ++i) {
            const char c = h[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                return std::nullopt;
        }
        const auto* u = reinterpret_cast<const unsigned char*>(h + idLength);
        std::uint64_t size = version == 2   ? (std::uint64_t(u[0]) << 16) | (std::uint64_t(u[1]) << 8) | u[2]
                             : version == 4 ? id3::SynchsafeToInt(u)
                                            : id3::BigEndian32(u);
        // A 2.4 size uses seven bits of each byte, so a set top bit means the field is not such a
        // size.
        if (version == 4 && (u[0] | u[1] | u[2] | u[3]) & 0x80)
            return std::nullopt;
        // The loop condition guarantees room for the header, so this difference cannot be negative
        // before it is made unsigned.
        const std::uint64_t room = std::uint64_t(end - pos - headerLength);
        // Some taggers size a version-2.3 picture frame as version 2.4 does;
        // it is written back with its size as version 2.3 says, else a tag that
        // grows would let the stored size swallow the frames behind it.
        const bool synchsafeSize =
            size > room && version == 3 && std::memcmp(h, "APIC", 4) == 0 && id3::SynchsafeToInt(u) <= room;
        // A picture of 200000 bytes sized the 2.4 way is stored as 00 0C 1A 40, which reads as
        // 793152 in the 2.3 way. Only when that overruns the tag and 200000 fits is the second
        // reading taken.
        if (synchsafeSize)
            size = id3::SynchsafeToInt(u);
        if (size > room)
            return std::nullopt;
        Id3Frame f;
        f.id = QByteArray(h, idLength);
        f.bytes = tag.mid(pos, headerLength + qsizetype(size));
        if (synchsafeSize)
            qToBigEndian<quint32>(quint32(size), f.bytes.data() + 4);
        // Compressed, encrypted or otherwise transformed bodies are never edited.
        // A version-2.4 frame unsynchronised on its own or with the whole tag
        // is read in its plain form.
        const bool plainOnceUndone = version == 4 && (h[9] & ~0x02) == 0 && (unsynchronised || h[9] & 0x02);
        // The ninth header offset holds the format flags in 2.3 and 2.4. A 2.2 header has no
        // flags, so its body is taken as it is.
        if (version == 2 || h[9] == 0 || plainOnceUndone)
            f.body = tag.mid(pos + headerLength, qsizetype(size));
        if (plainOnceUndone)
            f.body = id3::RemoveUnsynchronisation(f.body.constData(), f.body.size());
        frames.push_back(std::move(f));
        pos += headerLength + qsizetype(size);
    }
    return frames;
}

// The size passed in counts what follows these 10 bytes, without a footer.
QByteArray Id3Header(int version, unsigned char flags, std::uint32_t size)
{
    QByteArray h("ID3", 3);
    h.append(char(version)).append('\0').append(char(flags));
    id3::PutBigEndian32(h, id3::IntToSynchsafe(size));
    return h;
}

// The extended header without its checksum, which would no longer hold once a
// frame changes; every other flag and its data kept. nullopt when it does not
// parse.
std::optional<QByteArray> ExtendedHeaderWithoutCrc(int version, const QByteArray& ext)
{
    // The 2.3 size field does not count its own four bytes, so the value 6 stands for a 10-byte
    // header. Masking with 0x7F clears the flag that announces a checksum.
    if (version == 3) {
        // Size, two flag bytes, padding size (set once the tag is assembled), CRC.
        if (ext.size() < 10)
            return std::nullopt;
        QByteArray out;
        id3::PutBigEndian32(out, 6);
        out.append(char(uchar(ext[4]) & 0x7F)).append(ext[5]).append(QByteArray(4, '\0'));
        return out;
    }
    // Version 2.4: size, one flag byte, then each set flag's data as a length
    // byte and that many bytes, in flag order (update, CRC, restrictions).
    if (ext.size() < 6 || ext[4] != 1)
        return std::nullopt;
    const uchar flags = uchar(ext[5]);
    QByteArray data;
    qsizetype pos = 6;
    for (const uchar flag : {uchar(0x40), uchar(0x20), uchar(0x10)}) {
        if (!(flags & flag))
            continue;
        if (pos >= ext.size() || pos + 1 + uchar(ext[pos]) > ext.size())
            return std::nullopt;
        const qsizetype n = 1 + uchar(ext[pos]);
        // The checksum's data is passed over but still advances pos, since the restrictions behind
        // it must be found. With update (length 0) and a 5-byte checksum set, 13 bytes come in and
        // 7 go out.
        if (flag != 0x20)
            data.append(ext.mid(pos, n));
        pos += n;
    }
    QByteArray out;
    id3::PutBigEndian32(out, id3::IntToSynchsafe(std::uint32_t(6 + data.size())));
    out.append('\1').append(char(flags & ~0x20)).append(data);
    return out;
}

// The tag of the frames behind the extended header `ext` (empty: none). A tag
// with a footer holds no padding, so it takes the frames' size and its footer;
// any other keeps its body size where the frames fit in it.
std::optional<QByteArray> AssembleId3(int version, unsigned char flags, QByteArray ext, const QByteArray& frames,
                                      qsizetype oldBody, bool footer = false)
{
    const qsizetype content = ext.size() + frames.size();
    // With an old body of 2000 bytes, content of 1500 keeps 2000 and is padded by 500, while
    // content of 2100 grows to 2100 + 1024 = 3124. With a footer the body is the content exactly.
    const qsizetype body = footer || content > oldBody ? content + (footer ? 0 : kPadding) : oldBody;
    if (std::uint64_t(body) > id3::kMaxTagSize)
        return std::nullopt;
    // Bytes 6 to 9 of a 2.3 extended header hold the padding size, known only now that the body
    // size is settled.
    if (version == 3 && !ext.isEmpty())
        qToBigEndian<quint32>(quint32(body - content), ext.data() + 6);
    // The extended header and footer bits are set from what is really written, not carried over
    // from the old flags.
    flags = (flags & ~(0x40 | 0x10)) | (ext.isEmpty() ? 0 : 0x40) | (footer ? 0x10 : 0);
    QByteArray out = Id3Header(version, flags, std::uint32_t(body));
    out.append(ext);
    out.append(frames);
    out.append(QByteArray(body - content, '\0'));
    // The footer repeats the version, flags and size of the header under the reversed mark, so it
    // is copied from the finished header.
    if (footer)
        out.append("3DI" + out.mid(3, 7));
    return out;
}

// Applies the edits to a walked tag and returns the joined frames. An edited frame keeps its
// place, a new one goes to the end, and an empty text removes the field. Fields without an edit
// are not touched.
QByteArray EditedFrames(std::vector<Id3Frame> frames, const FieldEdits& edits, const PictureEdit& picture,
                        std::array<char, 3> language, int version)
{
    for (const FieldEdit& e : edits) {
        const QByteArray id = Id3IdOf(e.field, version);
        int at = -1;
        for (int i = 0; i < int(frames.size()); ++i) {
            if (frames[size_t(i)].id != id)
                continue;
            // Only the first comment is the editor's; further ones stay.
            if (at >= 0 && id == Id3IdOf(EditField::Comment, version))
                continue;
            // The first frame of this id takes the new text; further text frames of the same id
            // are dropped, so that a reader cannot pick up an old value from them.
            if (at < 0)
                at = i;
            else
                frames[size_t(i)].bytes.clear();
        }
        // The body is passed on only if it could be read. Otherwise a comment starts afresh with
        // the language given by the caller and no description.
        const QByteArray* old = at >= 0 && !frames[size_t(at)].body.isEmpty() ? &frames[size_t(at)].body : nullptr;
        QByteArray bytes;
        if (!e.text.isEmpty()) {
            const QByteArray body = e.field == EditField::Comment ? CommentBody(e.text, old, language)
                                                                  : TextFrameBody(e.text);
            bytes = Id3FrameBytes(id, body, version);
        }
        // This also runs with empty bytes, which is how clearing a field deletes its frame.
        if (at >= 0)
            frames[size_t(at)].bytes = bytes;
        else if (!bytes.isEmpty())
            frames.push_back({id, bytes, {}});
    }
    if (picture.kind == PictureEdit::Kind::RemoveShown) {
        // The heads list skips other frames, so index maps a position in it back to the frame.
        // Choosing through ShownPicture removes the picture by the same rule that selects one for
        // display.
        std::vector<PictureHead> heads;
        std::vector<size_t> index;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].id == PictureId(version) && !frames[i].bytes.isEmpty()) {
                heads.push_back(ReadPictureHead(frames[i].body, version));
                index.push_back(i);
            }
        }
        const int shown = ShownPicture(heads);
        if (shown >= 0)
            frames[index[size_t(shown)]].bytes.clear();
    } else if (picture.kind == PictureEdit::Kind::Add) {
        // The picture is added behind the others; pictures already in the tag stay.
        frames.push_back({PictureId(version), Id3FrameBytes(PictureId(version), PictureBody(picture, version), version), {}});
    }
    QByteArray out;
    for (const Id3Frame& f : frames)
        out.append(f.bytes);
    return out;
}

// --- APEv2 --------------------------------------------------------------------

constexpr quint32 kApeHasHeader = 0x80000000u;
// Both the key under which a cover is added and the one preferred for display; keys are compared
// without regard to case.
constexpr const char* kApeFrontCover = "Cover Art (Front)";

const char* ApeKeyOf(EditField f)
{
    switch (f) {
    case EditField::Title: return "Title";
    case EditField::Artist: return "Artist";
    case EditField::Album: return "Album";
    case EditField::Year: return "Year";
    case EditField::Track: return "Track";
    case EditField::Genre: return "Genre";
    case EditField::Comment: return "Comment";
    case EditField::Composer: return "Composer";
    }
    return "";
}

// Output uses bytes alone, so value may be out of date once an item has been edited. Flag bits 1
// and 2 give the kind: 0 is text, the masked value 2 is binary.
struct ApeItem {
    QByteArray key;
    quint32 flags = 0;
    QByteArray value;
    QByteArray bytes; // as stored; empty once removed
};

// Header and footer are kept whole, so that a rewrite needs to change only their size and count
// fields.
struct ApeLayout {
    QByteArray header; // empty when the tag has none
    QByteArray footer;
    std::vector<ApeItem> items;
};

// Works from the end of the tag: the footer says whether a header exists and how many items there
// are. Returns nullopt when a mark is absent or an item runs past the footer.
std::optional<ApeLayout> WalkApe(const QByteArray& tag)
{
    if (tag.size() < 32 || std::memcmp(tag.constData() + tag.size() - 32, "APETAGEX", 8) != 0)
        return std::nullopt;
    ApeLayout l;
    l.footer = tag.right(32);
    const auto* f = reinterpret_cast<const uchar*>(l.footer.constData());
    const quint32 flags = qFromLittleEndian<quint32>(f + 20);
    qsizetype pos = 0;
    if (flags & kApeHasHeader) {
        if (tag.size() < 64 || std::memcmp(tag.constData(), "APETAGEX", 8) != 0)
            return std::nullopt;
        l.header = tag.left(32);
        pos = 32;
    }
    const qsizetype end = tag.size() - 32;
    const quint32 count = qFromLittleEndian<quint32>(f + 16);
    for (quint32 i = 0; i < count && pos + 8 < end; ++i) {
        const auto* p = reinterpret_cast<const uchar*>(tag.constData() + pos);
        const quint32 length = qFromLittleEndian<quint32>(p);
        ApeItem item;
        item.flags = qFromLittleEndian<quint32>(p + 4);
        const qsizetype zero = tag.indexOf('\0', pos + 8);
        // The zero that ends the key must lie before the footer, and the sum is made in 64 bits so
        // that a huge stored length cannot wrap round and pass the test.
        if (zero < 0 || zero >= end || std::uint64_t(zero + 1) + length > std::uint64_t(end))
            return std::nullopt;
        item.key = tag.mid(pos + 8, zero - pos - 8);
        item.value = tag.mid(zero + 1, length);
        const qsizetype next = zero + 1 + qsizetype(length);
        item.bytes = tag.mid(pos, next - pos);
        l.items.push_back(std::move(item));
        pos = next;
    }
    return l;
}

// The size field counts the value only: the key "Title" with a 4-byte value makes 8 + 5 + 1 + 4 =
// 18 bytes, and the field holds 4.
QByteArray ApeItemBytes(const QByteArray& key, quint32 flags, const QByteArray& value)
{
    QByteArray out(8, '\0');
    qToLittleEndian<quint32>(quint32(value.size()), out.data());
    qToLittleEndian<quint32>(flags, out.data() + 4);
    out.append(key).append('\0').append(value);
    return out;
}

// The front cover item's value: a file name, its zero, the picture.
QByteArray ApeCoverPicture(const QByteArray& value)
{
    const qsizetype zero = value.indexOf('\0');
    return zero < 0 ? QByteArray() : value.mid(zero + 1);
}

// The cover item a tag editor shows: the front cover, else the first cover
// item; -1 when the tag holds none.
int ShownApeCover(const std::vector<ApeItem>& items)
{
    int first = -1;
    for (int i = 0; i < int(items.size()); ++i) {
        const ApeItem& item = items[size_t(i)];
        // Removed items are passed over, so this can run on a list that is being edited. The
        // prefix "Cover Art (" is 11 characters long, and the item must also be marked binary.
        if (item.bytes.isEmpty() || (item.flags & 6) != 2 || item.key.left(11).compare("Cover Art (", Qt::CaseInsensitive) != 0)
            continue;
        if (item.key.compare(kApeFrontCover, Qt::CaseInsensitive) == 0)
            return i;
        if (first < 0)
            first = i;
    }
    return first;
}

QString ApeText(const QByteArray& value)
{
    // Several values stand apart by a zero; the editor shows the first.
    const qsizetype zero = value.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? value : value.left(zero));
}

} // namespace

// Checks the header, undoes whole-tag unsynchronisation, splits off the extended header, walks and
// edits the frames and assembles the tag again. Every nullopt on the way means the stored tag is
// left for the caller to keep; nothing is half edited.
std::optional<QByteArray> EditId3v2Tag(const QByteArray& stored, const FieldEdits& edits, const PictureEdit& picture,
                                       std::array<char, 3> commentLanguage)
{
    if (stored.size() < 10 || !stored.startsWith("ID3"))
        return std::nullopt;
    const auto* sh = reinterpret_cast<const uchar*>(stored.constData());
    const int version = sh[3];
    unsigned char flags = sh[5];
    if (version < 2 || version > 4 || ((sh[6] | sh[7] | sh[8] | sh[9]) & 0x80))
        return std::nullopt;
    // A compressed version-2.2 tag: no scheme was ever defined for it.
    if (version == 2 && (flags & 0x40))
        return std::nullopt;
    qsizetype bodySize = qsizetype(id3::SynchsafeToInt(sh + 6));
    if (10 + bodySize > stored.size())
        return std::nullopt;
    QByteArray tag = stored.left(10 + bodySize);
    // A version-2.2 or 2.3 tag unsynchronised as a whole is edited in its plain
    // form and written plain; a version-2.4 one keeps each frame's own
    // unsynchronisation.
    bool unsynchronisedFrames = false;
    if (flags & 0x80) {
        if (version < 4) {
            tag = tag.left(10) + id3::RemoveUnsynchronisation(tag.constData() + 10, bodySize);
            // Removing the stuffed zero bytes shortens the body, and the bounds below as well as
            // the size AssembleId3 tries to keep go by the plain length.
            bodySize = tag.size() - 10;
        } else {
            unsynchronisedFrames = true;
        }
        flags &= ~0x80;
    }
    const auto* h = reinterpret_cast<const uchar*>(tag.constData());
    qsizetype from = 10;
    QByteArray ext;
    if (flags & 0x40) {
        if (bodySize < 4)
            return std::nullopt;
        // The 2.3 size leaves out its own four bytes, while the 2.4 size covers the whole extended
        // header.
        const qsizetype length = version == 3 ? 4 + qsizetype(id3::BigEndian32(h + 10))
                                              : qsizetype(id3::SynchsafeToInt(h + 10));
        if (length > bodySize)
            return std::nullopt;
        const std::optional<QByteArray> kept = ExtendedHeaderWithoutCrc(version, tag.mid(10, length));
        if (!kept)
            return std::nullopt;
        ext = *kept;
        from += length;
    }
    auto frames = WalkId3Frames(tag, version, from, 10 + bodySize, unsynchronisedFrames);
    if (!frames)
        return std::nullopt;
    // The whole-tag flag is gone by now because added frames are written plain. Each old frame
    // still holds unsynchronised bytes and has to say so itself, in the second flag byte at offset
    // 9.
    if (unsynchronisedFrames) {
        for (Id3Frame& f : *frames)
            f.bytes[9] = char(uchar(f.bytes[9]) | 0x02);
    }
    const bool footer = version == 4 && (sh[5] & 0x10);
    const std::optional<QByteArray> edited = AssembleId3(
        version, flags, ext, EditedFrames(*frames, edits, picture, commentLanguage, version), bodySize, footer);
    if (!edited)
        return std::nullopt;
    // Whatever follows the old tag is carried over. The offset needs the size in the stored
    // header, as bodySize may have shrunk, and skips the old footer because AssembleId3 wrote a
    // new one.
    return *edited + stored.mid(10 + qsizetype(id3::SynchsafeToInt(sh + 6)) + (footer ? 10 : 0));
}

// Makes a version 2.3 tag. The old body size is 0, so any frame brings the padding with it; with
// no frames the result is the bare 10-byte header.
QByteArray NewId3v2Tag(const FieldEdits& edits, const PictureEdit& picture, std::array<char, 3> commentLanguage)
{
    return *AssembleId3(3, 0, {}, EditedFrames({}, edits, picture, commentLanguage, 3), 0);
}

// Overwrites fields at their fixed offsets in the 128-byte record; a block of another size is
// returned as it came.
QByteArray EditId3v1Record(QByteArray record, const FieldEdits& edits)
{
    if (record.size() != 128)
        return record;
    // A zero at 125 followed by a nonzero byte marks ID3v1.1, where the comment has 28 bytes and
    // the last of the 30 is the track number.
    const bool v11 = record[125] == 0 && record[126] != 0;
    auto put = [&](int at, int width, const QString& text) {
        // The width counts encoded bytes, not characters. Filling up with zeros wipes what remains
        // of a longer old text.
        QByteArray bytes = EncodeSystemCodePage(text).left(width);
        bytes.append(QByteArray(width - bytes.size(), '\0'));
        record.replace(at, width, bytes);
    };
    for (const FieldEdit& e : edits) {
        switch (e.field) {
        case EditField::Title: put(3, 30, e.text); break;
        case EditField::Artist: put(33, 30, e.text); break;
        case EditField::Album: put(63, 30, e.text); break;
        case EditField::Year: put(93, 4, e.text); break;
        case EditField::Comment: put(97, v11 ? 28 : 30, e.text); break;
        case EditField::Track: {
            // Reading stops at the first character that is no digit, so "3/12" gives 3, and text
            // without a leading number gives 0. A 0 clears the track of a v1.1 record but leaves a
            // plain v1 comment whole.
            const int track = std::atoi(e.text.toLatin1().constData()) & 0xFF;
            // A track number needs the last two comment bytes (ID3v1.1).
            if (track != 0 || v11) {
                record[125] = '\0';
                record[126] = char(track);
            }
            break;
        }
        case EditField::Genre: {
            // 0xFF remains when the text equals no name in the table, which marks the genre as
            // unset. The comparison is exact, including case.
            char number = char(0xFF);
            for (int i = 0; i < kGenreCount; ++i) {
                if (e.text == QLatin1String(GenreNameTable[i]))
                    number = char(GenreNumberTable[i]);
            }
            record[127] = number;
            break;
        }
        case EditField::Composer: break; // the record has no such field
        }
    }
    return record;
}

// Collects texts, covers and the shown cover in one result. Found is set once the tag parses, even
// if it holds no known field.
ApeFields ReadApeFields(const QByteArray& tag)
{
    ApeFields out;
    const auto layout = WalkApe(tag);
    if (!layout)
        return out;
    out.found = true;
    const int shown = ShownApeCover(layout->items);
    if (shown >= 0)
        out.cover = ApeCoverPicture(layout->items[size_t(shown)].value);
    for (const ApeItem& item : layout->items) {
        if ((item.flags & 6) == 2 && item.key.left(11).compare("Cover Art (", Qt::CaseInsensitive) == 0)
            out.covers.emplace_back(item.key, ApeCoverPicture(item.value));
        if ((item.flags & 6) != 0)
            continue;
        for (int f = 0; f < kEditFieldCount; ++f) {
            if (item.key.compare(ApeKeyOf(EditField(f)), Qt::CaseInsensitive) != 0)
                continue;
            // The first item with a key supplies the text shown, while values gathers the nonempty
            // parts of every matching text item.
            if (!out.texts[size_t(f)])
                out.texts[size_t(f)] = ApeText(item.value);
            for (const QByteArray& value : item.value.split('\0'))
                if (!value.isEmpty())
                    out.values[size_t(f)] << QString::fromUtf8(value);
        }
    }
    return out;
}

// Follows the ID3v2 course for an APE tag: walk, edit in place, join the items that are left, then
// correct the counts.
std::optional<QByteArray> EditApeTag(const QByteArray& tag, const FieldEdits& edits, const PictureEdit& picture)
{
    auto layout = WalkApe(tag);
    if (!layout)
        return std::nullopt;
    auto& items = layout->items;
    // Sets or, with no value, removes the item of a key. The first live match is used and keeps
    // its own spelling of the key; later matches are cleared, so one item remains at most.
    auto set = [&](const QByteArray& key, quint32 flags, const std::optional<QByteArray>& value) {
        int at = -1;
        for (int i = 0; i < int(items.size()); ++i) {
            if (items[size_t(i)].key.compare(key, Qt::CaseInsensitive) != 0 || items[size_t(i)].bytes.isEmpty())
                continue;
            if (at < 0)
                at = i;
            else
                items[size_t(i)].bytes.clear();
        }
        if (at >= 0) {
            // Its flags kept but its kind (bits 1 and 2): a title written into an
            // item marked binary or external would be read as no title.
            ApeItem& item = items[size_t(at)];
            // For example, flags 3 (read-only and binary) become 1 when a text is written: the
            // kind is replaced and the read-only bit stays.
            item.flags = (item.flags & ~6u) | (flags & 6u);
            item.bytes = value ? ApeItemBytes(item.key, item.flags, *value) : QByteArray();
        } else if (value) {
            items.push_back({key, flags, *value, ApeItemBytes(key, flags, *value)});
        }
    };
    for (const FieldEdit& e : edits) {
        set(ApeKeyOf(e.field), 0,
            e.text.isEmpty() ? std::nullopt : std::optional<QByteArray>(e.text.toUtf8()));
    }
    if (picture.kind == PictureEdit::Kind::RemoveShown) {
        const int shown = ShownApeCover(items);
        if (shown >= 0)
            items[size_t(shown)].bytes.clear();
    } else if (picture.kind == PictureEdit::Kind::Add) {
        // The value starts with a file name and a zero, the form ApeCoverPicture takes apart:
        // "image/png" gives "cover.png", a zero, then the data.
        const QByteArray extension = picture.mime.mid(picture.mime.indexOf('/') + 1);
        set(kApeFrontCover, 2, QByteArray("cover.") + extension + '\0' + picture.data);
    }
    QByteArray body;
    quint32 count = 0;
    for (const ApeItem& item : items) {
        if (item.bytes.isEmpty())
            continue;
        body.append(item.bytes);
        ++count;
    }
    // The size at 12 counts the items and the 32-byte footer but not the header, and the count
    // sits at 16. Header and footer both get the same numbers.
    auto fix = [&](QByteArray block) {
        qToLittleEndian<quint32>(quint32(body.size() + 32), block.data() + 12);
        qToLittleEndian<quint32>(count, block.data() + 16);
        return block;
    };
    QByteArray out = layout->header.isEmpty() ? QByteArray() : fix(layout->header);
    out.append(body);
    out.append(fix(layout->footer));
    return out;
}

// Type 1 is read through an open handle here; other types go to ReadCarriedTagBlocks. A file that
// cannot be opened, or an empty one, gives empty blocks.
TagBlocks ReadEditableTagBlocks(int fileType, const QString& path)
{
    constexpr int kMp3 = 1;
    if (fileType != kMp3)
        return ReadCarriedTagBlocks(fileType, path);
    TagFile f = OpenTagFile(path, false);
    return f.ok() && f.size > 0 ? ReadTagBlocks(f.file.get()) : TagBlocks{};
}

// Writes the new blocks around the unchanged audio into a replacement, which takes the file's
// place only on commit. The caller passes the blocks it edited from, so that a file changed in the
// meantime is refused instead of overwritten.
BlocksWrite ReplaceTagBlocks(const QString& path, int fileType, const TagBlocks& was, const TagBlocks& now)
{
    BlocksWrite result;
    const TagBlocks current = ReadEditableTagBlocks(fileType, path);
    TagFile f = OpenTagFile(path, true);
    result.message = f.message;
    if (!f.ok() || f.size == 0)
        return result;
    // The audio range below is computed from the sizes in was, so it is right only if the file
    // still holds exactly these blocks.
    if (current.front != was.front || current.back != was.back || current.apeV2 != was.apeV2
        || current.id3v1 != was.id3v1)
        return result;
    const qint64 audioFrom = was.front.size();
    // A file of 5000000 bytes with a 2058-byte front tag and a 128-byte ID3v1 record has its audio
    // from 2058 up to 4999872.
    const qint64 audioTo = f.size - was.back.size() - was.apeV2.size() - was.id3v1.size();
    if (audioTo < audioFrom)
        return result;
    FileReplacement out;
    if (!out.begin(path)) {
        result.message = TagWriteError(path, GetLastError());
        return result;
    }
    if (!WriteAroundTagBlocks(out, now, [&] { return out.append(f.file.get(), audioFrom, audioTo - audioFrom, {}); })) {
        // The error code is read before discard, whose own system calls could replace it.
        result.message = TagWriteError(path, GetLastError());
        out.discard();
        return result;
    }
    if (!out.commit()) {
        result.message = TagFileError(sid::kCannotBeOpened, path, GetLastError());
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace plenvo::tags
