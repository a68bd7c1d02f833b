/*
 * Turns the start of an APE file into a FileInfo, and a FileInfo back into descriptor and header
 * bytes. checkFileInfo() does the reading: it steps over an ID3v2 tag, takes magic and version,
 * branches into the newer or older layout, then tests the collected fields against limits and the
 * device's size. readFileInfo() reduces that verdict to whether the file can be opened. The
 * serialize functions write the newer layout alone, and their field order must stay in step with
 * the offsets checkFileInfo() reads.
 */
#include "platform/ape/ape_format.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace plenvo::ape {

namespace {

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p)
{
    // The casts keep a top byte of 0x80 or more from being shifted into the sign bit of an int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Lowest byte first, the order le32() reads.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

bool readExactly(QIODevice& device, uint8_t* buffer, qint64 size)
{
    // A short read counts as failure, so callers do not parse a partly filled buffer.
    return device.read(reinterpret_cast<char*>(buffer), size) == size;
}

// Size of an ID3v2 tag at the current position (0 when there is none).
uint64_t id3v2Size(QIODevice& device)
{
    uint8_t h[10];
    // peek() leaves the position alone, so without a tag the magic is read from the same place.
    if (device.peek(reinterpret_cast<char*>(h), 10) != 10)
        return 0;
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF || h[4] == 0xFF)
        return 0;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80)
        return 0;
    // Four bytes of seven bits each: 00 00 02 01 is 257. The tag's ten header bytes are not
    // included, which makes 267, or 277 with a footer.
    uint64_t size = (uint64_t(h[6]) << 21) | (uint64_t(h[7]) << 14) | (uint64_t(h[8]) << 7) | h[9];
    size += 10;
    if (h[5] & 0x10)
        size += 10;  // footer
    return size;
}

} // namespace

uint32_t blocksPerFrameForLevel(int level)
{
    // Levels 4000 and 5000 give 294912 and 1179648 blocks; other values, valid or not, get 73728.
    switch (level) {
    case 4000: return 73728 * 4;
    case 5000: return 73728 * 16;
    default: return 73728;
    }
}

bool isValidLevel(int level)
{
    return level >= 1000 && level <= 5000 && level % 1000 == 0;
}

HeaderCheck checkFileInfo(QIODevice& device, FileInfo& info)
{
    constexpr HeaderCheck kNotApe = HeaderCheck::NotApe;
    // Nothing of an earlier file remains in info. After NotApe it may be partly filled and must
    // not be relied on.
    info = FileInfo();
    if (!device.seek(0))
        return kNotApe;
    info.junkBytes = id3v2Size(device);
    if (info.junkBytes && !device.seek(qint64(info.junkBytes)))
        return kNotApe;

    uint8_t start[6];
    if (!readExactly(device, start, 6) || std::memcmp(start, "MAC ", 4) != 0)
        return kNotApe;
    info.version = le16(start + 4);
    if (info.version < 3800)
        return kNotApe;  // the old bit-packed formats are not handled

    if (info.version >= 3980) {
        uint8_t d[kDescriptorBytes - 6];
        if (!readExactly(device, d, sizeof d))
            return kNotApe;
        // Offsets in d are six less than in the descriptor, whose first six bytes are already
        // read. The two bytes before d + 2 are those serializeDescriptor() writes as zero.
        info.descriptorBytes = le32(d + 2);
        info.headerBytes = le32(d + 6);
        info.seekTableBytes = le32(d + 10);
        info.headerDataBytes = le32(d + 14);
        info.frameDataBytes = le32(d + 18) | (uint64_t(le32(d + 22)) << 32);
        info.terminatingBytes = le32(d + 26);
        std::memcpy(info.md5, d + 30, 16);
        // Larger sizes pass, and the seek below uses the stated size, so additional descriptor
        // bytes are skipped.
        if (info.descriptorBytes < kDescriptorBytes || info.headerBytes < kHeaderBytes)
            return kNotApe;
        if (!device.seek(qint64(info.junkBytes + info.descriptorBytes)))
            return kNotApe;
        uint8_t h[kHeaderBytes];
        if (!readExactly(device, h, sizeof h))
            return kNotApe;
        info.level = le16(h);
        info.formatFlags = le16(h + 2);
        info.blocksPerFrame = le32(h + 4);
        info.finalFrameBlocks = le32(h + 8);
        info.totalFrames = le32(h + 12);
        info.bitsPerSample = le16(h + 16);
        info.channels = le16(h + 18);
        info.sampleRate = le32(h + 20);
        // Each frame needs a four-byte entry: ten frames need 40 bytes, and 39 / 4 = 9 fails.
        // Dividing avoids the 32-bit overflow that totalFrames * 4 could cause.
        if (uint64_t(info.seekTableBytes) / 4 < info.totalFrames)
            return kNotApe;
    } else {
        uint8_t h[26];
        if (!readExactly(device, h, sizeof h))
            return kNotApe;
        info.level = le16(h);
        info.formatFlags = le16(h + 2);
        info.channels = le16(h + 4);
        info.sampleRate = le32(h + 6);
        info.headerDataBytes = le32(h + 10);
        info.terminatingBytes = le32(h + 14);
        info.totalFrames = le32(h + 18);
        info.finalFrameBlocks = le32(h + 22);
        // This layout has no descriptor, so descriptorBytes stays 0 and the header counts from the
        // magic: 6 + 26 bytes, or 40 with both optional fields.
        info.headerBytes = 32;
        if (info.formatFlags & kFlagPeakLevel)
            info.headerBytes += 4;
        if (info.formatFlags & kFlagSeekElements) {
            // The peak level lies in front of the element count and has to be stepped over to
            // reach it.
            if (info.formatFlags & kFlagPeakLevel)
                device.skip(4);
            uint8_t n[4];
            if (!readExactly(device, n, 4))
                return kNotApe;
            info.seekTableBytes = le32(n) * 4u;
            info.headerBytes += 4;
        } else {
            info.seekTableBytes = info.totalFrames * 4u;
        }
        info.bitsPerSample = (info.formatFlags & kFlag8Bit) ? 8 : (info.formatFlags & kFlag24Bit) ? 24 : 16;
        // The frame length is not stored here but follows from version and level: version 3850
        // gives 9216 at level 3000 and 73728 at level 4000.
        if (info.version >= 3950)
            info.blocksPerFrame = 73728 * 4;
        else if (info.version >= 3900 || info.level >= 4000)
            info.blocksPerFrame = 73728;
        else
            info.blocksPerFrame = 9216;
    }

    // Zero channels or bits would make blockAlign() 0, and Decompressor::getData() divides by it.
    if (info.channels == 0 || info.bitsPerSample == 0 || info.sampleRate == 0 || info.blocksPerFrame == 0)
        return kNotApe;
    // A decoder has filters for the encoder's levels alone.
    if (!isValidLevel(info.level))
        return kNotApe;
    // No level writes longer frames; a frame is buffered whole before its
    // checksum can be tested, so a longer one would cost memory and time on
    // damaged data only.
    if (info.blocksPerFrame > blocksPerFrameForLevel(5000))
        return kNotApe;
    // totalBlocks() relies on this range: three frames of 73728 with a final one of 1000 make
    // 148456 blocks.
    if (info.totalFrames > 0 && (info.finalFrameBlocks == 0 || info.finalFrameBlocks > info.blocksPerFrame))
        return kNotApe;
    // Tables of the sizes writers give them (a seek table of one entry per
    // frame, rounded up by some): a file that ends inside them, or inside the
    // frames the descriptor counts, was cut; larger claims are no APE header.
    const bool plausible = info.descriptorBytes <= 1024 && info.headerBytes <= 1024
                        && uint64_t(info.seekTableBytes) / 4 <= uint64_t(info.totalFrames) + 65536
                        && info.headerDataBytes <= (1u << 20);
    // A negative size counts as 0. The sum below is formed in 64 bits because junkBytes is that
    // wide.
    const uint64_t size = uint64_t(std::max<qint64>(device.size(), 0));
    const uint64_t tables = info.junkBytes + info.descriptorBytes + info.headerBytes
                          + uint64_t(info.seekTableBytes) + info.headerDataBytes;
    if (tables > size)
        return plausible ? HeaderCheck::CutShort : kNotApe;
    // Comes after the table test, so even a file of no frames must contain the tables it declares.
    if (info.totalFrames == 0)
        return HeaderCheck::NoFrames;
    // Only the newer layout counts its frame bytes.
    if (info.version >= 3980 && plausible && tables + info.frameDataBytes + info.terminatingBytes > size)
        return HeaderCheck::CutShort;
    return HeaderCheck::Ok;
}

bool readFileInfo(QIODevice& device, FileInfo& info)
{
    const HeaderCheck check = checkFileInfo(device, info);
    if (check == HeaderCheck::NotApe)
        return false;
    // What the decoder needs lies inside the file.
    const uint64_t tables = info.junkBytes + info.descriptorBytes + info.headerBytes
                          + uint64_t(info.seekTableBytes) + info.headerDataBytes;
    // CutShort covers missing tables and missing frames alike, so the sum is tested again. A file
    // cut inside its frames is accepted here and left for decoding to report.
    return tables <= uint64_t(std::max<qint64>(device.size(), 0));
}


// Writes the fixed sizes, not info's descriptorBytes and headerBytes, which can differ in a file
// that was read. The parts add up as 8 + 7 * 4 + 16 = 52 bytes.
std::vector<uint8_t> serializeDescriptor(const FileInfo& info)
{
    std::vector<uint8_t> out;
    out.reserve(kDescriptorBytes);
    out.insert(out.end(), {'M', 'A', 'C', ' '});
    put16(out, info.version);
    put16(out, 0);
    put32(out, kDescriptorBytes);
    put32(out, kHeaderBytes);
    put32(out, info.seekTableBytes);
    put32(out, info.headerDataBytes);
    // Low word first, as checkFileInfo() joins them: 0x100000002 is written as 2, then 1.
    put32(out, uint32_t(info.frameDataBytes));
    put32(out, uint32_t(info.frameDataBytes >> 32));
    put32(out, info.terminatingBytes);
    out.insert(out.end(), info.md5, info.md5 + 16);
    return out;
}

// Order and widths match the reads from h to h + 20: four 16-bit and four 32-bit fields make 24
// bytes.
std::vector<uint8_t> serializeHeader(const FileInfo& info)
{
    std::vector<uint8_t> out;
    out.reserve(kHeaderBytes);
    put16(out, info.level);
    put16(out, info.formatFlags);
    put32(out, info.blocksPerFrame);
    put32(out, info.finalFrameBlocks);
    put32(out, info.totalFrames);
    put16(out, info.bitsPerSample);
    put16(out, info.channels);
    put32(out, info.sampleRate);
    return out;
}

} // namespace plenvo::ape
