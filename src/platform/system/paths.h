#pragma once
// Where the program keeps things.
#include <QString>

namespace plenvo {

// The per-user data folder (results database, patch log), created when missing.
QString UserDataFolder();

// This process's private scratch folder (mode 0700) for fixed scratch names such
// as "Temp.tmp": made on first use, removed with its content at normal exit.
// Empty when it cannot be made (last error set).
QString ScratchFolder();

// The program's read-only resource folder: <exe dir>/../share/plenvo when present,
// else <exe dir>/res, else the source tree's res folder.
QString InstallFolder();

// Creates every missing folder level of an absolute folder path. The text after the
// last '/' is not a folder, so callers pass a path ending in '/'. False for a
// relative path or when a level cannot be created; levels already created stay.
bool CreateFolderTree(const QString& folderPath);

} // namespace plenvo
