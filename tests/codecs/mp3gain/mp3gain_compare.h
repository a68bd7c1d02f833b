#pragma once
// Judging a frame-gain result against mp3gain's (run with -s s, so that it writes
// no tag of its own) on a copy of the same file: the audio frames between the tags
// are equal byte for byte, the last frame included. The tag bounds and the frame
// walk here follow the formats' own definitions, not the program's readers.
#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <gtest/gtest.h>

namespace mp3gaintest {

// Where the audio frames lie: after a leading ID3v2 tag, before a trailing APE tag
// and ID3v1 tag.
struct Region {
    qint64 begin = 0;
    qint64 end = 0;
};

inline Region AudioRegion(const QByteArray& f)
{
    Region r{0, f.size()};
    if (f.size() >= 10 && f.startsWith("ID3")) {
        const auto b = [&](int i) { return qint64(uchar(f[i]) & 0x7F); };
        r.begin = 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
        if (uchar(f[5]) & 0x10)
            r.begin += 10; // footer
    }
    if (r.end - r.begin >= 128 && f.mid(r.end - 128, 3) == "TAG")
        r.end -= 128;
    if (r.end - r.begin >= 32 && f.mid(r.end - 32, 8) == "APETAGEX") {
        const char* footer = f.constData() + r.end - 32;
        const quint32 size = qFromLittleEndian<quint32>(footer + 12); // items and footer
        const quint32 flags = qFromLittleEndian<quint32>(footer + 20);
        r.end -= qint64(size) + ((flags & 0x80000000u) ? 32 : 0);
    }
    return r;
}

// Length of the Layer III frame whose header is at i, 0 when there is none.
inline qint64 Layer3FrameLength(const QByteArray& f, qint64 i)
{
    if (i + 4 > f.size())
        return 0;
    const uchar b1 = uchar(f[i + 1]), b2 = uchar(f[i + 2]);
    if (uchar(f[i]) != 0xFF || (b1 & 0xE0) != 0xE0 || (b1 & 0x06) != 0x02)
        return 0;
    const int version = (b1 >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int index = b2 >> 4, rateIndex = (b2 >> 2) & 3;
    if (version == 1 || index == 0 || index == 15 || rateIndex == 3)
        return 0;
    static const int kMpeg1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kMpeg2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kRate[3] = {44100, 48000, 32000};
    const int rate = kRate[rateIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
    const int kbps = version == 3 ? kMpeg1[index] : kMpeg2[index];
    return (version == 3 ? 144000 : 72000) * qint64(kbps) / rate + ((b2 >> 1) & 1);
}

// Where the last frame of the audio begins, walking frame by frame from the first
// header after the leading tag (-1 when there is none).
inline qint64 LastFrameOffset(const QByteArray& f)
{
    const Region r = AudioRegion(f);
    qint64 i = r.begin;
    while (i < r.end && Layer3FrameLength(f, i) == 0)
        ++i;
    qint64 last = -1;
    for (qint64 n; i < r.end && (n = Layer3FrameLength(f, i)) > 0; i += n)
        last = i;
    return last;
}

inline ::testing::AssertionResult SameFramesAsMp3gain(const QByteArray& got, const QByteArray& mp3gain)
{
    const Region a = AudioRegion(got);
    const Region b = AudioRegion(mp3gain);
    if (a.end - a.begin <= 0 || a.end - a.begin != b.end - b.begin)
        return ::testing::AssertionFailure() << "audio of " << (a.end - a.begin) << " bytes, mp3gain's "
                                             << (b.end - b.begin);
    for (qint64 i = 0; i < a.end - a.begin; ++i) {
        if (got[a.begin + i] != mp3gain[b.begin + i])
            return ::testing::AssertionFailure()
                   << "first difference from mp3gain at audio byte " << i << " of " << (a.end - a.begin)
                   << " (last frame at " << (LastFrameOffset(got) - a.begin) << ")";
    }
    return ::testing::AssertionSuccess();
}

} // namespace mp3gaintest
