#pragma once
// Base64 of RFC 4648 (section 4 alphabet) for the pictures that Vorbis comments
// carry as text. No line breaks are produced; decoding stops at the first "=",
// line break, space or other character outside the alphabet.
#include <QByteArray>

#include <cstdint>

namespace plenvo::tags {

// The 64 characters; a character's value is its position.
extern const char g_base64Alphabet[65];

// An ASCII letter or digit, '+' or '/'.
bool IsBase64Char(char c);

// Encodes count bytes into out, which must hold 4 * ceil(count / 3) characters
// (not terminated). With pad, the last group is filled up with "=". Returns the
// character count, also stored through outCount when it is given.
qsizetype Base64Encode(const std::uint8_t* in, qsizetype count, char* out, qsizetype* outCount,
                       bool pad);
// Decodes at most length characters into out, which must hold
// 3 * ceil(length / 4) bytes. An unfinished last group of n characters gives
// n - 1 bytes. Returns the byte count, also stored through outCount.
qsizetype Base64Decode(const char* in, qsizetype length, std::uint8_t* out, qsizetype* outCount);

// The same with the buffers sized here.
QByteArray Base64Encode(const QByteArray& bytes, bool pad = true);
QByteArray Base64Decode(const QByteArray& text);

} // namespace plenvo::tags
