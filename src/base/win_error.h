#pragma once
// Win32-style error codes over errno. The program words a handful of codes itself
// and shows the system's text for the rest, so every failing call of this layer
// leaves a code in the thread's last-error slot, taken from errno.
#include <QString>
#include <cstdint>

namespace plenvo {

inline constexpr uint32_t ERROR_SUCCESS = 0;
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
inline constexpr uint32_t ERROR_HANDLE_EOF = 38;
inline constexpr uint32_t ERROR_FILE_EXISTS = 80;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_DISK_FULL = 112;
inline constexpr uint32_t ERROR_INVALID_NAME = 123;
inline constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr uint32_t ERROR_MAPPED_ALIGNMENT = 1132;
inline constexpr uint32_t ERROR_CANT_ACCESS_FILE = 1920;
// A file its owner marked read-only: the program does not replace it.
inline constexpr uint32_t ERROR_FILE_READ_ONLY = 6009;

// Codes made from an errno that has no Win32 counterpart carry this bit (the
// "application-defined" bit of Win32 codes), so they never pose as a real code.
inline constexpr uint32_t kErrnoCodeBit = 0x20000000u;

// A denial met making a new name beside an existing file (its replacement, a
// kept version): the folder refused, not the file. Carried on the denial's own
// code, so its system text stays; messages name the folder for it.
inline constexpr uint32_t kFolderDeniedBit = 0x10000000u;
inline constexpr uint32_t FolderDenied(uint32_t code) { return code | kFolderDeniedBit; }
inline constexpr bool IsFolderDenied(uint32_t code) { return (code & kFolderDeniedBit) != 0; }
// With kFolderDeniedBit: nothing stood at the name, the file was to be made.
inline constexpr uint32_t kNewFileBit = 0x08000000u;
inline constexpr uint32_t FolderDeniedNewFile(uint32_t code) { return code | kFolderDeniedBit | kNewFileBit; }
inline constexpr bool IsNewFile(uint32_t code) { return (code & kNewFileBit) != 0; }
// A denial that came from a file system mounted read-only (EROFS): the code
// stays the denial's (5) for every comparison; its system text says why.
inline constexpr uint32_t kReadOnlyFileSystemBit = 0x02000000u;
inline constexpr uint32_t OnReadOnlyFileSystem(uint32_t code) { return code | kReadOnlyFileSystemBit; }
// A name not found because its folder itself is gone; messages say so of the folder.
inline constexpr uint32_t kFolderGoneBit = 0x01000000u;
inline constexpr uint32_t FolderGone(uint32_t code) { return code | kFolderGoneBit; }
inline constexpr bool IsFolderGone(uint32_t code) { return (code & kFolderGoneBit) != 0; }
// A denial met replacing a file that may be neither changed nor replaced
// (immutable or append-only): the file refused, not its folder.
inline constexpr uint32_t kFileUnchangeableBit = 0x00800000u;
inline constexpr uint32_t FileUnchangeable(uint32_t code) { return code | kFileUnchangeableBit; }
inline constexpr bool IsFileUnchangeable(uint32_t code) { return (code & kFileUnchangeableBit) != 0; }
// The code without the marks above.
inline constexpr uint32_t kFolderMarks =
    kFolderDeniedBit | kNewFileBit | kReadOnlyFileSystemBit | kFolderGoneBit | kFileUnchangeableBit;
inline constexpr uint32_t UnmarkedCode(uint32_t code) { return code & ~kFolderMarks; }

// ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4, EACCES/EPERM/EROFS 5, EINVAL/EILSEQ 123,
// ENAMETOOLONG 206, ENOSPC 112, EEXIST 80; 0 stays 0; any other e gives kErrnoCodeBit | e.
uint32_t Win32ErrorFromErrno(int err);

// The errno a code stands for (0 when none): the inverse of the table above, the
// errno inside a kErrnoCodeBit code, EROFS for a denial marked as a read-only
// file system's, and a few codes this layer sets itself.
int ErrnoFromWin32Error(uint32_t code);

// The calling thread's last error, as GetLastError/SetLastError kept it.
uint32_t GetLastError();
void SetLastError(uint32_t code);
// Sets the last error from errno (or from err) and returns the code.
uint32_t SetLastErrorFromErrno();
uint32_t SetLastErrorFromErrno(int err);

// The system's text for a code, as one sentence ending in a full stop: empty for
// 0 and for codes the system has no text for. Safe on any thread.
QString SystemErrorMessage(uint32_t code);

} // namespace plenvo
