#pragma once
// iTunes-style items of an MP4 file (moov/udta/meta/ilst): the items the program
// reads and writes, with text kept as the UTF-8 bytes stored.
#include "platform/mp4/mp4_file.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace plenvo::mp4 {

struct Mp4Tags {
    QByteArray name;    // ©nam
    QByteArray artist;  // ©ART
    QByteArray writer;  // ©wrt
    QByteArray album;   // ©alb
    QByteArray year;    // ©day
    QByteArray genre;   // ©gen (or gnre, given as its ID3v1 number)
    QByteArray comment; // ©cmt
    QByteArray tool;    // ©too
    uint16_t track = 0, totalTracks = 0; // trkn
    uint16_t disk = 0, totalDisks = 0;   // disk
    uint8_t compilation = 0;             // cpil
    QByteArray cover;                    // covr, the first picture
    int coverType = 13;                  // 13 JPEG, 14 PNG, 27 BMP, 12 GIF

    bool isEmpty() const;
};

// The items of a read movie (none when it has no item list).
Mp4Tags ReadMp4Tags(const Mp4Movie& movie);
// MP4Read and the getters: false when the file is not an MP4 the reader accepts.
bool ReadMp4TagsFromFile(const QString& path, Mp4Tags* tags);

// The udta box carrying the items (empty when there are none). Empty and " "
// texts are skipped; track and disk only with a number; cpil only when set.
QByteArray BuildMp4TagsUdta(const Mp4Tags& tags);

// The data type of a picture from its first bytes (13 JPEG by default).
int CoverTypeOf(const QByteArray& picture);

} // namespace plenvo::mp4
