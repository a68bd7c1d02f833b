#pragma once
// Reading the structure of an MP4/M4A file: the top-level boxes, the movie box
// held in memory, and per track its sample description and a sample table whose
// every sample is checked to lie inside the file. This stands in for the MP4
// readers the program was written against (track count, a track's decoder
// configuration, its sample count and single samples by index).
#include "platform/mp4/mp4_box.h"
#include "platform/system/file_io.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace plenvo::mp4 {

// The audio sample entry of a track (the first entry of its stsd).
struct SampleEntry {
    uint32_t format = 0;       // "mp4a", "alac", ...
    int channels = 0;          // 16 bits at entry + 24
    int sampleSize = 0;        // 16 bits at entry + 26
    uint32_t rateField = 0;    // 32 bits at entry + 32 (16.16 rate, integer part in the high half)
    // mp4a: from the esds's decoder configuration descriptor.
    int objectType = 0;
    uint32_t maxBitrate = 0;
    uint32_t avgBitrate = 0;
    QByteArray decoderConfig;  // the decoder-specific info (AudioSpecificConfig)
    // alac: the 24-byte configuration inside the nested "alac" box.
    QByteArray alacConfig;
    qint64 alacConfigOffset = 0; // file offset of the configuration
};

struct Mp4Track {
    uint32_t trackId = 0;
    uint32_t handler = 0;      // "soun", "text", ...
    uint32_t timescale = 0;    // mdhd
    // In timescale units: mdhd's, or for a fragmented track the sum of its
    // samples' durations (mdhd counts only the samples the movie box lists).
    uint64_t duration = 0;
    bool hasEntry = false;
    SampleEntry entry;
    // The format the first sample entry names where the description holds its
    // first bytes, whole or damaged: what the file says it is.
    uint32_t namedFormat = 0;
    // The first edit of an edit list: media time (-1 = empty edit) and its
    // duration in the movie's time scale.
    bool hasEdit = false;
    int64_t editMediaTime = 0;
    uint64_t editDuration = 0;

    // The sample table; complete only when tableError is empty.
    QString tableError;
    std::vector<uint32_t> sampleSizes;
    std::vector<uint64_t> sampleOffsets;
    std::vector<std::pair<uint32_t, uint32_t>> timeToSample; // (count, delta)
    uint64_t chunkCount = 0;

    // Movie fragments: the defaults of the track's trex, and whether moof
    // boxes added samples behind those its stbl lists.
    bool hasTrex = false;
    uint32_t trexDescription = 0;
    uint32_t trexDuration = 0;
    uint32_t trexSize = 0;
    bool fragmented = false;

    // The tracks its tref "chap" box names (their ids): its chapter tracks.
    std::vector<uint32_t> chapterRefs;

    // Where its boxes lie (file offsets; size 0 = not present).
    Box trak, tkhd, mdia, mdhd, minf, stbl, stsd, stts, stsc, stsz, chunkOffsets;

    bool usable() const { return hasEntry && tableError.isEmpty(); }
    uint64_t sampleCount() const { return sampleSizes.size(); }
};

struct Mp4Movie {
    qint64 fileSize = 0;
    Box ftyp;
    uint32_t majorBrand = 0;
    Box moov;
    std::vector<Box> topLevel;   // in file order
    QByteArray moovBytes;        // the whole moov box as stored
    uint32_t movieTimescale = 0;
    uint64_t movieDuration = 0;
    std::vector<Mp4Track> tracks;
    Box udta;                    // moov's user data (file offset), size 0 when none
    Box mvex;                    // movie extends: the movie goes on in moof boxes
    Box ilst;                    // the item list inside udta/meta, size 0 when none
    // The item list (or its meta box) claims more than its parent holds: it is
    // read to the parent's end, as outside readers read it, and a writer that
    // keeps the user data gives it its true size (RepairedMp4Udta).
    bool ilstSizeLies = false;

    // A fragmented movie: its sound (or part of it) lies in moof/mdat pairs
    // behind the movie box, which a rewrite of the sample tables would lose.
    bool fragmented() const { return mvex.size != 0; }

    // Bytes of the moov box, given a file offset inside it.
    const uchar* moovData() const { return reinterpret_cast<const uchar*>(moovBytes.constData()); }
};

enum class Mp4Status {
    Ok,
    ReadFailed, // an I/O error (the last error is set)
    NotMp4,     // no ftyp box where the file starts, or no movie box at all
    Damaged,    // boxes that do not fit, a truncated file, a table that lies
    TooLarge,   // a movie box beyond what we hold in memory
};

struct Mp4ReadResult {
    Mp4Status status = Mp4Status::Ok;
    QString detail; // what was wrong, for tests and logs
    // Damaged because a top-level box runs past the end: the file is shorter
    // than its boxes say (cut short, or a size that lies).
    bool cutShort = false;
    bool ok() const { return status == Mp4Status::Ok; }
};

// Reads the top-level boxes and the movie box of an open file; the first box
// (normally ftyp) starts at start (behind a leading ID3v2 tag, for instance).
// A fragmented movie's tracks get the samples of every moof in file order
// appended to their tables; a fragment that does not fit (a run beyond the
// file, a track the movie lacks) leaves its track's table with an error.
Mp4ReadResult ReadMp4Movie(FileHandle fd, Mp4Movie* movie, qint64 start = 0);

// The brand filters of the readers: the stream information accepts M4A/M4B/M4P,
// mp4x, isom, iso2, 3gpx ...; the ALAC readers the narrower set (no mp41).
bool IsAcceptedStreamInfoBrand(uint32_t brand);
bool IsAcceptedAlacBrand(uint32_t brand);

// Index of the first track whose sample entry is the given format and whose
// table is complete; -1 when none.
int FindTrack(const Mp4Movie& movie, uint32_t format);

// Whether the movie holds a track beside its sound track (the first one with an
// AAC or ALAC entry) that writing that sound back would lose: AAC is encoded
// anew into a file of one track and its chapter tracks; ALAC is rebuilt around
// its own media, so only a track known to hold no samples and the chapter tracks
// stay (mp4_chapters.h). False when no track holds AAC or ALAC.
bool HasTracksBesideSound(const Mp4Movie& movie);

// The first track's decode trim from its edit list: samples to skip at the start
// and the samples to keep (0 = all). Only a single non-empty edit is honoured.
struct EditTrim {
    uint64_t skip = 0;
    uint64_t keep = 0;
};
EditTrim TrackEditTrim(const Mp4Movie& movie, const Mp4Track& track);

} // namespace plenvo::mp4
