#pragma once
// A kill at any moment: a route run in a child process that is killed right
// after the k-th name it makes beside the user's files or in the temporary
// folder, then the next start's removal of what it left.
#include <QString>

#include <functional>
#include <optional>

namespace plenvo::test {

// Runs route in a forked child with its own leftover record in `records`,
// killed by SIGKILL right after the k-th name made (exiting with 0 when the
// route makes fewer), then removes what ended processes left there, as the next
// start does; beforeNextStart (when given) runs in between, as a medium pulled
// out and plugged in again. The child's wait status; nothing (and a failure)
// when the child could not be made or waited for.
std::optional<int> RunKilledAfterName(int k, const QString& records, const std::function<void()>& route,
                                      const std::function<void()>& beforeNextStart = {});

// A start of the program as far as the records go: what ended processes left
// named in `records` is removed, or waits there for a later start.
void NextStart(const QString& records);

} // namespace plenvo::test
