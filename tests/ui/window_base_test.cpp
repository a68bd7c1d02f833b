/*
 * Checks the timers and the application messages of a window base class through a small subclass
 * that passes both on to lambdas. Apart from a message sent on the window's own thread, nothing
 * arrives until the test thread pumps events, so the tests arm or post first and then pump until a
 * condition holds. Work started on another thread is carried to the window's thread; the handlers
 * run there and can share plain variables with the test body.
 */
#include <gtest/gtest.h>

#include "platform/events/pump.h"
#include "ui/window_base.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <thread>
#include <vector>

using namespace plenvo;

namespace {

// Pumps (blocking between events) until `done` or the deadline; generous deadlines
// keep the tests stable on a loaded machine.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is asked before the clock, so one that already holds returns true without
    // pumping, and one met during the last wait still counts.
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        MessagePump::WaitForEvents(20);
    }
    return true;
}

// Used to show that something does not happen. Events must be processed meanwhile, because a plain
// sleep would hide a stray tick or message.
void pumpFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        MessagePump::WaitForEvents(10);
}

class TestWindow : public WindowBase {
public:
    QHash<unsigned, int> ticks;
    std::function<void(unsigned)> onTimer;
    std::function<LRESULT(unsigned, WPARAM, LPARAM)> onMessage;

protected:
    void OnTimer(unsigned id) override
    {
        // Counted before the handler runs, so a test pumping from inside a handler already sees
        // the tick.
        ++ticks[id];
        if (onTimer)
            onTimer(id);
    }
    LRESULT OnAppMessage(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        // Without a handler the answer is 0.
        return onMessage ? onMessage(message, wParam, lParam) : 0;
    }
};

} // namespace

TEST(WindowTimers, FireRepeatedlyUntilKilled)
{
    TestWindow w;
    w.SetTimer(1, 10);
    EXPECT_TRUE(w.IsTimerActive(1));
    ASSERT_TRUE(pumpUntil([&] { return w.ticks[1] >= 3; }));

    w.KillTimer(1);
    EXPECT_FALSE(w.IsTimerActive(1));
    // Read after the kill; the 150 ms that follow would hold some 15 more ticks of a 10 ms timer.
    const int seen = w.ticks[1];
    pumpFor(150);
    EXPECT_EQ(w.ticks[1], seen);

    w.KillTimer(1);  // already gone
    w.KillTimer(77); // never armed
    EXPECT_FALSE(w.IsTimerActive(77));
}

// Decided by the order of the ticks, not by a clock: 46 (200 ms) is re-armed
// at 150 ms by timer 48, so it comes after 47 (300 ms); without the restart it
// would come before. Timers that are late together still tick in due order.
TEST(WindowTimers, RearmingRestartsThePeriod)
{
    TestWindow w;
    std::vector<unsigned> order;
    w.onTimer = [&](unsigned id) {
        // Timers repeat until killed, so each is killed at its first tick to be listed once. For
        // 48 this comes before it arms 46 again, which is then due at 350 ms.
        w.KillTimer(id);
        order.push_back(id);
        if (id == 48)
            w.SetTimer(46, 200);
    };
    w.SetTimer(46, 200);
    w.SetTimer(47, 300);
    w.SetTimer(48, 150);
    ASSERT_TRUE(pumpUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<unsigned>{48, 47, 46}));

    // Armed twice before its tick, a one-shot job runs once.
    w.onTimer = [&](unsigned id) { w.KillTimer(id); };
    w.SetTimer(45, 10);
    // The second call replaces the first timer of the same id. The pump after the first tick gives
    // a second one time to show itself.
    w.SetTimer(45, 10);
    ASSERT_TRUE(pumpUntil([&] { return w.ticks[45] == 1; }));
    pumpFor(50);
    EXPECT_EQ(w.ticks[45], 1);
}

TEST(WindowTimers, OtherTimersTickNestedWhileAHandlerPumps)
{
    TestWindow w;
    int depth31 = 0;
    int maxDepth31 = 0;
    int ticks1InsideJob = 0;
    w.onTimer = [&](unsigned id) {
        if (id == 1) {
            // Only ticks that arrive while the job of timer 31 is still running count.
            if (depth31 > 0)
                ++ticks1InsideJob;
            return;
        }
        if (id == 31) {
            // Stays armed on purpose: its own ticks must not re-enter it.
            ++depth31;
            maxDepth31 = std::max(maxDepth31, depth31);
            // Pumping inside the handler lets timer 1 tick three times, longer than the 15 ms
            // period of timer 31 itself. If that fails the pump gives up at its deadline, and the
            // check of ticks1InsideJob reports it.
            pumpUntil([&] { return ticks1InsideJob >= 3; });
            --depth31;
            w.KillTimer(31);
        }
    };
    w.SetTimer(1, 10);
    w.SetTimer(31, 15);
    // The tick of 31 is counted before its job starts, so the depth must be back at 0 before the
    // results are read.
    ASSERT_TRUE(pumpUntil([&] { return w.ticks[31] >= 1 && depth31 == 0; }));
    EXPECT_GE(ticks1InsideJob, 3);
    EXPECT_EQ(maxDepth31, 1);
    EXPECT_EQ(w.ticks[31], 1);
}

TEST(WindowTimers, ArmingFromAnotherThreadIsCarriedToTheWindow)
{
    TestWindow w;
    QThread* tickThread = nullptr;
    w.onTimer = [&](unsigned id) {
        tickThread = QThread::currentThread();
        w.KillTimer(id);
    };
    // The worker is joined before any event is processed, so SetTimer must not wait for the
    // window's thread.
    std::thread worker([&] { w.SetTimer(47, 10); });
    worker.join();
    ASSERT_TRUE(pumpUntil([&] { return w.ticks[47] == 1; }));
    EXPECT_EQ(tickThread, w.thread());
    EXPECT_FALSE(w.IsTimerActive(47));
}

TEST(AppMessages, SendOnTheWindowThreadRunsAtOnceWithItsResult)
{
    TestWindow w;
    std::vector<unsigned> seen;
    w.onMessage = [&](unsigned m, WPARAM wp, LPARAM lp) {
        seen.push_back(m);
        return static_cast<LRESULT>(wp) + lp;
    };
    // 2 + 3 comes back as the result without any pumping, so the handler ran inside the call.
    EXPECT_EQ(w.SendAppMessage(WM_APP + 0x2B, 2, 3), 5);
    const QPointer<WindowBase> target(&w);
    EXPECT_EQ(SendAppMessage(target, WM_APP + 0x58, 40, -1), 39);
    EXPECT_EQ(seen, (std::vector<unsigned>{0x802B, 0x8058}));
}

TEST(AppMessages, PostIsDeliveredLaterOnTheSameThread)
{
    TestWindow w;
    int delivered = 0;
    w.onMessage = [&](unsigned, WPARAM, LPARAM) { return ++delivered; };
    w.PostAppMessage(WM_APP + 0x21);
    PostAppMessage(QPointer<WindowBase>(&w), WM_APP + 0x21);
    // Even on the window's own thread a post must not run the handler inside the call; both wait
    // for the pump.
    EXPECT_EQ(delivered, 0);
    ASSERT_TRUE(pumpUntil([&] { return delivered == 2; }));
}

TEST(AppMessages, FromAWorkerTheyAreQueuedInOrderAndNoneIsLost)
{
    TestWindow w;
    std::vector<WPARAM> received;
    bool allOnWindowThread = true;
    w.onMessage = [&](unsigned m, WPARAM wp, LPARAM lp) {
        allOnWindowThread = allOnWindowThread && QThread::currentThread() == w.thread();
        EXPECT_EQ(m, WM_APP + 0x58);
        // The second parameter mirrors the first, so a mix-up between two messages would show.
        EXPECT_EQ(lp, -static_cast<LPARAM>(wp));
        received.push_back(wp);
        return 1;
    };
    constexpr int kCount = 5000;
    std::vector<LRESULT> results;
    std::thread worker([&] {
        for (int i = 0; i < kCount; ++i) {
            // Posts and sends alternate, so the order is checked across both kinds. From another
            // thread a send does not wait either: it returns 0, not the handler's 1.
            if (i % 2)
                w.PostAppMessage(WM_APP + 0x58, i, -i);
            else
                results.push_back(w.SendAppMessage(WM_APP + 0x58, i, -i));
        }
    });
    worker.join(); // the worker never waited for this (idle) thread
    EXPECT_TRUE(received.empty());
    for (LRESULT r : results)
        EXPECT_EQ(r, 0);

    ASSERT_TRUE(pumpUntil([&] { return received.size() == kCount; }));
    EXPECT_TRUE(allOnWindowThread);
    // An ASSERT, so the first message out of order ends the loop instead of printing thousands of
    // failures.
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(received[i], static_cast<WPARAM>(i));
}

TEST(AppMessages, AClosedWindowIsANoOp)
{
    // On the heap, because WA_DeleteOnClose makes the window delete itself.
    auto* w = new TestWindow;
    int delivered = 0;
    w->onMessage = [&](unsigned, WPARAM, LPARAM) { return ++delivered; };
    w->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<WindowBase> target(w);
    w->show();
    w->PostAppMessage(WM_APP + 0x2B); // pending when the window goes
    w->close();
    // close() only schedules the deletion. This delivers events of that one type and nothing else,
    // so the posted message is still waiting when the window goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(target.isNull());

    // The pointer is null by now: a send gives 0 and a post does nothing, so callers need no check
    // of their own.
    EXPECT_EQ(SendAppMessage(target, WM_APP + 0x2B, 1, 2), 0);
    PostAppMessage(target, WM_APP + 0x2B, 1, 2);
    pumpFor(50);
    EXPECT_EQ(delivered, 0);
}
