#pragma once
// Tests of folders the user may not write run as root too: the process first
// gives up root's power to pass over file modes.
#include <linux/capability.h>
#include <sys/syscall.h>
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

} // namespace plenvo::test
