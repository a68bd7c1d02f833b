/*
 * Writes decoded samples as a WAV whose length is known only at the end. begin puts down the
 * header and sets the offset for the samples, write gathers them in memory and passes them on in
 * large blocks, and finish empties the buffer and patches the sizes. The calls must come in that
 * order.
 */
#include "codecs/mp4/wav_sink.h"

#include "codecs/mp4/mp4_messages.h"
#include "base/win_error.h"

#include <cstring>

namespace plenvo::codecs {

namespace {
constexpr qsizetype kFlushBytes = 1 << 20;
}

bool WavSink::begin(const engine::CanonicalHeaderFields& fields, UserMessage* message)
{
    const QByteArray header = engine::MakeCanonicalWavHeader(fields, 0, true);
    if (!WriteAll(m_fd, header.constData(), header.size(), 0)) {
        *message = m4::WriteError(m_path, GetLastError());
        return false;
    }
    m_position = header.size();
    m_started = true;
    m_buffer.reserve(kFlushBytes + 65536);
    return true;
}

bool WavSink::write(const void* data, qint64 bytes, UserMessage* message)
{
    m_buffer.append(static_cast<const char*>(data), bytes);
    m_bytes += quint64(bytes);
    // Below 1 MiB this returns true without touching the file, so a disk error may surface only in
    // a later write or in finish.
    return m_buffer.size() < kFlushBytes || flush(message);
}

bool WavSink::flush(UserMessage* message)
{
    if (m_buffer.isEmpty())
        return true;
    if (!WriteAll(m_fd, m_buffer.constData(), m_buffer.size(), m_position)) {
        *message = m4::WriteError(m_path, GetLastError());
        return false;
    }
    m_position += m_buffer.size();
    m_buffer.clear();
    return true;
}

bool WavSink::finish(UserMessage* message)
{
    if (!flush(message))
        return false;
    uchar sizes[4];
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36 plus the data, so 1000
    // data bytes give 1036.
    const quint32 riff = engine::ClampWavSizeField(m_bytes + 36);
    const quint32 data = engine::ClampWavSizeField(m_bytes);
    for (int i = 0; i < 4; ++i)
        sizes[i] = uchar(riff >> (8 * i));
    if (!WriteAll(m_fd, sizes, 4, 4)) {
        *message = m4::WriteError(m_path, GetLastError());
        return false;
    }
    for (int i = 0; i < 4; ++i)
        sizes[i] = uchar(data >> (8 * i));
    // Offset 40 is the data chunk's size, the last field of the 44-byte header.
    if (!WriteAll(m_fd, sizes, 4, 40)) {
        *message = m4::WriteError(m_path, GetLastError());
        return false;
    }
    // Later readers of the handle (the batch steps) read from behind the header.
    SeekFile(m_fd, 44);
    return true;
}

} // namespace plenvo::codecs
