#pragma once
// The legacy 8-bit text of tags (ID3v1, 8-bit ID3v2 frames, RIFF INFO) is in the
// Windows-1252 code page, whatever the locale of this machine.
#include <QByteArray>
#include <QString>

namespace plenvo::tags {

// Decodes leniently: the five bytes Windows-1252 leaves undefined become U+FFFD,
// so non-empty input never gives an empty text. Stops at the first zero byte.
QString DecodeSystemCodePage(const char* data, qsizetype length);
QString DecodeSystemCodePage(const QByteArray& bytes);

// Characters the code page cannot hold become '?'.
QByteArray EncodeSystemCodePage(const QString& text);
// True when the code page holds every character of the text.
bool FitsSystemCodePage(const QString& text);

// 8-bit text of a field that names no encoding (RIFF INFO, MP4 items): Linux
// tools write it in UTF-8, older ones in the code page. Bytes that are valid
// UTF-8 are taken as UTF-8, anything else as the code page; pure ASCII reads the
// same either way.
bool IsValidUtf8(const QByteArray& bytes);
QString DecodeUtf8OrSystemCodePage(const QByteArray& bytes);

} // namespace plenvo::tags
