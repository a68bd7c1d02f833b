/*
 * Lists folders with readdir and offers their files to callbacks, one folder or a whole tree. One
 * listing routine sorts entries into files and folders, and both the public listing functions and
 * the tree walk build full paths from its bare names. The tree walk keeps a queue of folders still
 * to visit and passes each folder's files to the single-folder walk before queueing its
 * subfolders. A stop from the host or a false from the file callback ends the whole walk.
 */
#include "batch/folder_walk.h"
#include "platform/system/file_names.h"

#include "batch/file_type_tests.h"

#include <QFile>
#include <QSet>
#include <QVector>
#include <algorithm>
#include <deque>

#include <dirent.h>
#include <sys/stat.h>

namespace plenvo {

namespace {

struct Listing {
    QStringList files;
    QStringList folders;
};

// One folder by readdir; names that are not UTF-8 keep their bytes (file_names.h).
Listing ListFolder(const QString& folder, bool wantFolders)
{
    Listing out;
    const QByteArray dirBytes = NativeFileName(folder);
    DIR* dir = opendir(dirBytes.constData());
    if (!dir)
        return out;
    QByteArray base = dirBytes;
    if (!base.endsWith('/'))
        base += '/';
    while (const dirent* ent = readdir(dir)) {
        const QByteArray raw(ent->d_name);
        if (raw == "." || raw == "..")
            continue;
        const QString name = FileNameFromNative(raw);
        const QByteArray full = base + raw;
        // The entry's type when the file system gives it, else one lstat.
        mode_t type = 0;
        // lstat stands in for a missing type because, like d_type, it reports a link as a link;
        // stat would make a linked folder look like a real one and the walk would enter it.
        switch (ent->d_type) {
        case DT_DIR: type = S_IFDIR; break;
        case DT_REG: type = S_IFREG; break;
        case DT_LNK: type = S_IFLNK; break;
        case DT_UNKNOWN: {
            struct stat st {};
            if (lstat(full.constData(), &st) != 0)
                continue;
            type = st.st_mode & S_IFMT;
            break;
        }
        // Sockets, pipes and devices are neither files nor folders here.
        default: continue;
        }
        if (S_ISDIR(type)) {
            if (wantFolders)
                out.folders.append(name);
            continue;
        }
        if (S_ISLNK(type)) {
            // A link to a folder is not entered; a link to a file is a file.
            struct stat target {};
            // stat follows the link, so a dangling link fails and a link to a folder is not a
            // regular file; both are dropped.
            if (stat(full.constData(), &target) != 0 || !S_ISREG(target.st_mode))
                continue;
        } else if (!S_ISREG(type)) {
            continue;
        }
        out.files.append(name);
    }
    closedir(dir);
    // As a file manager shows the folder, whatever order the file system keeps.
    std::sort(out.files.begin(), out.files.end(), FileNameLess);
    std::sort(out.folders.begin(), out.folders.end(), FileNameLess);
    return out;
}

// The root folder already ends in a slash: "/" and "a.wav" give "/a.wav", not "//a.wav".
QString Join(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

QStringList FolderFiles(const QString& folder)
{
    QStringList out;
    for (const QString& n : ListFolder(folder, false).files)
        out.append(Join(folder, n));
    return out;
}

QStringList FolderSubfolders(const QString& folder)
{
    QStringList out;
    for (const QString& n : ListFolder(folder, true).folders)
        out.append(Join(folder, n));
    return out;
}

WalkEnd WalkFiles(const QString& folder, const QStringList& files, JobHost* host,
                  const FolderWalkCallbacks& cb)
{
    bool announced = false;
    for (const QString& path : files) {
        if (!Check(host))
            return WalkEnd::Stopped;
        if (IsSkippedScanName(NamePart(path)))
            continue;
        // Announced at the first file that passes the name test, so a folder with nothing to offer
        // is never reported.
        if (!announced && cb.folderEntered) {
            cb.folderEntered(folder);
            announced = true;
        }
        if (cb.file && !cb.file(path))
            return WalkEnd::Stopped;
    }
    return WalkEnd::Done;
}

WalkEnd WalkFolder(const QString& folder, bool recursive, JobHost* host,
                   const FolderWalkCallbacks& cb)
{
    std::deque<QString> queue{folder};
    // Bind mounts can loop too: a folder is entered once.
    QSet<QPair<quint64, quint64>> seen;
    while (!queue.empty()) {
        if (!Check(host))
            return WalkEnd::Stopped;
        const QString current = queue.front();
        queue.pop_front();
        struct stat st {};
        // stat follows links, so a start folder that is itself a symlink is walked; below it,
        // links were already left out of the listing.
        if (stat(NativeFileName(current).constData(), &st) != 0)
            continue;
        if (seen.contains({quint64(st.st_dev), quint64(st.st_ino)}))
            continue;
        // Device and inode together identify a folder whatever path led to it; an inode number
        // alone can recur on another file system.
        seen.insert({quint64(st.st_dev), quint64(st.st_ino)});
        const Listing listing = ListFolder(current, recursive);
        if (!Check(host))
            return WalkEnd::Stopped;
        QStringList files;
        files.reserve(listing.files.size());
        for (const QString& name : listing.files)
            files.append(Join(current, name));
        if (WalkFiles(current, files, host, cb) == WalkEnd::Stopped)
            return WalkEnd::Stopped;
        // Appending at the back keeps the walk breadth-first. Without recursive the folder list is
        // empty, so the queue runs out after the start folder.
        for (const QString& name : listing.folders)
            queue.push_back(Join(current, name));
    }
    return WalkEnd::Done;
}

} // namespace plenvo
