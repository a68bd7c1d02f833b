#pragma once
// A libmpg123 reader of one MP3 file with a fixed output encoding.

#include <QString>

#include <mpg123.h>

#include <cstdint>
#include <memory>

namespace plenvo::mp3lib_detail {

class Mpg123Source {
public:
    Mpg123Source();
    ~Mpg123Source();
    Mpg123Source(const Mpg123Source&) = delete;
    Mpg123Source& operator=(const Mpg123Source&) = delete;

    // Opens the file with output `encoding` (MPG123_ENC_SIGNED_16 or
    // MPG123_ENC_FLOAT_32) at the stream's own rate and channel count. False when
    // the file cannot be opened or holds no MPEG audio.
    // `gapless` trims the encoder delay and padding an Info tag declares.
    bool open(const QString& path, int encoding, bool gapless = true);

    long rate() const { return m_rate; }
    int channels() const { return m_channels; }
    // Samples per frame and channel of the first frame (1152 or 576).
    int samplesPerFrame() const { return m_spf; }
    // MPEG frames of the stream (scans the file once).
    std::int64_t frameCount();
    // Bytes of the file read so far, and the file size.
    std::int64_t position() const;
    std::int64_t fileSize() const { return m_fileSize; }

    // Samples per channel of the whole stream (an estimate without an Info tag;
    // -1 unknown), and a jump to a sample (the player's seek).
    std::int64_t lengthSamples();
    bool seekSample(std::int64_t sample);

    // Reads up to `bytes` of decoded, interleaved output. Returns the bytes
    // delivered (0: end of stream) or -1 on an error or a lasting change of
    // format; a few frames of another format inside the stream are left out.
    long read(void* buffer, size_t bytes);

private:
    struct Reader;

    std::unique_ptr<Reader> m_reader;
    mpg123_handle* m_handle = nullptr;
    int m_fd = -1;
    long m_rate = 0;
    int m_channels = 0;
    int m_encoding = 0;
    int m_spf = 0;
    std::int64_t m_fileSize = 0;
    bool m_foreign = false; // the frames being read are of another format
    std::int64_t m_foreignBytes = 0;
};

} // namespace plenvo::mp3lib_detail
