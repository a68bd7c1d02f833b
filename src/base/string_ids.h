#pragma once
// The program's string-table ids (res/strings/en.txt holds the English texts).
// Call sites name these constants, never raw numbers. One section per area; ids
// shared by several areas live in the first section.
namespace plenvo::sid {

// ---- shell: language, associations, version check, help, small dialogs ----
inline constexpr int kRestartForLanguage = 88;
inline constexpr int kWaitSaving = 402;
inline constexpr int kWaitSavingTail = 403;
inline constexpr int kContinue = 407;
inline constexpr int kWaitListPreparation = 505;
inline constexpr int kPause = 600;
inline constexpr int kAddFolderCaption = 735;
inline constexpr int kProcessing = 738;
// The desktop could not open an address: 9357..9369 by the shell's code, this one
// (with %d) for any other code.
inline constexpr int kOpenFailedOther = 9370;
inline constexpr int kAssociationFailed = 9401;
inline constexpr int kUpdateUnreachable = 9402;
inline constexpr int kUpdateTimedOut = 9403;
inline constexpr int kUpdateTooLarge = 9404;
inline constexpr int kUpdateMalformed = 9405;
inline constexpr int kHelpMissing = 9406;

} // namespace plenvo::sid
