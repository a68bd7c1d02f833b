#pragma once
// The header boxes every audio track of ours carries: mvhd, tkhd, mdhd, a sound
// hdlr, and smhd with dinf. Version 0 boxes with 32-bit times and durations.
#include <QByteArray>

#include <cstdint>
#include <vector>

namespace plenvo::mp4 {

// Seconds since 1904-01-01, low 32 bits.
uint32_t Mp4TimeNow();

void AppendMovieHeaderBox(QByteArray& out, uint32_t time, uint32_t timeScale, uint32_t duration,
                          uint32_t nextTrackId = 2);
void AppendTrackHeaderBox(QByteArray& out, uint32_t time, uint32_t flags, uint32_t duration,
                          uint16_t alternateGroup);
void AppendMediaHeaderBox(QByteArray& out, uint32_t time, uint32_t timeScale, uint32_t duration);
// handler "soun" with the given name bytes (terminator included).
void AppendSoundHandlerBox(QByteArray& out, const QByteArray& name);
// smhd, then dinf with one self-contained url entry.
void AppendSoundMediaInfoHeaders(QByteArray& out);

// stsc, stsz and stco (co64 when asked) for samples stored back to back from
// firstOffset, perChunk samples to a chunk and the rest in the last one. One
// chunk of fewer samples gets a single stsc entry.
QByteArray BuildChunkTables(const std::vector<uint32_t>& sizes, uint32_t perChunk,
                            uint64_t firstOffset, bool co64);

} // namespace plenvo::mp4
