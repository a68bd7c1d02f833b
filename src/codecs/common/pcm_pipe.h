#pragma once
// A bounded queue of interleaved PCM between a decoder on a thread of its own and
// an encoder on the caller's, so that the two run at once without a WAV between
// them. The decoder names the layout first, then writes; the encoder reads it
// all and then asks whether the decoder ended well, so that nothing is committed
// from a stream that turned out damaged.
#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace plenvo::codecs {

struct PcmLayout {
    int channels = 0;
    int bitsPerSample = 0; // 8 (unsigned), 16 or 24 (little-endian)
    quint32 sampleRate = 0;
    quint64 frames = 0;    // the whole stream
};

class PcmPipe {
public:
    explicit PcmPipe(size_t capacityBytes = size_t(4) << 20);

    // Decoder side. write() blocks while the queue is full and returns false once
    // the reader has given up.
    void setLayout(const PcmLayout& layout);
    bool write(const uchar* data, size_t bytes);
    void close(bool ok);

    // Encoder side. layout() waits for the layout (false: the decoder ended
    // without one). read() fills all of `bytes` unless the stream ends or fails
    // first; it returns the bytes read. finished() waits for the decoder's end:
    // true when it ended well with nothing left unread.
    bool layout(PcmLayout* out);
    size_t read(uchar* data, size_t bytes);
    bool finished();
    // The reader stops: pending and later writes fail at once.
    void abandon();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<uchar>> m_chunks;
    size_t m_frontUsed = 0;
    size_t m_queued = 0;
    size_t m_capacity;
    PcmLayout m_layout;
    bool m_hasLayout = false;
    bool m_closed = false;
    bool m_ok = false;
    bool m_abandoned = false;
};

} // namespace plenvo::codecs
