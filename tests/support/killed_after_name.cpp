/*
 * Forks a child that runs a route under its own leftover record and kills itself from the hook
 * called for each name made. The parent reaps the child first, then plays the next start over the
 * same records.
 */
#include "support/killed_after_name.h"

#include "platform/system/leftover_record.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace plenvo::test {

std::optional<int> RunKilledAfterName(int k, const QString& records, const std::function<void()>& route,
                                      const std::function<void()>& beforeNextStart)
{
    const pid_t child = ::fork();
    EXPECT_GE(child, 0);
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        StartLeftoverRecordForTests(records, CurrentProcessStamp());
        int made = 0;
        SetNameMadeHookForTests([&made, k](const QString&) {
            // SIGKILL cannot be caught, so no destructor tidies up. With k = 3, two names pass and
            // the third ends the child.
            if (++made == k)
                ::raise(SIGKILL);
        });
        route();
        ::_exit(0);
    }
    int status = 0;
    const pid_t waited = ::waitpid(child, &status, 0);
    EXPECT_EQ(waited, child);
    if (waited != child)
        return std::nullopt;
    if (beforeNextStart)
        beforeNextStart();
    NextStart(records);
    return status;
}

void NextStart(const QString& records)
{
    StartLeftoverRecordForTests(records, CurrentProcessStamp());
    RemoveLeftoversOfEndedProcesses(records);
    StopLeftoverRecordForTests();
}

} // namespace plenvo::test
