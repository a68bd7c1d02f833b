#include <gtest/gtest.h>

#include "platform/events/ui_thread.h"
#include "platform/events/worker.h"

#include <QCoreApplication>
#include <QThread>

#include <future>
#include <stdexcept>

using namespace plenvo;

TEST(WorkerThread, BusyFlagIsRaisedBeforeTheWorkAndClearedAfterIt)
{
    std::atomic<int> busy{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int seenInside = -1;
    WorkerThread worker;
    ASSERT_TRUE(worker.Start(
        [&] {
            seenInside = busy.load();
            released.wait();
        },
        busy));
    EXPECT_EQ(busy.load(), 1);
    EXPECT_TRUE(worker.IsRunning());
    std::atomic<int> other{0};
    EXPECT_FALSE(worker.Start([] {}, other)) << "one worker at a time";
    EXPECT_EQ(other.load(), 0);

    release.set_value();
    EXPECT_TRUE(worker.WaitPumping(600));
    EXPECT_EQ(busy.load(), 0);
    EXPECT_EQ(seenInside, 1);
    EXPECT_FALSE(worker.IsRunning());

    // The object can run the next worker.
    ASSERT_TRUE(worker.Start([] {}, busy));
    EXPECT_TRUE(worker.WaitPumping(600));
    EXPECT_EQ(busy.load(), 0);
}

TEST(WorkerThread, AThrowingWorkStillClearsTheFlag)
{
    const std::function<void()> throwers[] = {
        [] { throw std::runtime_error("disk full"); },
        [] { throw 42; },
    };
    for (const auto& work : throwers) {
        std::atomic<int> busy{0};
        WorkerThread worker;
        ASSERT_TRUE(worker.Start(work, busy));
        EXPECT_TRUE(worker.WaitPumping(600));
        EXPECT_EQ(busy.load(), 0);
    }
}

TEST(WorkerThread, WaitPumpingGivesUpAtItsCap)
{
    std::atomic<int> busy{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    WorkerThread worker;
    ASSERT_TRUE(worker.Start([released] { released.wait(); }, busy));
    EXPECT_FALSE(worker.WaitPumping(0));
    EXPECT_FALSE(worker.WaitPumping(1));
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_EQ(busy.load(), 1);
    release.set_value();
    EXPECT_TRUE(worker.WaitPumping());
    EXPECT_EQ(busy.load(), 0);
}

TEST(WorkerThread, TheDestructorJoins)
{
    std::atomic<int> busy{0};
    std::atomic<bool> finished{false};
    {
        WorkerThread worker;
        worker.Start(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                finished = true;
            },
            busy);
    }
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(busy.load(), 0);
}

TEST(UiThread, WorkersHandWorkToTheUiThreadWhileItWaitsPumping)
{
    EXPECT_TRUE(IsUiThread());
    std::atomic<int> busy{0};
    QThread* const ui = QThread::currentThread();
    bool workerIsUi = true;
    QThread* waitedOn = nullptr;
    QThread* queuedOn = nullptr;
    int answer = 0;
    WorkerThread worker;
    ASSERT_TRUE(worker.Start(
        [&] {
            workerIsUi = IsUiThread();
            RunOnUiThread([&] { queuedOn = QThread::currentThread(); });
            RunOnUiThreadAndWait([&] {
                waitedOn = QThread::currentThread();
                answer = 7;
            });
            // The waiting call returned only after the UI thread ran it.
            if (answer != 7)
                throw std::logic_error("not waited for");
        },
        busy));
    ASSERT_TRUE(worker.WaitPumping(600));
    QCoreApplication::processEvents();
    EXPECT_FALSE(workerIsUi);
    EXPECT_EQ(waitedOn, ui);
    EXPECT_EQ(queuedOn, ui);
    EXPECT_EQ(answer, 7);
}

TEST(UiThread, AFailureOnTheUiThreadReachesTheWaitingWorker)
{
    std::atomic<int> busy{0};
    std::string caught;
    WorkerThread worker;
    ASSERT_TRUE(worker.Start(
        [&] {
            try {
                RunOnUiThreadAndWait([] { throw std::runtime_error("no window"); });
            } catch (const std::runtime_error& e) {
                caught = e.what();
            }
        },
        busy));
    ASSERT_TRUE(worker.WaitPumping(600));
    EXPECT_EQ(caught, "no window");
}

TEST(UiThread, OnTheUiThreadCallsRunAtOnce)
{
    int ran = 0;
    RunOnUiThread([&] { ++ran; });
    RunOnUiThreadAndWait([&] { ++ran; });
    EXPECT_EQ(ran, 2);
}
