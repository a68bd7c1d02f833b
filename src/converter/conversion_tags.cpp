#include "converter/conversion_tags.h"
#include "platform/system/file_io.h"

#include "codecs/encoders/flac_ogg_encoder_tag.h"
#include "converter/conversion_runner.h"
#include "tags/genres.h"
#include "tags/id3/id3_reader.h"
#include "tags/id3/id3_writer.h"
#include "tags/mp4/mp4_items.h"
#include "tags/mp4_item_edit.h"
#include "tags/riff_info.h"
#include "tags/tag_field_edit.h"
#include "tags/tag_blocks.h"
#include "tags/tag_store.h"
#include "tags/vorbis/vorbis_tag_store.h"
#include "tags/vorbis/vorbis_tags.h"

#include <QFile>
#include <QFileInfo>

namespace plenvo::converter {

namespace {

using tags::RawField;
using tags::RawText;
using tags::TagStore;

struct Field {
    QString TagStore::*display;    // Vorbis family
    RawField TagStore::*raw;       // shared bytes
    QString TagStore::*id3;        // ID3v2 (and MP4) family; null: none
    QString TagStore::*v1;         // ID3v1; null: none
    VorbisField vorbis;
    bool several;                  // the ID3v2 frame and the MP4 item hold several values
};

enum FieldIndex { kTitle, kArtist, kAlbum, kDate, kTrack, kTrackTotal, kComment, kComposer, kGenre,
                  kFieldCount };

const Field kFields[kFieldCount] = {
    {&TagStore::m_strTitle, &TagStore::m_pszTitle, &TagStore::m_strId3Title, &TagStore::m_strV1Title,
     VorbisField::Title, true},
    {&TagStore::m_strArtist, &TagStore::m_pszArtist, &TagStore::m_strId3Artist, &TagStore::m_strV1Artist,
     VorbisField::Artist, true},
    {&TagStore::m_strAlbum, &TagStore::m_pszAlbum, &TagStore::m_strId3Album, &TagStore::m_strV1Album,
     VorbisField::Album, true},
    {&TagStore::m_strDate, &TagStore::m_pszDate, &TagStore::m_strId3Year, &TagStore::m_strV1Year,
     VorbisField::Date, false},
    {&TagStore::m_strTrackNumber, &TagStore::m_pszTrackNumber, &TagStore::m_strId3Track,
     &TagStore::m_strV1Track, VorbisField::TrackNumber, false},
    {&TagStore::m_strTrackTotal, &TagStore::m_pszTrackTotal, nullptr, nullptr, VorbisField::TrackTotal,
     false},
    {&TagStore::m_strComment, &TagStore::m_pszComment, &TagStore::m_strId3Comment,
     &TagStore::m_strV1Comment, VorbisField::Comment, false},
    {&TagStore::m_strComposer, &TagStore::m_pszComposer, &TagStore::m_strId3Composer, nullptr,
     VorbisField::Composer, true},
    {&TagStore::m_strGenre, &TagStore::m_pszGenre, &TagStore::m_strId3Genre, &TagStore::m_strV1Genre,
     VorbisField::Genre, true},
};

// Several values of one field travel joined by U+0000 (tag_store.h).
constexpr QChar kValueSeparator = QChar(0);

QString FirstValue(const QString& values)
{
    return values.section(kValueSeparator, 0, 0);
}

using Values = std::array<QString, kFieldCount>;

QString Clean(const QString& s)
{
    return tags::HasValue(s) ? s : QString();
}

// The values of the family the reader found, as text.
Values ValuesOf(const TagStore& s, bool* any)
{
    Values v;
    if (s.g_bHasVorbisComments || s.m_bHasRiffInfo) {
        for (int i = 0; i < kFieldCount; ++i) {
            // Every value the Vorbis reading carried (ReadSourceTags).
            const RawField& raw = s.*kFields[i].raw;
            v[size_t(i)] = s.g_bHasVorbisComments && raw && raw->encoding == tags::TextEncoding::Utf8
                ? QString::fromUtf8(raw->bytes)
                : tags::RawFieldText(raw);
        }
    } else if (s.g_bHasMp4Tags || s.m_bId3v2) {
        for (int i = 0; i < kFieldCount; ++i) {
            const Field& f = kFields[i];
            v[size_t(i)] = f.id3 ? Clean(s.*f.id3) : QString();
            if (v[size_t(i)].isEmpty() && s.g_bHasMp4Tags)
                v[size_t(i)] = tags::RawFieldText(s.*f.raw);
            // The several values of one ID3v2 frame.
            const RawField& raw = s.*f.raw;
            if (s.m_bId3v2 && !s.g_bHasMp4Tags && f.several && raw && raw->values().size() > 1)
                v[size_t(i)] = raw->values().join(kValueSeparator);
        }
    } else if (s.m_bId3v1) {
        for (int i = 0; i < kFieldCount; ++i)
            if (kFields[i].v1)
                v[size_t(i)] = Clean(s.*kFields[i].v1).trimmed();
        bool number = false;
        const int genre = v[kGenre].toInt(&number);
        v[kGenre] = number ? tags::GenreNameOfNumber(genre) : QString();
    }
    // A track number or a total is one.
    v[kTrack] = FirstValue(v[kTrack]);
    v[kTrackTotal] = FirstValue(v[kTrackTotal]);
    // "3/12" in one field becomes number and total.
    const qsizetype slash = v[kTrack].indexOf(u'/');
    if (slash >= 0) {
        if (v[kTrackTotal].isEmpty())
            v[kTrackTotal] = v[kTrack].mid(slash + 1).trimmed();
        v[kTrack] = v[kTrack].left(slash).trimmed();
    }
    *any = false;
    for (const QString& t : v)
        *any = *any || !t.isEmpty();
    return v;
}

// Every value goes where the writer's format holds several (Vorbis comments
// every field, ID3v2 frames and MP4 items those marked so); RIFF INFO, ID3v1
// and the other fields take the first.
void PutValues(TagStore& s, const Values& v, TagWriter writer)
{
    for (int i = 0; i < kFieldCount; ++i) {
        const Field& f = kFields[i];
        const QString& all = v[size_t(i)];
        const QString first = FirstValue(all);
        s.*f.display = first;
        if (first.isEmpty())
            (s.*f.raw).reset();
        else
            s.*f.raw = RawText::Utf8((writer == TagWriter::RiffInfo ? first : all).toUtf8());
        if (f.id3) {
            const QString& t = f.several ? all : first;
            s.*f.id3 = t.isEmpty() ? QStringLiteral(" ") : t;
        }
    }
    if (!v[kTrack].isEmpty() && !v[kTrackTotal].isEmpty())
        s.m_strId3Track = v[kTrack] + u'/' + v[kTrackTotal];
}

void DropCover(TagStore& s)
{
    s.m_bHasCover = 0;
    s.m_bHasFlacPicture = 0;
    s.m_bHasOggPicture = 0;
    s.m_pMp4Cover.reset();
}

void DropPictures(TagStore& s)
{
    DropCover(s);
    s.m_carriedPictures.clear();
}

// The pictures offered to every writer: all the source's that were carried
// (ID3 APIC frames, Ogg picture entries and MP4 covr images take the list), else
// the one cover: ID3 APIC and MP4 covr read m_strCoverFile, the Ogg writer its
// own members.
void SharePicture(TagStore& s)
{
    if (!s.m_carriedPictures.empty()) {
        DropCover(s);
        return;
    }
    if (s.m_bHasFlacPicture) {
        s.m_bHasCover = 1;
        s.m_strCoverMime = QString::fromLatin1(s.m_strFlacCoverMime);
    }
    if (s.m_bHasCover && tags::HasValue(s.m_strCoverFile)) {
        s.m_bHasOggPicture = 1;
        s.m_strOggCoverFile = s.m_strCoverFile;
        s.m_strOggCoverMime = s.m_strCoverMime.toLatin1();
        if (s.m_pFlacPictureDescription)
            s.m_pOggPictureDescription = s.m_pFlacPictureDescription;
    }
}

void Id3Defaults(const EncoderSettings& settings, TagStore& s)
{
    const BE_CONFIG& be = settings.m_beConfig;
    const int index = be.id3Genre < tags::kGenreCount ? be.id3Genre : tags::kDefaultGenreIndex;
    // A field left empty gives no frame: " " is the writers' "no value".
    const auto text = [](const QString& t) { return t.isEmpty() ? QStringLiteral(" ") : t; };
    if (settings.m_nId3TagVersion == 1) {
        s.m_strId3Title = text(be.id3Title);
        s.m_strId3Artist = text(be.id3Artist);
        s.m_strId3Album = text(be.id3Album);
        s.m_strId3Year = text(be.id3Year);
        s.m_strId3Comment = text(be.id3Comment);
        s.m_strId3Track = text(be.id3Track);
        s.m_strId3Genre = QString::fromLatin1(tags::GenreNameTable[index]);
        s.m_bId3v2 = 1;
        s.m_bId3v1 = 0;
    } else {
        s.m_strV1Title = be.id3Title;
        s.m_strV1Artist = be.id3Artist;
        s.m_strV1Album = be.id3Album;
        s.m_strV1Year = be.id3Year;
        s.m_strV1Comment = be.id3Comment;
        s.m_strV1Track = be.id3Track;
        s.m_strV1Genre = QString::number(tags::GenreNumberTable[index]);
        s.m_bId3v2 = 0;
        s.m_bId3v1 = 1;
    }
}

bool AnyKnownVorbisField(const TagStore& s)
{
    if (!s.g_bHasVorbisComments)
        return false;
    for (const Field& f : kFields)
        if ((s.*f.raw) && !(s.*f.raw)->isEmptyText())
            return true;
    return false;
}

// The reader keeps a field's first value and one picture; a conversion carries
// them all: the values of a repeated field joined in its raw value, and every
// picture (PICTURE blocks and picture entries).
void CarryEveryValueAndPicture(const ConversionRoute& route, QByteArrayView head, TagStore& s)
{
    VorbisContent content = ReadVorbisContent(head);
    if (content.comments && s.g_bHasVorbisComments) {
        for (const Field& f : kFields) {
            QList<QByteArray> values;
            for (const QByteArray& entry : content.comments->entries) {
                if (!EntryHasName(entry, VorbisFieldName(f.vorbis)))
                    continue;
                const QByteArray value = EntryValue(entry).toByteArray();
                if (!value.isEmpty() && value != " ")
                    values.push_back(value);
            }
            if (values.size() > 1)
                s.*f.raw = RawText::Utf8(values.join('\0'));
        }
    }
    if (route.picture)
        s.m_carriedPictures = std::move(content.pictures);
}

// A picture from a tag that does not say its size takes the size its image says.
void Measure(FlacPictureBody& body)
{
    if (const auto geometry = SniffPictureGeometry(body.data)) {
        body.width = uint32_t(geometry->width);
        body.height = uint32_t(geometry->height);
        body.depth = uint32_t(geometry->depth);
        body.colors = uint32_t(geometry->colors);
    }
}

// The reader keeps one picture of an ID3v2 tag; a conversion carries them all.
void CarryEveryId3Picture(const QString& path, TagStore& s)
{
    if (!s.m_bId3v2)
        return;
    ScopedFile f(OpenRead(path));
    const qint64 size = f.isValid() ? GetFileSize64(f.get()) : -1;
    if (size <= 0)
        return;
    const tags::id3::Id3ReadResult read =
        tags::id3::ParseId3Tags(f.get(), size, tags::id3::kSigAll, tags::id3::PicturePolicy::First);
    for (const tags::id3::Id3Picture& p : read.v2.pictures) {
        FlacPictureBody body;
        body.type = p.type;
        // The image formats of ID3v2.2 as the MIME types every other tag names.
        body.mime = p.mime == "JPG"   ? QByteArray("image/jpeg")
                    : p.mime == "PNG" ? QByteArray("image/png")
                                      : p.mime;
        body.description = p.description.toUtf8();
        body.data = p.data;
        if (p.dataOffset >= 0) {
            body.data.resize(qsizetype(p.dataLength));
            if (!ReadExact(f.get(), body.data.data(), p.dataLength, p.dataOffset))
                continue;
        }
        Measure(body);
        s.m_carriedPictures.push_back(std::move(body));
    }
}

// The picture type an APEv2 cover item's key names (the ID3v2 list, in order).
std::uint32_t ApeCoverType(const QByteArray& key)
{
    static const char* const kKinds[] = {
        "Other", "Png Icon", "Icon", "Front", "Back", "Leaflet", "Media", "Lead Artist", "Artist",
        "Conductor", "Band", "Composer", "Lyricist", "Recording Location", "During Recording",
        "During Performance", "Video Capture", "Fish", "Illustration", "Band Logotype",
        "Publisher Logotype"};
    for (std::uint32_t i = 0; i < std::size(kKinds); ++i)
        if (key.compare("Cover Art (" + QByteArray(kKinds[i]) + ')', Qt::CaseInsensitive) == 0)
            return i;
    return 0;
}

// An APE file without an ID3v2 tag keeps its tags in an APEv2 tag: every value
// and every cover item of it go as the ID3v2 family's.
void CarryApeTag(const ConversionRoute& route, const QString& path, TagStore& s)
{
    if (s.m_bId3v2)
        return;
    const tags::ApeFields ape = tags::ReadApeFields(tags::ReadCarriedTagBlocks(int(SourceType::Ape), path).apeV2);
    using tags::EditField;
    const std::pair<EditField, QString TagStore::*> fields[] = {
        {EditField::Title, &TagStore::m_strId3Title},     {EditField::Artist, &TagStore::m_strId3Artist},
        {EditField::Album, &TagStore::m_strId3Album},     {EditField::Year, &TagStore::m_strId3Year},
        {EditField::Track, &TagStore::m_strId3Track},     {EditField::Genre, &TagStore::m_strId3Genre},
        {EditField::Comment, &TagStore::m_strId3Comment}, {EditField::Composer, &TagStore::m_strId3Composer},
    };
    bool any = false;
    for (const auto& [field, member] : fields) {
        const QStringList& values = ape.values[size_t(field)];
        if (values.isEmpty())
            continue;
        s.*member = values.join(kValueSeparator);
        any = true;
    }
    if (route.picture) {
        for (const auto& [key, picture] : ape.covers) {
            if (picture.isEmpty())
                continue;
            FlacPictureBody body;
            body.type = ApeCoverType(key);
            body.mime = tags::CoverMimeOf(picture).toLatin1();
            if (body.mime.isEmpty())
                body.mime = "application/octet-stream";
            body.data = picture;
            Measure(body);
            s.m_carriedPictures.push_back(std::move(body));
            any = true;
        }
    }
    if (any)
        s.m_bId3v2 = 1;
}

bool IsRawAac(const QString& path)
{
    return QFileInfo(path).suffix().compare(u"aac", Qt::CaseInsensitive) == 0;
}

} // namespace

void EmptyTagStore(TagStore& store)
{
    tags::ClearTagStore(store);
    store.g_bHasVorbisComments = 0;
    store.g_bHasMp4Tags = 0;
    store.m_bHasRiffInfo = 0;
    store.m_bId3v2 = 0;
    store.m_bId3v1 = 0;
    DropPictures(store);
}

void ReadSourceTags(const ConversionRoute& route, const SourceInfo& source, TagStore& store)
{
    switch (route.tagReader) {
    case TagReader::None:
    case TagReader::DestinationRiff:
        return;
    case TagReader::RiffInfo:
        store.m_bHasRiffInfo = tags::ReadRiffInfoTags(source.path, store).ok ? 1 : 0;
        return;
    case TagReader::VorbisElseId3: {
        // The comments and a FLAC picture sit in the head of the file.
        QFile f;
        if (OpenReadQFile(f, source.path)) {
            const QByteArray head = f.read(qint64(64) << 20);
            ReadVorbisComments(head, store);
            if (route.picture && source.type == SourceType::Flac)
                store.m_bHasFlacPicture = ExtractFlacPicture(head, store) ? 1 : 0;
            CarryEveryValueAndPicture(route, head, store);
        }
        // A comment block holding only its vendor string is no tag.
        if (!AnyKnownVorbisField(store)) {
            store.g_bHasVorbisComments = 0;
            tags::id3::ReadId3Tags(source.path, store);
            if (route.picture && store.m_carriedPictures.empty())
                CarryEveryId3Picture(source.path, store);
        }
        return;
    }
    case TagReader::Id3:
        tags::id3::ReadId3Tags(source.path, store);
        if (route.picture)
            CarryEveryId3Picture(source.path, store);
        if (source.type == SourceType::Ape)
            CarryApeTag(route, source.path, store);
        return;
    case TagReader::Mp4ElseId3:
        if (source.aacInMp4) {
            tags::ReadMp4Items(source.path, store, true);
        } else {
            tags::id3::ReadId3Tags(source.path, store);
            if (route.picture)
                CarryEveryId3Picture(source.path, store);
        }
        return;
    }
}

bool PrepareTagsForWriter(const ConversionRoute& route, const EncoderSettings& settings,
                          TagStore& store)
{
    bool any = false;
    const Values values = ValuesOf(store, &any);
    const bool keepV1 = store.m_bId3v1 && !store.g_bHasVorbisComments && !store.m_bHasRiffInfo
        && !store.g_bHasMp4Tags && route.tagWriter == TagWriter::Id3;
    if (!route.picture)
        DropPictures(store);
    // Pictures alone are a tag to write too.
    any = any || !store.m_carriedPictures.empty();
    if (!any) {
        if (route.tagRule == TagCarryRule::RiffOrId3Defaults && settings.m_beConfig.addId3Tag) {
            Id3Defaults(settings, store);
            return true;
        }
        store.m_bId3v2 = 0;
        store.m_bId3v1 = keepV1 ? 1 : 0;
        return keepV1;
    }
    PutValues(store, values, route.tagWriter);
    SharePicture(store);
    // Every writer now finds the values: Vorbis and RIFF take the raw (UTF-8)
    // values, ID3 and MP4 the ID3 strings.
    store.g_bHasVorbisComments = 1;
    store.m_bHasRiffInfo = 0;
    store.g_bHasMp4Tags = 0;
    store.m_bId3v2 = 1;
    store.m_bId3v1 = keepV1 ? 1 : 0;
    return true;
}

EncoderTags TagsForEncoder(const ConversionRoute& route, const SourceInfo& source,
                           const QString& destination, TagStore& store, JobHost* host)
{
    EncoderTags t;
    if (route.source == SourceType::Mp3 && route.encoder == Encoder::Mp3) {
        // MP3 to MP3 keeps its tags as they are, byte for byte, as a batch
        // normalization keeps them: every frame, picture and value.
        const tags::TagBlocks blocks = tags::ReadCarriedTagBlocks(int(SourceType::Mp3), source.path);
        t.id3Front = blocks.front + blocks.back;
        t.id3Back = blocks.apeV2 + blocks.id3v1;
        t.taken = true;
        return t;
    }
    if (!store.m_bId3v2 && !store.m_bId3v1)
        return t;
    const auto comments = [&](VorbisContainer container) {
        // The file we encode names us, whatever the source's tags held: the FLAC
        // writer rewrites ENCODER from the store and drops an empty one.
        const QByteArray us = codecs::EncoderCommentValue();
        store.m_strEncoder = QString::fromUtf8(us);
        store.m_pszEncoder = RawText::Utf8(us);
        t.comments = CommentsForNewFile(container, {codecs::EncoderCommentEntry()}, store, host);
        t.taken = t.comments.has_value();
    };
    const auto id3 = [&] {
        if (const std::optional<tags::id3::Id3Around> around = tags::id3::Id3TagsForNewFile(store)) {
            t.id3Front = around->front;
            t.id3Back = around->back;
            t.taken = true;
        }
    };
    switch (route.tagWriter) {
    case TagWriter::FlacComments:
        if (route.encoder == Encoder::Flac)
            comments(VorbisContainer::Flac);
        break;
    case TagWriter::OggComments:
        if (route.encoder == Encoder::Ogg)
            comments(VorbisContainer::Ogg);
        break;
    case TagWriter::Id3:
        if (route.encoder == Encoder::Mp3 || route.encoder == Encoder::Ape)
            id3();
        break;
    case TagWriter::Mp4Items:
        if (route.encoder == Encoder::AacMp4 && IsRawAac(destination))
            id3();
        break;
    case TagWriter::None:
    case TagWriter::RiffInfo:
        break;
    }
    return t;
}

void WriteTargetTags(const ConversionRoute& route, const QString& destination, const QString& out,
                     TagStore& store, JobHost* host)
{
    const bool any = store.m_bId3v2 || store.m_bId3v1;
    if (!any)
        return;
    switch (route.tagWriter) {
    case TagWriter::None:
        return;
    case TagWriter::Id3:
        tags::id3::WriteId3Tags(out, store, host);
        return;
    case TagWriter::OggComments:
        WriteOggVorbisComments(out, store, host);
        return;
    case TagWriter::FlacComments:
        WriteFlacTags(out, out, store, host);
        return;
    case TagWriter::RiffInfo:
        // The chunk goes at the end of the WAV just written.
        tags::WriteRiffInfoTagsInPlace(out, store, host);
        return;
    case TagWriter::Mp4Items:
        // AAC items go in with the encode; the ALAC writer's file gets them now
        // (one that cannot take them stays untagged); a raw AAC stream carries ID3.
        if (route.encoder == Encoder::Alac)
            tags::RewriteMp4ItemsInPlace(out, store);
        else if (IsRawAac(destination))
            tags::id3::WriteId3Tags(out, store, host);
        return;
    }
}

codecs::OggBitrateChoice OggBitrateChoiceOf(const OggSettings& s)
{
    codecs::OggBitrateChoice c;
    c.vbrMethod = s.m_nVbrMethod;
    c.quality = s.m_fQuality;
    c.nominal = s.m_nNominalBitrate;
    c.maximum = s.m_nMaxBitrate;
    c.minimum = s.m_nMinBitrate;
    return c;
}

} // namespace plenvo::converter
