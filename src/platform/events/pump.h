#pragma once
// Event pumping for long operations that run on the UI thread.
//
// Pump() processes pending events only when at least kPumpIntervalMs passed since
// it last did (otherwise it is a clock check), so per-sample callers stay fast and
// stop/pause still act within milliseconds. PumpNow() always processes them.
// WaitForEvents(ms) blocks until events arrive or `ms` passed, then processes them:
// the building block of pause waits and worker waits, which must never spin.
namespace plenvo {

constexpr int kPumpIntervalMs = 15;

class MessagePump {
public:
    // Returns true when events were processed by this call.
    static bool Pump();
    static void PumpNow();
    static void WaitForEvents(int maxMs);
    // Tests: forget when the last pump ran, so the next Pump() processes events.
    static void ResetThrottle();
    // Tests: the throttle reads this clock (milliseconds) instead of the steady
    // clock; null restores it. The calling thread's next pump then processes.
    static void SetClockForTests(long long (*nowMs)());
};

} // namespace plenvo
