#include <gtest/gtest.h>

#include "platform/events/pump.h"
#include "ui/window_base.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <ctime>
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

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

} // namespace

TEST(MessagePump, ASecondPumpWithinTheIntervalOnlyChecksTheClock)
{
    Counter c;
    // Only an attempt whose two calls were really close together says anything.
    bool checked = false;
    for (int attempt = 0; attempt < 50 && !checked; ++attempt) {
        MessagePump::ResetThrottle();
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(MessagePump::Pump());
        const int before = c.events;
        c.post();
        const bool pumped = MessagePump::Pump();
        if (clock.elapsed() >= kPumpIntervalMs - 5)
            continue;
        EXPECT_FALSE(pumped);
        EXPECT_EQ(c.events, before);
        checked = true;
    }
    ASSERT_TRUE(checked) << "the machine never ran two calls within a few ms";

    MessagePump::ResetThrottle();
    EXPECT_TRUE(MessagePump::Pump());
    EXPECT_EQ(c.events, 1);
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

TEST(MessagePump, WaitingDoesNotSpin)
{
    const double cpuBefore = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < 400)
        MessagePump::WaitForEvents(50);
    const double cpu = threadCpuMs() - cpuBefore;
    // A spinning wait would burn about the whole wall time.
    EXPECT_LT(cpu, wall.elapsed() * 0.5) << cpu << " ms of CPU in " << wall.elapsed() << " ms";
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
