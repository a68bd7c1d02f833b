/*
 * Turns tag values into ID3v2.3 and ID3v1 bytes and rewrites an audio file with them around its
 * audio. Values copied from the tag store are serialized by BuildId3v2Tag and BuildId3v1Tag, and
 * RewriteWithTags writes the result front to back through a FileReplacement. CopyId3Tags feeds the
 * same rewrite with raw bytes taken from another file instead. A picture from a cover file is not
 * loaded on the way: the block carries its open file and length, and its bytes are read when the
 * tag is put out.
 */
#include "tags/id3/id3_writer.h"

#include "base/job_host.h"
#include "base/string_ids.h"
#include "platform/system/file_io.h"
#include "base/win_error.h"
#include "tags/code_page.h"
#include "tags/tag_file.h"
#include "tags/tag_messages.h"
#include "platform/system/file_replacement.h"
#include "tags/id3/audio_start.h"
#include "tags/id3/id3_format.h"

#include <QFile>
#include <QStringList>

#include <cstdlib>

namespace plenvo::tags::id3 {

namespace {

// Zero bytes behind the last frame. They count towards the size in the tag header and towards the
// size limit.
constexpr int kPadding = 1024;

// Appends the code units in the machine's byte order, which has to be little-endian to agree with
// the mark from PutBom. No terminator is added; callers append two zero bytes where one is needed.
void PutUtf16(QByteArray& out, const QString& s)
{
    out.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

void PutBom(QByteArray& out)
{
    out.append("\xFF\xFE", 2);
}

// The size is a plain big-endian number, as ID3v2.3 has it, and leaves out the 10 header bytes.
// Title "AB" gives a body of 1 + 2 + 4 = 7 bytes and a frame of 17.
void PutFrame(QByteArray& out, const char* id, const QByteArray& body)
{
    out.append(id, 4);
    PutBigEndian32(out, std::uint32_t(body.size()));
    out.append("\0\0", 2);
    out.append(body);
}

// Several values (joined by U+0000) stay several in the one frame, each with
// its own byte-order mark.
QByteArray TextBody(const QString& text)
{
    // Encoding byte 01 announces UTF-16 with a byte-order mark. "A", U+0000, "B" becomes 01, FF FE
    // 41 00, 00 00, FF FE 42 00: 11 bytes. Empty parts are dropped, but a wholly empty text still
    // gives one empty value, 01 FF FE.
    QByteArray body(1, '\x01');
    QStringList values = text.split(QChar(0), Qt::SkipEmptyParts);
    if (values.isEmpty())
        values << QString();
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            body.append("\0\0", 2);
        PutBom(body);
        PutUtf16(body, values[i]);
    }
    return body;
}

// An APIC frame's body up to its image bytes.
QByteArray PictureBodyHead(const QString& mime, std::uint8_t type, const QString& description)
{
    QByteArray body(1, '\x01');
    // The MIME type is single-byte text whatever the encoding byte says, so one zero ends it,
    // while the UTF-16 description below needs two.
    body.append(EncodeSystemCodePage(mime));
    body.append('\0');
    body.append(char(type));
    PutBom(body);
    PutUtf16(body, description);
    body.append("\0\0", 2);
    return body;
}

// Description and value: 01, FF FE, description, 00 00, then the value.
QByteArray DescribedBody(const QString& description)
{
    QByteArray body(1, '\x01');
    PutBom(body);
    PutUtf16(body, description);
    body.append("\0\0", 2);
    return body;
}

// The written order of the text frames, with their TextField.
struct TextRow {
    // Exactly four characters, since PutFrame copies four bytes without looking at the length.
    // These are ID3v2.3 ids (TYER, TORY), matching the version byte in the tag header.
    const char* id;
    TextField field;
};
constexpr TextRow kLeadingText[] = {
    {"TIT2", TextField::Title}, {"TPE1", TextField::Artist}, {"TALB", TextField::Album},
    {"TYER", TextField::Year},  {"TCON", TextField::Genre},  {"TRCK", TextField::Track},
    {"TCOM", TextField::Composer},
};
constexpr TextRow kTrailingText[] = {
    {"TIT3", TextField::Subtitle},      {"TEXT", TextField::Lyricist},
    {"TOPE", TextField::OrigArtist},    {"TOAL", TextField::OrigAlbum},
    {"TOFN", TextField::OrigFileName},  {"TORY", TextField::OrigYear},
    {"TOLY", TextField::OrigLyricist},  {"TCOP", TextField::Copyright},
    {"TENC", TextField::EncodedBy},     {"TBPM", TextField::Bpm},
    {"TPUB", TextField::Publisher},     {"TPE4", TextField::Remixer},
    {"TPOS", TextField::PartOfSet},     {"TPE2", TextField::Band},
    {"TPE3", TextField::Conductor},     {"TSRC", TextField::Isrc},
    {"TKEY", TextField::InitialKey},    {"TIT1", TextField::ContentGroup},
};

// A single space marks a field as not set, and its frame is left out. An empty string is not
// blank: it still writes a frame, with an empty value.
bool Blank(const QString& s)
{
    return s == QLatin1String(" ");
}


// The leading decimal number, as the C library's atoi reads it.
int LeadingNumber(const QString& s)
{
    // "3/12" gives 3, and text without a leading number gives 0.
    const QByteArray latin = s.toLatin1();
    return std::atoi(latin.constData());
}

void PutV1Text(QByteArray& record, int at, int width, const QString& text)
{
    if (Blank(text))
        return;
    // The width counts encoded bytes, not characters. Replacing as many bytes as are put in keeps
    // the record at 128 bytes, and the unused rest of the field stays zero.
    const QByteArray bytes = EncodeSystemCodePage(text).left(width);
    record.replace(at, bytes.size(), bytes);
}

} // namespace

Id3v2Fields Id3v2FieldsFromStore(const TagStore& s)
{
    Id3v2Fields f;
    // Must follow the order of TextField exactly, because the index here is the enum value
    // BuildId3v2Tag looks up later. Two entries swapped would still compile and write each value
    // into the other's frame.
    const QString TagStore::*texts[kTextFieldCount] = {
        &TagStore::m_strId3Title,        &TagStore::m_strId3Subtitle,    &TagStore::m_strId3Lyricist,
        &TagStore::m_strId3Artist,       &TagStore::m_strId3Band,        &TagStore::m_strId3Conductor,
        &TagStore::m_strId3Album,        &TagStore::m_strId3Composer,    &TagStore::m_strId3Year,
        &TagStore::m_strId3Track,        &TagStore::m_strId3Genre,       &TagStore::m_strId3Remixer,
        &TagStore::m_strId3PartOfSet,    &TagStore::m_strId3OrigArtist,  &TagStore::m_strId3OrigAlbum,
        &TagStore::m_strId3OrigFileName, &TagStore::m_strId3OrigLyricist, &TagStore::m_strId3OrigYear,
        &TagStore::m_strId3Copyright,    &TagStore::m_strId3EncodedBy,   &TagStore::m_strId3Bpm,
        &TagStore::m_strId3Publisher,    &TagStore::m_strId3Isrc,        &TagStore::m_strId3InitialKey,
        &TagStore::m_strId3ContentGroup,
    };
    for (int i = 0; i < kTextFieldCount; ++i)
        f.texts[size_t(i)] = s.*texts[i];
    f.comment = s.m_strId3Comment;
    f.commentDescription = s.m_strId3CommentDescription;
    f.commentLanguage = s.m_achCommLanguage;
    f.popmEmail = s.m_strId3PopmEmail;
    f.popmRating = s.m_nPopmRating;
    f.popmCounter = s.m_nPopmCounter;
    f.userUrl = s.m_strId3UserUrl;
    f.userUrlDescription = s.m_strId3UserUrlDesc;
    f.userText = s.m_strId3UserText;
    f.userTextDescription = s.m_strId3UserTextDesc;
    f.hasPicture = s.m_bHasCover != 0;
    f.pictureFile = s.m_strCoverFile;
    f.pictureMime = s.m_strCoverMime;
    f.pictureType = s.m_nPictureType;
    f.pictureDescription = s.m_strCoverDescription;
    f.extraFrames = s.m_id3ExtraFrames;
    f.pictures = s.m_carriedPictures;
    return f;
}

Id3v1Fields Id3v1FieldsFromStore(const TagStore& s)
{
    // Initialized by position, so this order has to stay that of the members of Id3v1Fields.
    return {s.m_strV1Title, s.m_strV1Artist, s.m_strV1Album, s.m_strV1Year,
            s.m_strV1Comment, s.m_strV1Track, s.m_strV1Genre};
}

// Returns nullopt when the tag would exceed kMaxTagSize. The fields are taken by reference because
// the picture's MIME type may be rewritten on the way; callers copy it back to the store.
std::optional<Id3v2TagBlock> BuildId3v2Tag(Id3v2Fields& f)
{
    QByteArray frames;
    auto text = [&](const TextRow& row) {
        const QString& value = f.texts[size_t(row.field)];
        if (!Blank(value))
            PutFrame(frames, row.id, TextBody(value));
    };
    for (const TextRow& row : kLeadingText)
        text(row);
    if (!Blank(f.comment)) {
        QByteArray body(1, '\x01');
        body.append(f.commentLanguage.data(), 3);
        PutBom(body);
        PutUtf16(body, f.commentDescription);
        body.append("\0\0", 2);
        PutBom(body);
        PutUtf16(body, f.comment);
        PutFrame(frames, "COMM", body);
    }
    for (const TextRow& row : kTrailingText)
        text(row);
    if (!Blank(f.popmEmail)) {
        QByteArray body = EncodeSystemCodePage(f.popmEmail);
        body.append('\0');
        body.append(char(f.popmRating));
        // The counter is optional in a POPM frame, so zero is expressed by leaving it out.
        if (f.popmCounter != 0)
            PutBigEndian32(body, f.popmCounter);
        PutFrame(frames, "POPM", body);
    }
    if (!Blank(f.userUrl)) {
        QByteArray body = DescribedBody(f.userUrlDescription);
        // The encoding byte of a WXXX frame covers only the description. The URL itself is
        // single-byte text, with no byte-order mark.
        body.append(EncodeSystemCodePage(f.userUrl));
        PutFrame(frames, "WXXX", body);
    }
    if (!Blank(f.userText)) {
        QByteArray body = DescribedBody(f.userTextDescription);
        PutBom(body);
        PutUtf16(body, f.userText);
        PutFrame(frames, "TXXX", body);
    }
    // These are complete frames with their own headers, so they go in without PutFrame.
    frames.append(f.extraFrames);
    for (const FlacPictureBody& p : f.pictures) {
        QByteArray body = PictureBodyHead(QString::fromLatin1(p.mime), std::uint8_t(p.type),
                                          QString::fromUtf8(p.description));
        body.append(p.data);
        PutFrame(frames, "APIC", body);
    }
    Id3v2TagBlock block;
    block.padding = kPadding;
    // Carried pictures take precedence: the cover file is used only when that list is empty. If
    // the file cannot be opened or measured, the tag is built without a picture and no error is
    // reported.
    if (f.hasPicture && f.pictures.empty()) {
        auto picture = std::make_shared<ScopedFile>(OpenRead(f.pictureFile));
        const qint64 size = picture->isValid() ? GetFileSize64(picture->get()) : -1;
        if (size >= 0) {
            // ID3v2.2 stores a three-letter image format where ID3v2.3 wants a MIME type.
            if (f.pictureMime == QLatin1String("JPG"))
                f.pictureMime = QStringLiteral("image/jpg");
            else if (f.pictureMime == QLatin1String("PNG"))
                f.pictureMime = QStringLiteral("image/png");
            const QByteArray body = PictureBodyHead(f.pictureMime, f.pictureType, f.pictureDescription);
            // Only the frame's header and the front of its body go into frames; the image follows
            // when the block is written. This must therefore stay the last frame: anything
            // appended after it would land between the header and the image.
            frames.append("APIC", 4);
            // The clamp stops the cast from wrapping: 20 bytes of body plus 4294967290 of image
            // would otherwise be stored as 14. The limit below is tested on the full 64-bit sum.
            PutBigEndian32(frames, std::uint32_t(std::min<qint64>(body.size() + size, 0xFFFFFFFF)));
            frames.append("\0\0", 2);
            frames.append(body);
            block.picture = std::move(picture);
            block.pictureLength = size;
        }
    }
    // Everything behind the 10-byte tag header, including the image that is not in frames. 300
    // bytes of frames, a 50000-byte image and the padding make 51324, stored seven bits to a byte
    // as 00 03 10 7C.
    const std::uint64_t size = std::uint64_t(frames.size()) + block.pictureLength + kPadding;
    if (size > kMaxTagSize)
        return std::nullopt;
    block.head = QByteArray("ID3\x03\x00\x00", 6);
    PutBigEndian32(block.head, IntToSynchsafe(std::uint32_t(size)));
    block.head.append(frames);
    return block;
}

// The whole tag in memory, image included. A failed image read gives an empty array, which a
// caller can tell by comparing with size().
QByteArray Id3v2TagBlock::bytes() const
{
    QByteArray all = head;
    if (picture && pictureLength > 0) {
        QByteArray image(pictureLength, Qt::Uninitialized);
        if (!ReadExact(picture->get(), image.data(), pictureLength, 0))
            return {};
        all.append(image);
    }
    all.append(QByteArray(padding, '\0'));
    return all;
}

QByteArray BuildId3v1Tag(const Id3v1Fields& f)
{
    QByteArray record(128, '\0');
    record.replace(0, 3, "TAG");
    PutV1Text(record, 3, 30, f.title);
    PutV1Text(record, 33, 30, f.artist);
    PutV1Text(record, 63, 30, f.album);
    PutV1Text(record, 93, 4, f.year);
    // 28 bytes rather than 30: the comment ends before offset 125, which stays zero and so marks
    // the byte at 126 as an ID3v1.1 track number.
    PutV1Text(record, 97, 28, f.comment);
    // Only the low byte fits, so track 300 is stored as 44. A field that is not set becomes 0 for
    // the track and 255, no genre, for the genre.
    record[126] = Blank(f.track) ? '\0' : char(LeadingNumber(f.track) & 0xFF);
    record[127] = Blank(f.genre) ? char(0xFF) : char(LeadingNumber(f.genre) & 0xFF);
    return record;
}

// Writes the new ID3v2 tag, the kept part of the source, plan.behindAudio and the ID3v1 record, in
// that order. Either tag may be null. replaced stays false on every early return, and an empty
// file or one where no audio is found adds no message of its own.
WriteResult RewriteWithTags(const QString& path, const Id3v2TagBlock* v2Tag, const QByteArray* v1Tag,
                            const RewritePlan& plan, JobHost* host)
{
    WriteResult result;
    TagFile f = OpenTagFile(path, true);
    result.message = f.message;
    if (!f.ok() || f.size == 0)
        return result;
    const ScopedFile& source = f.file;
    const qint64 size = f.size;
    // With startAtSearch the given offset is taken as the audio start without looking at the
    // bytes; it only has to lie inside the file.
    const std::int64_t audio = plan.startAtSearch
        ? (plan.searchFrom < size ? plan.searchFrom : -1)
        : FindAudioStart(source.get(), size, plan.searchFrom, plan.signatures, plan.skipId3);
    if (audio < 0)
        return result;
    const std::int64_t copyFrom = plan.keepFront ? 0 : audio;
    std::int64_t copyTo = size;
    if (v1Tag || plan.dropOldV1) {
        // An old record is replaced by the new one (or goes), never followed by it.
        const std::int64_t tailLength = std::min<std::int64_t>(size, 144);
        QByteArray tail(tailLength, Qt::Uninitialized);
        if (!ReadExact(source.get(), tail.data(), tailLength, size - tailLength)) {
            result.message = TagFileSystemError(path, GetLastError());
            return result;
        }
        const std::int64_t old = FindId3v1(tail, size);
        // The old record may be found before the point where copying starts. With copyFrom 2000
        // and a record at 1990, copyTo becomes 2000 and nothing is copied, instead of a negative
        // length.
        if (old >= 0)
            copyTo = std::max<std::int64_t>(copyFrom, std::min<std::int64_t>(old, size));
    }

    const QString& target = plan.writeTo.isEmpty() ? path : plan.writeTo;
    FileReplacement out;
    if (!out.begin(target)) {
        result.message = TagWriteError(target, GetLastError());
        return result;
    }
    auto failWrite = [&](const QString& name) {
        // The error code is read before discard, whose own system calls could change it.
        result.message = TagWriteError(name, GetLastError());
        out.discard();
        return result;
    };
    if (v2Tag) {
        // The head can end in the middle of the APIC frame, so the image has to come next and the
        // padding only after it.
        if (!out.write(v2Tag->head.constData(), v2Tag->head.size()))
            return failWrite(target);
        // The preview file's bytes, exactly as many as the tag counts.
        if (v2Tag->picture && !out.append(v2Tag->picture->get(), 0, v2Tag->pictureLength, {}))
            return failWrite(target);
        const QByteArray padding(v2Tag->padding, '\0');
        if (!out.write(padding.constData(), padding.size()))
            return failWrite(target);
    }

    // Keeps the window alive; the rewrite itself always runs to its end.
    const auto tick = [host] { Check(host, CheckPolicy{false, true}); };
    if (!out.append(source.get(), copyFrom, copyTo - copyFrom, tick))
        return failWrite(target);
    if (!out.write(plan.behindAudio.constData(), plan.behindAudio.size()))
        return failWrite(target);
    // Goes last because readers look for the ID3v1 record at the very end of the file.
    if (v1Tag && !out.write(v1Tag->constData(), v1Tag->size()))
        return failWrite(target);
    if (!out.commit()) {
        result.message = TagFileError(sid::kCannotBeOpened, target, GetLastError());
        return result;
    }
    result.replaced = true;
    return result;
}

// With writeV2 the old front is dropped and the audio is searched for from tagEnd on. Without it
// the file is copied from offset 0, old tag included, and tagEnd is only checked against the file
// size.
RewritePlan EditorRewritePlan(int fileType, std::int64_t tagEnd, bool writeV2)
{
    RewritePlan plan;
    plan.searchFrom = tagEnd;
    plan.signatures = SignaturesOfFileType(fileType);
    plan.skipId3 = false;
    plan.keepFront = !writeV2;
    plan.startAtSearch = !writeV2;
    return plan;
}

// Copies the bytes in front of the audio and those from the ID3v1 record to the end of the file as
// they are, without parsing frames. The one file type supplies the audio signatures for both
// files.
WriteResult CopyId3Tags(const QString& from, const QString& to, int fileType, JobHost* host,
                        const QString& writeTo)
{
    WriteResult result;
    TagFile f = OpenTagFile(from, true);
    result.message = f.message;
    if (!f.ok() || f.size == 0)
        return result;
    const unsigned signatures = SignaturesOfFileType(fileType);
    const std::int64_t audio = FindAudioStart(f.file.get(), f.size, 0, signatures, true);
    if (audio < 0)
        return result;
    Id3v2TagBlock front;
    front.head = ReadRange(f.file.get(), f.size, 0, audio);
    const QByteArray tail = ReadRange(f.file.get(), f.size, f.size - std::min<qint64>(f.size, 144), 144);
    const std::int64_t v1At = FindId3v1(tail, f.size);
    const QByteArray v1 = v1At >= 0 ? ReadRange(f.file.get(), f.size, v1At, f.size - v1At) : QByteArray();
    // A short read shows only in the length, so both pieces are checked before the target is
    // touched.
    if (front.head.size() != audio || (v1At >= 0 && v1.size() != f.size - v1At)) {
        result.message = TagFileSystemError(from, GetLastError());
        return result;
    }
    RewritePlan plan;
    plan.signatures = signatures;
    // Also set when the source has no ID3v1 record, so that the target does not keep its own.
    plan.dropOldV1 = true;
    plan.writeTo = writeTo;
    return RewriteWithTags(to, audio > 0 ? &front : nullptr, v1At >= 0 ? &v1 : nullptr, plan, host);
}

WriteResult WriteId3Tags(const QString& path, TagStore& store, JobHost* host, const QByteArray& behindAudio)
{
    std::optional<Id3v2TagBlock> v2;
    if (store.m_bId3v2) {
        Id3v2Fields fields = Id3v2FieldsFromStore(store);
        v2 = BuildId3v2Tag(fields);
        if (!v2) {
            // Returned before the file is opened, so a tag that is too large leaves it untouched.
            WriteResult tooLarge;
            tooLarge.message = TagFileText(sid::kTagsTooLarge, path);
            return tooLarge;
        }
        // Keeps the store in step with the MIME type put in the tag. This happens before the
        // rewrite, so it holds even if that fails.
        store.m_strCoverMime = fields.pictureMime;
    }
    std::optional<QByteArray> v1;
    if (store.m_bId3v1)
        v1 = BuildId3v1Tag(Id3v1FieldsFromStore(store));
    RewritePlan plan;
    plan.behindAudio = behindAudio;
    return RewriteWithTags(path, v2 ? &*v2 : nullptr, v1 ? &*v1 : nullptr, plan, host);
}

// Builds both tags in memory for a caller that writes the file itself. nullopt stands for a tag
// over the size limit as well as for an unreadable picture; a tag the store does not have leaves
// its side unfilled.
std::optional<Id3Around> Id3TagsForNewFile(TagStore& store)
{
    Id3Around around;
    if (store.m_bId3v2) {
        Id3v2Fields fields = Id3v2FieldsFromStore(store);
        const std::optional<Id3v2TagBlock> v2 = BuildId3v2Tag(fields);
        if (!v2)
            return std::nullopt;
        around.front = v2->bytes();
        if (around.front.size() != v2->size())
            return std::nullopt; // the picture could not be read whole
        store.m_strCoverMime = fields.pictureMime;
    }
    if (store.m_bId3v1)
        around.back = BuildId3v1Tag(Id3v1FieldsFromStore(store));
    return around;
}

} // namespace plenvo::tags::id3
