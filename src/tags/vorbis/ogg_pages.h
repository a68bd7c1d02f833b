#pragma once
// Ogg pages (RFC 3533) as the Vorbis comment code reads and writes them: the page
// checksum, a bounded page parser, the reassembly of a stream's header packets and
// the re-pager that lays new header packets into pages. Nothing here trusts a
// length it has not checked against the bytes it was given.
#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace plenvo {

extern const uint32_t g_oggCrcTable[256];

// CRC of a whole page whose checksum field holds four zero bytes.
uint32_t ComputeOggPageCrc(const uint8_t* data, size_t length);

inline constexpr size_t kOggHeaderSize = 27;
inline constexpr size_t kOggMaxBody = 255 * 255;

enum OggHeaderType : uint8_t {
    kOggContinued = 1,
    kOggFirstPage = 2,
    kOggLastPage = 4,
};

struct OggPage {
    size_t offset = 0;   // of "OggS" in the data
    size_t length = 0;   // header + segment table + body
    uint8_t version = 0;
    uint8_t headerType = 0;
    int64_t granule = 0;
    uint32_t serial = 0;
    uint32_t sequence = 0;
    uint32_t crc = 0;
    int segments = 0;
    size_t bodyOffset = 0; // in the data
    size_t bodySize = 0;
};

// The page at offset, when a whole page lies there; with checkCrc its checksum
// must match too.
std::optional<OggPage> ParseOggPage(QByteArrayView data, size_t offset, bool checkCrc);
// The lacing value i of a parsed page.
inline uint8_t OggLacing(QByteArrayView data, const OggPage& page, int i)
{
    return static_cast<uint8_t>(data[qsizetype(page.offset + kOggHeaderSize + i)]);
}

// Sets the checksum field of the page at data[0..length) from its bytes.
void StampOggPageCrc(uint8_t* page, size_t length);

// The comment packet (the second packet of the first stream), or nullopt. Lenient:
// checksums are not checked, so a reader still gets tags out of a damaged file.
std::optional<QByteArray> ReadOggCommentPacket(QByteArrayView data);

struct OggPageTemplate {
    uint8_t version = 0;
    uint32_t serial = 0;
    uint32_t firstSequence = 0;
    bool firstContinued = false; // the first page continues a packet
};

// Lays complete packets into pages of at most 255 lacing values: every packet end
// gets its terminating value (0 after a multiple of 255), a page where no packet
// ends has granule -1, others granule `granule`, and the last page is flushed.
// Returns the pages with sequence numbers from firstSequence and their checksums.
QByteArray PageOggPackets(const std::vector<QByteArray>& packets, const OggPageTemplate& tpl,
                          int64_t granule, uint32_t* pageCount);

// Receives the output of a rewrite piece by piece; false stops it.
using OggSink = std::function<bool(const char* data, size_t length)>;

// Writes the data with the comment packet of its first logical stream replaced:
// the header pages after the identification page are laid out anew, the pages of
// that stream behind them renumbered (with new checksums) up to its last page;
// other streams' pages and every other byte stay as they are. False (with a
// reason in *error when given) when the headers cannot be found whole or the sink
// fails.
bool WriteOggWithCommentPacket(QByteArrayView data, const QByteArray& packet,
                               const OggSink& sink, QByteArray* error = nullptr);

} // namespace plenvo
