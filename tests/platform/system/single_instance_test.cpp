#include <gtest/gtest.h>

#include "platform/system/single_instance.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

using plenvo::kSingleInstanceName;
using plenvo::SingleInstanceLock;

namespace {

// Runs body in a child process and returns its exit status (body's result);
// the child leaves with _exit, so whatever it holds is left as a crash leaves it.
int inChild(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(SingleInstance, NameHasTheGuidForm)
{
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$",
                                   QRegularExpression::CaseInsensitiveOption)
                    .match(kSingleInstanceName)
                    .hasMatch());
    SingleInstanceLock lock;
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    EXPECT_TRUE(lock.LockFilePath().startsWith(runtime + "/")) << lock.LockFilePath().toStdString();
    EXPECT_TRUE(lock.LockFilePath().contains(kSingleInstanceName));
}

TEST(SingleInstance, SecondHolderWaitsUntilRelease)
{
    QTemporaryDir dir;
    auto first = std::make_unique<SingleInstanceLock>(dir.path());
    ASSERT_TRUE(first->TryAcquire());
    EXPECT_TRUE(first->TryAcquire()); // already held by this object

    SingleInstanceLock second(dir.path());
    EXPECT_FALSE(second.TryAcquire());
    EXPECT_EQ(inChild([&] { return SingleInstanceLock(dir.path()).TryAcquire() ? 1 : 0; }), 0);

    first->Release();
    EXPECT_FALSE(QFileInfo::exists(first->LockFilePath()));
    EXPECT_TRUE(second.TryAcquire());
    second.Release();

    // The destructor releases too.
    ASSERT_TRUE(first->TryAcquire());
    first.reset();
    EXPECT_EQ(inChild([&] { return SingleInstanceLock(dir.path()).TryAcquire() ? 1 : 0; }), 1);
}

TEST(SingleInstance, LockOfADeadProcessIsTakenOver)
{
    QTemporaryDir dir;
    // The child takes the lock and dies without releasing it.
    ASSERT_EQ(inChild([&] {
                  auto* leaked = new SingleInstanceLock(dir.path());
                  return leaked->TryAcquire() ? 1 : 0;
              }),
              1);
    SingleInstanceLock lock(dir.path());
    ASSERT_TRUE(QFileInfo::exists(lock.LockFilePath()));
    EXPECT_TRUE(lock.TryAcquire());
}
