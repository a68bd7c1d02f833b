#pragma once
// Worker threads of the program (file copies, decoding of compressed WAV data).
//
// Start() sets the shared busy flag to 1 before the thread runs; the thread clears
// it on every exit (normal end or exception). WaitPumping() waits for the end of
// the thread while keeping the UI alive: it waits for events between polls (500 ms
// at first, 3 ms less each time, down to 50 ms) and gives up after `capSeconds`
// (800 s as the program always did); it returns true when the thread has ended.
// The destructor joins the thread: a worker never outlives its objects.
#include <atomic>
#include <functional>
#include <thread>

namespace plenvo {

class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // False when a worker of this object still runs.
    bool Start(std::function<void()> work, std::atomic<int>& busyFlag);
    bool IsRunning() const;
    bool WaitPumping(int capSeconds = 800);
    void Join();

private:
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};

} // namespace plenvo
