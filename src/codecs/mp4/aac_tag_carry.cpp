#include "codecs/mp4/aac_tag_carry.h"

#include "platform/system/file_ops.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace plenvo::codecs {

namespace {

// Windows-1252 in 0x80..0x9F (the rest is Latin-1).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool Blank(const QString& s) { return s.isEmpty() || s == QLatin1String(" "); }

QByteArray Utf8Unless(const QString& s) { return Blank(s) ? QByteArray() : s.toUtf8(); }

} // namespace

AacTagCase ChooseAacTagCase(AacContainer container, bool sourceIsMp4, int modeCode)
{
    if (container == AacContainer::Mp4) {
        if (sourceIsMp4)
            return AacTagCase::Mp4ToMp4;
        return modeCode == 3 || modeCode == 4 ? AacTagCase::Id3ToMp4 : AacTagCase::None;
    }
    if (modeCode == 0 || modeCode == 3 || modeCode == 4)
        return AacTagCase::IntoStoreThenId3;
    return AacTagCase::None;
}

QString Mp4Text(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const uchar u = uchar(c);
        out += (u >= 0x80 && u < 0xA0) ? QChar(kCp1252High[u - 0x80]) : QChar(u);
    }
    return out;
}

QString TrackText(uint16_t number, uint16_t total)
{
    return total ? QStringLiteral("%1/%2").arg(number).arg(total) : QString::number(number);
}

void ParseTrackText(const QString& text, uint16_t* number, uint16_t* total)
{
    // As atoi reads: leading digits, anything else ends the number.
    auto atoi = [](const QString& s) {
        long v = 0;
        int i = 0;
        while (i < s.size() && s[i].isSpace())
            ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            negative = s[i++] == '-';
        while (i < s.size() && s[i].isDigit() && v < 1000000)
            v = v * 10 + s[i++].digitValue();
        return uint16_t(negative ? -v : v);
    };
    const qsizetype slash = text.indexOf('/');
    *number = atoi(slash < 0 ? text : text.left(slash));
    *total = slash < 0 ? 0 : atoi(text.mid(slash + 1));
}

QString CoverMimeOf(const QByteArray& p)
{
    if (p.startsWith("\xFF\xD8"))
        return QStringLiteral("image/jpg");
    if (p.startsWith("\x89PNG"))
        return QStringLiteral("image/png");
    if (p.startsWith("GIF8"))
        return QStringLiteral("image/gif");
    if (p.startsWith("BM"))
        return QStringLiteral("image/bmp");
    return {};
}

namespace {

void SetTexts(mp4::Mp4Tags* t, const QString& title, const QString& artist, const QString& album,
              const QString& genre, const QString& year, const QString& comment)
{
    t->name = Utf8Unless(title);
    t->artist = Utf8Unless(artist);
    t->album = Utf8Unless(album);
    t->genre = Utf8Unless(genre);
    t->year = Utf8Unless(year);
    t->comment = Utf8Unless(comment);
}

} // namespace

mp4::Mp4Tags Mp4ItemsFromStore(const AacCarriedTags& s)
{
    mp4::Mp4Tags t;
    uint16_t ignoredTotal = 0;
    if (s.id3v2) {
        SetTexts(&t, s.id3Title, s.id3Artist, s.id3Album, s.id3Genre, s.id3Year, s.id3Comment);
        t.writer = Utf8Unless(s.id3Composer);
        if (!Blank(s.id3Track))
            ParseTrackText(s.id3Track, &t.track, &t.totalTracks);
        if (s.hasCover && !s.coverFile.isEmpty()) {
            QFile f(s.coverFile);
            if (f.open(QIODevice::ReadOnly))
                t.cover = f.readAll();
            t.coverType = mp4::CoverTypeOf(t.cover);
        }
    } else if (s.id3v1) {
        SetTexts(&t, s.v1Title, s.v1Artist, s.v1Album, s.v1Genre, s.v1Year, s.v1Comment);
        // An ID3v1 track has no total.
        if (!Blank(s.v1Track))
            ParseTrackText(s.v1Track, &t.track, &ignoredTotal);
    }
    return t;
}

AacCarriedTags StoreFromMp4Items(const mp4::Mp4Tags& t, const QString& previewFolder)
{
    AacCarriedTags s;
    s.id3v2 = true;
    s.id3Artist = Mp4Text(t.artist);
    s.id3Composer = Mp4Text(t.writer);
    s.id3Title = Mp4Text(t.name);
    s.id3Album = Mp4Text(t.album);
    s.id3Comment = Mp4Text(t.comment);
    s.id3Year = Mp4Text(t.year);
    s.id3Genre = Mp4Text(t.genre);
    if (t.track || t.totalTracks)
        s.id3Track = TrackText(t.track, t.totalTracks);
    if (!t.cover.isEmpty() && !previewFolder.isEmpty()) {
        const QString preview = QDir(previewFolder).filePath(QStringLiteral("image.fgn"));
        if (WriteFileAtomically(preview, t.cover)) {
            s.hasCover = true;
            s.coverFile = preview;
            s.coverMime = CoverMimeOf(t.cover);
        } else {
            RemoveFile(preview);
        }
    }
    return s;
}

void PrepareAacTags(AacTagCase tagCase, bool sourceIsMp4, const QString& sourcePath,
                    const QString& previewFolder, AacCarriedTags* store, AacEncodeJob* job)
{
    switch (tagCase) {
    case AacTagCase::None:
        break;
    case AacTagCase::Mp4ToMp4:
        // A source mp4 cannot open gives no items; the encoding goes on.
        mp4::ReadMp4TagsFromFile(sourcePath, &job->tags);
        break;
    case AacTagCase::Id3ToMp4:
        job->tags = Mp4ItemsFromStore(*store);
        store->id3v1 = store->id3v2 = false;
        break;
    case AacTagCase::IntoStoreThenId3:
        if (sourceIsMp4) {
            mp4::Mp4Tags items;
            if (mp4::ReadMp4TagsFromFile(sourcePath, &items))
                *store = StoreFromMp4Items(items, previewFolder);
        }
        break;
    }
}

} // namespace plenvo::codecs
