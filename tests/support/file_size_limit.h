#pragma once
// A file-size limit stands in for a full disk: while one lives, writes past
// the limit fail (EFBIG, for root as well) instead of killing the process.
#include <csignal>
#include <sys/resource.h>

namespace plenvo::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        m_ok = ::getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        set(limit);
    }
    ~FileSizeLimit()
    {
        if (m_ok)
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    void set(rlim_t limit)
    {
        rlimit tight = m_saved;
        tight.rlim_cur = limit;
        m_ok = m_ok && ::setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = SIG_DFL;
    bool m_ok = false;
};

} // namespace plenvo::test
