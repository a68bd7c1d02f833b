// libFuzzer entry point: Ogg pages over arbitrary bytes. Oracle: a parsed page lies
// inside the input; a reassembled packet is no larger than the input; a comment
// rewrite that succeeds yields pages whose comment packet is the one given, and one
// that fails has written nothing it claims; the input is never changed.
#include "tags/vorbis/ogg_pages.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace plenvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray before = input;

    for (bool crc : {false, true}) {
        if (auto page = ParseOggPage(input, 0, crc)) {
            if (page->length > size || page->bodyOffset + page->bodySize > size
                || page->bodyOffset + page->bodySize != page->length)
                std::abort();
        }
    }
    if (auto packet = ReadOggCommentPacket(input))
        if (size_t(packet->size()) > size)
            std::abort();

    // A comment packet whose size comes from the input: from empty to several pages.
    const int packetSize = size >= 2 ? (data[0] | data[1] << 8) * 4 : 7;
    QByteArray packet(std::max(packetSize, 7), 'c');
    packet.replace(0, 7, QByteArray("\x03vorbis", 7));
    QByteArray out;
    const bool ok = WriteOggWithCommentPacket(
        input, packet,
        [&out](const char* bytes, size_t n) {
            out.append(bytes, qsizetype(n));
            return true;
        });
    if (ok) {
        const auto back = ReadOggCommentPacket(out);
        if (!back || *back != packet)
            std::abort();
    }
    if (input != before)
        std::abort();
    return 0;
}
