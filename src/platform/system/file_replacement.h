#pragma once
// Replacing a user's file with new content without ever leaving it half-written:
// the content goes to a temporary created exclusively beside the target; only
// when it is complete is it given the target's permission bits, flushed to disk
// and renamed over the target. Anything short of that removes the temporary and
// leaves the target byte for byte as it was.
#include "platform/system/file_io.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plenvo {

// Copies length bytes of source from offset to target at targetOffset, calling
// tick between pieces. False when source ends early or a write fails.
bool CopyRange(FileHandle source, qint64 offset, FileHandle target, qint64 targetOffset,
               qint64 length, const std::function<void()>& tick = {});

// Flushes a folder's entries (renames into it) to disk.
void SyncFolder(const QString& folder);

class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement() { discard(); }
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // How the temporary beside the target is named: hidden "<folder>/.<name>.tmp"
    // (tag rewrites) or "<target>.part" (codec outputs).
    enum class Naming { HiddenTmp, Part };

    // Creates the temporary beside target, exclusively. False with the last error set.
    // Inside a WorkFileScope of target: target itself is written (see there).
    bool begin(const QString& target, Naming naming = Naming::HiddenTmp);
    FileHandle handle() const { return m_fd; }
    // The descriptor passes to someone who closes it (a C stream); the temporary
    // is still committed or removed by this object.
    FileHandle releaseHandle();
    const QString& temporaryPath() const { return m_temp; }
    const QString& targetPath() const { return m_target; }

    // Appends bytes at the end of what was written so far.
    bool write(const char* data, qint64 length);
    // Appends length bytes of source from offset, calling tick between pieces.
    // False when source ends early or a write fails (last error set).
    bool append(FileHandle source, qint64 offset, qint64 length, const std::function<void()>& tick);

    // Gives the temporary the target's mode (and owner where permitted), flushes
    // it and renames it over the target, then flushes the folder unless the
    // caller does that later (SyncFolder, once for many files). False with the
    // last error set; the temporary is then removed.
    bool commit(bool syncFolder = true);
    // Gives the temporary the target's mode and hands it, still open, to the
    // finisher, which flushes it and renames it over the target. False (nothing
    // handed over, temporary removed) when the mode cannot be set.
    bool commitLater(class FileFinisher& finisher);
    // Closes and removes the temporary.
    void discard();

private:
    bool commitInPlace();

    QString m_target;
    QString m_temp;
    FileHandle m_fd = kInvalidFile;
    qint64 m_written = 0;
    bool m_inPlace = false; // m_temp is the target, a work file of the caller's
};

// While one lives on a thread, the first FileReplacement there begun for
// workFile writes into workFile itself: a work file its caller made
// exclusively (and recorded) to be the one file its output is written to, so
// that the encoder or decoder filling it makes no work file of its own. Such a
// replacement's commit flushes the file (unless deferred) and leaves it under
// its name; discard closes it and leaves it to the caller. A later
// replacement of the same name (a tag rewrite reading the file) takes the usual
// way.
class WorkFileScope {
public:
    explicit WorkFileScope(const QString& workFile);
    ~WorkFileScope();
    WorkFileScope(const WorkFileScope&) = delete;
    WorkFileScope& operator=(const WorkFileScope&) = delete;
    // Whether path is the work file of a scope on this thread not yet taken; takes it.
    static bool Take(const QString& path);

private:
    QString m_path;
    bool m_taken = false;
    WorkFileScope* m_outer;
};

// While one lives on a thread, FileReplacement::commit there neither flushes the
// file nor its folder: for stages whose results are temporaries themselves, the
// one that finally takes the user's name flushing the end result (FileFinisher).
class DeferredFlushScope {
public:
    DeferredFlushScope();
    ~DeferredFlushScope();
    DeferredFlushScope(const DeferredFlushScope&) = delete;
    DeferredFlushScope& operator=(const DeferredFlushScope&) = delete;
    static bool Active();
};

// Flushes complete temporaries and renames them over their targets on a thread
// of its own, so that the wait for the disk overlaps the next file's work. A
// target appears only complete and flushed; a temporary whose flush or rename
// fails is removed and the failure kept for the caller. At most `depth` files
// are in hand; Finish waits beyond that. The destructor waits for all of them.
class FileFinisher {
public:
    explicit FileFinisher(int depth = 2);
    ~FileFinisher();
    FileFinisher(const FileFinisher&) = delete;
    FileFinisher& operator=(const FileFinisher&) = delete;

    // Takes a complete temporary (and its open handle, if any, which is closed here).
    void Finish(const QString& temporary, const QString& target, FileHandle fd = kInvalidFile);
    // Returns once every file handed over is under its name or removed.
    void Wait();

    struct Failure {
        QString target;
        uint32_t error = 0;
    };
    // The failures since the last call.
    std::vector<Failure> TakeFailures();

    // Tests: called on the finisher's thread before each file is flushed.
    static void SetBeforeFlushHookForTests(std::function<void(const QString& target)> hook);

private:
    struct Item {
        QString temporary;
        QString target;
        FileHandle fd = kInvalidFile;
    };
    void Run();
    void Complete(Item& item);

    const int m_depth;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_items;   // the first is the one being finished
    std::vector<Failure> m_failures;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace plenvo
