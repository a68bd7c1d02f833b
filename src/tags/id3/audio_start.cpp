/*
 * Scans bytes for the first audio signature out of a requested set. Both FindAudioStart overloads
 * wrap their source, a descriptor or a byte array, in a read function and hand it to Find, which
 * goes through it in 64 KiB chunks and tests each position with SignatureAt. SignaturesOfFileType
 * gives the mask of kSig bits for a file type.
 */
#include "tags/id3/audio_start.h"

#include "platform/system/file_io.h"
#include "tags/id3/id3_format.h"
#include "tags/tag_file.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace plenvo::tags::id3 {

bool IsMpegFrameStart(const unsigned char* p)
{
    // Three bytes are read without a length check, so the caller must have them. A third byte of
    // 0x90 gives bit-rate index 9 and sample-rate index 0 and passes; 0x9C gives 9 and 3 and
    // fails.
    if (p[0] != 0xFF)
        return false;
    switch (p[1]) {
    case 0xFB: case 0xFA: case 0xF3: case 0xF2: case 0xE3: case 0xE2: break;
    default: return false;
    }
    const int bitrate = p[2] >> 4;
    const int rate = (p[2] >> 2) & 3;
    return bitrate >= 1 && bitrate <= 14 && rate != 3;
}

unsigned SignaturesOfFileType(int fileType)
{
    switch (fileType) {
    case 1: return kSigMpeg;
    case 2: return kSigFlac;
    case 3: return kSigOgg;
    case 4: return kSigApe;
    case 5:
    case 6: return kSigAdts;
    default: return 0;
    }
}

namespace {

using ReadFn = std::function<QByteArray(std::int64_t, std::int64_t)>;

// The signature length at p (0: none), given n bytes from p.
int SignatureAt(const unsigned char* p, qsizetype n, unsigned signatures)
{
    if ((signatures & kSigMpeg) && n >= 3 && IsMpegFrameStart(p))
        return 3;
    if ((signatures & kSigFlac) && n >= 4 && std::memcmp(p, "fLaC", 4) == 0)
        return 4;
    if ((signatures & kSigAdts) && n >= 2 && p[0] == 0xFF && (p[1] == 0xF9 || p[1] == 0xF1))
        return 2;
    if ((signatures & kSigAdts) && n >= 4 && std::memcmp(p, "ADIF", 4) == 0)
        return 4;
    if ((signatures & kSigOgg) && n >= 4 && std::memcmp(p, "OggS", 4) == 0)
        return 4;
    if ((signatures & kSigApe) && n >= 3 && std::memcmp(p, "MAC", 3) == 0)
        return 3;
    return 0;
}

std::int64_t Find(const ReadFn& read, std::int64_t size, std::int64_t from, unsigned signatures,
                  bool skipId3)
{
    // Taken from offset 0 whatever the starting offset is, since a container shows itself at the
    // front of the file.
    const QByteArray head = read(0, 12);
    if ((head.size() >= 4 && std::memcmp(head.constData(), "RIFF", 4) == 0)
        || (head.size() >= 8 && std::memcmp(head.constData() + 4, "ftyp", 4) == 0))
        return -1;
    constexpr std::int64_t kChunk = 1 << 16;
    // Matches are tried at the first 65536 positions of a chunk; the extra 16 bytes let a
    // signature or a ten-byte ID3v2 header starting there be seen whole.
    constexpr std::int64_t kOverlap = 16;
    std::int64_t pos = std::max<std::int64_t>(from, 0);
    while (pos < size) {
        const QByteArray chunk = read(pos, kChunk + kOverlap);
        const auto* c = reinterpret_cast<const unsigned char*>(chunk.constData());
        const qsizetype limit = std::min<qsizetype>(chunk.size(), kChunk);
        std::int64_t next = pos + limit;
        for (qsizetype i = 0; i < limit; ++i) {
            const qsizetype n = chunk.size() - i;
            if (SignatureAt(c + i, n, signatures))
                return pos + i;
            if (skipId3 && n >= 10 && c[i] == 'I' && c[i + 1] == 'D' && c[i + 2] == '3') {
                // Size bytes 00 00 02 01 mean 257, so a tag at 0 ends at 267, or at 277 with a
                // footer.
                std::int64_t end = pos + i + 10 + std::int64_t(SynchsafeToInt(c + i + 6));
                if (c[i + 3] == 4 && (c[i + 5] & 0x10))
                    end += 10; // footer
                if (end > size)
                    return -1;
                // The rest of the chunk is dropped, so bytes inside the tag, such as a picture,
                // are not tested as audio.
                next = end;
                break;
            }
        }
        pos = next;
    }
    return -1;
}

} // namespace

std::int64_t FindAudioStart(int fd, std::int64_t fileSize, std::int64_t from, unsigned signatures,
                            bool skipId3)
{
    const ReadFn read = [&](std::int64_t offset, std::int64_t length) {
        return ReadRange(fd, fileSize, offset, length);
    };
    return Find(read, fileSize, from, signatures, skipId3);
}

std::int64_t FindAudioStart(const QByteArray& file, std::int64_t from, unsigned signatures,
                            bool skipId3)
{
    const ReadFn read = [&](std::int64_t offset, std::int64_t length) {
        return file.mid(offset, length);
    };
    return Find(read, file.size(), from, signatures, skipId3);
}

} // namespace plenvo::tags::id3
