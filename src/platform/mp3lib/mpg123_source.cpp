#include "platform/mp3lib/mpg123_source.h"

#include "platform/system/file_io.h"

#include <unistd.h>

#include <mutex>

namespace plenvo::mp3lib_detail {

namespace {
void initOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}
} // namespace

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
    // Fix the sample encoding; keep the stream's own rate and channels.
    mpg123_format_none(m_handle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, encoding);
    if (mpg123_open_fd(m_handle, m_fd) != MPG123_OK)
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

long Mpg123Source::read(void* buffer, size_t bytes)
{
    size_t total = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (total < bytes) {
        size_t done = 0;
        const int ret = mpg123_read(m_handle, out + total, bytes - total, &done);
        total += done;
        if (ret == MPG123_DONE)
            break;
        if (ret == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, enc = 0;
            mpg123_getformat(m_handle, &rate, &channels, &enc);
            if (rate != m_rate || channels != m_channels || enc != m_encoding)
                return -1;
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
