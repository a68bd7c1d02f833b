#pragma once
// Listing folders for the batch list and the main window's file box: files in
// name order (FileNameLess, file_names.h), one folder or a whole
// tree breadth-first, never into a symlinked folder (so a link loop ends), an
// unreadable folder passed over. The walk checks the host between entries: a
// pause waits there, a stop ends the walk.
#include "base/job_host.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace plenvo {

// The plain files (links to files included) of one folder, by name; empty when
// it cannot be listed.
QStringList FolderFiles(const QString& folder);
// Its folders that are not symlinks, by name.
QStringList FolderSubfolders(const QString& folder);

struct FolderWalkCallbacks {
    // A folder whose files are about to be offered (the scan box shows it).
    std::function<void(const QString& folder)> folderEntered;
    // A file (full path); false ends the walk.
    std::function<bool(const QString& path)> file;
};

enum class WalkEnd { Done, Stopped };
// Offers the files of one folder (full paths, as FolderFiles lists them) in
// order, passing over the program's temporary names. Check(host) before each.
WalkEnd WalkFiles(const QString& folder, const QStringList& files, JobHost* host,
                  const FolderWalkCallbacks& callbacks);
// One folder (recursive false) or the tree below it, breadth-first: the files
// of a folder, then those of each of its subfolders in name order, then the next
// level. Check(host) before each entry.
WalkEnd WalkFolder(const QString& folder, bool recursive, JobHost* host,
                   const FolderWalkCallbacks& callbacks);

} // namespace plenvo
