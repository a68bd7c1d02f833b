// Ogg pages: the checksum against libogg, the re-pager against libogg's own page
// and packet assembly, and damaged pages.
#include "tags/vorbis/ogg_pages.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstring>

namespace plenvo {
namespace {

// Makes a repeatable pattern: seed 3 gives 3, 10, 17 and so on. It repeats every 256 bytes while
// an Ogg segment holds 255, so a lost or swapped full segment shifts the pattern and shows up in a
// comparison. Different seeds keep packets of equal size apart.
QByteArray Filled(int size, char seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + i * 7);
    return b;
}

// The three page vectors run in parallel, with one entry for each page libogg accepted; the
// packets have their own count, since a page can end several packets or none.
struct Demuxed {
    std::vector<QByteArray> packets;
    std::vector<int64_t> granules; // per page
    std::vector<long> sequences;
    std::vector<bool> continued;
    int badPages = 0;
};

// Pages through libogg, which checks every checksum and the sequence numbers.
Demuxed Demux(const QByteArray& bytes)
{
    Demuxed d;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // libogg hands out its own buffer, and ogg_sync_wrote then tells it how much was filled. All
    // bytes go in at once, so a later "need more data" can only mean the end of the input.
    char* buffer = ogg_sync_buffer(&sync, bytes.size());
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    ogg_sync_wrote(&sync, bytes.size());
    ogg_stream_state stream;
    bool init = false;
    ogg_page page;
    for (;;) {
        const int r = ogg_sync_pageout(&sync, &page);
        if (r == 0)
            break;
        // A negative result means libogg had to skip bytes to find the next page, as it does after
        // a wrong checksum. The loop goes on, so one bad page does not hide the ones behind it.
        if (r < 0) {
            ++d.badPages;
            continue;
        }
        // The stream takes its serial number from the first good page; ogg_stream_pagein then
        // refuses a page with another serial.
        if (!init) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            init = true;
        }
        d.granules.push_back(ogg_page_granulepos(&page));
        d.sequences.push_back(ogg_page_pageno(&page));
        d.continued.push_back(ogg_page_continued(&page));
        EXPECT_EQ(ogg_stream_pagein(&stream, &page), 0);
        ogg_packet packet;
        int pr;
        // One page can complete several packets, so they are drained before the next page goes in.
        // The packet points into libogg's memory and is copied at once. A negative result reports
        // a gap in the page sequence.
        while ((pr = ogg_stream_packetout(&stream, &packet)) != 0) {
            EXPECT_GT(pr, 0) << "libogg saw a hole";
            if (pr > 0)
                d.packets.emplace_back(reinterpret_cast<const char*>(packet.packet),
                                       qsizetype(packet.bytes));
        }
    }
    // Without a single good page the stream was never initialised, and clearing it would free
    // garbage pointers.
    if (init)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return d;
}

TEST(OggPages, ChecksumMatchesLibogg)
{
    EXPECT_EQ(g_oggCrcTable[0], 0u);
    EXPECT_EQ(g_oggCrcTable[1], 0x04C11DB7u);
    // Entry 2 is entry 1 shifted left by one bit, and entry 3 is entries 1 and 2 combined by XOR,
    // which ties the table to its generator value.
    EXPECT_EQ(g_oggCrcTable[2], 0x09823B6Eu);
    EXPECT_EQ(g_oggCrcTable[3], 0x0D4326D9u);
    EXPECT_EQ(g_oggCrcTable[255], 0xB1F740B4u);

    uint32_t pages = 0;
    QByteArray bytes = PageOggPackets({Filled(1000, 3)}, {0, 77, 5, false}, 0, &pages);
    ASSERT_EQ(pages, 1u);
    ogg_page page;
    page.header = reinterpret_cast<unsigned char*>(bytes.data());
    // The fixed header is 27 bytes and its last byte counts the segments in the table behind it. A
    // packet of 1000 bytes takes 3 full segments and one of 235, so the header is 31 bytes long.
    page.header_len = 27 + bytes[26];
    page.body = page.header + page.header_len;
    page.body_len = bytes.size() - page.header_len;
    // Taken as a copy, because ogg_page_checksum_set writes its result through page.header into
    // the same four bytes.
    const QByteArray ours = bytes.mid(22, 4);
    ogg_page_checksum_set(&page);
    EXPECT_EQ(bytes.mid(22, 4), ours);

    // The field's old content does not matter; the sequence number does.
    QByteArray other = bytes;
    // Byte 18 is the low byte of the page sequence number, which goes from 5 to 6 here. The old
    // checksum is still in place when the page is stamped again.
    other[18] = char(other[18] + 1);
    StampOggPageCrc(reinterpret_cast<uint8_t*>(other.data()), size_t(other.size()));
    EXPECT_NE(other.mid(22, 4), bytes.mid(22, 4));
}

// The comment and setup packets laid out for every size that matters: multiples of
// 255, just under, setups ending on a boundary, several full pages.
TEST(OggPages, RepagerLaysEveryPacketSizeOut)
{
    const int k = int(kOggMaxBody);
    // A packet takes size / 255 + 1 segments, so an exact multiple of 255 needs a closing segment
    // of length 0. With a page limit of 255 segments, 65024 bytes just fit on one page, while
    // 65025 bytes need 256 segments and run on to a second.
    const std::vector<std::pair<int, int>> cases = {
        {0, 1},         {1, 255},          {254, 510},       {255, 254},
        {256, 4000},    {510, 255},        {k - 1, 1},       {k, 0},
        {k - 255, 255}, {k + 1, 3000},     {k - 7, 255 * 3}, {2 * k, 255},
        {3 * k + 17, 4096}, {1 << 20, 7},  {300000, 65025},
    };
    for (const auto& [comment, setup] : cases) {
        SCOPED_TRACE(testing::Message() << "comment " << comment << " setup " << setup);
        const QByteArray a = Filled(comment, 1), b = Filled(setup, 2);
        uint32_t pages = 0;
        const QByteArray bytes = PageOggPackets({a, b}, {0, 1234, 0, false}, 0, &pages);
        const Demuxed d = Demux(bytes);
        EXPECT_EQ(d.badPages, 0);
        ASSERT_EQ(d.packets.size(), 2u);
        EXPECT_EQ(d.packets[0], a);
        EXPECT_EQ(d.packets[1], b);
        ASSERT_EQ(d.granules.size(), size_t(pages));
        EXPECT_EQ(d.granules.back(), 0);
        for (size_t i = 0; i < d.sequences.size(); ++i)
            EXPECT_EQ(d.sequences[i], long(i));
        // A page on which no packet ends has granule -1.
        size_t segments = size_t(comment / 255 + 1);
        // The last page is left out because the setup packet ends there, which was checked above.
        // For a comment of 300000 bytes there are 1177 segments: page 4 holds segments 1021 to
        // 1275 and so gets granule 0, while pages 0 to 3 get -1.
        for (size_t i = 0; i + 1 < d.granules.size(); ++i) {
            const bool commentEndsHere = segments > i * 255 && segments <= (i + 1) * 255;
            EXPECT_EQ(d.granules[i], commentEndsHere ? 0 : -1) << "page " << i;
        }
    }
}

// Audio packets that share the setup header's page, headers of any size before and
// after: every packet comes out as it went in, in order, on pages libogg accepts
// with consecutive numbers.
TEST(OggPages, CommentRewriteKeepsPacketsThatShareTheSetupPage)
{
    // Overwrites the first 7 bytes with the type byte and "vorbis", so the size stays as asked
    // only if it is at least 7; the smallest used here is 8.
    const auto header = [](char type, int size) {
        QByteArray p = Filled(size, type);
        p.replace(0, 7, QByteArray(1, type) + "vorbis");
        return p;
    };
    const QByteArray id = header(1, 30), setup = header(5, 3000);
    const std::vector<QByteArray> audio = {Filled(100, 7), Filled(5000, 8), Filled(70000, 9)};
    const QByteArray last = Filled(900, 10);
    for (int oldSize : {20, 70000, 200000}) {
        for (int newSize : {8, 65024, 100000}) {
            SCOPED_TRACE(testing::Message() << oldSize << " -> " << newSize);
            QByteArray data = PageOggPackets({id}, {0, 9, 0, false}, 0, nullptr);
            // The flag byte is covered by the checksum, so the page has to be stamped again after
            // the change.
            data[5] = char(kOggFirstPage);
            StampOggPageCrc(reinterpret_cast<uint8_t*>(data.data()), size_t(data.size()));
            uint32_t pages = 0;
            // Comment, setup and audio are paged in one run, which is what puts the first audio
            // packets on the page where the setup header ends.
            std::vector<QByteArray> packets = {header(3, oldSize), setup};
            packets.insert(packets.end(), audio.begin(), audio.end());
            data += PageOggPackets(packets, {0, 9, 1, false}, 0, &pages);
            // The identification page is number 0 and the run after it took `pages` numbers, so
            // the last page continues at 1 + pages.
            QByteArray tail = PageOggPackets({last}, {0, 9, 1 + pages, false}, 4410, nullptr);
            tail[5] = char(kOggLastPage);
            StampOggPageCrc(reinterpret_cast<uint8_t*>(tail.data()), size_t(tail.size()));
            data += tail;

            const QByteArray comment = header(3, newSize);
            QByteArray out;
            ASSERT_TRUE(WriteOggWithCommentPacket(data, comment, [&](const char* d, size_t n) {
                out.append(d, qsizetype(n));
                return true;
            }));
            const Demuxed d = Demux(out);
            EXPECT_EQ(d.badPages, 0);
            std::vector<QByteArray> expected = {id, comment, setup};
            expected.insert(expected.end(), audio.begin(), audio.end());
            expected.push_back(last);
            EXPECT_EQ(d.packets, expected);
            // A comment of another size can change the number of pages, so the untouched pages
            // behind it need new numbers and checksums as well.
            for (size_t i = 0; i < d.sequences.size(); ++i)
                EXPECT_EQ(d.sequences[i], long(i));
            EXPECT_EQ(d.granules.back(), 4410);
        }
    }
}

TEST(OggPages, DamagedPagesAreRefused)
{
    const QByteArray page = PageOggPackets({Filled(600, 9)}, {0, 5, 0, false}, 0, nullptr);
    EXPECT_TRUE(ParseOggPage(page, 0, true).has_value());
    // The page is 630 bytes: 27 fixed, 3 segment sizes and 600 of body. The cuts fall before the
    // segment count, before and inside the segment table, and one byte short of the end. The
    // checksum test is off, so the length checks alone must refuse them.
    for (int cut : {0, 4, 26, 27, 28, int(page.size()) - 1})
        EXPECT_FALSE(ParseOggPage(QByteArrayView(page).first(cut), 0, false)) << cut;
    QByteArray bad = page;
    // Byte 100 lies in the body, so the page still has a valid layout and only the checksum can
    // tell that it changed.
    bad[100] = char(bad[100] ^ 0x40);
    EXPECT_FALSE(ParseOggPage(bad, 0, true));
    EXPECT_TRUE(ParseOggPage(bad, 0, false));
    EXPECT_FALSE(ParseOggPage(page, size_t(page.size()) + 5, false));

    // A rewrite of anything that is not a whole set of Vorbis headers fails cleanly.
    QByteArray written;
    const OggSink sink = [&](const char* d, size_t n) {
        written.append(d, qsizetype(n));
        return true;
    };
    // This page is sound, but its packet does not start with a Vorbis header marker.
    EXPECT_FALSE(WriteOggWithCommentPacket(page, "\x03vorbis", sink));
    EXPECT_FALSE(WriteOggWithCommentPacket(bad, "\x03vorbis", sink));
    EXPECT_FALSE(WriteOggWithCommentPacket(QByteArray(), "\x03vorbis", sink));
}

} // namespace
} // namespace plenvo
