#pragma once
// Chapter tracks: the text tracks a sound track names in its tref "chap" box (as
// QuickTime and ffmpeg write them), and the "chpl" list in the movie's user data.
// A save that writes the sound anew carries them over: each chapter track with
// its samples placed back to back behind the new sound, its own boxes otherwise
// as they stood.
#include "platform/mp4/mp4_file.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace plenvo::mp4 {

// The most sample bytes a carried chapter track may hold.
inline constexpr uint64_t kMaxChapterBytes = 16u << 20;

// Whether track is a chapter track of sound that a rewrite carries: a text track
// that sound's tref names, with a complete table of its own samples (none in
// fragments), at least one and at most kMaxChapterBytes of them.
bool IsCarriedChapterTrack(const Mp4Track& sound, const Mp4Track& track);

struct CarriedTrack {
    QByteArray trak;             // the trak box as stored
    qint64 trakOffset = 0;       // where it stood in the source
    uint32_t trackId = 0;
    uint32_t movieTimescale = 0; // the scale of its tkhd and edit durations
    std::vector<uint32_t> sizes; // its samples, in order
    QByteArray samples;          // their bytes, back to back
};

struct ChapterCarry {
    std::vector<CarriedTrack> tracks; // in the order of the source's movie box
    QByteArray chpl;                  // the user data's chpl box as stored, or empty
    uint64_t sampleBytes() const;
};

// The first AAC or ALAC track of the movie, or null.
const Mp4Track* FirstSoundTrack(const Mp4Movie& movie);

// The chapter tracks of sound that a rewrite carries, with their samples read
// from fd, and the chpl list. False with the last error set when a read failed.
bool ReadChapterCarry(FileHandle fd, const Mp4Movie& movie, const Mp4Track& sound,
                      ChapterCarry* carry);
// The same of a file by name: an empty carry for a file that is not an MP4 or
// holds no sound track; false with the last error set when a read failed.
bool ReadChapterCarry(const QString& path, ChapterCarry* carry);

// A carried track's trak box as the new file holds it: track id newId, its
// samples in one chunk from dataOffset, its tkhd and edit durations converted to
// the movie time scale toScale. Its size depends on co64 alone.
QByteArray PlaceChapterTrak(const CarriedTrack& track, uint64_t dataOffset, uint32_t newId,
                            uint32_t toScale, bool co64);

// A tref box naming the chapter tracks ids first .. first + count - 1.
QByteArray ChapterReferenceBox(uint32_t first, size_t count);

// The udta box udta (empty: none) with the chpl box chpl appended inside it,
// unless it holds one already.
QByteArray WithChapterList(const QByteArray& udta, const QByteArray& chpl);

} // namespace plenvo::mp4
