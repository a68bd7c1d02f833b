#include "codecs/common/pcm_pipe.h"

#include <algorithm>
#include <cstring>

namespace plenvo::codecs {

PcmPipe::PcmPipe(size_t capacityBytes) : m_capacity(std::max<size_t>(capacityBytes, 1)) {}

void PcmPipe::setLayout(const PcmLayout& layout)
{
    {
        std::lock_guard lock(m_mutex);
        m_layout = layout;
        m_hasLayout = true;
    }
    m_changed.notify_all();
}

bool PcmPipe::write(const uchar* data, size_t bytes)
{
    std::unique_lock lock(m_mutex);
    // One chunk may exceed the capacity on its own; it then waits for an empty queue.
    m_changed.wait(lock, [&] { return m_abandoned || m_queued == 0 || m_queued + bytes <= m_capacity; });
    if (m_abandoned)
        return false;
    if (bytes == 0)
        return true;
    m_chunks.emplace_back(data, data + bytes);
    m_queued += bytes;
    lock.unlock();
    m_changed.notify_all();
    return true;
}

void PcmPipe::close(bool ok)
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_ok = ok;
    }
    m_changed.notify_all();
}

bool PcmPipe::layout(PcmLayout* out)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_hasLayout || m_closed; });
    if (!m_hasLayout)
        return false;
    *out = m_layout;
    return true;
}

size_t PcmPipe::read(uchar* data, size_t bytes)
{
    size_t got = 0;
    std::unique_lock lock(m_mutex);
    while (got < bytes) {
        m_changed.wait(lock, [&] { return !m_chunks.empty() || m_closed; });
        if (m_chunks.empty())
            break;
        std::vector<uchar>& front = m_chunks.front();
        const size_t n = std::min(bytes - got, front.size() - m_frontUsed);
        std::memcpy(data + got, front.data() + m_frontUsed, n);
        got += n;
        m_frontUsed += n;
        m_queued -= n;
        if (m_frontUsed == front.size()) {
            m_chunks.pop_front();
            m_frontUsed = 0;
        }
        m_changed.notify_all();
    }
    return got;
}

bool PcmPipe::finished()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_closed; });
    return m_ok && m_chunks.empty();
}

void PcmPipe::abandon()
{
    {
        std::lock_guard lock(m_mutex);
        m_abandoned = true;
        m_chunks.clear();
        m_queued = 0;
        m_frontUsed = 0;
    }
    m_changed.notify_all();
}

} // namespace plenvo::codecs
