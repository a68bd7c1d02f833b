#pragma once
// UTF-16 <-> UTF-8 for tag formats, codec libraries and the player. Stateless, safe
// on any thread. A null result means failure; what cannot be converted (a lone
// surrogate, a broken UTF-8 sequence) becomes U+FFFD, never an error.
#include <QByteArray>
#include <QString>
#include <QStringView>

namespace plenvo {

// The UTF-8 form of `text` (zero-terminated, as every QByteArray). An empty text gives
// an empty, non-null array; a null text gives a null array.
QByteArray WideToUtf8(QStringView text);

// As WideToUtf8, and stores the length in bytes without the terminator in `*length`
// (0 for a null text) when `length` is not null.
QByteArray WideToUtf8WithLength(QStringView text, int* length);

// The UTF-16 form of the zero-terminated UTF-8 text; null for a null pointer, an
// empty non-null string for "".
QString Utf8ToWide(const char* utf8);

} // namespace plenvo
