#pragma once
// The decoded WAV the AAC and ALAC decoders write: the canonical 44-byte header
// (sizes 0 until the end), the samples through a write buffer, then the two size
// fields from the exact byte count (clamped to 0xFFFFFF00).
#include "base/user_message.h"
#include "engine/wav_file.h"
#include "platform/system/file_io.h"

#include <QByteArray>
#include <QString>

namespace plenvo::codecs {

class WavSink {
public:
    // fd is the caller's; path names it in messages.
    WavSink(FileHandle fd, const QString& path) : m_fd(fd), m_path(path) {}

    bool started() const { return m_started; }
    // Writes the header with both sizes 0; false with message set on failure.
    bool begin(const engine::CanonicalHeaderFields& fields, UserMessage* message);
    bool write(const void* data, qint64 bytes, UserMessage* message);
    // Flushes and completes the size fields.
    bool finish(UserMessage* message);
    quint64 dataBytes() const { return m_bytes; }

private:
    bool flush(UserMessage* message);

    FileHandle m_fd;
    QString m_path;
    QByteArray m_buffer;
    qint64 m_position = 0;
    quint64 m_bytes = 0;
    bool m_started = false;
};

} // namespace plenvo::codecs
