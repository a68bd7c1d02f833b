#pragma once
// How the passes and the scanner read and write PCM data: positional reads and
// writes, not the mapped views (those are still made, and their failures end a
// pass as before), since copying out of the page cache costs a fraction of
// faulting a fresh mapping in page by page. They run on a thread of their own,
// so that the copying (a third or more of a pass over a cached file) overlaps
// the pass's work instead of adding to it. The thread does the reads and
// writes one by one in the order they were queued; it never touches anything
// but the file and the buffers it is given.
#include "platform/system/file_io.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace plenvo::engine {

// A block of bytes, uninitialised, with its size.
struct PcmBuffer {
    std::unique_ptr<uchar[]> data;
    qint64 capacity = 0;
};

// Buffers kept from file to file: a batch run hands one pool to every pass, so
// that a file's pass takes buffers already made (and faulted in) instead of
// allocating them afresh. Used by one thread at a time.
class PcmBufferPool {
public:
    // At least size bytes, uninitialised: the smallest kept block that is large
    // enough, else a new one.
    PcmBuffer take(qint64 size);
    void give(PcmBuffer buffer);

private:
    static constexpr size_t kKept = 24;
    std::vector<PcmBuffer> m_free;
};

// An array of T taken from a pool and given back when it goes.
template <class T>
class PooledArray {
public:
    PooledArray() = default;
    ~PooledArray() { release(); }
    PooledArray(const PooledArray&) = delete;
    PooledArray& operator=(const PooledArray&) = delete;

    // Room for size elements from pool; the former contents are lost.
    void reset(PcmBufferPool& pool, qint64 size)
    {
        release();
        m_pool = &pool;
        m_buffer = pool.take(size * qint64(sizeof(T)));
        m_size = size;
    }
    void release()
    {
        if (m_buffer.data)
            m_pool->give(std::move(m_buffer));
        m_buffer = {};
        m_size = 0;
    }
    void swap(PooledArray& other)
    {
        std::swap(m_buffer, other.m_buffer);
        std::swap(m_size, other.m_size);
        std::swap(m_pool, other.m_pool);
    }
    T* data() const { return reinterpret_cast<T*>(m_buffer.data.get()); }
    T& operator[](size_t i) const { return data()[i]; }
    qint64 size() const { return m_size; }

private:
    PcmBufferPool* m_pool = nullptr;
    PcmBuffer m_buffer;
    qint64 m_size = 0;
};

class IoThread {
public:
    struct Job {
        bool write = false;
        uchar* data = nullptr;
        qint64 length = 0;
        qint64 offset = 0;
        bool done = true;
        bool ok = true;
        uint32_t error = 0; // the last error of a failed job
    };

    // Reads come from readFd, writes go to writeFd (the same file unless the
    // results go to another one). For less than kThreadFrom bytes of data the
    // jobs run at once on the caller's thread: a short file gains little from
    // the overlap, and on a busy machine every hand-over between the threads
    // waits for a processor.
    static constexpr qint64 kThreadFrom = qint64(24) << 20;
    // Tests: the size from which the jobs get a thread (0: kThreadFrom).
    static void SetThreadFromForTests(qint64 bytes);
    explicit IoThread(FileHandle fd, qint64 dataBytes = -1) : IoThread(fd, fd, dataBytes) {}
    IoThread(FileHandle readFd, FileHandle writeFd, qint64 dataBytes = -1);
    // Finishes what is queued first.
    ~IoThread();
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

    // The job and its bytes stay untouched until it is done.
    void submit(Job& job);
    // Returns job.ok once it is done.
    bool wait(Job& job);
    // Waits until every queued job is done.
    void drain();

private:
    void run();
    bool runJob(Job& job);

    FileHandle m_readFd;
    FileHandle m_writeFd;
    std::mutex m_mutex;
    std::condition_variable m_queued, m_finished;
    std::deque<Job*> m_queue;
    bool m_quit = false;
    bool m_threaded;
    std::thread m_thread;
};

// The bytes of [start, limit) in file order, a few chunks ahead; a span stays
// valid until the next get. Asked for anything but the next bytes,
// it reads them there and then.
class PrefetchReader {
public:
    PrefetchReader(IoThread& io, FileHandle fd, qint64 start, qint64 limit, PcmBufferPool& pool);
    ~PrefetchReader();
    PrefetchReader(const PrefetchReader&) = delete;
    PrefetchReader& operator=(const PrefetchReader&) = delete;

    // Bytes [offset, offset + length), or null when they cannot be read.
    const uchar* get(qint64 offset, qint64 length);

private:
    struct Slot {
        PcmBuffer buffer;
        qint64 size = 0;
        IoThread::Job job;
        qint64 offset = 0;
    };
    static constexpr int kSlots = 3;
    static constexpr qint64 kChunk = 1 << 20;

    void queue(Slot& slot, qint64 offset);
    Slot& slot(int k) { return m_slots[size_t((m_head + k) % kSlots)]; }
    const uchar* direct(qint64 offset, qint64 length);

    IoThread& m_io;
    FileHandle m_fd;
    PcmBufferPool& m_pool;
    qint64 m_limit;
    qint64 m_next; // the offset of the next chunk to queue
    Slot m_slots[kSlots];
    int m_head = 0;
    std::vector<uchar> m_staging;
};

// Buffers handed to the thread to be written, and given back for reuse once
// written.
class WriteBehind {
public:
    using Buffer = PcmBuffer;

    // Written buffers not taken back go to pool.
    WriteBehind(IoThread& io, PcmBufferPool& pool) : m_io(io), m_pool(pool) {}
    ~WriteBehind() { drain(); }
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Queues the first `length` bytes of full for offset; returns a written
    // buffer to fill next (empty while fewer than two are out).
    Buffer write(Buffer full, qint64 length, qint64 offset);
    // Waits for every write; false when one failed.
    bool drain();
    bool failed() const { return m_failed; }

private:
    struct Pending {
        Buffer buffer;
        IoThread::Job job;
    };
    static constexpr size_t kInFlight = 2;

    IoThread& m_io;
    PcmBufferPool& m_pool;
    std::deque<std::unique_ptr<Pending>> m_pending;
    bool m_failed = false;
};

} // namespace plenvo::engine
