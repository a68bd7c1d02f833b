#pragma once
// The header boxes every audio track of ours carries: mvhd, tkhd, mdhd, a sound
// hdlr, and smhd with dinf. Version 0 boxes with 32-bit times and durations.
#include <QByteArray>

#include <cstdint>

namespace plenvo::mp4 {

// Seconds since 1904-01-01, low 32 bits.
uint32_t Mp4TimeNow();

void AppendMovieHeaderBox(QByteArray& out, uint32_t time, uint32_t timeScale, uint32_t duration);
void AppendTrackHeaderBox(QByteArray& out, uint32_t time, uint32_t flags, uint32_t duration,
                          uint16_t alternateGroup);
void AppendMediaHeaderBox(QByteArray& out, uint32_t time, uint32_t timeScale, uint32_t duration);
// handler "soun" with the given name bytes (terminator included).
void AppendSoundHandlerBox(QByteArray& out, const QByteArray& name);
// smhd, then dinf with one self-contained url entry.
void AppendSoundMediaInfoHeaders(QByteArray& out);

} // namespace plenvo::mp4
