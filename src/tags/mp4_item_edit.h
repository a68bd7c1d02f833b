#pragma once
// Rewriting the iTunes-style items of an existing MP4/M4A file: the item list
// (moov/udta/meta) is replaced, every other box is kept, and the chunk offsets
// are moved when the movie box stands in front of the media data. The file is
// replaced whole beside itself; on any failure it is left as it was.
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace plenvo::tags {

struct TagStore;

enum class Mp4EditResult {
    Replaced,
    NotMp4,      // no movie box the editor can change
    WriteFailed, // the replacement could not be written (errno kept)
};

// The items the editor shows and changes, text as the UTF-8 bytes stored. They
// travel through the one tag store (ReadMp4Items, BuildMp4ItemsUdta).
struct Mp4ItemSet {
    QByteArray name;    // ©nam
    QByteArray artist;  // ©ART
    QByteArray writer;  // ©wrt
    QByteArray album;   // ©alb
    QByteArray year;    // ©day
    QByteArray genre;   // ©gen (a gnre item comes as its name)
    uint16_t genreNumber = 0; // the gnre item read (0 none): kept while genre is its name
    QByteArray comment; // ©cmt
    uint16_t track = 0, totalTracks = 0; // trkn
    uint16_t disk = 0, totalDisks = 0;   // disk
    uint8_t compilation = 0;             // cpil
    QByteArray cover;                    // covr, the first picture
};

// False when the file is not an MP4 the box reader accepts.
bool ReadMp4ItemSet(const QString& path, Mp4ItemSet* items);

Mp4EditResult RewriteMp4Items(const QString& path, const Mp4ItemSet& items);
// The same with the items a tag store holds (BuildMp4ItemsUdta's rules): a new
// file of ours given the tags of another.
Mp4EditResult RewriteMp4Items(const QString& path, const TagStore& store);
// The same for a file the program is writing, its own work file that no one
// else sees: where the new movie box fits in the old one's room and that of a
// free box right behind it, it is written there in place (the media data stays
// where it is); else the file is written whole again.
Mp4EditResult RewriteMp4ItemsInPlace(const QString& path, const TagStore& store);
Mp4EditResult RewriteMp4ItemsInPlace(const QString& path, const Mp4ItemSet& items);

} // namespace plenvo::tags
