#pragma once
// Places a user may write to that take no file, made in a forked child so that
// nothing outside the test sees them: a private tmpfs (in a user and mount
// namespace of the child's own, so no real root is needed), sealed read-only or
// filled to its last byte; and writes refused as a full disk quota refuses them.
#include "support/file_override.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plenvo::test {

// Runs body in a forked child: its exit status, -1 where it did not end normally.
inline int InChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0)
        ::_exit(body());
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// In a forked child: a private tmpfs at folder, in a user and mount namespace
// of the child's own. False where none can be had.
inline bool MountPrivateTmpfs(const QString& folder, const char* options = "size=4m")
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    const auto put = [](const char* file, const std::string& text) {
        const int fd = ::open(file, O_WRONLY);
        const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        if (fd >= 0)
            ::close(fd);
        return ok;
    };
    return put("/proc/self/setgroups", "deny") && put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
        && put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")
        && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options) == 0;
}

// The tmpfs MountPrivateTmpfs put at folder, mounted read-only from now on.
inline bool SealReadOnly(const QString& folder)
{
    return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                   nullptr)
        == 0;
}

// Runs body in a forked child with a private tmpfs at folder; 99 where no tmpfs
// could be had, else body's result.
inline int InChildOnTmpfs(const QString& folder, const std::function<int()>& body,
                          const char* options = "size=4m")
{
    return InChild([&] { return MountPrivateTmpfs(folder, options) ? body() : 99; });
}

// Fills the file system `filler` is to be on to its last byte with that file,
// then gives back `room` bytes of it.
inline bool FillLeaving(const QString& filler, qint64 room)
{
    const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    qint64 size = 0;
    for (const size_t piece : {size_t(65536), size_t(4096), size_t(1)}) {
        const QByteArray block(int(piece), 'x');
        for (;;) {
            const ssize_t n = ::write(fd, block.constData(), piece);
            if (n <= 0)
                break;
            size += n;
        }
    }
    const bool ok = errno == ENOSPC && ::ftruncate(fd, size > room ? size - room : 0) == 0;
    ::close(fd);
    return ok;
}

// Serves the filter of RefuseWritesToFilesIn: each write it holds goes on,
// but one to a regular file in the folder fails with the error.
struct WriteRefusal {
    int listener;
    int err;
    std::string folder; // canonical, ending in '/'
};

// The supervisor of a WriteRefusal, on a thread of its own. It calls nothing
// that writes, so the writes it holds never include its own.
inline void* ServeWriteRefusal(void* arg)
{
    const auto* r = static_cast<const WriteRefusal*>(arg);
    for (;;) {
        seccomp_notif req;
        std::memset(&req, 0, sizeof req);
        if (::ioctl(r->listener, SECCOMP_IOCTL_NOTIF_RECV, &req) != 0) {
            if (errno == EINTR || errno == ENOENT)
                continue;
            return nullptr;
        }
        // The written file is the first argument, but for copy_file_range's third.
        const unsigned long long fd = req.data.nr == __NR_copy_file_range ? req.data.args[2] : req.data.args[0];
        char link[64];
        std::snprintf(link, sizeof link, "/proc/%u/fd/%llu", req.pid, fd);
        char target[4096];
        const ssize_t n = ::readlink(link, target, sizeof target);
        struct stat st;
        const bool refused = n > 0 && size_t(n) > r->folder.size()
            && std::memcmp(target, r->folder.data(), r->folder.size()) == 0 && ::stat(link, &st) == 0
            && S_ISREG(st.st_mode);
        seccomp_notif_resp resp;
        std::memset(&resp, 0, sizeof resp);
        resp.id = req.id;
        if (refused)
            resp.error = -r->err;
        else
            resp.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ::ioctl(r->listener, SECCOMP_IOCTL_NOTIF_SEND, &resp);
    }
}

// From here on, in this single-threaded process and the threads and processes
// it starts, every write to a regular file in folder fails with err, as a full
// disk quota refuses it (EDQUOT). Other files, pipes (the sanitizers probe
// memory by writing to one), sockets, the files open already (the standard
// outputs) and `keep` are written as before.
inline bool RefuseWritesToFilesIn(const QString& folder, int err, int keep = -1)
{
    char canonical[PATH_MAX];
    if (!::realpath(QFile::encodeName(folder).constData(), canonical))
        return false;
    const int probe = ::open("/dev/null", O_RDONLY);
    if (probe < 0)
        return false;
    ::close(probe);
    const __u32 first = __u32(probe);
#if defined(__x86_64__)
    constexpr __u32 kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr __u32 kArch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    constexpr __u32 kAsk = SECCOMP_RET_USER_NOTIF;
    constexpr __u32 kFd0 = offsetof(seccomp_data, args[0]);
    constexpr __u32 kFd2 = offsetof(seccomp_data, args[2]);
    // Writes to files opened later are held for the supervisor to judge.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_copy_file_range, 8, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 9, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwrite64, 8, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_writev, 7, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwritev, 6, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwritev2, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fallocate, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_sendfile, 3, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // copy_file_range
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFd2),
        BPF_JUMP(BPF_JMP | BPF_JA, 1, 0, 0),
        // the others
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFd0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(keep), 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, first, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kAsk),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog fprog{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    const long listener = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &fprog);
    if (listener < 0)
        return false;
    // Lives as long as the process.
    auto* refusal = new WriteRefusal{int(listener), err, std::string(canonical) + '/'};
    pthread_t supervisor;
    if (::pthread_create(&supervisor, nullptr, &ServeWriteRefusal, refusal) != 0)
        return false;
    ::pthread_detach(supervisor);
    return true;
}

// What keeps a destination folder from taking a file.
enum class DestinationFault {
    ReadOnlyMount,          // its file system is mounted read-only
    ReadOnlyMountOverAFile, // the same, with a file of the destination's name in it
    NoPermission,           // mode 555, for a user without root's power over modes
    DiskFull,               // its file system has 8 KiB left
    Quota,                  // every write to a file in it is refused as over quota
    FolderRemoved,          // the body removes it while its run lasts
};

// Each fault with what a user is told of a file that could not be made there:
// %1 the file, %2 its folder.
struct DestinationFaultCase {
    const char* name;
    DestinationFault fault;
    const char* text;
};
inline constexpr DestinationFaultCase kDestinationFaultCases[] = {
    {"ReadOnlyMount", DestinationFault::ReadOnlyMount,
     "Sorry, but the file %1 cannot be created: its folder %2 cannot be written. Read-only file system."},
    {"ReadOnlyMountOverAnOldFile", DestinationFault::ReadOnlyMountOverAFile,
     "Sorry, but the file %1 was left as it is: its folder %2 cannot be written. Read-only file system."},
    {"NoPermission", DestinationFault::NoPermission,
     "Sorry, but the file %1 cannot be created: its folder %2 cannot be written. Permission denied."},
    {"DiskFull", DestinationFault::DiskFull,
     "Sorry, but an error of write has occurred on the output file: %1. No space left on device."},
    {"Quota", DestinationFault::Quota,
     "Sorry, but an error of write has occurred on the output file: %1. Disk quota exceeded."},
    {"FolderRemoved", DestinationFault::FolderRemoved,
     "Sorry, but the file %1 cannot be written: its folder %2 no longer exists."},
};

// What a user is told of `file` in `folder` for the case.
inline QString DestinationFaultText(const DestinationFaultCase& c, const QString& file, const QString& folder)
{
    return QString::fromLatin1(c.text).replace(QStringLiteral("%1"), file).replace(QStringLiteral("%2"), folder);
}

// Readies the host of a run into folder: Yes to every question, and with
// FolderRemoved, folder removed, with what the run made there, at the first
// pump that finds a file in it.
inline void ReadyHostFor(DestinationFault fault, const QString& folder, ScriptedJobHost& host)
{
    host.answer = [](const UserMessage&) { return kIdYes; };
    if (fault != DestinationFault::FolderRemoved)
        return;
    host.onPump = [folder, removed = false](int) mutable {
        if (!removed && !QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty())
            removed = QDir(folder).removeRecursively();
    };
}

// Runs body in a forked child in which folder (to be made inside place, an
// empty folder of the test's own) takes no file for the reason `fault`; with
// ReadOnlyMountOverAFile, oldFile holds oldBytes there first. The lines body
// returns come back; nullopt where the fault could not be made or the child
// did not end normally.
inline std::optional<QStringList> WithDestinationFault(DestinationFault fault, const QString& place,
                                                       const QString& folder,
                                                       const std::function<QStringList()>& body,
                                                       const QString& oldFile = {},
                                                       const QByteArray& oldBytes = {})
{
    using F = DestinationFault;
    const bool mounted = fault == F::ReadOnlyMount || fault == F::ReadOnlyMountOverAFile || fault == F::DiskFull;
    if (!mounted && !QDir().mkpath(folder))
        return std::nullopt;
    if (fault == F::NoPermission && !QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner))
        return std::nullopt;
    int report[2];
    if (::pipe(report) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        bool made = true;
        switch (fault) {
        case F::ReadOnlyMount:
        case F::ReadOnlyMountOverAFile:
            made = MountPrivateTmpfs(place) && QDir().mkpath(folder)
                && (fault == F::ReadOnlyMount || WriteAll(oldFile, oldBytes)) && SealReadOnly(place);
            break;
        case F::NoPermission:
            made = ::geteuid() != 0 || DropFileOverride();
            break;
        case F::DiskFull:
            made = MountPrivateTmpfs(place) && QDir().mkpath(folder)
                && FillLeaving(QDir(place).filePath(QStringLiteral(".filler")), 8192);
            break;
        case F::Quota:
            made = RefuseWritesToFilesIn(folder, EDQUOT, report[1]);
            break;
        case F::FolderRemoved:
            break;
        }
        if (!made)
            ::_exit(99);
        const QByteArray lines = body().join(QChar(0x1e)).toUtf8();
        const bool sent = ::write(report[1], lines.constData(), size_t(lines.size())) == lines.size();
        ::_exit(sent ? 0 : 98);
    }
    ::close(report[1]);
    QByteArray lines;
    char buffer[4096];
    for (ssize_t n; child > 0 && (n = ::read(report[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        lines.append(buffer, qsizetype(n));
    }
    ::close(report[0]);
    int status = 0;
    const bool ended = child > 0 && ::waitpid(child, &status, 0) == child;
    if (fault == F::NoPermission)
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return QString::fromUtf8(lines).split(QChar(0x1e));
}

} // namespace plenvo::test
