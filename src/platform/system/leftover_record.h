#pragma once
// What this process makes beside the user's files and in the temporary folder
// (working copies, kept versions, partial outputs, its scratch folder), written
// down before its name exists, in a small per-process file ("<pid>.list") of a
// per-user folder: a kill at any moment leaves nothing unrecorded. A later start
// removes what a process that has ended left behind, and only where the name
// still holds the file or folder that was made:
//  - on file systems that keep their numbers, the same device, inode and, where
//    the filesystem keeps it, birth time;
//  - on file systems that number their files anew at each mount (FUSE, FAT,
//    exFAT: a stick plugged in again, where even on the same mount the numbers
//    prove nothing), a file of the same owner that is as the record last noted
//    it (size and write time), or that was written after that noting and no
//    later than the process vouched for itself. Each writing of the record
//    vouches for 15 s that the process writes nothing more to its files without
//    writing the record again, and while such a file is named the record is
//    written again every second; both bounds are taken to FAT's two seconds.
//    So a work file that grew after it was noted goes, while a file put at the
//    name with an older write time (a user's own, copied there) or written to
//    after the vouch ran out (a change after the kill) stays.
// Entries whose folder is missing (a stick not plugged in) wait for a later start,
// and so do those of a folder on a medium that numbers its files anew where no
// name holds a file the process made, by the rules above (another stick mounted
// at that folder, even one with files of the same names, or this one empty for
// now): those files are left alone, and the right stick is mended once it is
// back: the first start that finds one of the process's files in the folder
// settles all its entries, with the vouch the record was written with.
//
// A user's name holds one whole version at every moment, or the next start puts
// one back there: where two versions are exchanged without an atomic exchange
// (FAT, exFAT, FUSE), the record says before the user's file is renamed to the
// free third name that this name holds that file's version (RecordSwapBeforeRename).
// A later start that finds the third name as noted renames it back to the user's
// name while that is empty, else to the other name when that version was the
// user's to keep (not recorded) and the name is free, else removes it. Versions
// are renamed, never copied and removed.
//
// Without StartLeftoverRecord nothing is written; every call is then a no-op.
// Thread-safe; a child forked while it records starts without its thread.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace plenvo {

// The process a record belongs to; a pid alone may have been given again.
struct ProcessStamp {
    qint64 pid = 0;
    QByteArray bootId;
    quint64 startTicks = 0;
};
ProcessStamp StampOfProcess(qint64 pid);
ProcessStamp CurrentProcessStamp();
// True while the process of stamp runs (same boot, same pid, same start).
bool IsProcessRunning(const ProcessStamp& stamp);

// Starts this process's record in folder (made when missing).
void StartLeftoverRecord(const QString& folder);
// Removes what this process's record still names (same identity rule) and the
// record itself: the end of a run. Entries that wait for their medium (a stick
// that is out, or another one at its folder) are kept for a later start.
void EndLeftoverRecord();

// path (a file or a folder) was just made by this process. A name made here
// should rather be recorded before it exists (the calls below), so that a kill
// between the two leaves nothing unrecorded.
void RecordLeftover(const QString& path);
// path does not exist yet and is about to be made for the open file fd (a link
// of an unnamed file), or for the file now at holder (a hard link, a rename).
// Other entries for path stay: a recorded name renamed over keeps the entry of
// what it held until RefreshLeftover. Where the making fails, ForgetLeftoverAs
// takes back just that entry.
void RecordLeftoverAs(const QString& path, int fd);
void RecordLeftoverAs(const QString& path, const QString& holder);
void ForgetLeftoverAs(const QString& path, int fd);
void ForgetLeftoverAs(const QString& path, const QString& holder);
// from is about to be renamed over to: a recorded to gets an entry for what it
// will hold (RefreshLeftover after the rename keeps just that one). Where the
// rename fails, ForgetLeftoverAs(to, from).
void RecordLeftoverBeforeRename(const QString& from, const QString& to);
// swap (a free name this process made) is about to be given home's file by a
// rename, for an exchange of home and other; RefreshLeftover(swap) after the
// rename keeps it a third name of the exchange, ForgetLeftover(swap) once it is
// gone. other's version is the user's to keep unless other is recorded now.
void RecordSwapBeforeRename(const QString& home, const QString& swap, const QString& other);
// path is about to be created exclusively as an empty file, where no unnamed
// file can be made first. Until RecordLeftover(path) names what was made, a
// later start removes it only while it is an empty file of ours written after
// this call. Where the create fails, ForgetLeftoverFileToCreate.
void RecordLeftoverFileToCreate(const QString& path);
void ForgetLeftoverFileToCreate(const QString& path);
// path is about to be made as an empty folder. Until RecordLeftover(path) names
// what was made, a later start removes it only while it is an empty folder made
// after this call.
void RecordLeftoverFolderToMake(const QString& path);
// A file this process made at path is given up while the process runs (a
// closed file's working copy or kept version): it goes only while the name
// still holds it, by the rules a later start applies, and its entries with it.
// Otherwise (another stick mounted at its folder, the stick out, another file
// put at the name, a name the record never held) the name is left alone and
// its entries wait, so that EndLeftoverRecord and a later start mend the right
// medium. Without StartLeftoverRecord nothing can be judged: the file goes.
enum class MadeFileRemoval { Removed, LeftAlone, Failed };
MadeFileRemoval RemoveMadeFile(const QString& path);
// Whether path has an entry in this process's record.
bool IsLeftoverRecorded(const QString& path);
// path is no longer this process's to remove: gone, renamed into place, or kept
// for the user. Unrecorded paths are ignored.
void ForgetLeftover(const QString& path);
// A recorded file was renamed from oldPath to newPath (which it replaced).
void MoveLeftover(const QString& oldPath, const QString& newPath);
// A recorded name now holds other content this process put there.
void RefreshLeftover(const QString& path);

// Removes what the records in folder of ended processes name, then those records.
// Returns the paths removed.
QStringList RemoveLeftoversOfEndedProcesses(const QString& folder);

// Tests: the record written as if by the process of stamp; StopLeftoverRecordForTests
// stops recording and leaves the record file as a killed process would.
void StartLeftoverRecordForTests(const QString& folder, const ProcessStamp& stamp);
void StopLeftoverRecordForTests();
// Tests: the size this process's record last noted for the file made at path.
std::optional<qint64> LeftoverNotedSizeForTests(const QString& path);

// Tests: hook called with each name made beside a user's file or in the
// temporary folder right after it appears (a test kills the process there).
// Empty: no hook.
void SetNameMadeHookForTests(std::function<void(const QString&)> hook);
// Called by the makers of such names.
void NameMade(const QString& path);

} // namespace plenvo
