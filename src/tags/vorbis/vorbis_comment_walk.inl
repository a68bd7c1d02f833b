#pragma once
// Template body of WalkFlacBlocks (included by vorbis_comment.h).

namespace plenvo {

template <typename Reader>
std::optional<FlacLayout> WalkFlacBlocks(uint64_t fileSize, Reader&& read, bool partial)
{
    FlacLayout layout;
    QByteArray head = read(0, 10);
    if (head.size() < 4)
        return std::nullopt;
    if (head.startsWith("ID3") && head.size() == 10) {
        // Synchsafe size, plus a footer when flagged.
        const uint64_t size = (uint64_t(head[6] & 0x7F) << 21) | (uint64_t(head[7] & 0x7F) << 14)
                              | (uint64_t(head[8] & 0x7F) << 7) | uint64_t(head[9] & 0x7F);
        layout.markerOffset = 10 + size + ((uint8_t(head[5]) & 0x10) ? 10 : 0);
        head = read(layout.markerOffset, 4);
    }
    if (!head.startsWith("fLaC"))
        return std::nullopt;
    uint64_t at = layout.markerOffset + 4;
    // A reader keeps the whole blocks met before a damaged header.
    const auto broken = [&]() -> std::optional<FlacLayout> {
        if (!partial || layout.blocks.empty())
            return std::nullopt;
        layout.audioOffset = 0;
        return layout;
    };
    for (;;) {
        if (at > fileSize || fileSize - at < 4)
            return broken();
        const QByteArray h = read(at, 4);
        if (h.size() != 4)
            return broken();
        FlacBlock block;
        block.offset = at;
        block.type = uint8_t(h[0]) & 0x7F;
        block.last = uint8_t(h[0]) & 0x80;
        block.length = uint32_t(uint8_t(h[1])) << 16 | uint32_t(uint8_t(h[2])) << 8 | uint8_t(h[3]);
        if (fileSize - at - 4 < block.length)
            return broken();
        if (layout.blocks.empty() && block.type != kFlacStreamInfo)
            return std::nullopt;
        // Type 127 is forbidden: it would read as a frame's sync code.
        if (block.type == 127)
            return broken();
        if (layout.blocks.size() >= 65536)
            return broken(); // no real stream has that many
        layout.blocks.push_back(block);
        at += 4 + uint64_t(block.length);
        if (block.last)
            break;
    }
    layout.audioOffset = at;
    return layout;
}

} // namespace plenvo
