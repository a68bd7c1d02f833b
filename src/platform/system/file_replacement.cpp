/*
 * Puts new content under a target's name in one step: it is written to a temporary in the same
 * folder, which a rename then moves over the target. A FileReplacement goes from begin through
 * write, append or a released handle to commit, commitLater or discard. commitLater passes the
 * temporary and its descriptor to a FileFinisher, whose own thread flushes and renames in the
 * order of arrival. Two thread-local states change this for the current thread: an untaken
 * WorkFileScope makes begin open the target itself, and a live DeferredFlushScope makes commit
 * skip its flushes. Leftover entries are written before each rename and settled after it.
 */
#include "platform/system/file_replacement.h"
#include "platform/system/file_names.h"
#include "platform/system/leftover_record.h"

#include "platform/system/file_ops.h"
#include "base/win_error.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenvo {

namespace {
// The innermost scope of this thread. Scopes form a stack linked through m_outer, and being per
// thread it needs no lock.
thread_local WorkFileScope* t_workFileScope = nullptr;
} // namespace

// Made absolute here, as Take does with its argument, so a relative and an absolute spelling
// match. Links are not resolved: another name for the same file does not match.
WorkFileScope::WorkFileScope(const QString& workFile)
    : m_path(QFileInfo(workFile).absoluteFilePath()), m_outer(t_workFileScope)
{
    t_workFileScope = this;
}

// Restoring m_outer is right only when scopes end on the thread that made them and in reverse
// order, as local variables do.
WorkFileScope::~WorkFileScope()
{
    t_workFileScope = m_outer;
}

// Searches from the innermost scope outwards, and the first one with this path decides: the first
// call gets true and marks it, a second gets false, even if an outer scope for the same path is
// still untaken.
bool WorkFileScope::Take(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (WorkFileScope* s = t_workFileScope; s; s = s->m_outer) {
        if (s->m_path == absolute)
            return !std::exchange(s->m_taken, true);
    }
    return false;
}

bool FileReplacement::begin(const QString& target, Naming naming)
{
    // Beginning again drops whatever an earlier begin left unfinished.
    discard();
    m_target = target;
    // Decided before the read-only and immutable checks, so those do not apply to a work file. The
    // open has no O_CREAT, so the file must exist already, and O_NOFOLLOW refuses a symbolic link
    // at the name.
    if (WorkFileScope::Take(target)) {
        // The caller's own work file, written from its start.
        const int fd = ::open(NativeFileName(target).constData(), O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            SetLastError(FolderDenialOf(target, SetLastErrorFromErrno()));
            return false;
        }
        m_fd = fd;
        m_temp = target;
        // Keeps discard from deleting the file, which m_temp now names, and sends both commits to
        // commitInPlace.
        m_inPlace = true;
        m_written = 0;
        return true;
    }
    // One rule for every writer: a file its owner marked read-only is left as
    // it is, although its folder would let a replacement in.
    if (IsReadOnlyFile(target)) {
        SetLastError(ERROR_FILE_READ_ONLY);
        return false;
    }
    // Its rename over the file would fail only after all the work.
    if (IsUnchangeableFile(target)) {
        SetLastError(FileUnchangeable(ERROR_ACCESS_DENIED));
        return false;
    }
    const QFileInfo info(target);
    FileHandle fd = kInvalidFile;
    // For /music/a.flac this asks for /music/a.flac.part or /music/.a.flac.tmp. If that name is
    // held a numbered one comes back, so the path must be taken from m_temp and not rebuilt.
    // Staying in the target's folder lets the final step be a plain rename.
    m_temp = CreateUniqueSibling(naming == Naming::Part
                                     ? target + QLatin1String(".part")
                                     : info.absolutePath() + QLatin1String("/.") + info.fileName()
                                           + QLatin1String(".tmp"),
                                 &fd);
    if (m_temp.isEmpty()) {
        SetLastError(FolderDenialOf(target, GetLastError()));
        return false;
    }
    m_fd = fd;
    m_written = 0;
    return true;
}

// m_written is both the length so far and the next offset: after 100 bytes, a write of 50 goes to
// offset 100. A failed write leaves it unchanged. Bytes written through handle() are not counted.
bool FileReplacement::write(const char* data, qint64 length)
{
    if (m_fd == kInvalidFile)
        return false;
    if (length > 0 && !WriteAll(m_fd, data, length, m_written))
        return false;
    m_written += length;
    return true;
}

bool CopyRange(FileHandle source, qint64 offset, FileHandle target, qint64 targetOffset,
               qint64 length, const std::function<void()>& tick)
{
    // 8 MiB at most per piece, which sets how often tick runs: 20 MiB copied in full pieces gives
    // 8, 8 and 4, so three ticks. The buffered route below uses 1 MiB pieces and ticks twenty
    // times.
    constexpr qint64 kPiece = 8 << 20;
    bool kernelCopy = true;
    std::vector<char> buffer;
    while (length > 0) {
        const qint64 want = std::min(kPiece, length);
        qint64 done = -1;
        if (kernelCopy) {
            // The kernel copies between the page caches without a detour
            // through this process.
            loff_t in = offset;
            // The kernel advances these copies and leaves the descriptors' own positions alone.
            loff_t out = targetOffset;
            const ssize_t n = ::copy_file_range(source, &in, target, &out, size_t(want), 0);
            if (n > 0) {
                // May be less than asked for; the loop then continues from where this piece ended.
                done = n;
            } else if (n == 0) {
                // The source ended before length bytes were read. Without this exit the loop would
                // repeat forever with nothing left to copy.
                SetLastError(ERROR_HANDLE_EOF);
                return false;
            } else if (errno == EINTR) {
                continue;
            } else if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
                // This pair of files cannot be copied this way. The offsets have not moved, so the
                // buffered route starts at the same byte and is kept for the rest.
                kernelCopy = false;
            } else {
                SetLastErrorFromErrno();
                return false;
            }
        }
        if (!kernelCopy) {
            buffer.resize(size_t(std::min<qint64>(1 << 20, want)));
            const qint64 piece = std::min<qint64>(qint64(buffer.size()), want);
            if (!ReadExact(source, buffer.data(), piece, offset)
                || !WriteAll(target, buffer.data(), piece, targetOffset))
                return false;
            done = piece;
        }
        offset += done;
        targetOffset += done;
        length -= done;
        if (tick)
            tick();
    }
    return true;
}

// On failure m_written stays at the old end, although some pieces may already be in the file
// beyond it.
bool FileReplacement::append(FileHandle source, qint64 offset, qint64 length,
                             const std::function<void()>& tick)
{
    if (m_fd == kInvalidFile || !CopyRange(source, offset, m_fd, m_written, length, tick))
        return false;
    m_written += length;
    return true;
}

// From here on write and append fail, and commit reopens the temporary by name. The receiver must
// have written out its buffers before commit, or the rename would publish incomplete content.
FileHandle FileReplacement::releaseHandle()
{
    const FileHandle fd = m_fd;
    m_fd = kInvalidFile;
    return fd;
}

bool FileReplacement::commit(bool syncFolder)
{
    if (m_temp.isEmpty())
        return false;
    if (m_inPlace)
        return commitInPlace();
    if (m_fd == kInvalidFile) {
        // The handle went to a stream that closed it: reopen to finish the file.
        m_fd = ::open(NativeFileName(m_temp).constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd == kInvalidFile) {
            const uint32_t code = FolderDenialOf(m_target, SetLastErrorFromErrno());
            discard();
            SetLastError(code);
            return false;
        }
    }
    bool ok = true;
    struct stat st;
    if (::stat(NativeFileName(m_target).constData(), &st) == 0) {
        // Owner before mode, because changing the owner can clear the set-user-ID and set-group-ID
        // bits that fchmod then puts back.
        if (::fchown(m_fd, st.st_uid, st.st_gid) != 0) {
            // Only root may give a file away; the group may still be kept.
            (void)::fchown(m_fd, static_cast<uid_t>(-1), st.st_gid);
        }
        // The mask drops the file type: 0100644 becomes 0644.
        if (::fchmod(m_fd, st.st_mode & 07777) != 0)
            ok = false;
    }
    // Flushed before the rename; otherwise a power cut could leave the target's name on content
    // that never reached the disk.
    if (ok && !DeferredFlushScope::Active() && !FlushFile(m_fd))
        ok = false;
    if (!ok) {
        SetLastErrorFromErrno();
        const uint32_t code = GetLastError();
        discard();
        SetLastError(code);
        return false;
    }
    CloseFile(m_fd);
    RecordLeftoverBeforeRename(m_temp, m_target);
    if (::rename(NativeFileName(m_temp).constData(), NativeFileName(m_target).constData())
        != 0) {
        const uint32_t code = FolderDenialOf(m_target, SetLastErrorFromErrno());
        ForgetLeftoverAs(m_target, m_temp);
        discard();
        SetLastError(code);
        return false;
    }
    NameMade(m_target);
    ForgetLeftover(m_temp);
    RefreshLeftover(m_target);
    // Marks the replacement as finished: another commit returns false and the destructor has
    // nothing to remove.
    m_temp.clear();
    // The rename itself reaches the disk with the folder.
    if (syncFolder && !DeferredFlushScope::Active())
        SyncFolder(QFileInfo(m_target).absolutePath());
    return true;
}

// The file already has its final name, so there is no rename and no change of mode. On failure
// discard closes it but leaves it in place for the caller.
bool FileReplacement::commitInPlace()
{
    uint32_t code = 0;
    if (m_fd == kInvalidFile) {
        m_fd = ::open(NativeFileName(m_temp).constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd == kInvalidFile)
            code = SetLastErrorFromErrno();
    }
    if (code == 0 && !DeferredFlushScope::Active() && !FlushFile(m_fd))
        code = GetLastError();
    if (code != 0) {
        discard();
        SetLastError(FolderDenialOf(m_target, code));
        return false;
    }
    CloseFile(m_fd);
    m_temp.clear();
    m_inPlace = false;
    // Known by what it holds now.
    RefreshLeftover(m_target);
    return true;
}

bool FileReplacement::commitLater(FileFinisher& finisher)
{
    if (m_temp.isEmpty())
        return false;
    if (m_inPlace)
        return commitInPlace();
    struct stat st;
    if (m_fd != kInvalidFile && ::stat(NativeFileName(m_target).constData(), &st) == 0) {
        if (::fchown(m_fd, st.st_uid, st.st_gid) != 0)
            (void)::fchown(m_fd, static_cast<uid_t>(-1), st.st_gid);
        if (::fchmod(m_fd, st.st_mode & 07777) != 0) {
            const uint32_t code = SetLastErrorFromErrno();
            discard();
            SetLastError(code);
            return false;
        }
    }
    // May block until the finisher has room. Descriptor and temporary then belong to it, so both
    // fields are cleared to keep the destructor away from them. True means handed over, not done:
    // errors turn up in FileFinisher::TakeFailures.
    finisher.Finish(m_temp, m_target, m_fd);
    m_fd = kInvalidFile;
    m_temp.clear();
    return true;
}

namespace {
// A count, not a flag, so that ending an inner scope leaves an outer one in force.
thread_local int t_deferredFlush = 0;
std::mutex g_hookMutex;
std::function<void(const QString&)> g_beforeFlushHook;
} // namespace

DeferredFlushScope::DeferredFlushScope()
{
    ++t_deferredFlush;
}

DeferredFlushScope::~DeferredFlushScope()
{
    --t_deferredFlush;
}

bool DeferredFlushScope::Active()
{
    return t_deferredFlush > 0;
}

// A depth below 1 becomes 1, since with 0 Finish would wait forever for room.
FileFinisher::FileFinisher(int depth) : m_depth(std::max(1, depth))
{
    m_thread = std::thread([this] { Run(); });
}

FileFinisher::~FileFinisher()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so that Run cannot miss it between testing its condition and going to
        // sleep.
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void FileFinisher::Finish(const QString& temporary, const QString& target, FileHandle fd)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The file being finished still counts: with a depth of 2, one is flushed, one waits, and a
    // third call blocks here.
    m_changed.wait(lock, [&] { return int(m_items.size()) < m_depth; });
    m_items.push_back({temporary, target, fd});
    m_changed.notify_all();
}

// An item leaves the queue after Complete has stored any failure, so TakeFailures called after
// this sees every outcome.
void FileFinisher::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_items.empty(); });
}

std::vector<FileFinisher::Failure> FileFinisher::TakeFailures()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_failures, {});
}

void FileFinisher::SetBeforeFlushHookForTests(std::function<void(const QString&)> hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_beforeFlushHook = std::move(hook);
}

void FileFinisher::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Quitting still finishes what was handed over: each target ends complete.
        m_changed.wait(lock, [&] { return m_quit || !m_items.empty(); });
        if (m_items.empty())
            return;
        // Copied, while the original stays at the front to hold its place for Finish and Wait. The
        // lock is released meanwhile because Complete takes it itself to store a failure, and so
        // that callers can queue during the flush.
        Item item = m_items.front();
        lock.unlock();
        Complete(item);
        lock.lock();
        m_items.pop_front();
        m_changed.notify_all();
    }
}

void FileFinisher::Complete(Item& item)
{
    {
        std::function<void(const QString&)> hook;
        {
            std::lock_guard<std::mutex> lock(g_hookMutex);
            // Copied out so that the hook runs without the lock held.
            hook = g_beforeFlushHook;
        }
        if (hook)
            hook(item.target);
    }
    const QByteArray temp = NativeFileName(item.temporary);
    bool ok = true;
    uint32_t code = 0;
    if (item.fd == kInvalidFile)
        item.fd = ::open(temp.constData(), O_RDONLY | O_CLOEXEC);
    if (item.fd == kInvalidFile) {
        code = SetLastErrorFromErrno();
        ok = false;
    } else if (!FlushFile(item.fd)) {
        code = GetLastError();
        ok = false;
    }
    CloseFile(item.fd);
    if (ok)
        RecordLeftoverBeforeRename(item.temporary, item.target);
    if (ok && ::rename(temp.constData(), NativeFileName(item.target).constData()) != 0) {
        code = SetLastErrorFromErrno();
        ForgetLeftoverAs(item.target, item.temporary);
        ok = false;
    }
    if (ok) {
        NameMade(item.target);
        ForgetLeftover(item.temporary);
        RefreshLeftover(item.target);
        // The folder is not flushed here, unlike in commit; a caller that needs the rename on disk
        // calls SyncFolder.
        return;
    }
    RemoveFile(item.temporary);
    ForgetLeftover(item.temporary);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The last error belongs to this thread, where the caller cannot read it, so the code travels
    // in the Failure.
    m_failures.push_back({item.target, FolderDenialOf(item.target, code)});
}

// Best effort: a folder that cannot be opened or flushed is passed over without an error.
void SyncFolder(const QString& folder)
{
    const int dir = ::open(NativeFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void FileReplacement::discard()
{
    CloseFile(m_fd);
    if (m_inPlace) {
        m_temp.clear();
        m_inPlace = false;
        return;
    }
    if (!m_temp.isEmpty()) {
        // Kept across the removal, so the caller still sees the error that led here. Calling
        // discard again does nothing more.
        const uint32_t code = GetLastError();
        RemoveFile(m_temp);
        SetLastError(code);
        m_temp.clear();
    }
}

} // namespace plenvo
