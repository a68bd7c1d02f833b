#pragma once
// Positional reads of PCM data a chunk ahead. The passes and the scanner still map
// their views (their failures end them as before), but copying the bytes out of
// the page cache costs a fraction of faulting a fresh mapping in page by page.
#include "platform/system/file_io.h"

#include <algorithm>
#include <vector>

namespace plenvo::engine {

class ChunkReader {
public:
    ChunkReader(FileHandle fd, qint64 limit) : m_fd(fd), m_limit(limit) {}

    // Bytes [offset, offset + length) of the file (below the limit), or null
    // when they cannot be read.
    const uchar* get(qint64 offset, qint64 length)
    {
        if (offset < m_start || offset + length > m_start + m_size) {
            const qint64 size = std::min(std::max(kChunk, length), m_limit - offset);
            if (size < length)
                return nullptr;
            if (qint64(m_buffer.size()) < size)
                m_buffer.resize(size_t(size));
            if (!ReadExact(m_fd, m_buffer.data(), size, offset)) {
                m_size = 0;
                return nullptr;
            }
            m_start = offset;
            m_size = size;
        }
        return m_buffer.data() + (offset - m_start);
    }

private:
    static constexpr qint64 kChunk = 256 * 1024;
    FileHandle m_fd;
    qint64 m_limit;
    qint64 m_start = 0;
    qint64 m_size = 0;
    std::vector<uchar> m_buffer;
};

} // namespace plenvo::engine
