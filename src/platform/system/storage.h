#pragma once
// Drives as the program asked about them, answered for the filesystem a path is on.
#include <QString>
#include <QtGlobal>

namespace plenvo {

// Drive types in the numbering the program keeps in its members.
inline constexpr unsigned short DRIVE_UNKNOWN = 0;
inline constexpr unsigned short DRIVE_NO_ROOT_DIR = 1;
inline constexpr unsigned short DRIVE_FIXED = 3;
inline constexpr unsigned short DRIVE_CDROM = 5;

// Bytes available to this user on the filesystem of path, or of its nearest
// existing parent folder when path does not exist yet; -1 when none is found.
qint64 FreeBytes(const QString& path);

// True when the filesystem of path (or its nearest existing parent) is mounted read-only.
bool IsOnReadOnlyFilesystem(const QString& path);

// DRIVE_CDROM when the filesystem is read-only (the program's "CD-ROM": a source
// it cannot write beside), DRIVE_FIXED otherwise, DRIVE_NO_ROOT_DIR when nothing
// of the path exists.
unsigned short DriveType(const QString& path);

// Where the program put large temporary files: the user's home folder.
QString FixedDriveWithMostFreeSpace();

} // namespace plenvo
