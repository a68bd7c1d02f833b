#include <gtest/gtest.h>

#include "platform/events/pump.h"
#include "ui/window_base.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <thread>

using namespace plenvo;

namespace {

class Counter : public QObject {
public:
    int events = 0;
    static QEvent::Type type()
    {
        static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
        return t;
    }
    bool event(QEvent* e) override
    {
        if (e->type() == type()) {
            ++events;
            return true;
        }
        return QObject::event(e);
    }
    void post() { QCoreApplication::postEvent(this, new QEvent(type())); }
};


} // namespace

// The throttle on a clock the test sets: events wait until the interval has passed.
static long long g_fakeNow = 0;

TEST(MessagePump, ASecondPumpWithinTheIntervalOnlyChecksTheClock)
{
    MessagePump::SetClockForTests([] { return g_fakeNow; });
    Counter c;
    g_fakeNow = 1000;
    MessagePump::ResetThrottle();
    EXPECT_TRUE(MessagePump::Pump());
    c.post();
    EXPECT_FALSE(MessagePump::Pump());
    g_fakeNow += kPumpIntervalMs - 1;
    EXPECT_FALSE(MessagePump::Pump());
    EXPECT_EQ(c.events, 0);
    g_fakeNow += 1;
    EXPECT_TRUE(MessagePump::Pump());
    EXPECT_EQ(c.events, 1);
    // PumpNow and a wait count as pumping too.
    c.post();
    MessagePump::PumpNow();
    EXPECT_EQ(c.events, 2);
    EXPECT_FALSE(MessagePump::Pump());
    MessagePump::SetClockForTests(nullptr);
}

// A clock set after pumps timed on the steady clock (whose milliseconds since
// boot lie far ahead of a test clock's): the next pump processes, and the
// throttle then follows the test clock alone.
TEST(MessagePump, ATestClockSetAfterRealPumpsThrottlesByItsOwnTime)
{
    Counter c;
    MessagePump::PumpNow();
    g_fakeNow = 1000;
    MessagePump::SetClockForTests([] { return g_fakeNow; });
    c.post();
    EXPECT_TRUE(MessagePump::Pump());
    EXPECT_EQ(c.events, 1);
    for (int i = 2; i <= 3; ++i) {
        g_fakeNow += kPumpIntervalMs;
        c.post();
        EXPECT_TRUE(MessagePump::Pump());
        EXPECT_EQ(c.events, i);
    }
    MessagePump::SetClockForTests(nullptr);
}

TEST(MessagePump, PumpNowAlwaysProcesses)
{
    Counter c;
    MessagePump::PumpNow();
    c.post();
    MessagePump::PumpNow();
    EXPECT_EQ(c.events, 1);
}

TEST(MessagePump, WaitForEventsReturnsWhenAWorkerPostsAnEvent)
{
    Counter c;
    QElapsedTimer clock;
    clock.start();
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        c.post();
    });
    // Stray events may end a wait early; the posted one must end it long before
    // the 30 s it asks for.
    while (c.events == 0 && clock.elapsed() < 20000)
        MessagePump::WaitForEvents(30000);
    poster.join();
    EXPECT_EQ(c.events, 1);
    EXPECT_LT(clock.elapsed(), 20000);
}

// Every wait asks the dispatcher to block for events; a spinning one never would.
TEST(MessagePump, WaitingDoesNotSpin)
{
    int blocks = 0;
    const auto connection = QObject::connect(QAbstractEventDispatcher::instance(),
                                             &QAbstractEventDispatcher::aboutToBlock, [&] { ++blocks; });
    constexpr int kWaits = 5;
    for (int i = 0; i < kWaits; ++i)
        MessagePump::WaitForEvents(20);
    QObject::disconnect(connection);
    EXPECT_GE(blocks, kWaits);
}

// Objects deleted by handlers that ran nested inside a long operation go away while
// it pumps; an object the operation itself scheduled for deletion lives until the
// operation has returned to the event loop.
TEST(MessagePump, DeferredDeletesDuringALongOperation)
{
    struct Window : WindowBase {
        std::function<void(unsigned)> tick;
        void OnTimer(unsigned id) override { tick(id); }
    } w;
    QPointer<QObject> byNested = new QObject;
    QPointer<QObject> byOperation = new QObject;
    bool byNestedGoneDuringOperation = false;
    bool byOperationAliveDuringOperation = false;
    bool operationDone = false;
    QEventLoop loop;
    w.tick = [&](unsigned id) {
        if (id == 2) {
            w.KillTimer(2);
            byNested->deleteLater();
            return;
        }
        w.KillTimer(1);
        byOperation->deleteLater();
        w.SetTimer(2, 10);
        QElapsedTimer clock;
        clock.start();
        while (byNested && clock.elapsed() < 10000)
            MessagePump::WaitForEvents(20);
        byNestedGoneDuringOperation = byNested.isNull();
        MessagePump::PumpNow();
        byOperationAliveDuringOperation = !byOperation.isNull();
        operationDone = true;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    };
    w.SetTimer(1, 10);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(operationDone);
    EXPECT_TRUE(byNestedGoneDuringOperation);
    EXPECT_TRUE(byOperationAliveDuringOperation);
    EXPECT_TRUE(byOperation.isNull());
}
