#include "platform/mp3lib/mpg123_source.h"

#include "platform/system/file_io.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace plenvo::mp3lib_detail {

// The file through a 64 KB buffer: libmpg123 reads a frame at a time (a few
// hundred bytes), which would cost a system call per frame.
struct Mpg123Source::Reader {
    static constexpr size_t kBuffer = 64 * 1024;
    int fd = -1;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(kBuffer);
    size_t at = 0;
    size_t held = 0;
    off_t fdPosition = 0; // the descriptor's offset: the end of the held bytes
    bool atEnd = false;   // the file ended at fdPosition: no more reads until a seek

    static mpg123_ssize_t read(void* handle, void* out, size_t bytes)
    {
        auto* r = static_cast<Reader*>(handle);
        auto* dst = static_cast<unsigned char*>(out);
        size_t done = 0;
        while (done < bytes) {
            if (r->at == r->held) {
                if (r->atEnd)
                    break;
                ssize_t got;
                do
                    got = ::read(r->fd, r->buffer.data(), kBuffer);
                while (got < 0 && errno == EINTR);
                if (got < 0)
                    return done > 0 ? mpg123_ssize_t(done) : -1;
                if (got == 0) {
                    r->atEnd = true;
                    break;
                }
                r->fdPosition += got;
                r->at = 0;
                r->held = size_t(got);
            }
            const size_t n = std::min(bytes - done, r->held - r->at);
            std::memcpy(dst + done, r->buffer.data() + r->at, n);
            r->at += n;
            done += n;
        }
        return mpg123_ssize_t(done);
    }

    static off_t seek(void* handle, off_t offset, int whence)
    {
        auto* r = static_cast<Reader*>(handle);
        const off_t heldStart = r->fdPosition - off_t(r->held);
        if (whence == SEEK_CUR) {
            offset += heldStart + off_t(r->at);
            whence = SEEK_SET;
        }
        // libmpg123 steps back and forth over the first frames while it looks
        // for the stream: a jump inside the held bytes costs no read.
        if (whence == SEEK_SET && offset >= heldStart && offset <= r->fdPosition) {
            r->at = size_t(offset - heldStart);
            return offset;
        }
        r->atEnd = false;
        const off_t pos = ::lseek(r->fd, offset, whence);
        if (pos < 0) {
            ::lseek(r->fd, r->fdPosition, SEEK_SET);
            return -1;
        }
        r->fdPosition = pos;
        r->at = r->held = 0;
        return pos;
    }
};

namespace {
void initOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}
} // namespace

Mpg123Source::Mpg123Source() = default;

Mpg123Source::~Mpg123Source()
{
    if (m_handle) {
        mpg123_close(m_handle);
        mpg123_delete(m_handle);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Mpg123Source::open(const QString& path, int encoding, bool gapless)
{
    initOnce();
    // Only a regular file: a FIFO at the path must not block the open.
    m_fd = plenvo::OpenRead(path);
    if (m_fd < 0)
        return false;
    m_fileSize = plenvo::GetFileSize64(m_fd);
    if (m_fileSize < 0)
        return false;

    int err = MPG123_OK;
    m_handle = mpg123_new(nullptr, &err);
    if (!m_handle)
        return false;
    mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (!gapless)
        mpg123_param(m_handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    // A damaged stretch inside the stream (zeros, noise) is searched through to
    // the next frame however long it is, as the mpg123 and ffmpeg programs
    // decode such a file; the library's own limit would end the stream there.
    mpg123_param(m_handle, MPG123_RESYNC_LIMIT, -1, 0);
    // Fix the sample encoding; keep the stream's own rate and channels.
    mpg123_format_none(m_handle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, encoding);
    m_reader = std::make_unique<Reader>();
    m_reader->fd = m_fd;
    if (mpg123_replace_reader_handle(m_handle, &Reader::read, &Reader::seek, nullptr) != MPG123_OK
        || mpg123_open_handle(m_handle, m_reader.get()) != MPG123_OK)
        return false;
    int enc = 0;
    if (mpg123_getformat(m_handle, &m_rate, &m_channels, &enc) != MPG123_OK)
        return false;
    if (enc != encoding || m_rate <= 0 || m_channels < 1 || m_channels > 2)
        return false;
    m_encoding = enc;
    const int spf = mpg123_spf(m_handle);
    m_spf = spf > 0 && spf <= 1152 ? spf : 1152;
    return true;
}

std::int64_t Mpg123Source::frameCount()
{
    if (!m_handle)
        return 0;
    // Scanning keeps the decoding position; it only reads the frame headers.
    mpg123_scan(m_handle);
    const off_t frames = mpg123_framelength(m_handle);
    return frames > 0 ? static_cast<std::int64_t>(frames) : 0;
}

std::int64_t Mpg123Source::position() const
{
    if (!m_handle)
        return 0;
    const off_t pos = mpg123_tell_stream(m_handle);
    return pos > 0 ? static_cast<std::int64_t>(pos) : 0;
}

std::int64_t Mpg123Source::lengthSamples()
{
    if (!m_handle)
        return -1;
    const off_t n = mpg123_length(m_handle);
    return n >= 0 ? static_cast<std::int64_t>(n) : -1;
}

bool Mpg123Source::seekSample(std::int64_t sample)
{
    return m_handle && mpg123_seek(m_handle, static_cast<off_t>(sample), SEEK_SET) >= 0;
}

long Mpg123Source::read(void* buffer, size_t bytes)
{
    // Frames of another format met inside the stream: the headers random bytes
    // seem to hold, whose frames an outside decoder leaves out too. Their
    // output is dropped, up to about three seconds; past that the stream
    // changed for real.
    constexpr std::int64_t kForeignLimit = 3 * 48000 * 2 * 4;
    size_t total = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (total < bytes) {
        size_t done = 0;
        const int ret = mpg123_read(m_handle, out + total, bytes - total, &done);
        if (m_foreign)
            m_foreignBytes += std::int64_t(done);
        else
            total += done;
        if (m_foreignBytes > kForeignLimit)
            return -1;
        if (ret == MPG123_DONE)
            break;
        if (ret == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, enc = 0;
            mpg123_getformat(m_handle, &rate, &channels, &enc);
            m_foreign = rate != m_rate || channels != m_channels || enc != m_encoding;
            continue;
        }
        if (ret != MPG123_OK)
            return total > 0 ? static_cast<long>(total) : -1;
        if (done == 0)
            break;
    }
    return static_cast<long>(total);
}

} // namespace plenvo::mp3lib_detail
