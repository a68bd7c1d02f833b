#pragma once
// Helpers of the MPEG-audio reader tests: an in-memory stream, hand-made frames
// and tags, and the outside tools that make and check real files.
#include "codecs/info/mpa_stream.h"
#include "support/tools.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace mpatest {

// A stream over bytes held in memory, with the file stream's bounds rules.
class MemoryStream : public CMPAStream {
public:
    explicit MemoryStream(QByteArray bytes) : CMPAStream(QStringLiteral("memory")), m_bytes(std::move(bytes)) {}
    quint32 GetLength() const override { return quint32(m_bytes.size()); }
    const uchar* GetBytes(quint32 count, quint32& offset, bool advance) const override
    {
        const quint32 size = quint32(m_bytes.size());
        if (offset >= size || count > size - offset)
            return nullptr;
        const uchar* p = reinterpret_cast<const uchar*>(m_bytes.constData()) + offset;
        if (advance)
            offset += count;
        return p;
    }

private:
    QByteArray m_bytes;
};

// Header fields of a hand-made frame (raw field values).
struct FrameSpec {
    int version = 3;      // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int layerBits = 1;    // 1 Layer III, 2 Layer II, 3 Layer I
    int bitrateIndex = 9; // 128 kbit/s for MPEG-1 Layer III
    int rateIndex = 0;
    int padding = 0;
    int mode = 1;         // joint stereo
    int emphasis = 0;
};

inline QByteArray HeaderBytes(const FrameSpec& s)
{
    QByteArray h(4, '\0');
    h[0] = char(0xFF);
    h[1] = char(0xE0 | (s.version << 3) | (s.layerBits << 1) | 1); // no CRC
    h[2] = char((s.bitrateIndex << 4) | (s.rateIndex << 2) | (s.padding << 1));
    h[3] = char((s.mode << 6) | s.emphasis);
    return h;
}

// Frame length by the ISO rule, written out here independently of the reader.
inline int FrameLength(const FrameSpec& s)
{
    static const int kbps[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int rates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000},
                                    {44100, 48000, 32000}};
    const int lsf = s.version == 3 ? 0 : 1;
    const int layer = 3 - s.layerBits;
    const int bitrate = kbps[lsf][layer][s.bitrateIndex] * 1000;
    const int rate = rates[s.version][s.rateIndex];
    if (layer == 0)
        return (12 * bitrate / rate + s.padding) * 4;
    if (layer == 1)
        return 144 * bitrate / rate + s.padding;
    return (lsf ? 72 : 144) * bitrate / rate + s.padding;
}

// A whole frame: header and a zero payload (no false sync inside).
inline QByteArray Frame(const FrameSpec& s)
{
    QByteArray f = HeaderBytes(s);
    f.append(QByteArray(FrameLength(s) - 4, '\0'));
    return f;
}

inline QByteArray Frames(const FrameSpec& s, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += Frame(s);
    return out;
}

inline QByteArray BE32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

inline QByteArray BE16(quint32 v)
{
    QByteArray b(2, '\0');
    b[0] = char(v >> 8);
    b[1] = char(v);
    return b;
}

inline QByteArray LE32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

inline QByteArray Synchsafe(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (21 - 7 * i)) & 0x7F);
    return b;
}

// ID3v2 header ("ID3") or footer ("3DI") with body size s.
inline QByteArray Id3v2Block(const char* id, int major, int flags, quint32 s)
{
    QByteArray b(id, 3);
    b += char(major);
    b += char(0);
    b += char(flags);
    b += Synchsafe(s);
    return b;
}

// APE header or footer.
inline QByteArray ApeBlock(quint32 version, quint32 size, quint32 items, quint32 flags)
{
    QByteArray b("APETAGEX");
    b += LE32(version) + LE32(size) + LE32(items) + LE32(flags);
    b += QByteArray(8, '\0');
    return b;
}

// A complete APEv2 tag with header and footer around body bytes of items.
inline QByteArray ApeTag(const QByteArray& items)
{
    const quint32 size = quint32(items.size()) + 32;
    return ApeBlock(2000, size, 1, 0xA0000000u) + items + ApeBlock(2000, size, 1, 0x80000000u);
}

inline QByteArray Id3v1Tag()
{
    QByteArray t("TAG");
    t += QByteArray(125, ' ');
    return t;
}

using plenvo::test::ReadAll;
using plenvo::test::WriteAll;

// Outside tools ----------------------------------------------------------------

using plenvo::test::HaveTool;
using plenvo::test::RunTool;
using plenvo::test::ToolResult;

// A Python 3 that has mutagen, or an empty string.
inline QString MutagenPython()
{
    static const QString found = [] {
        for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            if (RunTool(candidate, {"-c", "import mutagen"}).exitCode == 0)
                return candidate;
        }
        return QString();
    }();
    return found;
}

} // namespace mpatest
