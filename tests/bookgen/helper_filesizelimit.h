#pragma once

// A real write failure without a full disk: while one of these lives, no
// file of this process may grow beyond the limit, and a write past it fails
// (EFBIG) as a write to a full disk does (ENOSPC).

#include <csignal>
#include <sys/resource.h>

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The signal the limit raises would end the test; the write's error
        // is what the code under test must see.
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_set = m_set && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool IsSet() const { return m_set; }

private:
    rlimit m_old {};
    bool m_set = false;
    void (*m_signal)(int) = SIG_DFL;
};
