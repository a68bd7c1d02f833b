#pragma once
// Which files a batch takes, by the ending of their path (letters in any case),
// and for an MP3 batch also WAV files that carry MPEG Layer III data.
#include "base/user_message.h"

#include <QString>

namespace plenvo {

bool IsWavExtension(const QString& path);   // .wav .wave
bool IsMp3Extension(const QString& path);   // .mp3 .mpga
bool IsFlacExtension(const QString& path);  // .flac .fla
bool IsOggExtension(const QString& path);   // .ogg
bool IsApeExtension(const QString& path);   // .ape
bool IsMp4Extension(const QString& path);   // .aac .m4a .m4b .m4r .m4p .mp4
bool IsM3uExtension(const QString& path);   // .m3u
bool IsM3u8Extension(const QString& path);  // .m3u8

// Whether the RIFF file at path holds "data" and a "fmt " chunk of tag 0x0055.
// Reads at most the first 10 allocation granularities of a file over 1600 of
// them, else the file up to its RIFF size; nothing outside. A file that is
// missing answers false quietly; one that cannot be read answers false with
// *message (when given) saying why.
bool RiffHoldsMpegLayer3(const QString& path, UserMessage* message = nullptr);
// .mp3/.mpga, or a WAV ending whose file passes the RIFF probe.
bool IsMp3File(const QString& path, UserMessage* message = nullptr);

// The type test of a batch type (5 and 6 share one); another type accepts all.
bool AcceptedByBatchType(int batchType, const QString& path, UserMessage* message = nullptr);

// The names a folder scan never offers: "temp.mp3", "temp.wav", "temp.flac",
// "temp.ogg", "temp.ape", letter case included.
bool IsSkippedScanName(const QString& fileName);

// The folder part ("/music" of "/music/a.wav") and the name part of a path.
QString FolderPart(const QString& path);
QString NamePart(const QString& path);

} // namespace plenvo
