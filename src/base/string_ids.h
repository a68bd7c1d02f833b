#pragma once
// The program's string-table ids (res/strings/en.txt holds the English texts).
// Call sites name these constants, never raw numbers. One section per area; ids
// shared by several areas live in the first section.
namespace plenvo::sid {

} // namespace plenvo::sid
