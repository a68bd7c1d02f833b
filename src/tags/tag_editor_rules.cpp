/*
 * Decides which tag kind the editor works on for a file and which kinds it offers, and converts
 * track, genre, picture, size and language values between their stored and displayed forms. The
 * functions work on their arguments and constant tables alone, so they open no file and can be
 * called in any order. ChooseTagKind hands the file types that can carry ID3 tags to one of two
 * helpers, which weigh the remembered kind against the tags found. The number conversions all go
 * through LeadingNumber, so text without leading digits counts as 0 in each of them.
 */
#include "tags/tag_editor_rules.h"

#include "tags/genres.h"

#include <cmath>

namespace plenvo::tags {

namespace {

// File types, numbered as in tag_blocks.cpp, where 1 to 5 mean the same. Tag kinds are a separate
// numbering: 0 ID3v1, 1 ID3v2, 2 FLAC comments, 3 Ogg comments, 4 MP4, 5 RIFF INFO. A bare 2 or 3
// in this file may be either.
constexpr int kWav = 0, kMp3 = 1, kFlac = 2, kOgg = 3, kApe = 4, kAac = 5, kAlac = 6;

// MP3 and APE (and AAC outside MP4): ID3 only. A remembered ID3 kind is kept.
void ChooseId3Kind(KindChoice& c, bool mp3)
{
    // Kinds above 1 were remembered from another sort of file and mean nothing here, so they are
    // chosen anew just like -1.
    if (c.kind == -1 || c.kind > 1) {
        if (mp3) {
            if (c.id3v1 && c.id3v2)
                c.kind = 1;
            else if (c.id3v1)
                c.kind = 0;
            else {
                // Reached with only an ID3v2 tag as well as with no tag at all; writeId3v2 is set
                // in both cases.
                c.kind = 1;
                c.writeId3v2 = true;
            }
        } else if (c.id3v2) {
            c.kind = 1;
        } else if (c.id3v1) {
            c.kind = 0;
        } else {
            // With no tag present, id3v2 is set as if there were one, so kind and flags agree.
            c.kind = 1;
            c.id3v2 = true;
        }
        return;
    }
    // The kept kind may name a tag the file lacks; its flag is raised to match.
    if (c.kind == 1)
        c.id3v2 = true;
    else
        c.id3v1 = true;
}

// FLAC and Ogg: the file's own comments first, a remembered ID3 kind only when
// the file has that tag.
void ChooseVorbisKind(KindChoice& c, int own, bool vorbis, bool resetOwn)
{
    // own is 2 for FLAC and 3 for Ogg. For Ogg a remembered 2 passes the range check, so resetOwn
    // is what sends it back to a fresh choice. For example, Ogg with a remembered 2, no comments
    // and an ID3v2 tag gives 1. A remembered kind equal to own stays even when the file has no
    // comments.
    const bool v1 = c.id3v1, v2 = c.id3v2;
    if (c.kind == -1 || c.kind > own || (resetOwn && c.kind == 2))
        c.kind = vorbis ? own : v2 ? 1 : v1 ? 0 : own;
    else if (c.kind == 1 && !v2)
        c.kind = vorbis ? own : v1 ? 0 : own;
    else if (c.kind == 0 && !v1)
        c.kind = vorbis ? own : v2 ? 1 : own;
}

} // namespace

KindChoice ChooseTagKind(const KindChoiceInput& in)
{
    // The found tags seed the flags, which the ID3 helper may raise; the Vorbis helper changes
    // only the kind.
    KindChoice c;
    c.kind = in.rememberedKind;
    c.id3v1 = in.id3v1;
    c.id3v2 = in.id3v2;
    switch (in.fileType) {
    case kWav: c.kind = 5; break;
    case kMp3: ChooseId3Kind(c, true); break;
    case kFlac: ChooseVorbisKind(c, 2, in.vorbis, false); break;
    case kOgg: ChooseVorbisKind(c, 3, in.vorbis, true); break;
    case kApe: ChooseId3Kind(c, false); break;
    case kAac:
    case kAlac:
        if (in.aacInMp4)
            c.kind = 4;
        else
            ChooseId3Kind(c, false);
        break;
    default: c.kind = -1; break;
    }
    return c;
}

// The position in the array is the tag kind, so each row must allow whatever ChooseTagKind can
// return for that type.
std::array<bool, kTagKindCount> OfferedTagKinds(int fileType, bool aacInMp4)
{
    //                    V1     V2     FLAC   Ogg    MP4    RIFF
    switch (fileType) {
    case kWav: return {false, false, false, false, false, true};
    case kMp3:
    case kApe: return {true, true, false, false, false, false};
    case kFlac: return {true, true, true, false, false, false};
    case kOgg: return {true, true, false, true, false, false};
    case kAac:
    case kAlac:
        if (aacInMp4)
            return {false, false, false, false, true, false};
        return {true, true, false, false, false, false};
    default: return {false, false, false, false, false, false};
    }
}

// Splits at the first slash: "3/12" gives "3" and "12". "3/" gives an empty total, while "3" gives
// none at all, so the two stay distinguishable.
TrackParts SplitTrack(const QString& text)
{
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {text, std::nullopt};
    return {text.left(slash), text.mid(slash + 1)};
}

// A total without a track number is dropped, as "/12" would have nothing in front of the slash.
QString JoinTrack(const QString& track, const QString& total)
{
    if (!track.isEmpty() && !total.isEmpty())
        return track + QLatin1Char('/') + total;
    return track;
}

int LeadingNumber(const QString& text)
{
    // Reading stops at the first character that is no digit, so "7/12" gives 7. A sign is no digit
    // either: "-5" gives 0.
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    long long n = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        n = n * 10 + (text[i].unicode() - '0');
        if (n > 1000000000)
            break; // far beyond any genre or track
    }
    return int(n);
}

namespace {
// Without this LeadingNumber would stop at the bracket and read "(17)" as 0.
QString WithoutBrackets(QString text)
{
    text.remove(QLatin1Char('('));
    text.remove(QLatin1Char(')'));
    return text;
}
} // namespace

int GenreIndexOfNumberText(const QString& text)
{
    // The result is a position in GenreNumberTable, not the genre number; only a number the table
    // lacks comes back as itself.
    const int number = LeadingNumber(WithoutBrackets(text));
    for (int i = 0; i < kGenreCount; ++i)
        if (GenreNumberTable[i] == number)
            return i;
    return number;
}

int GenreIndexOfPrefix(const QStringList& list, const QString& text)
{
    // The first match in list order wins. An empty text is a prefix of anything, so it selects
    // entry 0 of a list that has entries.
    for (int i = 0; i < list.size(); ++i)
        if (list[i].startsWith(text, Qt::CaseInsensitive))
            return i;
    return -1;
}

QString GenreNameOfNumberText(const QString& text)
{
    // An unknown number gives a single blank rather than an empty string, the text that
    // BuildRiffInfoChunk is declared to leave out.
    const QString name = GenreNameOfNumber(LeadingNumber(WithoutBrackets(text)));
    return name.isEmpty() ? QStringLiteral(" ") : name;
}

int Mp4TotalTracks(const QString& text)
{
    if (text.isEmpty())
        return 0;
    // A total above 255 is dropped, not capped: "255" stays 255, "256" gives 0.
    const int n = LeadingNumber(text);
    return n > 255 ? 0 : n;
}

PictureKind PictureKindOfName(const QString& name)
{
    const QString lower = name.toLower();
    if (lower.endsWith(QLatin1String(".jpeg")) || lower.endsWith(QLatin1String(".jpg")) ||
        lower.endsWith(QLatin1String(".jpe")))
        return PictureKind::Jpeg;
    if (lower.endsWith(QLatin1String(".bmp")))
        return PictureKind::Bmp;
    if (lower.endsWith(QLatin1String(".gif")))
        return PictureKind::Gif;
    if (lower.endsWith(QLatin1String(".png")))
        return PictureKind::Png;
    return PictureKind::None;
}

PictureKind PictureKindOfMime(const QByteArray& mime)
{
    // The match is exact and case-sensitive. "JPG" and "PNG" are the three-letter image formats
    // that ID3v2.2 uses in place of a MIME type.
    if (mime == "image/jpeg" || mime == "image/jpg" || mime == "image/jpe" || mime == "JPG")
        return PictureKind::Jpeg;
    if (mime == "image/bmp")
        return PictureKind::Bmp;
    if (mime == "image/png" || mime == "PNG")
        return PictureKind::Png;
    if (mime == "image/gif")
        return PictureKind::Gif;
    return PictureKind::None;
}

QByteArray MimeOfPictureKind(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Jpeg: return "image/jpeg";
    case PictureKind::Bmp: return "image/bmp";
    case PictureKind::Png: return "image/png";
    case PictureKind::Gif: return "image/gif";
    case PictureKind::None: break;
    }
    return {};
}

QString DefaultExportName(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Jpeg: return QStringLiteral("folder.jpg");
    case PictureKind::Bmp: return QStringLiteral("folder.bmp");
    case PictureKind::Png: return QStringLiteral("folder.png");
    case PictureKind::Gif: return QStringLiteral("folder.gif");
    case PictureKind::None: break;
    }
    return {};
}

int PictureFilterIndex(PictureKind kind)
{
    // Rests on the numeric values of PictureKind: reordering its enumerators shifts the filter
    // indexes.
    return kind == PictureKind::None ? 0 : int(kind) + 1;
}

QString CoverSizeText(qint64 size, const QString& bytesText)
{
    if (size <= 1024)
        return QString::number(size) + bytesText;
    static const char* const units[] = {" kB", " MB", " GB"};
    double v = double(size) / 1024.0;
    int unit = 0;
    // The comparison is strict, so exactly 1024 of a unit is not carried over: 1048576 bytes show
    // as "1024 kB".
    while (v / 1024.0 > 1.0) {
        v /= 1024.0;
        ++unit;
    }
    // Whole values lose their decimals: 2048 bytes give "2 kB", 1536 give "1.50 kB". The trim
    // removes the padding of the width 4.
    const bool whole = v == std::floor(v);
    QString text = QString::asprintf(whole ? "%4.0f" : "%4.2f", v).trimmed();
    if (unit < 3)
        text += QLatin1String(units[unit]);
    return text;
}

QByteArray CommLanguageOf(const QString& language)
{
    // The keys are not all ISO 639 codes: Chinese is "cn" and Croatian "cr", so "zh" or "hr" would
    // fall through to "eng", as would a key in capitals.
    static const char* const table[][2] = {
        {"ru", "rus"}, {"en", "eng"}, {"es", "spa"}, {"fr", "fra"}, {"it", "ita"},
        {"de", "deu"}, {"pt", "por"}, {"pl", "pol"}, {"da", "dan"}, {"nl", "nld"},
        {"tr", "tur"}, {"cn", "chi"}, {"cr", "hrv"}, {"ko", "kor"}, {"cs", "ces"},
    };
    for (const auto& row : table)
        if (language == QLatin1String(row[0]))
            return row[1];
    return "eng";
}

} // namespace plenvo::tags
