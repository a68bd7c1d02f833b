#pragma once
// Byte-level pieces of ID3v2 shared by the reader and the writer.
#include <QByteArray>

#include <cstdint>

namespace plenvo::tags::id3 {

// Four size bytes, most significant first, seven bits each. Bytes are taken
// whole, as stored; a reader checks the top bits itself where it matters.
inline std::uint32_t SynchsafeToInt(const unsigned char* b)
{
    return (std::uint32_t(b[0]) << 21) | (std::uint32_t(b[1]) << 14) | (std::uint32_t(b[2]) << 7)
        | std::uint32_t(b[3]);
}

// The synchsafe form of value (bits 28-31 dropped), most significant byte first
// in the returned value.
inline std::uint32_t IntToSynchsafe(std::uint32_t value)
{
    return ((value & 0x0FE00000u) << 3) | ((value & 0x001FC000u) << 2) | ((value & 0x00003F80u) << 1)
        | (value & 0x7Fu);
}

inline std::uint32_t BigEndian32(const unsigned char* b)
{
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8)
        | std::uint32_t(b[3]);
}

inline void PutBigEndian32(QByteArray& out, std::uint32_t v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// Removes the zero byte stuffed after every 0xFF.
QByteArray RemoveUnsynchronisation(const char* data, qsizetype length);

// Largest tag the synchsafe size can describe.
inline constexpr std::uint32_t kMaxTagSize = 0x0FFFFFFFu;

// Whether the first ten bytes of a file are an ID3v2 header whose tag (with its
// footer, when the header says it has one) runs past the end of the file.
inline bool Id3v2TagPastEnd(const unsigned char* header, qint64 fileSize)
{
    if (header[0] != 'I' || header[1] != 'D' || header[2] != '3')
        return false;
    const qint64 footer = (header[5] & 0x10) ? 10 : 0;
    return 10 + qint64(SynchsafeToInt(header + 6)) + footer > fileSize;
}

} // namespace plenvo::tags::id3
