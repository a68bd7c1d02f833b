#pragma once
// The program's string-table ids (res/strings/en.txt holds the English texts).
// Call sites name these constants, never raw numbers. One section per area; ids
// shared by several areas live in the first section.
namespace plenvo::sid {

// --- AAC, MP4 and ALAC ---------------------------------------------------------
inline constexpr int kOperationSavingCanceled = 385; // " Therefore, the operation saving will be canceled."
inline constexpr int kRenameTheFile = 395;           // " rename the file "
inline constexpr int kFaadInitError = 643;           // "Error initializing decoder library faad. "
inline constexpr int kNoAacTrack = 645;              // "correct AAC sound track is impossible to find in the Mp4 file."
inline constexpr int kMp4ReadFailed = 646;           // "Reading was failed from Mp4 file."
inline constexpr int kAacFormatUnsupported = 647;    // "This of type output format AAC is unsupported."
inline constexpr int kMp4OpeningStopped = 62300;     // the MP4 walk of the stream information found errors
inline constexpr int kMp4Damaged = 62301;            // " is damaged: its MP4 structure does not fit the file."
inline constexpr int kMp4TooLarge = 62302;           // " is too large: this format describes at most 4 GiB."
inline constexpr int kM4aLayoutNotRewritable = 62303;
inline constexpr int kAlacPacketError = 62304;       // a packet of ALAC sound cannot be decoded
inline constexpr int kAlacConfigUnsupported = 62305;

} // namespace plenvo::sid
