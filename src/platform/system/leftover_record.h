#pragma once
// What this process makes beside the user's files and in the temporary folder
// (working copies, kept versions, partial outputs, its scratch folder), written
// down while it exists in a small per-process file ("<pid>.list") of a per-user
// folder. A later start removes what a process that has ended left behind, and
// only where the name still holds the file or folder that was made (device,
// inode and, where the filesystem keeps it, the birth time).
//
// Without StartLeftoverRecord nothing is written; every call is then a no-op.
// Thread-safe.
#include <QByteArray>
#include <QString>
#include <QStringList>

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
// record itself: the end of a run.
void EndLeftoverRecord();

// path (a file or a folder) was just made by this process.
void RecordLeftover(const QString& path);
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

} // namespace plenvo
