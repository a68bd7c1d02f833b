#pragma once
// The audio format of a file as told by its extension alone. Each test looks at the
// end of the name (a bare name or a whole path) and ignores letter case; the dot is
// part of the comparison, so "song.mp3.bak" is not an MP3 file.
#include <QString>

namespace plenvo {

bool IsMp3FileName(const QString& name);  // .mp3 .mpga
bool IsWavFileName(const QString& name);  // .wav .wave
bool IsAacFileName(const QString& name);  // .aac .m4a .m4b .m4p .m4r .mp4
bool IsOggFileName(const QString& name);  // .ogg
bool IsApeFileName(const QString& name);  // .ape
bool IsFlacFileName(const QString& name); // .flac .fla

// The file type code the open routines give a name: MP3 1, WAV 0, AAC 5, Ogg 3,
// APE 4, and FLAC 2 for anything else. The caller has passed the name through
// CheckFileName first, so "anything else" is a FLAC extension.
int FileTypeForOpen(const QString& name);

// True when the folder listing shows the file (any of the six families).
bool IsListedAudioFile(const QString& name);

// The kind of file a name's extension promises. The AAC family parts by
// container: ".aac" is a raw (ADTS or ADIF) stream, the others an MP4 file
// (AAC or ALAC inside). None for a name the program does not open.
enum class NamedKind { None, Wav, Mp3, Flac, Ogg, Ape, RawAac, Mp4 };
NamedKind KindOfName(const QString& name);

// The kind a document of file type code `fileType` (0 WAV, 1 MP3, 2 FLAC,
// 3 Ogg, 4 APE, 5 AAC, 6 ALAC) is written as: AAC by its container (`inMp4`),
// ALAC always in MP4.
NamedKind DocumentKind(int fileType, bool inMp4);

// The extension (without its dot) for a name typed without one: that of
// `sourcePath`, letter case kept, when it names `kind`; else the usual one of
// the kind ("wav", "mp3", "flac", "ogg", "ape", "aac", "m4a").
QString DocumentExtension(NamedKind kind, const QString& sourcePath);

} // namespace plenvo
