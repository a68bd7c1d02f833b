#pragma once
// The program's string-table ids (res/strings/en.txt holds the English texts).
// Call sites name these constants, never raw numbers. One section per area; ids
// shared by several areas live in the first section.
namespace plenvo::sid {

// --- tags: tag store, RIFF INFO, ID3 ---------------------------------------------
inline constexpr int kTagsCannotBeOpened = 340;       // " cannot be opened. "
inline constexpr int kTagsSavingStopped = 388;        // "Therefore, the saving operation will be stopped."
inline constexpr int kTagsTooLarge = 62300;           // " cannot hold tags of 256 MB or more; it was left as it was."

} // namespace plenvo::sid
