#pragma once
// The 148 genres of the tag editor's list, in its (alphabetical) order, with
// their ID3v1 genre numbers.
#include <QString>

namespace plenvo::tags {

inline constexpr int kGenreCount = 148;
// The list entry chosen when nothing else is ("Other").
inline constexpr int kDefaultGenreIndex = 95;

extern const int GenreNumberTable[kGenreCount];
extern const char* const GenreNameTable[kGenreCount];

// The name of an ID3v1 genre number; empty for numbers outside 0 to 147.
QString GenreNameOfNumber(int number);

} // namespace plenvo::tags
