/*
 * Reads the structure of an MP4 file into an Mp4Movie without loading the media data. ReadMp4Movie
 * lists the top-level boxes, loads the moov box whole and parses its tracks, user data and
 * fragment defaults; for a fragmented movie ReadFragments then appends the samples of each moof to
 * the same tracks. Damage to one track's tables is kept in that track's tableError, while damage
 * to the file or moov structure fails the whole read. Boxes keep their file offsets throughout,
 * and MoovView translates these into the loaded bytes. The functions at the end answer questions
 * about a movie already read.
 */
#include "platform/mp4/mp4_file.h"

#include "platform/mp4/mp4_chapters.h"

#include <algorithm>
#include <cstdint>

namespace plenvo::mp4 {

namespace {

// The moov box is loaded into memory whole, so this also bounds that allocation.
constexpr qint64 kMaxMoovBytes = 256ll << 20;
// A movie fragment's box: its sample runs, a few bytes per sample.
constexpr qint64 kMaxMoofBytes = 64ll << 20;
// Bounds the scan and the topLevel list for a file made of tiny boxes.
constexpr int kMaxTopLevelBoxes = 1 << 20;
// A constant-size sample table with no entries still lists every sample.
constexpr uint64_t kMaxSamples = 1ull << 28;

Mp4ReadResult Fail(Mp4Status status, const QString& detail)
{
    Mp4ReadResult r;
    r.status = status;
    r.detail = detail;
    return r;
}

// Damaged by ending before a box does.
Mp4ReadResult CutShort(const QString& detail)
{
    Mp4ReadResult r = Fail(Mp4Status::Damaged, detail);
    r.cutShort = true;
    return r;
}

// Reads the moov-relative bytes of a box: data + (pos - base).
struct MoovView {
    // First byte of a box loaded whole: the moov, or a moof in ReadFragments.
    const uchar* data;
    // File offset of data[0], so positions stay file offsets.
    qint64 base;
    const uchar* at(qint64 pos) const { return data + (pos - base); }
};

bool BodyHas(const Box& b, qint64 bytes) { return b.bodySize() >= bytes; }

// An MPEG-4 descriptor length: 1 to 4 bytes of 7 bits each.
bool ReadDescriptorLength(const uchar* p, qint64 avail, qint64* pos, uint32_t* length)
{
    uint32_t len = 0;
    for (int i = 0; i < 4; ++i) {
        if (*pos >= avail)
            return false;
        const uchar b = p[(*pos)++];
        // The high bit of a byte says that another follows. 0x81 0x05 gives (1 << 7) | 5 = 133,
        // and the padded form 0x80 0x80 0x80 0x22 gives 34.
        len = (len << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            *length = len;
            return true;
        }
    }
    *length = len;
    // A fourth byte that still has its high bit set ends the length anyway.
    return true;
}

// The ES descriptor of an esds body (after version and flags).
void ParseEsds(const uchar* p, qint64 size, SampleEntry* e)
{
    // Walks nested descriptors by tag: 3 is the ES descriptor, 4 the decoder configuration, 5 the
    // decoder-specific data. Anything unexpected ends the parse, and the fields of e not reached
    // keep their values.
    qint64 pos = 0;
    uint32_t len = 0;
    if (pos >= size || p[pos++] != 3 || !ReadDescriptorLength(p, size, &pos, &len))
        return;
    if (size - pos < 3)
        return;
    pos += 2; // ES_ID
    const uchar flags = p[pos++];
    // The flags announce optional fields: a 2-byte stream id, a URL with a length byte, and a
    // 2-byte clock reference id. The skips may run past the end; the position is tested again
    // before the next read.
    if (flags & 0x80)
        pos += 2;
    if (flags & 0x40) {
        if (pos >= size)
            return;
        pos += 1 + p[pos];
    }
    if (flags & 0x20)
        pos += 2;
    if (pos >= size || p[pos++] != 4 || !ReadDescriptorLength(p, size, &pos, &len))
        return;
    // The fixed part is 13 bytes: object type 1, stream type 1, buffer size 3, maximum bitrate 4
    // and average bitrate 4. That puts the bitrates at 5 and 9.
    if (size - pos < 13)
        return;
    e->objectType = p[pos];
    e->maxBitrate = Be32(p + pos + 5);
    e->avgBitrate = Be32(p + pos + 9);
    // The descriptor's own length is cut to the box, so a length that claims too much cannot lead
    // past the data.
    const qint64 configEnd = std::min<qint64>(size, pos + len);
    pos += 13;
    if (pos < configEnd && p[pos] == 5) {
        ++pos;
        if (!ReadDescriptorLength(p, configEnd, &pos, &len))
            return;
        if (len <= uint64_t(configEnd - pos))
            e->decoderConfig = QByteArray(reinterpret_cast<const char*>(p + pos), len);
    }
}

void ParseStsd(const MoovView& v, const Box& stsd, Mp4Track* t)
{
    if (!BodyHas(stsd, 8) || Be32(v.at(stsd.body() + 4)) == 0)
        return;
    // Body offset 12 is the type field of the first entry, after version and flags, count and
    // entry size. It is noted before the entry is walked, so it is kept even if the entry turns
    // out to be damaged.
    if (BodyHas(stsd, 16))
        t->namedFormat = Be32(v.at(stsd.body() + 12));
    BoxWalker entries = ChildrenOf(v.data, v.base, stsd, 8);
    Box e;
    // Only the first entry is used. A header of 8 and a body of 28 bytes make up the 36 bytes of
    // the fixed sound fields read below.
    if (!entries.next(&e) || e.bodySize() < 28)
        return;
    const uchar* p = v.at(e.offset);
    SampleEntry& se = t->entry;
    se.format = e.type;
    const int version = Be16(p + 16); // QuickTime sound description versions 1 and 2
    se.channels = Be16(p + 24);
    se.sampleSize = Be16(p + 26);
    se.rateField = Be32(p + 32);
    // The child boxes follow the fixed fields: at 36 for version 0, at 52 for version 1 and at 72
    // for version 2.
    qint64 childOffset = 36;
    if (version == 1)
        childOffset += 16;
    else if (version == 2)
        childOffset += 36;
    if (childOffset > e.size)
        return;
    t->hasEntry = true;
    BoxWalker children(v.data, v.base, e.offset + childOffset, e.end());
    Box c;
    while (children.next(&c)) {
        if (c.type == FourCC("esds") && BodyHas(c, 4)) {
            ParseEsds(v.at(c.body() + 4), c.bodySize() - 4, &se);
        } else if (c.type == FourCC("alac") && BodyHas(c, 4 + 24)) {
            se.alacConfig = QByteArray(reinterpret_cast<const char*>(v.at(c.body() + 4)), 24);
            se.alacConfigOffset = c.body() + 4;
        }
    }
}

void ParseElst(const MoovView& v, const Box& elst, Mp4Track* t)
{
    if (!BodyHas(elst, 8))
        return;
    const uchar* p = v.at(elst.body());
    const int version = p[0];
    const uint32_t count = Be32(p + 4);
    const qint64 entry = version == 1 ? 20 : 12;
    // Only an edit list with exactly one entry is taken up; with none or several, hasEdit is not
    // set here.
    if (count != 1 || !BodyHas(elst, 8 + entry))
        return;
    t->hasEdit = true;
    if (version == 1) {
        t->editDuration = Be64(p + 8);
        t->editMediaTime = int64_t(Be64(p + 16));
    } else {
        t->editDuration = Be32(p + 8);
        // Read as signed, so that the -1 of an empty edit stays negative and is recognised by
        // TrackEditTrim.
        t->editMediaTime = int32_t(Be32(p + 12));
    }
}

// Expands stsc/stco/stsz into one offset per sample, each inside the file.
QString BuildSampleTable(const MoovView& v, Mp4Track* t, qint64 fileSize)
{
    // The result is an error text, empty on success. A size of zero in a Box member means that the
    // box was not found.
    if (!t->stsd.size)
        return QStringLiteral("no stsd");
    if (!t->stts.size)
        return QStringLiteral("no stts");
    if (!t->stsz.size)
        return QStringLiteral("no stsz");
    if (!t->stsc.size)
        return QStringLiteral("no stsc");
    if (!t->chunkOffsets.size)
        return QStringLiteral("no stco");

    // Time to sample.
    if (!BodyHas(t->stts, 8))
        return QStringLiteral("short stts");
    const uint32_t sttsCount = Be32(v.at(t->stts.body() + 4));
    // The count is widened before multiplying, so a huge count cannot wrap around and pass. Since
    // the table must fit its box, the count also bounds the reserve below.
    if (uint64_t(sttsCount) * 8 > uint64_t(t->stts.bodySize() - 8))
        return QStringLiteral("stts table larger than its box");
    t->timeToSample.reserve(sttsCount);
    for (uint32_t i = 0; i < sttsCount; ++i) {
        const uchar* e = v.at(t->stts.body() + 8 + qint64(i) * 8);
        t->timeToSample.emplace_back(Be32(e), Be32(e + 4));
    }

    // Sample sizes.
    if (!BodyHas(t->stsz, 12))
        return QStringLiteral("short stsz");
    const uint32_t constantSize = Be32(v.at(t->stsz.body() + 4));
    const uint32_t count = Be32(v.at(t->stsz.body() + 8));
    // With individual sizes the table itself limits the count. With one constant size there is no
    // table, so the count is held against the file size and kMaxSamples before the vectors are
    // sized by it.
    if (constantSize == 0) {
        if (uint64_t(count) * 4 > uint64_t(t->stsz.bodySize() - 12))
            return QStringLiteral("stsz table larger than its box");
    } else if (uint64_t(count) * constantSize > uint64_t(fileSize) || count > kMaxSamples) {
        return QStringLiteral("stsz describes more data than the file holds");
    }
    t->sampleSizes.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        t->sampleSizes[i] = constantSize ? constantSize
                                         : Be32(v.at(t->stsz.body() + 12 + qint64(i) * 4));

    // Chunk offsets.
    const bool co64 = t->chunkOffsets.type == FourCC("co64");
    if (!BodyHas(t->chunkOffsets, 8))
        return QStringLiteral("short chunk offset box");
    const uint32_t chunks = Be32(v.at(t->chunkOffsets.body() + 4));
    const qint64 entrySize = co64 ? 8 : 4;
    if (uint64_t(chunks) * entrySize > uint64_t(t->chunkOffsets.bodySize() - 8))
        return QStringLiteral("chunk offset table larger than its box");
    t->chunkCount = chunks;
    auto chunkOffset = [&](uint32_t index) -> uint64_t {
        // Takes a zero-based index, while the chunk numbers in stsc start at 1. Callers must keep
        // index below chunks; it is not tested here.
        const uchar* e = v.at(t->chunkOffsets.body() + 8 + qint64(index) * entrySize);
        return co64 ? Be64(e) : Be32(e);
    };

    // Sample to chunk.
    if (!BodyHas(t->stsc, 8))
        return QStringLiteral("short stsc");
    const uint32_t stscCount = Be32(v.at(t->stsc.body() + 4));
    if (uint64_t(stscCount) * 12 > uint64_t(t->stsc.bodySize() - 8))
        return QStringLiteral("stsc table larger than its box");
    if (count > 0 && stscCount == 0)
        return QStringLiteral("empty stsc");
    t->sampleOffsets.resize(count);
    uint64_t sample = 0;
    for (uint32_t i = 0; i < stscCount; ++i) {
        const uchar* e = v.at(t->stsc.body() + 8 + qint64(i) * 12);
        const uint64_t first = Be32(e);
        const uint64_t perChunk = Be32(e + 4);
        // An entry holds from its first chunk up to the first chunk of the next entry, and the
        // last one up to the final chunk. With 3 chunks, the entries (1, 10) and (3, 4) mean 10,
        // 10 and 4 samples.
        const uint64_t next = i + 1 < stscCount ? Be32(e + 12) : uint64_t(chunks) + 1;
        // The first entry must start at chunk 1 and each later one higher than the one before, so
        // that every chunk is covered exactly once and chunkOffset stays within its table.
        if (first < 1 || (i == 0 && first != 1) || next <= first || next > uint64_t(chunks) + 1)
            return QStringLiteral("stsc entries out of order or beyond the chunks");
        for (uint64_t c = first; c < next; ++c) {
            uint64_t offset = chunkOffset(uint32_t(c - 1));
            for (uint64_t k = 0; k < perChunk; ++k) {
                // Keeps the writes inside sampleOffsets and stops the loop early when perChunk is
                // absurdly large.
                if (sample >= count)
                    return QStringLiteral("stsc describes more samples than stsz");
                const uint64_t size = t->sampleSizes[sample];
                // Written as a subtraction after the first test, because offset + size could
                // overflow with 64-bit offsets.
                if (offset > uint64_t(fileSize) || size > uint64_t(fileSize) - offset)
                    return QStringLiteral("sample %1 lies beyond the end of the file").arg(sample);
                t->sampleOffsets[sample++] = offset;
                // Samples of a chunk follow one another without gaps, so only the chunk's start is
                // stored in the file.
                offset += size;
            }
        }
    }
    // Too few samples would leave offsets at zero at the end of the vector.
    if (sample != count)
        return QStringLiteral("stsc describes fewer samples than stsz");
    return {};
}

void ParseTrak(const MoovView& v, const Box& trak, Mp4Track* t, qint64 fileSize)
{
    // The walk goes down level by level, trak, mdia, minf and stbl, and at each level finishes the
    // search before descending. A failure sets tableError and returns, leaving the fields found so
    // far in the track.
    t->trak = trak;
    BoxWalker w = ChildrenOf(v.data, v.base, trak);
    Box b;
    while (w.next(&b)) {
        if (b.type == FourCC("tkhd") && BodyHas(b, 24)) {
            t->tkhd = b;
            const uchar* p = v.at(b.body());
            // Version 1 stores its two times in 8 bytes each, which moves the track id from 12 to
            // 20.
            t->trackId = Be32(p + (p[0] == 1 ? 20 : 12));
        } else if (b.type == FourCC("edts")) {
            BoxWalker ew = ChildrenOf(v.data, v.base, b);
            Box e;
            while (ew.next(&e))
                if (e.type == FourCC("elst"))
                    ParseElst(v, e, t);
        } else if (b.type == FourCC("tref")) {
            BoxWalker rw = ChildrenOf(v.data, v.base, b);
            Box r;
            // The body is a plain list of 4-byte track ids; a remainder of fewer than 4 bytes is
            // ignored.
            while (rw.next(&r))
                if (r.type == FourCC("chap"))
                    for (qint64 at = r.body(); at + 4 <= r.end(); at += 4)
                        t->chapterRefs.push_back(Be32(v.at(at)));
        } else if (b.type == FourCC("mdia") && !t->mdia.size) {
            t->mdia = b;
        }
    }
    if (w.error() != BoxError::None) {
        t->tableError = QStringLiteral("damaged trak");
        return;
    }
    if (!t->mdia.size) {
        t->tableError = QStringLiteral("no mdia");
        return;
    }
    BoxWalker mw = ChildrenOf(v.data, v.base, t->mdia);
    while (mw.next(&b)) {
        if (b.type == FourCC("mdhd") && BodyHas(b, 24)) {
            t->mdhd = b;
            const uchar* p = v.at(b.body());
            // Version 1 needs 4 + 8 + 8 + 4 + 8 = 32 bytes up to the end of its duration, more
            // than the 24 tested above.
            if (p[0] == 1 && BodyHas(b, 32)) {
                t->timescale = Be32(p + 20);
                t->duration = Be64(p + 24);
            } else {
                t->timescale = Be32(p + 12);
                t->duration = Be32(p + 16);
            }
        } else if (b.type == FourCC("hdlr") && BodyHas(b, 12)) {
            t->handler = Be32(v.at(b.body() + 8));
        } else if (b.type == FourCC("minf") && !t->minf.size) {
            t->minf = b;
        }
    }
    if (mw.error() != BoxError::None || !t->minf.size) {
        t->tableError = QStringLiteral("damaged or missing minf");
        return;
    }
    BoxWalker iw = ChildrenOf(v.data, v.base, t->minf);
    while (iw.next(&b))
        if (b.type == FourCC("stbl") && !t->stbl.size)
            t->stbl = b;
    if (iw.error() != BoxError::None || !t->stbl.size) {
        t->tableError = QStringLiteral("damaged or missing stbl");
        return;
    }
    BoxWalker sw = ChildrenOf(v.data, v.base, t->stbl);
    while (sw.next(&b)) {
        Box* slot = nullptr;
        switch (b.type) {
        case FourCC("stsd"): slot = &t->stsd; break;
        case FourCC("stts"): slot = &t->stts; break;
        case FourCC("stsc"): slot = &t->stsc; break;
        case FourCC("stsz"): slot = &t->stsz; break;
        case FourCC("stco"):
        case FourCC("co64"): slot = &t->chunkOffsets; break;
        default: break;
        }
        // The first box of a kind wins; stco and co64 share one slot, told apart later by its
        // type.
        if (slot && !slot->size)
            *slot = b;
    }
    if (sw.error() != BoxError::None) {
        t->tableError = QStringLiteral("damaged stbl");
        return;
    }
    // Comes before the sample table, so the format is known even for a track whose table is
    // rejected.
    if (t->stsd.size)
        ParseStsd(v, t->stsd, t);
    t->tableError = BuildSampleTable(v, t, fileSize);
}

void ParseUdta(const MoovView& v, const Box& udta, Mp4Movie* m)
{
    m->udta = udta;
    // Errors of these walks are not reported: unreadable user data leaves ilst unset and the movie
    // still reads.
    BoxWalker w = TagChildrenOf(v.data, v.base, udta);
    Box meta;
    while (w.next(&meta)) {
        if (meta.type != FourCC("meta") || !BodyHas(meta, 8))
            continue;
        // iTunes writes meta as a full box; QuickTime without version and flags.
        const qint64 skip = Be32(v.at(meta.body() + 4)) == FourCC("hdlr") ? 0 : 4;
        BoxWalker mw = TagChildrenOf(v.data, v.base, meta, skip);
        Box b;
        while (mw.next(&b))
            if (b.type == FourCC("ilst")) {
                m->ilst = b;
                // True when the meta box or the ilst box itself claimed more than its parent
                // holds, so the size noted in ilst may differ from the one stored.
                m->ilstSizeLies = w.clamped() || mw.clamped();
                return;
            }
    }
}

// The defaults of a trex box (inside mvex) for its track.
void ParseTrex(const MoovView& v, const Box& trex, Mp4Movie* m)
{
    if (!BodyHas(trex, 24))
        return;
    const uchar* p = v.at(trex.body());
    const uint32_t id = Be32(p + 4);
    // The first trex for a track counts; one for an unknown track id is ignored.
    for (Mp4Track& t : m->tracks) {
        if (t.trackId == id && !t.hasTrex) {
            t.hasTrex = true;
            t.trexDescription = Be32(p + 8);
            t.trexDuration = Be32(p + 12);
            t.trexSize = Be32(p + 16);
        }
    }
}

void AddSampleTime(Mp4Track* t, uint32_t delta)
{
    auto& times = t->timeToSample;
    // Extends the last run while the duration stays the same: three samples of 1024 and one of 512
    // become (3, 1024) and (1, 512). A full counter starts a new run instead of wrapping to zero.
    if (!times.empty() && times.back().second == delta && times.back().first < UINT32_MAX)
        ++times.back().first;
    else
        times.emplace_back(1u, delta);
}

// What the fragments of a movie have added so far: the bytes their samples
// name, which cannot exceed the file when no two samples share their bytes.
struct FragmentTotals {
    uint64_t payload = 0;
    uint64_t samples = 0;
};

// The runs of one track fragment of the moof at moofOffset into its track.
// base: where a fragment that names no base starts its data (the moof for the
// first, else where the data of the one before ended); moved to the end of
// this fragment's data. An error that is not the track's own is returned.
QString AddTrackFragment(const MoovView& v, qint64 moofOffset, const Box& traf, Mp4Movie* m,
                         qint64* base, FragmentTotals* totals)
{
    BoxWalker w = ChildrenOf(v.data, v.base, traf);
    Box tfhd;
    // The header must come first, since the runs after it depend on its track and defaults.
    // Without it the samples cannot be assigned to a track, so the error goes back to the caller.
    if (!w.next(&tfhd) || tfhd.type != FourCC("tfhd") || !BodyHas(tfhd, 8))
        return QStringLiteral("track fragment without its header");
    const uchar* h = v.at(tfhd.body());
    const uint32_t flags = Be32(h) & 0xFFFFFF;
    const uint32_t id = Be32(h + 4);
    Mp4Track* t = nullptr;
    for (Mp4Track& candidate : m->tracks)
        if (candidate.trackId == id && !t)
            t = &candidate;
    if (!t)
        return QStringLiteral("fragment of track %1, which the movie lacks").arg(id);
    if (!t->tableError.isEmpty())
        return {}; // its table is given up already
    if (!t->hasTrex) {
        t->tableError = QStringLiteral("fragments of a track without defaults");
        return {};
    }
    qint64 at = 8;
    // Reads an optional tfhd field if its bit is set, else takes the fallback. Each call moves at
    // forward, so the calls below must keep the order of the fields in the box, which is that of
    // rising bits.
    auto field = [&](uint32_t bit, int width, uint64_t fallback, uint64_t* value) {
        if (!(flags & bit)) {
            *value = fallback;
            return true;
        }
        if (!BodyHas(tfhd, at + width))
            return false;
        *value = width == 8 ? Be64(h + at) : Be32(h + at);
        at += width;
        return true;
    };
    // No base of its own: the moof when it says so (default-base-is-moof).
    const uint64_t implied = uint64_t((flags & 0x20000) ? moofOffset : *base);
    uint64_t baseOffset = 0, description = 0, duration = 0, size = 0, sampleFlags = 0;
    if (!field(0x01, 8, implied, &baseOffset) || !field(0x02, 4, t->trexDescription, &description)
        || !field(0x08, 4, t->trexDuration, &duration) || !field(0x10, 4, t->trexSize, &size)
        || !field(0x20, 4, 0, &sampleFlags)) {
        t->tableError = QStringLiteral("short tfhd");
        return {};
    }
    // ParseStsd keeps only the first sample description, so samples that use another would be read
    // with the wrong format.
    if (description != 1) {
        t->tableError = QStringLiteral("fragment of sample description %1").arg(description);
        return {};
    }

    const uint64_t fileSize = uint64_t(m->fileSize);
    uint64_t pos = baseOffset;
    bool firstRun = true;
    Box run;
    while (w.next(&run)) {
        if (run.type != FourCC("trun"))
            continue;
        if (!BodyHas(run, 8)) {
            t->tableError = QStringLiteral("short trun");
            return {};
        }
        const uchar* r = v.at(run.body());
        const uint32_t runFlags = Be32(r) & 0xFFFFFF;
        const uint64_t count = Be32(r + 4);
        qint64 rat = 8;
        // A run with an offset of its own starts relative to the fragment's base. A later run
        // without one continues where the previous run ended, since pos is kept between runs.
        if (runFlags & 0x01) {
            if (!BodyHas(run, rat + 4)) {
                t->tableError = QStringLiteral("short trun");
                return {};
            }
            const int64_t offset = int32_t(Be32(r + rat));
            rat += 4;
            // Tested before the addition, so that the sum cannot become negative.
            if (offset < 0 && uint64_t(-offset) > baseOffset) {
                t->tableError = QStringLiteral("run before the start of the file");
                return {};
            }
            pos = uint64_t(int64_t(baseOffset) + offset);
        } else if (firstRun) {
            pos = baseOffset;
        }
        firstRun = false;
        if (runFlags & 0x04)
            rat += 4; // first sample's flags
        // Each of the bits 0x100, 0x200, 0x400 and 0x800 adds a 4-byte field to every sample:
        // duration, size, flags and composition offset. Run flags of 0x301 thus give 8 bytes per
        // sample.
        const int perSample = 4 * (((runFlags >> 8) & 1) + ((runFlags >> 9) & 1) + ((runFlags >> 10) & 1)
                                   + ((runFlags >> 11) & 1));
        if (!BodyHas(run, rat) || count * uint64_t(perSample) > uint64_t(run.bodySize() - rat)) {
            t->tableError = QStringLiteral("trun lists more samples than it holds");
            return {};
        }
        // Without sizes in the run, perSample can be 0 and the box size then puts no limit on
        // count. The file size does so here, and a default size of zero is refused because it
        // would not limit anything.
        if (!(runFlags & 0x200) && count && (!size || count * size > fileSize)) {
            t->tableError = QStringLiteral("trun of samples whose size the file cannot hold");
            return {};
        }
        // Held against the limit twice: for the fragments of all tracks together, and for this
        // track including its samples from the moov.
        if (totals->samples + count > kMaxSamples || t->sampleSizes.size() + count > kMaxSamples) {
            t->tableError = QStringLiteral("too many samples in fragments");
            return {};
        }
        totals->samples += count;
        const uchar* e = r + rat;
        for (uint64_t i = 0; i < count; ++i, e += perSample) {
            const uchar* f = e;
            uint32_t sampleDuration = uint32_t(duration);
            uint32_t sampleSize = uint32_t(size);
            if (runFlags & 0x100) {
                sampleDuration = Be32(f);
                f += 4;
            }
            // The flags and composition offset that may follow are not read; the step of perSample
            // in the loop passes over them.
            if (runFlags & 0x200)
                sampleSize = Be32(f);
            totals->payload += sampleSize;
            // The last test catches runs that name the same bytes again and again: each sample
            // would fit the file, but their sum would not.
            if (pos > fileSize || sampleSize > fileSize - pos || totals->payload > fileSize) {
                t->tableError = QStringLiteral("fragment sample %1 lies beyond the end of the file")
                                    .arg(t->sampleSizes.size());
                return {};
            }
            // The three lists grow together, one entry or count per sample, so sizes, offsets and
            // times stay in step.
            t->sampleSizes.push_back(sampleSize);
            t->sampleOffsets.push_back(pos);
            AddSampleTime(t, sampleDuration);
            pos += sampleSize;
        }
    }
    if (w.error() != BoxError::None) {
        t->tableError = QStringLiteral("damaged traf");
        return {};
    }
    // Reached only when the whole fragment was read; ReadFragments recomputes the duration of
    // tracks marked here.
    t->fragmented = true;
    *base = qint64(pos);
    return {};
}

// Every moof of the file, in file order, into the tracks of its movie.
Mp4ReadResult ReadFragments(FileHandle fd, Mp4Movie* m)
{
    FragmentTotals totals;
    // The samples listed in the moov count towards the payload as well, so the limit covers the
    // whole file.
    for (const Mp4Track& t : m->tracks)
        for (uint32_t s : t.sampleSizes)
            totals.payload += s;
    QByteArray bytes;
    for (const Box& moof : m->topLevel) {
        if (moof.type != FourCC("moof"))
            continue;
        if (moof.size > kMaxMoofBytes)
            return Fail(Mp4Status::TooLarge, QStringLiteral("moof too large"));
        // One buffer serves all moofs in turn, so nothing may keep a pointer into it past its
        // iteration.
        bytes.resize(moof.size);
        if (!ReadExact(fd, bytes.data(), moof.size, moof.offset))
            return Fail(Mp4Status::ReadFailed, QStringLiteral("read moof"));
        const MoovView v{reinterpret_cast<const uchar*>(bytes.constData()), moof.offset};
        BoxWalker w = ChildrenOf(v.data, v.base, moof);
        // The implied base starts anew at each moof and is then moved on by each track fragment
        // within it.
        qint64 base = moof.offset;
        Box traf;
        QString error;
        while (error.isEmpty() && w.next(&traf)) {
            if (traf.type == FourCC("traf"))
                error = AddTrackFragment(v, moof.offset, traf, m, &base, &totals);
        }
        if (error.isEmpty() && w.error() != BoxError::None)
            error = QStringLiteral("damaged moof at %1").arg(moof.offset);
        if (!error.isEmpty()) {
            // Fragments that cannot be told apart leave every table in doubt.
            for (Mp4Track& t : m->tracks)
                if (t.tableError.isEmpty())
                    t.tableError = error;
            // Later moofs are not read, but the call still returns the default result: the failure
            // is recorded in the tracks and the movie remains readable.
            break;
        }
    }
    for (Mp4Track& t : m->tracks) {
        if (!t.fragmented || !t.tableError.isEmpty())
            continue;
        // The duration in the media header need not include the fragments, so it is replaced by
        // the sum over all samples, those of the moov among them.
        uint64_t sum = 0;
        for (const auto& [count, delta] : t.timeToSample)
            sum += uint64_t(count) * delta;
        t.duration = sum;
    }
    return {};
}

} // namespace

Mp4ReadResult ReadMp4Movie(FileHandle fd, Mp4Movie* movie, qint64 start)
{
    *movie = Mp4Movie();
    const qint64 fileSize = GetFileSize64(fd);
    if (fileSize < 0)
        return Fail(Mp4Status::ReadFailed, QStringLiteral("size"));
    // Kept in the movie because the fragment samples are checked against it later.
    movie->fileSize = fileSize;

    qint64 pos = start;
    int count = 0;
    while (pos < fileSize) {
        if (++count > kMaxTopLevelBoxes)
            return Fail(Mp4Status::Damaged, QStringLiteral("too many boxes"));
        uchar head[16] = {};
        // A box at the very end may be just 8 bytes long, so less than the 16 bytes of a large
        // header may be left.
        const qint64 want = std::min<qint64>(16, fileSize - pos);
        if (ReadAt(fd, head, want, pos) != want)
            return Fail(Mp4Status::ReadFailed, QStringLiteral("read"));
        Box box;
        if (want < 8) {
            // A few stray bytes at the end of the file.
            if (!count || movie->ftyp.size == 0)
                return Fail(Mp4Status::NotMp4, QStringLiteral("no box"));
            break;
        }
        // Follows the same size rules as ParseBoxHeader, but from the 16 bytes just read, since
        // the box body is not in memory.
        uint64_t size = Be32(head);
        int header = 8;
        if (size == 1) {
            if (want < 16)
                return CutShort(QStringLiteral("truncated box header"));
            size = Be64(head + 8);
            header = 16;
        } else if (size == 0) {
            size = uint64_t(fileSize - pos);
        }
        // Keeps pos moving forward by at least 8 bytes per round.
        if (size < uint64_t(header))
            return Fail(Mp4Status::Damaged, QStringLiteral("bad box size at %1").arg(pos));
        const uint32_t type = Be32(head + 4);
        // Tested before the comparison with the file's end, so a foreign file whose first bytes
        // look like a huge size is reported as not an MP4 rather than as cut short.
        if (count == 1 && type != FourCC("ftyp"))
            return Fail(Mp4Status::NotMp4, QStringLiteral("no ftyp"));
        if (size > uint64_t(fileSize - pos))
            return CutShort(QStringLiteral("box %1 at %2 runs past the end of the file").arg(FourCCText(type)).arg(pos));
        box.type = type;
        box.offset = pos;
        box.size = qint64(size);
        box.headerSize = header;
        movie->topLevel.push_back(box);
        if (type == FourCC("ftyp") && !movie->ftyp.size) {
            movie->ftyp = box;
            if (box.bodySize() >= 4)
                movie->majorBrand = Be32(head + header);
        } else if (type == FourCC("moov") && !movie->moov.size) {
            movie->moov = box;
        }
        // Steps over the contents, so large media data is never read here.
        pos += qint64(size);
    }
    if (!movie->ftyp.size || !movie->moov.size)
        return Fail(Mp4Status::NotMp4, QStringLiteral("no moov"));
    // Checked before the buffer is sized by the value from the file.
    if (movie->moov.size > kMaxMoovBytes)
        return Fail(Mp4Status::TooLarge, QStringLiteral("moov too large"));

    movie->moovBytes.resize(movie->moov.size);
    if (!ReadExact(fd, movie->moovBytes.data(), movie->moov.size, movie->moov.offset))
        return Fail(Mp4Status::ReadFailed, QStringLiteral("read moov"));

    // Points into moovBytes, which must not be resized while the view is in use.
    const MoovView v{movie->moovData(), movie->moov.offset};
    BoxWalker w = ChildrenOf(v.data, v.base, movie->moov);
    Box b;
    while (w.next(&b)) {
        if (b.type == FourCC("mvhd") && BodyHas(b, 20)) {
            const uchar* p = v.at(b.body());
            if (p[0] == 1 && BodyHas(b, 32)) {
                movie->movieTimescale = Be32(p + 20);
                movie->movieDuration = Be64(p + 24);
            } else {
                movie->movieTimescale = Be32(p + 12);
                movie->movieDuration = Be32(p + 16);
            }
        } else if (b.type == FourCC("trak")) {
            Mp4Track t;
            // Has no result to check: a track with a damaged table is still added, so the other
            // tracks stay readable and the list matches the file's order.
            ParseTrak(v, b, &t, fileSize);
            movie->tracks.push_back(std::move(t));
        } else if (b.type == FourCC("udta") && !movie->udta.size) {
            ParseUdta(v, b, movie);
        } else if (b.type == FourCC("mvex") && !movie->mvex.size) {
            movie->mvex = b;
        }
    }
    if (w.error() != BoxError::None)
        return Fail(Mp4Status::Damaged, QStringLiteral("damaged moov"));
    if (!movie->fragmented())
        return {};
    // The tracks are known now, wherever mvex stood among them.
    BoxWalker ew = ChildrenOf(v.data, v.base, movie->mvex);
    while (ew.next(&b))
        if (b.type == FourCC("trex"))
            ParseTrex(v, b, movie);
    return ReadFragments(fd, movie);
}

bool IsAcceptedStreamInfoBrand(uint32_t brand)
{
    const char c0 = char(brand >> 24), c1 = char(brand >> 16), c2 = char(brand >> 8),
               c3 = char(brand);
    // Each of the four characters is tested against the set for its position, so mixtures of known
    // brands pass too. "M4A " and "3gp4" are accepted, while "dash" fails at its first character.
    return QByteArrayView("Mmi3").contains(c0) && QByteArrayView("4psg").contains(c1)
        && QByteArrayView("ABP4op").contains(c2) && QByteArrayView(" 2m4135 6789").contains(c3);
}

bool IsAcceptedAlacBrand(uint32_t brand)
{
    const char c0 = char(brand >> 24), c1 = char(brand >> 16), c2 = char(brand >> 8),
               c3 = char(brand);
    // The same test by position with narrower sets: "M4A " and "isom" pass, "3gp4" fails at its
    // first character.
    return QByteArrayView("Mmi").contains(c0) && QByteArrayView("4ps").contains(c1)
        && QByteArrayView("ABP4o").contains(c2) && QByteArrayView(" 2m").contains(c3);
}

int FindTrack(const Mp4Movie& movie, uint32_t format)
{
    // Returns the first match in file order and passes over tracks that are not usable; -1 means
    // none.
    for (size_t i = 0; i < movie.tracks.size(); ++i)
        if (movie.tracks[i].usable() && movie.tracks[i].entry.format == format)
            return int(i);
    return -1;
}

bool HasTracksBesideSound(const Mp4Movie& movie)
{
    const Mp4Track* sound = FirstSoundTrack(movie);
    if (!sound)
        return false;
    // Beside ALAC sound, a usable track with neither samples nor chunks is not counted as another
    // track.
    const bool alac = sound->entry.format == FourCC("alac");
    for (const Mp4Track& t : movie.tracks)
        if (&t != sound && !(alac && t.usable() && t.sampleSizes.empty() && !t.chunkCount)
            && !IsCarriedChapterTrack(*sound, t))
            return true;
    return false;
}

EditTrim TrackEditTrim(const Mp4Movie& movie, const Mp4Track& track)
{
    EditTrim trim;
    // A negative media time marks an empty edit, which gives no position to skip to, so the
    // default trim is returned.
    if (!track.hasEdit || track.editMediaTime < 0)
        return trim;
    trim.skip = uint64_t(track.editMediaTime);
    // The edit's duration is in the movie's time scale and is converted to the track's: 5000 at
    // 1000 becomes 220500 at 44100. If either scale is zero, keep stays at its default.
    if (movie.movieTimescale && track.timescale)
        trim.keep = track.editDuration * track.timescale / movie.movieTimescale;
    return trim;
}

} // namespace plenvo::mp4
