#include "platform/system/file_ops.h"
#include "platform/system/file_names.h"

#include "base/win_error.h"
#include "platform/system/leftover_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace plenvo {

namespace {

std::atomic<bool> g_forceCopyOnMove{false};
std::atomic<bool> g_noUnnamedFiles{false};

QByteArray nativeName(const QString& path)
{
    return NativeFileName(path);
}

QString folderOf(const QString& path)
{
    const QFileInfo info(path);
    return info.absolutePath();
}

// A file made for new names in folder: unnamed (O_TMPFILE) until one of them is
// free, so that it is recorded for a later start before any name of it exists.
class NewFile {
public:
    explicit NewFile(const QString& folder)
    {
        if (g_noUnnamedFiles.load())
            return;
        do {
            m_unnamed = ::open(nativeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        } while (m_unnamed < 0 && errno == EINTR);
        // A filesystem without unnamed files: each name is announced, then
        // created exclusively.
        if (m_unnamed < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            m_error = errno;
    }
    ~NewFile()
    {
        if (m_unnamed >= 0)
            ::close(m_unnamed);
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // The file under candidate, open read-write; -1 with errno (EEXIST: the
    // name is taken) when it cannot be made there.
    int makeAt(const QString& candidate)
    {
        if (m_error != 0) {
            errno = m_error;
            return -1;
        }
        const QByteArray name = nativeName(candidate);
        if (m_unnamed >= 0) {
            RecordLeftoverAs(candidate, m_unnamed);
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_unnamed);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
                NameMade(candidate);
                return std::exchange(m_unnamed, -1);
            }
            const int err = errno;
            ForgetLeftoverAs(candidate, m_unnamed);
            // Without /proc the unnamed file cannot be given a name.
            if (err != ENOENT || ::access("/proc/self/fd", F_OK) == 0) {
                errno = err;
                return -1;
            }
            ::close(m_unnamed);
            m_unnamed = -1;
        }
        // A name taken already is not announced: a kill before the take-back
        // below must not leave an entry for another's file.
        struct stat st;
        if (::lstat(name.constData(), &st) == 0) {
            errno = EEXIST;
            return -1;
        }
        RecordLeftoverFileToCreate(candidate);
        int fd;
        do {
            fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            const int err = errno;
            ForgetLeftoverFileToCreate(candidate);
            errno = err;
            return -1;
        }
        NameMade(candidate);
        RecordLeftover(candidate);
        return fd;
    }

private:
    int m_unnamed = -1;
    int m_error = 0;
};

// Creates an unused hidden temporary beside the target, mode 0666 less the umask.
FileHandle createTempBeside(const QString& target, QString* tempPath)
{
    const QString folder = folderOf(target);
    NewFile file(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString tail = QLatin1Char('.')
            + QString::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFull, 36)
            + QLatin1String(".part");
        // Wherever the target's name fits, its temporary fits too.
        const QString base = FitFileName(QFileInfo(target).fileName(), 1 + int(tail.size()));
        const QString candidate = folder + QLatin1String("/.") + base + tail;
        const int fd = file.makeAt(candidate);
        if (fd >= 0) {
            *tempPath = candidate;
            return fd;
        }
        if (errno != EEXIST) {
            SetLastErrorFromErrno();
            return kInvalidFile;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return kInvalidFile;
}

void syncFolder(const QString& folder)
{
    // Makes the rename itself durable; a failure here loses nothing already written.
    const int fd = ::open(nativeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The same directory entry's file, links not followed (a move onto itself).
bool sameEntry(const QByteArray& a, const QByteArray& b)
{
    struct stat sa, sb;
    return ::lstat(a.constData(), &sa) == 0 && ::lstat(b.constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Copies the whole of in (from its start) to out.
bool copyContent(FileHandle in, FileHandle out)
{
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 offset = 0;
    for (;;) {
        const qint64 n = ReadAt(in, buffer.data(), buffer.size(), offset);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!WriteAll(out, buffer.constData(), n, offset))
            return false;
        offset += n;
    }
}

// Puts the new content of dst in place: src's bytes go to a temporary beside dst
// which, once complete and flushed, is renamed over dst. With noReplace the
// rename fails when dst exists.
bool replaceWithCopy(const QString& src, const QString& dst, bool noReplace)
{
    ScopedFile in(OpenRead(src));
    if (!in.isValid())
        return false;
    struct stat st;
    if (::fstat(in.get(), &st) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    QString tempPath;
    ScopedFile out(createTempBeside(dst, &tempPath));
    if (!out.isValid())
        return false;
    // Whichever way this ends, the temporary is gone or is dst now.
    const struct ForgetTemp {
        const QString& path;
        ~ForgetTemp() { ForgetLeftover(path); }
    } forgetTemp{tempPath};
    const QByteArray tempName = nativeName(tempPath);
    auto fail = [&] {
        const uint32_t code = GetLastError();
        out.reset();
        ::unlink(tempName.constData());
        SetLastError(code);
        return false;
    };
    if (!copyContent(in.get(), out.get()))
        return fail();
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) {
        SetLastErrorFromErrno();
        return fail();
    }
    if (!FlushFile(out.get()))
        return fail();
    out.reset();
    const QByteArray dstName = nativeName(dst);
    RecordLeftoverBeforeRename(tempPath, dst);
    int rc;
    if (noReplace) {
        rc = ::renameat2(AT_FDCWD, tempName.constData(), AT_FDCWD, dstName.constData(),
                         RENAME_NOREPLACE);
        if (rc != 0 && errno == EINVAL) {
            // A filesystem without RENAME_NOREPLACE: link(2) fails on an existing name too.
            rc = ::link(tempName.constData(), dstName.constData());
            if (rc == 0)
                ::unlink(tempName.constData());
        }
    } else {
        rc = ::rename(tempName.constData(), dstName.constData());
    }
    if (rc != 0) {
        SetLastErrorFromErrno();
        ForgetLeftoverAs(dst, tempPath);
        return fail();
    }
    NameMade(dst);
    RefreshLeftover(dst);
    syncFolder(folderOf(dst));
    SetLastError(ERROR_SUCCESS);
    return true;
}

// src now is dst: a recorded dst stays recorded with what it holds now; src's
// entry goes (its content may have become a user's file or an output). Only
// MoveToFreeName, whose names are always new, takes an entry along.
void movedOver(const QString& src, const QString& dst)
{
    ForgetLeftover(src);
    RefreshLeftover(dst);
}

} // namespace

void SetForceCopyOnMoveForTests(bool force)
{
    g_forceCopyOnMove.store(force);
}

void SetNoUnnamedFilesForTests(bool none)
{
    g_noUnnamedFiles.store(none);
}

bool MoveFileReplace(const QString& src, const QString& dst, bool flushFolder)
{
    if (src.isEmpty() || dst.isEmpty()) {
        SetLastErrorFromErrno(ENOENT);
        return false;
    }
    const QByteArray from = nativeName(src);
    const QByteArray to = nativeName(dst);
    if (!g_forceCopyOnMove.load()) {
        RecordLeftoverBeforeRename(src, dst);
        if (::rename(from.constData(), to.constData()) == 0) {
            NameMade(dst);
            movedOver(src, dst);
            if (flushFolder)
                syncFolder(folderOf(dst));
            SetLastError(ERROR_SUCCESS);
            return true;
        }
        const int err = errno;
        ForgetLeftoverAs(dst, src);
        if (err != EXDEV) {
            SetLastErrorFromErrno(err);
            return false;
        }
    } else {
        struct stat st;
        if (::lstat(from.constData(), &st) != 0) {
            SetLastErrorFromErrno();
            return false;
        }
    }
    if (sameEntry(from, to)) {
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    if (!replaceWithCopy(src, dst, false))
        return false;
    // The source goes only after its copy is complete under the new name.
    if (::unlink(from.constData()) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    ForgetLeftover(src);
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool CopyFileReplace(const QString& src, const QString& dst, bool failIfExists)
{
    if (src.isEmpty() || dst.isEmpty()) {
        SetLastErrorFromErrno(ENOENT);
        return false;
    }
    if (failIfExists) {
        struct stat st;
        if (::lstat(nativeName(dst).constData(), &st) == 0) {
            SetLastError(ERROR_FILE_EXISTS);
            return false;
        }
    }
    return replaceWithCopy(src, dst, failIfExists);
}

bool RemoveFile(const QString& path)
{
    if (path.isEmpty()) {
        SetLastErrorFromErrno(ENOENT);
        return false;
    }
    if (::unlink(nativeName(path).constData()) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    ForgetLeftover(path);
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool FileExists(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(nativeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

qint64 FileSizeAt(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(nativeName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_size);
}

bool PathExists(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(nativeName(path).constData(), &st) == 0;
}

ReadDenial ReadDenialOf(const QString& path, QString* deniedFolder)
{
    if (path.isEmpty())
        return ReadDenial::None;
    struct stat st;
    if (::stat(nativeName(path).constData(), &st) != 0) {
        if (errno != EACCES)
            return ReadDenial::None;
        // The deepest folder this user can still look at is the one that may
        // not be entered.
        QString folder = path;
        do {
            const qsizetype slash = folder.lastIndexOf(u'/');
            folder = slash > 0 ? folder.left(slash) : QStringLiteral("/");
        } while (folder != QLatin1String("/") && ::stat(nativeName(folder).constData(), &st) != 0
                 && errno == EACCES);
        if (deniedFolder)
            *deniedFolder = folder;
        return ReadDenial::Folder;
    }
    if (!S_ISREG(st.st_mode))
        return ReadDenial::None;
    const int fd = ::open(nativeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return ReadDenial::None;
    }
    return errno == EACCES || errno == EPERM ? ReadDenial::File : ReadDenial::None;
}

bool FolderExists(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(nativeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSymbolicLink(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && ::lstat(nativeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QDateTime LastWriteTime(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(nativeName(path).constData(), &st) != 0)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

bool IsReadOnlyFile(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(nativeName(path).constData(), &st) == 0
        && !(st.st_mode & S_IWUSR);
}

bool IsUnchangeableFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const int fd = ::open(nativeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool read = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return read && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL));
}

int LinkCount(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(nativeName(path).constData(), &st) != 0)
        return 0;
    return int(st.st_nlink);
}

uint32_t FolderDenialOf(const QString& beside, uint32_t code)
{
    const QString folder = QFileInfo(beside).absolutePath();
    if ((code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) && !FolderExists(folder))
        return FolderGone(code);
    if (code != ERROR_ACCESS_DENIED)
        return code;
    if (IsUnchangeableFile(beside))
        return FileUnchangeable(code);
    const uint32_t denied = PathExists(beside) ? FolderDenied(code) : FolderDeniedNewFile(code);
    // Read-only and denial are one code here; the file system tells them apart.
    struct statvfs fs;
    if (::statvfs(nativeName(folder).constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
        return OnReadOnlyFileSystem(denied);
    return denied;
}

bool ClearReadOnly(const QString& path)
{
    const QByteArray name = nativeName(path);
    struct stat st;
    if (path.isEmpty() || ::stat(name.constData(), &st) != 0) {
        SetLastErrorFromErrno(path.isEmpty() ? ENOENT : errno);
        return false;
    }
    if (st.st_mode & S_IWUSR)
        return true;
    if (::chmod(name.constData(), (st.st_mode & 07777) | S_IWUSR) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool WriteFileAtomically(const QString& path, const QByteArray& data)
{
    if (path.isEmpty()) {
        SetLastErrorFromErrno(ENOENT);
        return false;
    }
    struct stat existing;
    const bool keepMode = ::stat(nativeName(path).constData(), &existing) == 0;
    QString tempPath;
    ScopedFile out(createTempBeside(path, &tempPath));
    if (!out.isValid())
        return false;
    const QByteArray tempName = nativeName(tempPath);
    bool ok = WriteAll(out.get(), data.constData(), data.size(), 0);
    if (ok && keepMode && ::fchmod(out.get(), existing.st_mode & 07777) != 0) {
        SetLastErrorFromErrno();
        ok = false;
    }
    ok = ok && FlushFile(out.get());
    out.reset();
    if (ok)
        RecordLeftoverBeforeRename(tempPath, path);
    if (ok && ::rename(tempName.constData(), nativeName(path).constData()) != 0) {
        SetLastErrorFromErrno();
        ForgetLeftoverAs(path, tempPath);
        ok = false;
    }
    if (ok)
        NameMade(path);
    ForgetLeftover(tempPath);
    if (!ok) {
        const uint32_t code = GetLastError();
        ::unlink(tempName.constData());
        SetLastError(code);
        return false;
    }
    RefreshLeftover(path);
    syncFolder(folderOf(path));
    SetLastError(ERROR_SUCCESS);
    return true;
}

QString NumberedSibling(const QString& wantedPath, int n)
{
    const QFileInfo info(wantedPath);
    const QString name = info.fileName();
    // A name made from a user's name plus a suffix may be longer than a folder
    // takes: its stem is shortened then (an exclusive create keeps it new).
    if (n <= 1 && NativeFileName(name).size() <= kMaxFileNameBytes)
        return wantedPath;
    // "name.ext" -> "name (n).ext"; a leading dot is part of the name, not an extension.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    const QString tail =
        (n <= 1 ? QString() : QLatin1String(" (") + QString::number(n) + QLatin1Char(')')) + ext;
    return info.absolutePath() + QLatin1Char('/') + FitFileName(stem, int(NativeFileName(tail).size()))
        + tail;
}

QString CreateUniqueSibling(const QString& wantedPath, FileHandle* fdOut)
{
    if (fdOut)
        *fdOut = kInvalidFile;
    if (wantedPath.isEmpty()) {
        SetLastErrorFromErrno(ENOENT);
        return QString();
    }
    NewFile file(folderOf(wantedPath));
    for (int n = 1; n <= 10000; ++n) {
        const QString candidate = NumberedSibling(wantedPath, n);
        const int fd = file.makeAt(candidate);
        if (fd >= 0) {
            if (fdOut)
                *fdOut = fd;
            else
                ::close(fd);
            SetLastError(ERROR_SUCCESS);
            return candidate;
        }
        if (errno != EEXIST) {
            SetLastErrorFromErrno();
            return QString();
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return QString();
}

QString LinkTarget(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::lstat(nativeName(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char* resolved = ::realpath(nativeName(path).constData(), nullptr);
    if (!resolved)
        return path;
    const QString out = FileNameFromNative(resolved);
    ::free(resolved);
    return out;
}

bool IsSameFile(const QString& a, const QString& b)
{
    struct stat sa, sb;
    if (!a.isEmpty() && !b.isEmpty() && ::stat(nativeName(a).constData(), &sa) == 0
        && ::stat(nativeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath())
        == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

} // namespace plenvo
