/*
 * Carries chapter data from a source movie into a newly written one in two stages.
 * ReadChapterCarry copies the raw trak boxes, their sample bytes and the chpl box into a
 * ChapterCarry while the source is open. PlaceChapterTrak, ChapterReferenceBox and WithChapterList
 * then turn that copy into boxes for the new file without touching the source again. Track ids,
 * time scales and data offsets of the new file come from the caller.
 */
#include "platform/mp4/mp4_chapters.h"

#include "platform/mp4/mp4_box.h"
#include "platform/mp4/mp4_headers.h"

#include <algorithm>

namespace plenvo::mp4 {

namespace {

uint64_t Rescale(uint64_t value, uint32_t from, uint32_t to)
{
    // An unknown source scale leaves the value as it is, which also avoids a division by zero.
    if (!from || from == to)
        return value;
    // The product can need more than 64 bits, hence the wide type. The result is rounded down:
    // 1500 at scale 1000 becomes 66150 at 44100.
    return uint64_t((unsigned __int128)value * to / from);
}

const uchar* Bytes(const QByteArray& b) { return reinterpret_cast<const uchar*>(b.constData()); }

void RescaleEdits(uchar* p, qint64 body, uint32_t from, uint32_t to)
{
    if (body < 8)
        return;
    const bool wide = p[0] == 1;
    // Version 1 entries hold an 8-byte duration, an 8-byte media time and a 4-byte rate; version 0
    // entries have 4 bytes for each. Just the duration is converted, because the media time counts
    // in the track's own scale.
    const qint64 entry = wide ? 20 : 12;
    const uint32_t count = Be32(p + 4);
    // The stored count is not relied on: an entry is touched only if it lies wholly in the body. A
    // version 0 body of 20 bytes holds one, as 8 + 12 = 20.
    for (uint32_t i = 0; i < count && 8 + (i + 1) * entry <= body; ++i) {
        uchar* e = p + 8 + i * entry;
        if (wide)
            PutBe64(e, Rescale(Be64(e), from, to));
        else
            PutBe32(e, uint32_t(Rescale(Be32(e), from, to)));
    }
}

// Copies box (of the trak's bytes src) into out: the path to the sample tables
// rebuilt, the tables replaced, the header and edit durations rescaled. A box
// whose children do not walk is copied as it stands.
void PlaceBox(const QByteArray& src, const Box& box, const QByteArray& tables, uint32_t newId,
              uint32_t from, uint32_t to, QByteArray& out)
{
    // Remembered so that a failed rebuild can be cut off again and the raw copy patched in place.
    const qsizetype start = out.size();
    const bool path = box.type == FourCC("trak") || box.type == FourCC("mdia")
        || box.type == FourCC("minf") || box.type == FourCC("stbl") || box.type == FourCC("edts");
    if (path) {
        BeginBox(out, box.type);
        BoxWalker w = ChildrenOf(Bytes(src), 0, box);
        Box child;
        while (w.next(&child))
            PlaceBox(src, child, tables, newId, from, to, out);
        // The old tables were dropped by the recursive calls, so the new ones are the only ones
        // here and stand last in stbl.
        if (box.type == FourCC("stbl"))
            out.append(tables);
        if (w.error() == BoxError::None && EndBox(out, start))
            return;
        // Discards the half-built box; control then falls through to the plain copy below.
        out.truncate(start);
    } else {
        switch (box.type) {
        case FourCC("stsc"):
        case FourCC("stsz"):
        case FourCC("stz2"):
        case FourCC("stco"):
        case FourCC("co64"):
            return; // replaced by the new tables
        default:
            break;
        }
    }
    out.append(src.constData() + box.offset, qsizetype(box.size));
    // Taken after the append, which may have moved the buffer.
    uchar* p = reinterpret_cast<uchar*>(out.data()) + start + box.headerSize;
    const qint64 body = box.bodySize();
    if (box.type == FourCC("tkhd") && body >= 24) {
        // Version 1 has 8-byte creation and modification times, which puts the id at 4 + 8 + 8 =
        // 20 and the duration, after 4 reserved bytes, at 28. In version 0 they are at 12 and 20.
        if (p[0] == 1 && body >= 36) {
            PutBe32(p + 20, newId);
            PutBe64(p + 28, Rescale(Be64(p + 28), from, to));
        } else if (p[0] == 0) {
            PutBe32(p + 12, newId);
            PutBe32(p + 20, uint32_t(Rescale(Be32(p + 20), from, to)));
        }
    } else if (box.type == FourCC("elst")) {
        RescaleEdits(p, body, from, to);
    }
}

} // namespace

bool IsCarriedChapterTrack(const Mp4Track& sound, const Mp4Track& track)
{
    if (track.handler != FourCC("text") || !track.usable() || track.fragmented
        || track.sampleSizes.empty()
        || std::find(sound.chapterRefs.begin(), sound.chapterRefs.end(), track.trackId)
            == sound.chapterRefs.end())
        return false;
    // Summed in 64 bits, since the 32-bit sizes together can exceed 32 bits.
    uint64_t bytes = 0;
    for (uint32_t s : track.sampleSizes)
        bytes += s;
    return bytes <= kMaxChapterBytes;
}

uint64_t ChapterCarry::sampleBytes() const
{
    uint64_t n = 0;
    for (const CarriedTrack& t : tracks)
        n += uint64_t(t.samples.size());
    return n;
}

const Mp4Track* FirstSoundTrack(const Mp4Movie& movie)
{
    // Goes by the sample entry alone; a track with a damaged sample table is returned too.
    for (const Mp4Track& t : movie.tracks)
        if (t.entry.format == FourCC("mp4a") || t.entry.format == FourCC("alac"))
            return &t;
    return nullptr;
}

bool ReadChapterCarry(FileHandle fd, const Mp4Movie& movie, const Mp4Track& sound,
                      ChapterCarry* carry)
{
    *carry = ChapterCarry();
    for (const Mp4Track& t : movie.tracks) {
        if (&t == &sound || !IsCarriedChapterTrack(sound, t))
            continue;
        CarriedTrack c;
        // Box offsets count from the start of the file while moovBytes starts at the moov box,
        // hence the subtraction.
        c.trak = movie.moovBytes.mid(qsizetype(t.trak.offset - movie.moov.offset), qsizetype(t.trak.size));
        c.trakOffset = t.trak.offset;
        c.trackId = t.trackId;
        c.movieTimescale = movie.movieTimescale;
        c.sizes = t.sampleSizes;
        // Samples may lie scattered in the source; reading them one by one in table order packs
        // them without gaps, as PlaceChapterTrak's single chunk expects.
        for (size_t i = 0; i < t.sampleSizes.size(); ++i) {
            const qsizetype at = c.samples.size();
            c.samples.resize(at + qsizetype(t.sampleSizes[i]));
            if (!ReadExact(fd, c.samples.data() + at, t.sampleSizes[i], qint64(t.sampleOffsets[i])))
                return false;
        }
        carry->tracks.push_back(std::move(c));
    }
    if (movie.udta.size) {
        const uchar* data = movie.moovData();
        BoxWalker w = ChildrenOf(data, movie.moov.offset, movie.udta);
        Box b;
        while (w.next(&b))
            if (b.type == FourCC("chpl") && carry->chpl.isEmpty())
                carry->chpl = movie.moovBytes.mid(qsizetype(b.offset - movie.moov.offset), qsizetype(b.size));
    }
    return true;
}

bool ReadChapterCarry(const QString& path, ChapterCarry* carry)
{
    *carry = ChapterCarry();
    ScopedFile file(OpenRead(path));
    if (!file.isValid())
        return false;
    Mp4Movie movie;
    const Mp4ReadResult read = ReadMp4Movie(file.get(), &movie);
    // Only a failed read is an error. A file that is damaged or not an MP4 leaves sound null and
    // gives an empty carry with true.
    if (read.status == Mp4Status::ReadFailed)
        return false;
    const Mp4Track* sound = read.ok() ? FirstSoundTrack(movie) : nullptr;
    return !sound || ReadChapterCarry(file.get(), movie, *sound, carry);
}

QByteArray PlaceChapterTrak(const CarriedTrack& track, uint64_t dataOffset, uint32_t newId,
                            uint32_t toScale, bool co64)
{
    // All samples go into one chunk; the minimum of 1 keeps the samples-per-chunk value from being
    // zero for an empty track.
    const QByteArray tables =
        BuildChunkTables(track.sizes, uint32_t(std::max<size_t>(track.sizes.size(), 1)), dataOffset, co64);
    Box trak;
    BoxWalker w(Bytes(track.trak), 0, 0, track.trak.size());
    QByteArray out;
    if (w.next(&trak))
        PlaceBox(track.trak, trak, tables, newId, track.movieTimescale, toScale, out);
    return out;
}

QByteArray ChapterReferenceBox(uint32_t first, size_t count)
{
    QByteArray out;
    // No chapter tracks give no bytes at all rather than an empty tref box.
    if (!count)
        return out;
    const qsizetype tref = BeginBox(out, FourCC("tref"));
    const qsizetype chap = BeginBox(out, FourCC("chap"));
    for (size_t i = 0; i < count; ++i)
        AppendBe32(out, first + uint32_t(i));
    EndBox(out, chap);
    EndBox(out, tref);
    return out;
}

QByteArray WithChapterList(const QByteArray& udta, const QByteArray& chpl)
{
    if (chpl.isEmpty())
        return udta;
    // User data carried whole from the source holds its chpl already.
    if (udta.size() >= 8) {
        const auto* data = reinterpret_cast<const uchar*>(udta.constData());
        // Starts at 8 to step over the udta box's own header and walk its children.
        BoxWalker w(data, 0, 8, udta.size());
        Box b;
        while (w.next(&b))
            if (b.type == FourCC("chpl"))
                return udta;
    }
    // The chpl box goes last, inside udta, so the outer size is written once the total is known. A
    // fresh header from BeginBox has size zero until then.
    QByteArray out;
    if (udta.size() >= 8) {
        out = udta;
    } else {
        BeginBox(out, FourCC("udta"));
    }
    out.append(chpl);
    // The user data we build has a header of 8 bytes.
    PutBe32(reinterpret_cast<uchar*>(out.data()), uint32_t(out.size()));
    return out;
}

} // namespace plenvo::mp4
