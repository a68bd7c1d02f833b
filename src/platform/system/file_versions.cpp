/*
 * Gives whole files further or different names: keeps a version under a free name, moves a file to
 * one, puts a copy or link over a target, and exchanges two files. Each operation built on link or
 * renameat2 tries that single kernel call first and falls back to a copy or a chain of renames
 * where the file system lacks it. Leftover entries are written before a new name appears and
 * withdrawn when the call fails; folders are flushed after success. Failure is an empty path or
 * false, with the last error set.
 */
#include "platform/system/file_versions.h"
#include "platform/system/file_names.h"

#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "platform/system/file_replacement.h"
#include "platform/system/leftover_record.h"
#include "base/win_error.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace plenvo {

namespace {

// Bounds the search for a free name; when it runs out the callers fail with ERROR_FILE_EXISTS.
constexpr int kMaxVariants = 10000;

// Sends KeepPreviousVersion to its copy and ExchangeFiles to its three renames. MoveToFreeName
// does not look at it.
std::atomic<bool> g_noLinkOrExchange{false};

QByteArray native(const QString& path)
{
    return NativeFileName(path);
}

QString Variant(const QString& wanted, int n)
{
    return NumberedSibling(wanted, n);
}

void SyncFolderOf(const QString& path)
{
    const int fd = ::open(native(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Errors that mean this file cannot be linked there, so that a copy is worth trying: link gives
// EPERM on file systems without hard links and EMLINK when the file has its maximum of names.
// Others, such as EACCES, are reported as they are.
bool LinkUnsupported(int err)
{
    return err == EPERM || err == EXDEV || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK
        || err == ENOSYS;
}

// A flushed copy of file at a free variant of wantedPath, with file's mode.
QString CopyToFreeName(const QString& file, const QString& wantedPath)
{
    ScopedFile in(OpenRead(file));
    if (!in.isValid())
        return QString();
    // Taken from the open descriptor, so the mode belongs to the very file whose bytes are copied,
    // even if its name changes meanwhile.
    struct stat st;
    if (::fstat(in.get(), &st) != 0) {
        SetLastErrorFromErrno();
        return QString();
    }
    FileHandle fd = kInvalidFile;
    // Does its own numbering from wantedPath, so callers pass the wanted name and not the
    // candidate they had reached.
    const QString made = CreateUniqueSibling(wantedPath, &fd);
    if (made.isEmpty()) {
        SetLastError(FolderDenialOf(file, GetLastError()));
        return QString();
    }
    ScopedFile out(fd);
    const qint64 size = GetFileSize64(in.get());
    // The size is read once: bytes added later are left out, and a file that shrinks meanwhile
    // fails as ending early. A size of 0 succeeds with an empty copy.
    bool ok = size >= 0 && CopyRange(in.get(), 0, out.get(), 0, size);
    if (ok && ::fchmod(out.get(), st.st_mode & 07777) != 0) {
        SetLastErrorFromErrno();
        ok = false;
    }
    ok = ok && FlushFile(out.get());
    if (!ok) {
        // Saved first, since closing and removing the partial copy may set an error of their own.
        const uint32_t code = GetLastError();
        out.reset();
        RemoveFile(made);
        SetLastError(code);
        return QString();
    }
    SyncFolderOf(made);
    // Known by its content from now on, also on a medium plugged in again.
    RefreshLeftover(made);
    return made;
}

} // namespace

// Links are followed, so this describes the file they lead to. An empty path or a failing stat
// gives nullopt, without setting the last error.
std::optional<FileIdentity> ReadFileIdentity(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(native(path).constData(), &st) != 0)
        return std::nullopt;
    FileIdentity id;
    id.device = std::uint64_t(st.st_dev);
    id.inode = std::uint64_t(st.st_ino);
    id.size = qint64(st.st_size);
    // Seconds and nanoseconds in one number: 5 s and 250 ns give 5000000250.
    id.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

// A hard link shares its content with file, so the kept version stays as it was only if file is
// afterwards replaced by a rename; writing into file would change both. The copy made as a
// fallback is independent.
QString KeepPreviousVersion(const QString& file, const QString& wantedPath)
{
    if (file.isEmpty() || wantedPath.isEmpty()) {
        SetLastErrorFromErrno(ENOENT);
        return QString();
    }
    const QByteArray from = native(file);
    for (int n = 1; n <= kMaxVariants; ++n) {
        const QString candidate = Variant(wantedPath, n);
        if (g_noLinkOrExchange.load())
            return CopyToFreeName(file, wantedPath);
        // Recorded before the name exists: a kill after the link leaves nothing
        // a later start does not remove.
        RecordLeftoverAs(candidate, file);
        // link fails when the name exists, so testing for a free name and taking it are one step
        // and nothing is overwritten.
        if (::link(from.constData(), native(candidate).constData()) == 0) {
            NameMade(candidate);
            SyncFolderOf(candidate);
            SetLastError(ERROR_SUCCESS);
            return candidate;
        }
        // Saved before the leftover call, which may change errno.
        const int err = errno;
        ForgetLeftoverAs(candidate, file);
        // With "a.flac" and "a (2).flac" both held, the third round tries "a (3).flac".
        if (err == EEXIST)
            continue;
        if (LinkUnsupported(err))
            return CopyToFreeName(file, wantedPath);
        SetLastError(FolderDenialOf(file, SetLastErrorFromErrno(err)));
        return QString();
    }
    SetLastError(ERROR_FILE_EXISTS);
    return QString();
}

QString MoveToFreeName(const QString& src, const QString& wantedPath)
{
    if (src.isEmpty() || wantedPath.isEmpty()) {
        SetLastErrorFromErrno(ENOENT);
        return QString();
    }
    const QByteArray from = native(src);
    // A recorded src takes its entry along, written before the new name exists.
    const bool recorded = IsLeftoverRecorded(src);
    for (int n = 1; n <= kMaxVariants; ++n) {
        const QString candidate = Variant(wantedPath, n);
        if (recorded)
            RecordLeftoverAs(candidate, src);
        // RENAME_NOREPLACE makes a held name fail with EEXIST, where a plain rename would
        // overwrite it.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, native(candidate).constData(),
                        RENAME_NOREPLACE)
            == 0) {
            NameMade(candidate);
            MoveLeftover(src, candidate);
            SyncFolderOf(candidate);
            SetLastError(ERROR_SUCCESS);
            return candidate;
        }
        const int err = errno;
        if (recorded)
            ForgetLeftoverAs(candidate, src);
        // Put back because the tests below and SetLastErrorFromErrno read errno itself.
        errno = err;
        if (errno == EEXIST)
            continue;
        // EXDEV: the new name is on another file system. EINVAL: the file system does not know the
        // flag. Both are answered with a copy and the removal of src.
        if (errno == EXDEV || errno == EINVAL) {
            const QString made = CopyToFreeName(src, wantedPath);
            if (made.isEmpty())
                return QString();
            // The copy was recorded as made; it stays so only for a recorded src.
            if (recorded)
                MoveLeftover(src, made);
            else
                ForgetLeftover(made);
            // src goes last, once the copy is complete and flushed. If it cannot be removed the
            // copy is taken away again, so a failed move does not leave the file under two names.
            if (!RemoveFile(src)) {
                const uint32_t code = GetLastError();
                RemoveFile(made);
                SetLastError(code);
                return QString();
            }
            return made;
        }
        SetLastErrorFromErrno();
        return QString();
    }
    SetLastError(ERROR_FILE_EXISTS);
    return QString();
}

// The source is opened and measured before begin, so an unreadable source fails before any
// temporary is made. commit gives the result the mode of the existing target, not that of source.
bool ReplaceWithCopyOf(const QString& source, const QString& target)
{
    ScopedFile in(OpenRead(source));
    if (!in.isValid())
        return false;
    const qint64 size = GetFileSize64(in.get());
    if (size < 0)
        return false;
    FileReplacement out;
    if (!out.begin(target, FileReplacement::Naming::Part))
        return false;
    if (!out.append(in.get(), 0, size, {})) {
        const uint32_t code = GetLastError();
        out.discard();
        SetLastError(code);
        return false;
    }
    return out.commit();
}

bool ReplaceWithLinkTo(const QString& file, const QString& target)
{
    // link cannot replace an existing name, so the link is made beside the target and renamed over
    // it. The name may come back numbered, and may be a copy where links are not supported.
    const QString made = KeepPreviousVersion(file, target + QLatin1String(".part"));
    if (made.isEmpty())
        return false;
    if (::rename(native(made).constData(), native(target).constData()) != 0) {
        const uint32_t code = SetLastErrorFromErrno();
        RemoveFile(made);
        SetLastError(code);
        return false;
    }
    ForgetLeftover(made);
    SyncFolderOf(target);
    SetLastError(ERROR_SUCCESS);
    return true;
}

// With X at a and Y at b, the fallback goes: X to third, Y to a, X to b. Between its first two
// renames nothing is at a, which the atomic exchange avoids.
bool ExchangeFiles(const QString& a, const QString& b)
{
    const QByteArray na = native(a);
    const QByteArray nb = native(b);
    // A recorded name gets an entry for what it will hold before the exchange.
    const bool exchange = !g_noLinkOrExchange.load();
    if (exchange) {
        RecordLeftoverBeforeRename(b, a);
        RecordLeftoverBeforeRename(a, b);
    }
    if (exchange
        && ::renameat2(AT_FDCWD, na.constData(), AT_FDCWD, nb.constData(), RENAME_EXCHANGE) == 0) {
        NameMade(a);
        // A recorded name keeps its entry for what it holds now.
        RefreshLeftover(a);
        RefreshLeftover(b);
        SyncFolderOf(a);
        // One flush covers both names when they share a folder.
        if (QFileInfo(a).absolutePath() != QFileInfo(b).absolutePath())
            SyncFolderOf(b);
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    if (exchange) {
        const int err = errno;
        // Nothing exchanged: the entries made for it go.
        ForgetLeftoverAs(a, b);
        ForgetLeftoverAs(b, a);
        errno = err;
    }
    // The three codes tested mean that the exchange is not supported; any other is a real failure
    // and ends here. When the exchange was switched off, errno is not consulted.
    if (exchange && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        SetLastErrorFromErrno();
        return false;
    }
    // No atomic exchange here: a -> a free third name, b -> a, third -> b, each
    // step rolled back when a later one fails. Renames only: the third name is
    // made first (an empty file of ours, renamed over, as every file system
    // allows) and recorded as a's version before a goes there, so a kill at any
    // step leaves a whole version at a, or the next start puts one back.
    FileHandle fd = kInvalidFile;
    const QString third = CreateUniqueSibling(a + QLatin1String(".swap"), &fd);
    if (third.isEmpty())
        return false;
    // Only the name is needed: the next rename replaces the empty file.
    CloseFile(fd);
    const QByteArray nt = native(third);
    RecordSwapBeforeRename(a, third, b);
    if (::rename(na.constData(), nt.constData()) != 0) {
        const uint32_t code = SetLastErrorFromErrno();
        // a has not moved yet, so there is just the placeholder to clear away.
        RemoveFile(third);
        SetLastError(code);
        return false;
    }
    NameMade(third);
    RefreshLeftover(third);
    SyncFolderOf(third);
    RecordLeftoverBeforeRename(b, a);
    if (::rename(nb.constData(), na.constData()) != 0) {
        const uint32_t code = SetLastErrorFromErrno();
        ForgetLeftoverAs(a, b);
        // Puts a's content back. The entry for third is dropped only if that worked; otherwise
        // third still holds that content and stays recorded.
        if (::rename(nt.constData(), na.constData()) == 0)
            ForgetLeftover(third);
        SetLastError(code);
        return false;
    }
    NameMade(a);
    RecordLeftoverBeforeRename(third, b);
    if (::rename(nt.constData(), nb.constData()) != 0) {
        const uint32_t code = SetLastErrorFromErrno();
        ForgetLeftoverAs(b, third);
        // Undone in reverse: a holds b's content and third holds a's, so a goes back to b first.
        // Should that fail, the && keeps third from being renamed over a, which would destroy the
        // one copy of b's content.
        if (::rename(na.constData(), nb.constData()) == 0 && ::rename(nt.constData(), na.constData()) == 0)
            ForgetLeftover(third);
        RefreshLeftover(a);
        RefreshLeftover(b);
        SetLastError(code);
        return false;
    }
    NameMade(b);
    ForgetLeftover(third);
    // Both names hold other content than before, so their entries are brought up to date.
    RefreshLeftover(a);
    RefreshLeftover(b);
    SyncFolderOf(a);
    SyncFolderOf(b);
    SetLastError(ERROR_SUCCESS);
    return true;
}

void SetNoLinkOrExchangeForTests(bool on)
{
    g_noLinkOrExchange.store(on);
}

bool TouchModificationTime(const QString& path)
{
    // A null pointer sets the access time as well as the modification time to now, following
    // links.
    if (::utimes(native(path).constData(), nullptr) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

} // namespace plenvo
