#pragma once
// Rewriting the iTunes-style items of an existing MP4/M4A file: the item list
// (moov/udta/meta) is replaced, every other box is kept, and the chunk offsets
// are moved when the movie box stands in front of the media data. The file is
// replaced whole beside itself; on any failure it is left as it was.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace plenvo::mp4 {
struct Box;
}

namespace plenvo::tags {

struct TagStore;

enum class Mp4EditResult {
    Replaced,
    NotMp4,      // no movie box the editor can change
    WriteFailed, // the replacement could not be written (errno kept)
    ItemsDamaged, // an item runs past the item list: a change would lose what it holds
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

// The editor's change: only the items whose value differs from the file's own
// are written anew; every other item (those it does not show: aART, ©too,
// freeform ---- items, ...) stays as it stands, in its place. Where the cover
// is no longer the file's first picture, covr's other pictures stay.
Mp4EditResult RewriteMp4Items(const QString& path, const Mp4ItemSet& items);
// The same with the store's items for the types not in `unchanged` (nothing:
// the item list is the store's alone).
Mp4EditResult RewriteMp4Items(const QString& path, const TagStore& store,
                              const std::optional<std::vector<uint32_t>>& unchanged);
// The same with the items a tag store holds (BuildMp4ItemsUdta's rules): a new
// file of ours given the tags of another.
Mp4EditResult RewriteMp4Items(const QString& path, const TagStore& store);
// The user data box of the MP4 file at path for a new file made from it: every
// item as it stands and where it stands, ©too the encoder's own `tool`; an item
// list that claims more than its parent holds is read to the parent's end, as
// outside readers read it, and gets its true size. Items that do not read are
// carried as they stand, the whole box with them (nothing of them is lost).
// Empty when the file has no item list.
QByteArray CarriedMp4Udta(const QString& path, const QByteArray& tool);
// The same for a file rebuilt around its own user data (the ALAC writer): udta
// (a box of the movie box moov, whose first byte is at file offset base) with
// its item list given its true size; as it stands where its items do not read.
QByteArray RepairedMp4Udta(const QByteArray& moov, qint64 base, const mp4::Box& udta);
// The same for a file the program is writing, its own work file that no one
// else sees: where the new movie box fits in the old one's room and that of a
// free box right behind it, it is written there in place (the media data stays
// where it is); else the file is written whole again.
Mp4EditResult RewriteMp4ItemsInPlace(const QString& path, const TagStore& store);
Mp4EditResult RewriteMp4ItemsInPlace(const QString& path, const Mp4ItemSet& items);

} // namespace plenvo::tags
