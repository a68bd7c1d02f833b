/*
 * Reads and builds Ogg pages and swaps the comment header of a Vorbis stream held in memory.
 * ParseOggPage checks one page against the bounds of the data, and PageOggPackets cuts packets
 * into pages. WriteOggWithCommentPacket joins them: it walks the three header packets, pages the
 * comment and setup headers anew, and renumbers the stream's later pages when the page count has
 * changed. Stamping the checksum must be the last step on a page, because it covers the other
 * bytes.
 */
#include "tags/vorbis/ogg_pages.h"

#include <array>
#include <cstring>

namespace plenvo {

namespace {

// Entry i is byte i, placed in the top eight bits, after eight steps of the division, highest bit
// first. For i = 1 seven shifts move the bit to the top, and the eighth drops it and leaves the
// polynomial 0x04C11DB7, which the assertion below checks.
constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        table[i] = r;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x04C11DB7u && kCrcTable[255] == 0xB1F740B4u);

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

const uint8_t* Bytes(QByteArrayView data)
{
    return reinterpret_cast<const uint8_t*>(data.data());
}

// One page of the first stream with the packet bytes it carries.
struct PagePackets {
    size_t pageIndex = 0;
    int packetsEnded = 0; // packets completed on this page
};

} // namespace

const uint32_t g_oggCrcTable[256] = {
#define ROW(i) kCrcTable[i], kCrcTable[i + 1], kCrcTable[i + 2], kCrcTable[i + 3]
#define ROW16(i) ROW(i), ROW(i + 4), ROW(i + 8), ROW(i + 12)
    ROW16(0), ROW16(16), ROW16(32), ROW16(48), ROW16(64), ROW16(80), ROW16(96), ROW16(112),
    ROW16(128), ROW16(144), ROW16(160), ROW16(176), ROW16(192), ROW16(208), ROW16(224),
    ROW16(240),
#undef ROW16
#undef ROW
};

// Starts at zero, takes the highest bit first and does no final inversion, as Ogg asks; the CRC-32
// of zlib gives other values. The single byte 01 gives entry 1, 0x04C11DB7.
uint32_t ComputeOggPageCrc(const uint8_t* data, size_t length)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i)
        crc = (crc << 8) ^ g_oggCrcTable[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

// The checksum is taken with its own four bytes set to zero, so they are cleared first. Any change
// to the page after this call makes it stale.
void StampOggPageCrc(uint8_t* page, size_t length)
{
    std::memset(page + 22, 0, 4);
    PutLe32(page + 22, ComputeOggPageCrc(page, length));
}

std::optional<OggPage> ParseOggPage(QByteArrayView data, size_t offset, bool checkCrc)
{
    const size_t size = size_t(data.size());
    // The offset is compared first, because size - offset is unsigned and would wrap to a huge
    // number for an offset past the end.
    if (offset > size || size - offset < kOggHeaderSize)
        return std::nullopt;
    const uint8_t* p = Bytes(data) + offset;
    if (std::memcmp(p, "OggS", 4) != 0)
        return std::nullopt;
    OggPage page;
    page.offset = offset;
    page.version = p[4];
    page.headerType = p[5];
    // The granule lies in bytes 6 to 13, lowest first, so the loop starts at the top one. Eight
    // bytes of FF give -1, the mark of a page on which no packet ends.
    uint64_t granule = 0;
    for (int i = 7; i >= 0; --i)
        granule = granule << 8 | p[6 + i];
    page.granule = int64_t(granule);
    page.serial = Le32(p + 14);
    page.sequence = Le32(p + 18);
    page.crc = Le32(p + 22);
    page.segments = p[26];
    if (size - offset < kOggHeaderSize + size_t(page.segments))
        return std::nullopt;
    size_t body = 0;
    for (int i = 0; i < page.segments; ++i)
        body += p[kOggHeaderSize + i];
    page.bodyOffset = offset + kOggHeaderSize + size_t(page.segments);
    page.bodySize = body;
    if (size - page.bodyOffset < body)
        return std::nullopt;
    page.length = kOggHeaderSize + size_t(page.segments) + body;
    if (checkCrc) {
        QByteArray copy(reinterpret_cast<const char*>(p), qsizetype(page.length));
        std::memset(copy.data() + 22, 0, 4);
        if (ComputeOggPageCrc(reinterpret_cast<const uint8_t*>(copy.constData()), page.length)
            != page.crc)
            return std::nullopt;
    }
    return page;
}

std::optional<QByteArray> ReadOggCommentPacket(QByteArrayView data)
{
    // Lenient: resynchronise on the next "OggS" after a damaged page, and follow the
    // first stream's pages only.
    const size_t size = size_t(data.size());
    std::optional<uint32_t> serial;
    int packetIndex = 0;
    QByteArray current;
    size_t offset = 0;
    while (offset < size) {
        auto page = ParseOggPage(data, offset, false);
        if (!page) {
            // The search starts one byte on; from offset itself it could find the same bad page
            // again and never move.
            const qsizetype next = QByteArrayView(data).indexOf(QByteArrayView("OggS"),
                                                               qsizetype(offset + 1));
            if (next < 0)
                return std::nullopt;
            offset = size_t(next);
            continue;
        }
        offset += page->length;
        if (!serial)
            serial = page->serial;
        else if (page->serial != *serial)
            continue;
        size_t body = page->bodyOffset;
        for (int i = 0; i < page->segments; ++i) {
            const uint8_t lace = OggLacing(data, *page, i);
            if (packetIndex == 1)
                current.append(data.data() + body, lace);
            body += lace;
            // A lacing value below 255 ends a packet. packetIndex and current live across pages,
            // so a comment header spread over several pages is collected until its end; data that
            // stops earlier gives nullopt.
            if (lace < 255) {
                if (packetIndex == 1)
                    return current;
                ++packetIndex;
            }
        }
    }
    return std::nullopt;
}

QByteArray PageOggPackets(const std::vector<QByteArray>& packets, const OggPageTemplate& tpl,
                          int64_t granule, uint32_t* pageCount)
{
    // Lacing values of all packets in order, each with the packet it ends (or -1).
    struct Segment {
        const char* bytes;
        uint8_t size;
        bool endsPacket;
    };
    std::vector<Segment> segments;
    for (const QByteArray& packet : packets) {
        qsizetype at = 0;
        for (;;) {
            const qsizetype left = packet.size() - at;
            // A packet ends with a segment below 255, so 600 bytes give 255, 255, 90, while
            // exactly 255 bytes give 255 and 0, and an empty packet a single 0.
            const uint8_t size = uint8_t(left >= 255 ? 255 : left);
            segments.push_back({packet.constData() + at, size, size < 255});
            at += size;
            if (size < 255)
                break;
        }
    }
    QByteArray out;
    uint32_t pages = 0;
    bool continued = tpl.firstContinued;
    size_t first = 0;
    while (first < segments.size()) {
        // The segment count of a page is one byte, so 255 is the most. A packet of 70000 bytes has
        // 275 segments: 255 of them (65025 bytes) fill the first page, whose granule is -1 as no
        // packet ends there, and 20 (4975 bytes) go on a second page, marked continued.
        const size_t count = std::min<size_t>(255, segments.size() - first);
        bool anyEnd = false;
        size_t body = 0;
        for (size_t i = first; i < first + count; ++i) {
            anyEnd = anyEnd || segments[i].endsPacket;
            body += segments[i].size;
        }
        const qsizetype start = out.size();
        out.resize(start + qsizetype(kOggHeaderSize + count + body));
        // The resize may move the buffer, so the page pointer is taken after it and holds for this
        // page only.
        uint8_t* p = reinterpret_cast<uint8_t*>(out.data()) + start;
        std::memcpy(p, "OggS", 4);
        p[4] = tpl.version;
        p[5] = continued ? kOggContinued : 0;
        const uint64_t g = anyEnd ? uint64_t(granule) : ~uint64_t(0);
        for (int i = 0; i < 8; ++i)
            p[6 + i] = uint8_t(g >> (8 * i));
        PutLe32(p + 14, tpl.serial);
        PutLe32(p + 18, tpl.firstSequence + pages);
        p[26] = uint8_t(count);
        uint8_t* b = p + kOggHeaderSize + count;
        for (size_t i = 0; i < count; ++i) {
            p[kOggHeaderSize + i] = segments[first + i].size;
            std::memcpy(b, segments[first + i].bytes, segments[first + i].size);
            b += segments[first + i].size;
        }
        StampOggPageCrc(p, kOggHeaderSize + count + body);
        continued = !segments[first + count - 1].endsPacket;
        first += count;
        ++pages;
    }
    if (pageCount)
        *pageCount = pages;
    return out;
}

bool WriteOggWithCommentPacket(QByteArrayView data, const QByteArray& packet,
                               const OggSink& sink, QByteArray* error)
{
    // A failure other than "write" is found before the first call of sink, so a file refused for
    // its structure has had nothing written.
    auto fail = [error](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    const size_t size = size_t(data.size());
    // Walk the pages from the start until the first stream's three header packets
    // are complete. The pages must follow each other without a gap.
    std::vector<OggPage> pages;
    std::optional<uint32_t> serial;
    int packetIndex = 0;     // packet the next segment of the stream belongs to
    QByteArray setup;
    size_t commentFirstPage = 0, setupLastPage = 0;
    int leftoverFirst = -1;  // lacing index after the setup packet's end
    bool commentStarted = false;
    size_t offset = 0;
    while (packetIndex < 3) {
        auto page = ParseOggPage(data, offset, true);
        if (!page)
            return fail("the Ogg header pages are damaged or incomplete");
        pages.push_back(*page);
        offset += page->length;
        if (!serial) {
            if (!(page->headerType & kOggFirstPage))
                return fail("the file does not begin with a first Ogg page");
            serial = page->serial;
        } else if (page->serial != *serial) {
            continue;
        }
        size_t body = page->bodyOffset;
        for (int i = 0; i < page->segments && packetIndex < 3; ++i) {
            const uint8_t lace = OggLacing(data, *page, i);
            if (packetIndex == 1 && !commentStarted) {
                // The stream's pages from here to the end of the setup header are replaced whole,
                // so an identification header sharing this page would be lost with it.
                if (i != 0)
                    return fail("the comment header does not begin a page");
                commentStarted = true;
                commentFirstPage = pages.size() - 1;
            }
            if (packetIndex == 2)
                setup.append(data.data() + body, lace);
            body += lace;
            if (lace < 255) {
                ++packetIndex;
                if (packetIndex == 3) {
                    setupLastPage = pages.size() - 1;
                    if (i + 1 < page->segments)
                        leftoverFirst = i + 1;
                }
            }
        }
        if (packetIndex == 1 && !commentStarted && page->segments > 0
            && OggLacing(data, *page, page->segments - 1) == 255)
            return fail("the identification header runs over its page");
    }
    if (setup.size() < 7 || setup[0] != 5 || QByteArrayView(setup).sliced(1, 6) != "vorbis")
        return fail("the setup header is not a Vorbis setup header");

    const OggPage& commentPage = pages[commentFirstPage];
    OggPageTemplate tpl;
    tpl.version = commentPage.version;
    tpl.serial = *serial;
    // The new pages start at the number of the first page they replace.
    tpl.firstSequence = commentPage.sequence;
    uint32_t newPages = 0;
    QByteArray headerPages = PageOggPackets({packet, setup}, tpl, 0, &newPages);

    // What the setup page carried behind the setup header (audio packets that share
    // its page) keeps its granule on a page of its own.
    QByteArray leftoverPage;
    // With lacing values 255, 40, 80, 90 and a setup header ending at the second, leftoverFirst is
    // 2: count becomes 2, skip 295 and body 170.
    if (leftoverFirst >= 0) {
        const OggPage& last = pages[setupLastPage];
        const int count = last.segments - leftoverFirst;
        size_t skip = 0, body = 0;
        bool anyEnd = false;
        for (int i = 0; i < last.segments; ++i) {
            const uint8_t lace = OggLacing(data, last, i);
            if (i < leftoverFirst)
                skip += lace;
            else {
                body += lace;
                anyEnd = anyEnd || lace < 255;
            }
        }
        leftoverPage.resize(qsizetype(kOggHeaderSize + size_t(count) + body));
        uint8_t* p = reinterpret_cast<uint8_t*>(leftoverPage.data());
        std::memcpy(p, data.data() + last.offset, kOggHeaderSize);
        // The copied header brings version, granule and serial with it. The page now starts with a
        // new packet, so the continued flag goes; a last-page flag stays.
        p[5] = last.headerType & uint8_t(~(kOggContinued | kOggFirstPage));
        if (!anyEnd)
            std::memset(p + 6, 0xFF, 8);
        PutLe32(p + 18, tpl.firstSequence + newPages);
        p[26] = uint8_t(count);
        for (int i = 0; i < count; ++i)
            p[kOggHeaderSize + i] = OggLacing(data, last, leftoverFirst + i);
        std::memcpy(p + kOggHeaderSize + count, data.data() + last.bodyOffset + skip, body);
        StampOggPageCrc(p, size_t(leftoverPage.size()));
        ++newPages;
    }

    // Pages are numbered per stream, so those of other streams do not count. Two old pages
    // numbered 1 and 2 that become four give a delta of 2, and page 3 is renumbered 5.
    uint32_t oldPages = 0;
    for (size_t i = commentFirstPage; i <= setupLastPage; ++i)
        oldPages += pages[i].serial == *serial ? 1 : 0;
    const int64_t delta = int64_t(newPages) - int64_t(oldPages);
    const bool streamEnded = pages[setupLastPage].headerType & kOggLastPage;

    // Everything before the comment page, the identification header included, goes out unchanged.
    // leftoverPage may be empty, so sink must take a length of zero.
    if (!sink(data.data(), commentPage.offset) || !sink(headerPages.constData(), size_t(headerPages.size()))
        || !sink(leftoverPage.constData(), size_t(leftoverPage.size())))
        return fail("write");
    // Other streams' pages that stood between the header pages keep their order.
    for (size_t i = commentFirstPage; i <= setupLastPage; ++i)
        if (pages[i].serial != *serial
            && !sink(data.data() + pages[i].offset, pages[i].length))
            return fail("write");

    // No later page needs a new number here: either the page count is the same, or the stream's
    // last page was the one that ended the setup header.
    if (delta == 0 || streamEnded)
        return sink(data.data() + offset, size - offset) || fail("write");

    // Renumber the stream's later pages up to its last page; the rest as it is.
    QByteArray scratch;
    while (offset < size) {
        auto page = ParseOggPage(data, offset, false);
        if (!page)
            break; // damaged tail: copied as it stands
        if (page->serial != *serial) {
            if (!sink(data.data() + offset, page->length))
                return fail("write");
            offset += page->length;
            continue;
        }
        scratch = QByteArray(data.data() + offset, qsizetype(page->length));
        uint8_t* p = reinterpret_cast<uint8_t*>(scratch.data());
        // The number is part of what the checksum covers, so the page is stamped again. This is
        // done on a copy, because data is a read-only view.
        PutLe32(p + 18, uint32_t(int64_t(page->sequence) + delta));
        StampOggPageCrc(p, page->length);
        if (!sink(scratch.constData(), page->length))
            return fail("write");
        offset += page->length;
        // Whatever follows the stream's last page, such as a chained stream with its own
        // numbering, is copied unchanged by the final call.
        if (page->headerType & kOggLastPage)
            break;
    }
    return sink(data.data() + offset, size - offset) || fail("write");
}

} // namespace plenvo
