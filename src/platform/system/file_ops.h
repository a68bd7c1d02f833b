#pragma once
// Whole-file operations. A file is replaced only by writing the new content whole
// to a temporary file in the target's folder, flushing it and renaming it over
// the target, so a target is never left half-written. Failures set the thread's
// last error (win_error.h).
#include "platform/system/file_io.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace plenvo {

// Moves src to dst, replacing dst. Within one filesystem this is a rename; across
// filesystems src is copied to a temporary beside dst (mode kept), flushed,
// renamed over dst, and only then removed. flushFolder clear: the caller flushes
// dst's folder itself later, once for many files.
bool MoveFileReplace(const QString& src, const QString& dst, bool flushFolder = true);
// Makes MoveFileReplace take the copy path even within one filesystem.
void SetForceCopyOnMoveForTests(bool force);
// Makes new names be created as on a filesystem without unnamed files (O_TMPFILE).
void SetNoUnnamedFilesForTests(bool none);

// Copies src (a regular file) to dst, keeping its mode. With failIfExists an
// existing dst is left alone and the call fails with ERROR_FILE_EXISTS.
bool CopyFileReplace(const QString& src, const QString& dst, bool failIfExists);

// Removes the file (a symbolic link itself, never its target).
bool RemoveFile(const QString& path);

// True when path names a regular file (after following links).
bool FileExists(const QString& path);
// The size of the file path names (links followed); -1 when there is none.
qint64 FileSizeAt(const QString& path);
// Whether anything is at path (links followed), and whether it is a folder.
bool PathExists(const QString& path);
bool FolderExists(const QString& path);
// True when the name itself is a symbolic link (wherever it leads, if anywhere).
bool IsSymbolicLink(const QString& path);
// How many names (hard links) the file path names has; 0 when there is none.
int LinkCount(const QString& path);
// When the file at path was last written; invalid when there is none.
QDateTime LastWriteTime(const QString& path);

// Where reading the file at path is denied to this user: the file itself
// (no read permission), or the folder on its way that may not be entered
// (*deniedFolder names it). None when it can be read, or is not there at all.
enum class ReadDenial { None, File, Folder };
ReadDenial ReadDenialOf(const QString& path, QString* deniedFolder = nullptr);

// The Linux form of the read-only attribute: the owner has no write permission.
bool IsReadOnlyFile(const QString& path);
// The file's inode may be neither changed nor replaced (immutable or
// append-only, chattr +i / +a), whatever its folder allows.
bool IsUnchangeableFile(const QString& path);
// code, or, where it is a denial met making a new name beside `beside` (the
// replacement of an existing file, a kept version, a file to be made there),
// the same denial marked as its folder's (FolderDenied; FolderDeniedNewFile
// where nothing is at beside yet; also OnReadOnlyFileSystem where the folder's
// file system is mounted read-only): the file itself may well be writable.
// Where the file at beside is one that cannot be changed, the denial is the
// file's (FileUnchangeable).
// A name not found because the folder of beside is gone is marked FolderGone.
uint32_t FolderDenialOf(const QString& beside, uint32_t code);
// Gives the owner write permission.
bool ClearReadOnly(const QString& path);

// Replaces (or creates) path with data; an existing file keeps its mode.
bool WriteFileAtomically(const QString& path, const QByteArray& data);

// The n-th name CreateUniqueSibling tries: wantedPath itself for n == 1, then
// "name (n).ext"; a name longer than a folder takes has its stem shortened.
QString NumberedSibling(const QString& wantedPath, int n);

// Creates wantedPath exclusively, never following a link at the name. When
// anything already holds the name, creates the first free "name (2).ext",
// "name (3).ext", ... instead; nothing existing is overwritten or removed.
// Returns the path created (empty on failure). The new file is open read-write in
// *fdOut when fdOut is given, closed otherwise. It is recorded for removal by a
// later start (leftover_record.h) before its name exists.
QString CreateUniqueSibling(const QString& wantedPath, FileHandle* fdOut = nullptr);

// The file path names with every symbolic link on the way resolved; path itself
// when it is no link or the link leads nowhere.
QString LinkTarget(const QString& path);

// True when both paths name the same existing file (device and inode), or, when
// either is missing, when their cleaned absolute paths are equal.
bool IsSameFile(const QString& a, const QString& b);

} // namespace plenvo
