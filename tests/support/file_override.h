#pragma once
// Tests of folders the user may not write run as root too: the process first
// gives up root's power to pass over file modes.
#include <functional>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plenvo::test {

// Drops this thread's power to pass over file modes (root's), so that a
// read-only folder is read-only to it too. Call it in a forked child.
inline bool DropFileOverride()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[cap / 32].effective &= ~(1u << (cap % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Runs body in a forked child that first gave up that power; its exit code,
// 99 where it could not be given up, -1 where the child did not end normally.
inline int InChildWithoutFileOverride(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::geteuid() == 0 && !DropFileOverride())
            ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Drops the power to pass over file modes for one scope on this thread and
// takes it back after (it stays permitted): for tests that cannot run in a
// child, such as those of a dialog. ok() is false where it could not be dropped.
class ScopedFileOverrideDrop {
public:
    ScopedFileOverrideDrop()
    {
        m_saved = ::syscall(SYS_capget, &m_header, m_data) == 0;
        m_ok = ::geteuid() != 0 || (m_saved && DropFileOverride());
    }
    ~ScopedFileOverrideDrop()
    {
        if (m_saved && ::geteuid() == 0) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            ::syscall(SYS_capset, &header, m_data);
        }
    }
    ScopedFileOverrideDrop(const ScopedFileOverrideDrop&) = delete;
    ScopedFileOverrideDrop& operator=(const ScopedFileOverrideDrop&) = delete;
    bool ok() const { return m_ok; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_data[2]{};
    bool m_saved = false;
    bool m_ok = false;
};

} // namespace plenvo::test
