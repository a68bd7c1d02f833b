#pragma once
// Where the audio of a file starts: the first MPEG, ADTS/ADIF, FLAC, Ogg or
// Monkey's Audio signature, passing over ID3v2 tags in front of it.
#include "tags/id3/id3_reader.h"

#include <cstdint>

namespace plenvo::tags::id3 {

// The MPEG frame test: FF, a layer/version byte of MPEG-1/2/2.5 layer 2 or 3
// (FB, FA, F3, F2, E3, E2), a bit-rate index from 1 to 14 and a sample-rate index
// from 0 to 2 (any padding or private bit).
bool IsMpegFrameStart(const unsigned char* p);

// The signatures of a file type (FileTypeCode): 1 MP3, 2 FLAC, 3 Ogg Vorbis,
// 4 Monkey's Audio, 5 AAC and 6 ALAC; none for WAV (0) and any other type.
unsigned SignaturesOfFileType(int fileType);

// Searches from offset `from` for the first position holding one of the
// signatures; with skipId3, an ID3v2 tag met on the way is passed over by its
// size. Files of containers that only hold audio inside boxes or chunks (RIFF,
// MP4) have no such start: a chance pattern inside them must never be taken
// for one. -1 when there is none.
std::int64_t FindAudioStart(int fd, std::int64_t fileSize, std::int64_t from, unsigned signatures,
                            bool skipId3);
std::int64_t FindAudioStart(const QByteArray& file, std::int64_t from, unsigned signatures,
                            bool skipId3);

} // namespace plenvo::tags::id3
