#pragma once
// Two versions of a user's file kept side by side (the file and its kept copy),
// created and exchanged without ever overwriting a file the program did not make
// and without a moment where either version exists only in part.
#include <QString>

#include <cstdint>
#include <optional>

namespace plenvo {

// What tells one version of a file from another: the file itself (device and
// inode), its size and its modification time.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file path names now (links followed); nothing when it
// cannot be read.
std::optional<FileIdentity> ReadFileIdentity(const QString& path);

// Keeps the current content of file under wantedPath, or under the first free
// "name (n).ext" variant when anything already holds that name (never replaced).
// A hard link when the filesystem allows it (the file's later replacement by
// rename leaves the link holding the old content), else a flushed copy. Returns
// the path made, or an empty string with the last error set.
QString KeepPreviousVersion(const QString& file, const QString& wantedPath);

// Moves src to wantedPath, or to its first free variant; an existing file is
// never replaced. Across filesystems the content is copied, flushed and src
// removed afterwards. Returns the path used, or an empty string (src untouched).
QString MoveToFreeName(const QString& src, const QString& wantedPath);

// Replaces target with a copy of source: a temporary beside target, flushed,
// given target's permission bits and renamed over it. On failure target is as it
// was and the last error is set.
bool ReplaceWithCopyOf(const QString& source, const QString& target);

// Makes target another name of file (a hard link, or a flushed copy where the
// filesystem has none), put in place by one rename. False with the last error
// set: target as it was.
bool ReplaceWithLinkTo(const QString& file, const QString& target);

// Exchanges the contents of the two names in one step where the filesystem can
// (renameat2 RENAME_EXCHANGE); elsewhere through a free third name with every
// step undone on failure. False with the last error set: both names as before.
bool ExchangeFiles(const QString& a, const QString& b);

// Sets the modification time of path to now. False when it cannot.
bool TouchModificationTime(const QString& path);

// Makes the calls above take their ways for filesystems without hard links and
// without an atomic exchange (copies, three renames).
void SetNoLinkOrExchangeForTests(bool on);

} // namespace plenvo
