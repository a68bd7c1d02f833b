#include "engine/pcm_background_io.h"

#include "base/win_error.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace plenvo::engine {

PcmBuffer PcmBufferPool::take(qint64 size)
{
    size = std::max<qint64>(size, 1);
    auto best = m_free.end();
    for (auto it = m_free.begin(); it != m_free.end(); ++it)
        if (it->capacity >= size && (best == m_free.end() || it->capacity < best->capacity))
            best = it;
    if (best != m_free.end()) {
        PcmBuffer b = std::move(*best);
        m_free.erase(best);
        return b;
    }
    return {std::unique_ptr<uchar[]>(new uchar[size_t(size)]), size};
}

void PcmBufferPool::give(PcmBuffer buffer)
{
    if (!buffer.data)
        return;
    if (m_free.size() >= kKept) {
        // The smallest goes.
        auto smallest = std::min_element(m_free.begin(), m_free.end(),
                                         [](const PcmBuffer& a, const PcmBuffer& b) { return a.capacity < b.capacity; });
        if (smallest->capacity >= buffer.capacity)
            return;
        m_free.erase(smallest);
    }
    m_free.push_back(std::move(buffer));
}

namespace {
std::atomic<qint64> g_threadFrom{0};
} // namespace

void IoThread::SetThreadFromForTests(qint64 bytes)
{
    g_threadFrom = bytes;
}

IoThread::IoThread(FileHandle readFd, FileHandle writeFd, qint64 dataBytes)
    : m_readFd(readFd), m_writeFd(writeFd),
      m_threaded(dataBytes < 0 || dataBytes >= (g_threadFrom > 0 ? g_threadFrom.load() : kThreadFrom))
{
    if (m_threaded)
        m_thread = std::thread([this] { run(); });
}

IoThread::~IoThread()
{
    if (!m_threaded)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_queued.notify_one();
    m_thread.join();
}

bool IoThread::runJob(Job& job)
{
    const bool ok = job.write ? WriteAll(m_writeFd, job.data, job.length, job.offset)
                              : ReadExact(m_readFd, job.data, job.length, job.offset);
    job.error = ok ? 0 : GetLastError();
    return ok;
}

void IoThread::submit(Job& job)
{
    if (!m_threaded) {
        job.ok = runJob(job);
        job.done = true;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        job.done = false;
        job.ok = true;
        m_queue.push_back(&job);
    }
    m_queued.notify_one();
}

bool IoThread::wait(Job& job)
{
    if (!m_threaded)
        return job.ok;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_finished.wait(lock, [&] { return job.done; });
    // The waiting thread learns why (a full disk) as if it had failed itself.
    if (!job.ok)
        SetLastError(job.error);
    return job.ok;
}

void IoThread::drain()
{
    if (!m_threaded)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_finished.wait(lock, [&] { return m_queue.empty(); });
}

void IoThread::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [&] { return m_quit || !m_queue.empty(); });
        if (m_queue.empty())
            return; // quitting with nothing left
        Job* job = m_queue.front();
        lock.unlock();
        const bool ok = runJob(*job);
        lock.lock();
        job->ok = ok;
        job->done = true;
        m_queue.pop_front();
        m_finished.notify_all();
    }
}

PrefetchReader::PrefetchReader(IoThread& io, FileHandle fd, qint64 start, qint64 limit, PcmBufferPool& pool)
    : m_io(io), m_fd(fd), m_pool(pool), m_limit(limit), m_next(start)
{
    for (Slot& s : m_slots) {
        s.buffer = m_pool.take(std::max<qint64>(std::min(kChunk, m_limit - start), 1));
        queue(s, m_next);
    }
}

PrefetchReader::~PrefetchReader()
{
    // The thread may still be filling the slots.
    for (Slot& s : m_slots) {
        m_io.wait(s.job);
        m_pool.give(std::move(s.buffer));
    }
}

void PrefetchReader::queue(Slot& slot, qint64 offset)
{
    slot.offset = offset;
    const qint64 size = std::max<qint64>(std::min(kChunk, m_limit - offset), 0);
    if (size > slot.buffer.capacity) {
        m_pool.give(std::move(slot.buffer));
        slot.buffer = m_pool.take(size);
    }
    slot.size = size;
    slot.job.write = false;
    slot.job.data = slot.buffer.data.get();
    slot.job.length = size;
    slot.job.offset = offset;
    m_next = offset + size;
    if (size > 0) {
        m_io.submit(slot.job);
    } else {
        slot.job.done = true;
        slot.job.ok = true;
    }
}

const uchar* PrefetchReader::get(qint64 offset, qint64 length)
{
    if (length < 0 || offset < slot(0).offset || offset + length > m_limit)
        return direct(offset, length);
    // Chunks wholly before the bytes asked for are read again further on.
    while (offset >= slot(0).offset + slot(0).size && slot(0).offset < m_limit) {
        Slot& old = slot(0);
        m_io.wait(old.job);
        queue(old, m_next);
        m_head = (m_head + 1) % kSlots;
    }
    Slot& first = slot(0);
    if (!m_io.wait(first.job))
        return nullptr;
    const qint64 at = offset - first.offset;
    const qint64 inFirst = first.size - at;
    if (length <= inFirst)
        return first.buffer.data.get() + at;
    // Across the chunk's end (requests are far smaller than a chunk).
    Slot& second = slot(1);
    if (length - inFirst > second.size || !m_io.wait(second.job))
        return length - inFirst > second.size ? direct(offset, length) : nullptr;
    m_staging.resize(size_t(length));
    std::memcpy(m_staging.data(), first.buffer.data.get() + at, size_t(inFirst));
    std::memcpy(m_staging.data() + inFirst, second.buffer.data.get(), size_t(length - inFirst));
    return m_staging.data();
}

const uchar* PrefetchReader::direct(qint64 offset, qint64 length)
{
    if (length < 0 || offset < 0 || offset + length > m_limit)
        return nullptr;
    m_staging.resize(size_t(length));
    return ReadExact(m_fd, m_staging.data(), length, offset) ? m_staging.data() : nullptr;
}

WriteBehind::Buffer WriteBehind::write(Buffer full, qint64 length, qint64 offset)
{
    auto p = std::make_unique<Pending>();
    p->buffer = std::move(full);
    p->job.write = true;
    p->job.data = p->buffer.data.get();
    p->job.length = length;
    p->job.offset = offset;
    m_io.submit(p->job);
    m_pending.push_back(std::move(p));
    Buffer reuse;
    if (m_pending.size() > kInFlight) {
        std::unique_ptr<Pending> oldest = std::move(m_pending.front());
        m_pending.pop_front();
        if (!m_io.wait(oldest->job))
            m_failed = true;
        reuse = std::move(oldest->buffer);
    }
    return reuse;
}

bool WriteBehind::drain()
{
    for (auto& p : m_pending) {
        if (!m_io.wait(p->job))
            m_failed = true;
        m_pool.give(std::move(p->buffer));
    }
    m_pending.clear();
    return !m_failed;
}

} // namespace plenvo::engine
