#include "tags/vorbis/ogg_pages.h"
#include "tags/vorbis/vorbis_tags.h"

#include "base/job_host.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "base/win_error.h"
#include "tags/base64.h"
#include "platform/system/file_replacement.h"
#include "tags/tag_messages.h"

#include <QList>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace plenvo {

namespace {

using F = VorbisField;

constexpr QByteArrayView kCoverArtMime = "COVERARTMIME";
constexpr QByteArrayView kCoverArt = "COVERART";
constexpr QByteArrayView kBlockPicture = "METADATA_BLOCK_PICTURE";
constexpr qint64 kMaxPictureFile = 64 << 20;

// "Sorry, but the file <path> : <system text>", with the icon of its place.
UserMessage SizeMessage(const QString& path, uint32_t code,
                        UserMessage::Icon icon = UserMessage::Icon::Error)
{
    UserMessage m = tags::TagFileSystemError(path, code);
    m.icon = icon;
    return m;
}

// What differs between the writers, as data.
struct MergeRules {
    const VorbisFieldOrder* managed;
    const VorbisFieldOrder* append;
    bool valueFromRaw;       // main window: raw buffers; tag editor: texts as UTF-8
    bool appendWhenRawOnly;  // main FLAC: a set raw buffer is enough to append
    bool keepEmptyOrganization; // the main FLAC merge keeps ORGANIZATION without a text
    bool flacVendor;         // FLAC writes its vendor literal in place of another
    // Tag editor: a value not kept is what the user typed, the field's only
    // value; the main window's is the first of the file's own, beside the others.
    bool valueIsTheOnlyOne;
    // Fields added after `append` only when the old comments have no entry of
    // that name (an entry there is kept as it stands); null for none.
    const VorbisFieldOrder* appendWhenAbsent = nullptr;
};

MergeRules RulesFor(VorbisContainer container, VorbisSide side)
{
    const bool main = side == VorbisSide::MainWindow;
    if (container == VorbisContainer::Flac)
        return {&FlacMergeOrder(), main ? &FlacMainAppendOrder() : &FlacEditorAppendOrder(),
                main, main, main, true, !main};
    // Ogg: both rewrite the nine fields and leave every other entry as it was;
    // the main window adds the table's other fields that the old comments lack
    // (a file made from another format keeps them).
    return {&OggEditorFieldOrder(), &OggEditorFieldOrder(), main, false, false, false, !main,
            main ? &FlacMainAppendOrder() : nullptr};
}

std::optional<QByteArray> ValueOf(const VorbisTags& tags, F field, const MergeRules& rules)
{
    const VorbisFieldValue& v = tags[field];
    if (rules.valueFromRaw || field == F::Encoder) {
        if (!v.raw)
            return std::nullopt;
        const qsizetype nul = v.raw->indexOf('\0');
        return nul < 0 ? *v.raw : v.raw->left(nul);
    }
    return v.text.toUtf8();
}

// Writes a new file beside target through write(replacement), then puts it in the
// target's place. The target is untouched on failure.
VorbisWriteResult ReplaceFile(const QString& target,
                              const std::function<bool(FileReplacement&)>& write)
{
    FileReplacement replacement;
    if (!replacement.begin(target))
        return {false, tags::TagWriteError(target, GetLastError())};
    if (!write(replacement) || !replacement.commit()) {
        const uint32_t code = GetLastError();
        replacement.discard();
        return {false, tags::TagWriteError(target, code)};
    }
    return {true, {}};
}

// Copies [from, from + length) of in to out at outAt.
bool CopyRange(int in, qint64 from, qint64 length, int out, qint64 outAt)
{
    loff_t inOff = from;
    loff_t outOff = outAt;
    while (length > 0) {
        const ssize_t n = ::copy_file_range(in, &inOff, out, &outOff, size_t(length), 0);
        if (n > 0) {
            length -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return SetLastErrorFromErrno(EIO), false;
        // Fallback where the kernel or filesystem refuses.
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        while (length > 0) {
            const qint64 want = std::min<qint64>(length, buffer.size());
            if (!ReadExact(in, buffer.data(), want, inOff)
                || !WriteAll(out, buffer.data(), want, outOff))
                return false;
            inOff += want;
            outOff += want;
            length -= want;
        }
    }
    return true;
}

QByteArray BlockHeader(uint8_t type, bool last, uint32_t length)
{
    QByteArray h(4, '\0');
    h[0] = char(type | (last ? 0x80 : 0));
    h[1] = char(length >> 16);
    h[2] = char(length >> 8);
    h[3] = char(length);
    return h;
}

struct OpenFlac {
    ScopedFile fd;
    qint64 size = 0;
    FlacLayout layout;
    QByteArray read(uint64_t at, uint64_t n) const
    {
        QByteArray bytes(qsizetype(n), Qt::Uninitialized);
        const qint64 got = ReadAt(fd.get(), bytes.data(), bytes.size(), qint64(at));
        bytes.resize(got < 0 ? 0 : got);
        return bytes;
    }
    QByteArray body(const FlacBlock& b) const { return read(b.offset + 4, b.length); }
    const FlacBlock* find(uint8_t type) const
    {
        for (const FlacBlock& b : layout.blocks)
            if (b.type == type)
                return &b;
        return nullptr;
    }
};

std::optional<OpenFlac> OpenFlacFile(const QString& path)
{
    OpenFlac f;
    f.fd.reset(OpenRead(path));
    if (!f.fd.isValid())
        return std::nullopt;
    f.size = GetFileSize64(f.fd.get());
    if (f.size <= 0)
        return std::nullopt;
    auto layout = WalkFlacBlocks(uint64_t(f.size), [&f](uint64_t at, uint64_t n) { return f.read(at, n); });
    if (!layout)
        return std::nullopt;
    f.layout = *layout;
    // The audio must begin right behind the metadata.
    if (f.layout.audioOffset < uint64_t(f.size)) {
        const QByteArray sync = f.read(f.layout.audioOffset, 2);
        if (sync.size() < 2 || !IsFlacFrameSync(uint8_t(sync[0]), uint8_t(sync[1])))
            return std::nullopt;
    }
    return f;
}

// The picture file read whole, or a message saying why not.
std::optional<QByteArray> ReadPictureFile(const QString& path, JobHost* host)
{
    ScopedFile in(OpenRead(path));
    const qint64 size = in.isValid() ? GetFileSize64(in.get()) : -1;
    QByteArray bytes;
    if (size >= 0 && size <= kMaxPictureFile) {
        bytes.resize(qsizetype(size));
        if (ReadExact(in.get(), bytes.data(), size, 0))
            return bytes;
    } else if (size > kMaxPictureFile) {
        SetLastErrorFromErrno(EFBIG);
    }
    if (host)
        host->ShowMessage(SizeMessage(path, GetLastError(), UserMessage::Icon::Information));
    return std::nullopt;
}

std::optional<FlacPictureBody> PictureOf(const VorbisCover& cover, JobHost* host)
{
    if (!cover.present)
        return std::nullopt;
    auto data = ReadPictureFile(cover.file, host);
    if (!data)
        return std::nullopt;
    FlacPictureBody p;
    p.type = cover.type;
    p.mime = cover.mime;
    p.description = cover.description.value_or(QByteArray());
    p.width = uint32_t(cover.width);
    p.height = uint32_t(cover.height);
    p.depth = uint32_t(cover.depth);
    p.colors = uint32_t(cover.colors);
    p.data = std::move(*data);
    return p;
}

// The image of a picture entry (METADATA_BLOCK_PICTURE or COVERART; empty when
// it does not decode), nothing for another entry.
std::optional<QByteArray> EntryPicture(const QByteArray& entry)
{
    const bool block = EntryHasName(entry, kBlockPicture);
    if (!block && !EntryHasName(entry, kCoverArt))
        return std::nullopt;
    const QByteArray decoded = tags::Base64Decode(EntryValue(entry).toByteArray());
    if (!block)
        return decoded;
    const auto p = ParseFlacPictureBody(decoded);
    return p ? p->data : QByteArray();
}

// What becomes of one of the file's pictures (its image `data`, at `ordinal`
// among them) beside the cover (`picture`: its body, none when not present).
// A picture that does not decode is no picture any reader shows: it goes.
enum class StoredPicture { Keep, Drop, Replace };
StoredPicture PlaceOf(const QByteArray& data, int ordinal, const VorbisCover& cover,
                      const std::optional<FlacPictureBody>& picture, bool* held)
{
    if (data.isEmpty())
        return StoredPicture::Drop;
    if (ordinal == cover.stored) {
        if (!cover.present)
            return StoredPicture::Drop;
        if (!picture)
            return StoredPicture::Keep;
        *held = true;
        return data == picture->data ? StoredPicture::Keep : StoredPicture::Replace;
    }
    *held = *held || (picture && cover.stored < 0 && data == picture->data);
    return StoredPicture::Keep;
}

// Keeps the picture entries as they stand but the one the cover stands for
// (VorbisCover::stored), which goes or takes the cover; a present cover that
// none of them holds is added as a METADATA_BLOCK_PICTURE entry.
void PlaceOggCover(std::vector<QByteArray>& entries, const VorbisCover& cover, JobHost* host)
{
    const std::optional<FlacPictureBody> picture = PictureOf(cover, host);
    const auto coverEntry = [&] {
        return MakeEntry(kBlockPicture, tags::Base64Encode(BuildFlacPictureBody(*picture), true));
    };
    std::vector<QByteArray> out;
    bool held = false;
    bool replacedCoverArt = false;
    int ordinal = 0;
    for (const QByteArray& entry : entries) {
        const auto data = EntryPicture(entry);
        if (!data) {
            out.push_back(entry);
            continue;
        }
        switch (PlaceOf(*data, ordinal++, cover, picture, &held)) {
        case StoredPicture::Keep: out.push_back(entry); break;
        case StoredPicture::Drop: replacedCoverArt = EntryHasName(entry, kCoverArt); break;
        case StoredPicture::Replace:
            replacedCoverArt = EntryHasName(entry, kCoverArt);
            out.push_back(coverEntry());
            break;
        }
    }
    // A COVERART picture's MIME type goes with it.
    if (replacedCoverArt)
        std::erase_if(out, [](const QByteArray& e) { return EntryHasName(e, kCoverArtMime); });
    if (picture && !held)
        out.push_back(coverEntry());
    entries = std::move(out);
}

} // namespace

VorbisCommentBody MergeVorbisComments(const std::optional<VorbisCommentBody>& old,
                                      VorbisContainer container, VorbisSide side,
                                      VorbisTags& tags)
{
    const MergeRules rules = RulesFor(container, side);
    VorbisCommentBody out;
    const QByteArray literal(kFlacVendorLiteral);
    // The vendor string.
    if (!rules.flacVendor && old) {
        out.vendor = old->vendor;
    } else if (old) {
        const bool keep = old->vendor.startsWith("reference")
                          && tags.vendor.text == QLatin1String(kFlacVendorLiteral);
        out.vendor = keep ? old->vendor : literal;
    } else {
        if (tags.vendor.text.isEmpty())
            tags.vendor.text = QLatin1String(kFlacVendorLiteral);
        out.vendor = tags.vendor.text.toUtf8();
    }
    if (rules.flacVendor)
        tags.vendor.raw.reset();

    std::array<bool, kVorbisFieldCount> done{};
    if (old) {
        for (const QByteArray& entry : old->entries) {
            bool handled = false;
            for (F field : *rules.managed) {
                if (!EntryHasName(entry, VorbisFieldName(field)))
                    continue;
                handled = true;
                // A repeated entry (a second ARTIST) is a value of its own; it
                // goes where the value given is the field's only one.
                if (done[size_t(field)] && !tags[field].keep && rules.valueIsTheOnlyOne)
                    break;
                if (done[size_t(field)] || tags[field].keep) {
                    done[size_t(field)] = true;
                    out.entries.push_back(entry);
                } else if (tags[field].text.isEmpty()) {
                    if (rules.keepEmptyOrganization && field == F::Organization)
                        out.entries.push_back(entry);
                } else {
                    done[size_t(field)] = true;
                    if (const auto value = ValueOf(tags, field, rules))
                        out.entries.push_back(MakeEntry(field, *value));
                }
                break;
            }
            if (!handled)
                out.entries.push_back(entry);
        }
    }
    for (F field : *rules.append) {
        if (done[size_t(field)] || tags[field].keep)
            continue;
        if (!rules.appendWhenRawOnly && tags[field].text.isEmpty())
            continue;
        if (const auto value = ValueOf(tags, field, rules))
            out.entries.push_back(MakeEntry(field, *value));
    }
    if (rules.appendWhenAbsent) {
        auto listed = [](const VorbisFieldOrder& order, F field) {
            return std::find(order.begin(), order.end(), field) != order.end();
        };
        for (F field : *rules.appendWhenAbsent) {
            if (listed(*rules.append, field) || tags[field].text.isEmpty() || tags[field].keep)
                continue;
            const bool present = old && std::any_of(old->entries.begin(), old->entries.end(),
                                                    [&](const QByteArray& entry) {
                                                        return EntryHasName(entry, VorbisFieldName(field));
                                                    });
            if (present)
                continue;
            if (const auto value = ValueOf(tags, field, rules))
                out.entries.push_back(MakeEntry(field, *value));
        }
    }
    return out;
}

std::optional<std::vector<uint64_t>> FlacSeekPoints(const QString& path)
{
    const auto f = OpenFlacFile(path);
    const FlacBlock* table = f ? f->find(kFlacSeekTable) : nullptr;
    if (!table)
        return std::nullopt;
    return FlacSeekPointSamples(f->body(*table));
}

namespace {

// The metadata of a re-encoded target: the source's blocks in their order
// around the target's STREAMINFO and seek table (FlacBlocksForNewFrames).
QByteArray MetadataAroundNewFrames(const OpenFlac& source, const OpenFlac& target,
                                   const std::optional<QByteArray>& comments,
                                   const std::optional<std::vector<QByteArray>>& pictures)
{
    std::vector<FlacBlockBytes> old;
    for (const FlacBlock& b : source.layout.blocks)
        old.push_back({b.type, source.body(b)});
    std::optional<QByteArray> seekTable;
    if (const FlacBlock* t = target.find(kFlacSeekTable))
        seekTable = target.body(*t);
    return BuildFlacMetadata(FlacBlocksForNewFrames(old, target.body(target.layout.blocks.front()), seekTable,
                                                    comments, pictures));
}

// The file replaced by head (what stands before the frames) and its frames.
VorbisWriteResult ReplaceHead(const QString& targetPath, const OpenFlac& target, const QByteArray& head)
{
    const qint64 audioFrom = qint64(target.layout.audioOffset);
    const qint64 audioLength = target.size - audioFrom;
    const int inFd = target.fd.get();
    return ReplaceFile(targetPath, [&](FileReplacement& out) {
        return out.write(head.constData(), head.size())
               && CopyRange(inFd, audioFrom, audioLength, out.handle(), head.size());
    });
}

} // namespace

VorbisWriteResult CarryFlacBlocks(const QString& sourcePath, const QString& targetPath)
{
    const auto source = OpenFlacFile(sourcePath);
    auto target = OpenFlacFile(targetPath);
    if (!source || !target || IsSameFile(sourcePath, targetPath))
        return {false, {}};
    std::optional<QByteArray> comments;
    if (!source->find(kFlacVorbisComment))
        if (const FlacBlock* c = target->find(kFlacVorbisComment))
            comments = target->body(*c);
    const QByteArray metadata = MetadataAroundNewFrames(*source, *target, comments, std::nullopt);
    if (metadata.isEmpty())
        return {false, {}};
    const QByteArray head = target->read(0, target->layout.markerOffset + 4) + metadata;
    return ReplaceHead(targetPath, *target, head);
}

VorbisWriteResult WriteFlacTags(const QString& sourcePath, const QString& targetPath,
                                VorbisSide side, VorbisTags& tags, JobHost* host)
{
    auto target = OpenFlacFile(targetPath);
    if (!target)
        return {false, {}};
    const bool sameFile = IsSameFile(sourcePath, targetPath);
    std::optional<OpenFlac> separate;
    if (!sameFile) {
        separate = OpenFlacFile(sourcePath);
        if (!separate)
            return {false, {}};
    }
    const OpenFlac& source = sameFile ? *target : *separate;
    // A tag block no writer can read stays as it is: the file is not rewritten.
    if (const uint8_t damaged = FirstDamagedFlacTagBlock(source.fd.get()))
        return {false, tags::TagFileText(DamagedFlacTagText(damaged), sourcePath)};

    std::optional<VorbisCommentBody> old;
    if (const FlacBlock* vc = source.find(kFlacVorbisComment)) {
        old = ParseVorbisCommentBody(source.body(*vc));
        if (!old)
            return {false, {}}; // a damaged comment block is not rewritten
    }
    const QByteArray comments =
        BuildVorbisCommentBody(MergeVorbisComments(old, VorbisContainer::Flac, side, tags));
    if (comments.size() > qsizetype(kFlacMaxBlockLength))
        return {false, {}};

    // The source's pictures stay as they stand but the one the cover stands
    // for, which goes or takes the cover; a cover none of them holds is added
    // behind them.
    const VorbisCover& cover = tags.flacCover;
    const std::optional<FlacPictureBody> coverPicture = PictureOf(cover, host);
    QByteArray coverBody;
    if (coverPicture) {
        coverBody = BuildFlacPictureBody(*coverPicture);
        if (coverBody.size() > qsizetype(kFlacMaxBlockLength)) {
            // A PICTURE block cannot say that length: the cover is left out.
            if (host)
                host->ShowMessage(SizeMessage(cover.file, Win32ErrorFromErrno(EFBIG),
                                              UserMessage::Icon::Information));
            coverBody.clear();
        }
    }
    std::vector<QByteArray> pictures;
    bool held = false;
    int ordinal = 0;
    for (const FlacBlock& b : source.layout.blocks) {
        if (b.type != kFlacPicture)
            continue;
        QByteArray body = source.body(b);
        const auto p = ParseFlacPictureBody(body);
        switch (PlaceOf(p ? p->data : QByteArray(), ordinal++, cover, coverPicture, &held)) {
        case StoredPicture::Keep: pictures.push_back(std::move(body)); break;
        case StoredPicture::Drop: break;
        case StoredPicture::Replace:
            pictures.push_back(coverBody.isEmpty() ? std::move(body) : coverBody);
            break;
        }
    }
    if (!held && !coverBody.isEmpty())
        pictures.push_back(coverBody);

    const FlacBlock& streamInfo = target->layout.blocks.front();
    QByteArray head = target->read(0, target->layout.markerOffset + 4);
    if (sameFile) {
        // The blocks the rewrite does not write are carried over in their order.
        std::vector<QByteArray> kept; // header type + body
        std::vector<uint8_t> keptTypes;
        for (const FlacBlock& b : target->layout.blocks) {
            if (&b == &target->layout.blocks.front() || b.type == kFlacVorbisComment
                || b.type == kFlacPicture || b.type == kFlacPadding)
                continue;
            kept.push_back(target->body(b));
            keptTypes.push_back(b.type);
        }
        for (QByteArray& p : pictures) {
            kept.push_back(std::move(p));
            keptTypes.push_back(kFlacPicture);
        }
        head += BlockHeader(kFlacStreamInfo, false, streamInfo.length) + target->body(streamInfo);
        head += BlockHeader(kFlacVorbisComment, kept.empty(), uint32_t(comments.size()));
        head += comments;
        for (size_t i = 0; i < kept.size(); ++i)
            head += BlockHeader(keptTypes[i], i + 1 == kept.size(), uint32_t(kept[i].size())) + kept[i];
    } else {
        // A re-encoded target: the source's blocks in their order around the new
        // frames, which bring their STREAMINFO and seek table.
        const QByteArray metadata = MetadataAroundNewFrames(source, *target, comments, pictures);
        if (metadata.isEmpty())
            return {false, {}};
        head += metadata;
    }

    return ReplaceHead(targetPath, *target, head);
}

std::optional<std::vector<QByteArray>> CommentsForNewFile(VorbisContainer container,
                                                         const std::vector<QByteArray>& encoderEntries,
                                                         VorbisSide side, VorbisTags& tags, JobHost* host)
{
    // A FLAC picture is a block of its own, written by WriteFlacTags.
    if (container == VorbisContainer::Flac && tags.flacCover.present)
        return std::nullopt;
    const VorbisCommentBody old{QByteArray(), encoderEntries};
    VorbisCommentBody merged = MergeVorbisComments(old, container, side, tags);
    if (container == VorbisContainer::Ogg) {
        PlaceOggCover(merged.entries, tags.cover, host);
    } else if (BuildVorbisCommentBody(merged).size() > qsizetype(kFlacMaxBlockLength)) {
        return std::nullopt;
    }
    return merged.entries;
}

VorbisWriteResult WriteOggVorbisComments(const QString& path, VorbisSide side, VorbisTags& tags,
                                         JobHost* host, const QString& commentSourcePath)
{
    ScopedFile in(OpenRead(path));
    const qint64 size = in.isValid() ? GetFileSize64(in.get()) : -1;
    if (size <= 0)
        return {false, {}};
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    if (!ReadExact(in.get(), data.data(), size, 0))
        return {false, SizeMessage(path, GetLastError())};
    in.reset();

    auto packet = ReadOggCommentPacket(data);
    std::optional<VorbisCommentBody> old = packet ? ParseVorbisCommentPacket(*packet) : std::nullopt;
    if (!old)
        return {false, {}};
    if (!commentSourcePath.isEmpty() && !IsSameFile(commentSourcePath, path)) {
        // The entries the saved file had before its re-encoding; the vendor stays
        // the new encoder's.
        ScopedFile src(OpenRead(commentSourcePath));
        const qint64 srcSize = src.isValid() ? GetFileSize64(src.get()) : -1;
        if (srcSize > 0) {
            QByteArray srcData(qsizetype(std::min<qint64>(srcSize, qint64(1) << 28)), Qt::Uninitialized);
            if (ReadExact(src.get(), srcData.data(), srcData.size(), 0))
                if (auto p = ReadOggCommentPacket(srcData))
                    if (auto body = ParseVorbisCommentPacket(*p))
                        old->entries = body->entries;
        }
    }
    VorbisCommentBody merged = MergeVorbisComments(old, VorbisContainer::Ogg, side, tags);
    PlaceOggCover(merged.entries, tags.cover, host);
    const QByteArray newPacket = BuildVorbisCommentPacket(merged);

    QByteArray reason;
    VorbisWriteResult result = ReplaceFile(path, [&](FileReplacement& out) {
        return WriteOggWithCommentPacket(
            data, newPacket,
            [&out](const char* bytes, size_t n) { return out.write(bytes, qint64(n)); }, &reason);
    });
    if (!result.ok && !reason.isEmpty() && reason != "write")
        result.message = {};
    return result;
}

} // namespace plenvo
