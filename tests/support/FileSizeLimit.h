#pragma once

#include <sys/resource.h>

#include <atomic>
#include <csignal>

namespace D7XTest {

// Lowers the file-size limit of this process for one scope, as a full disk
// would: writes past the limit fail (SIGXFSZ must be ignored, as the atomic
// file helper does).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
};

// Counts the writes of this process that went past its file-size limit while
// this lives: each one is refused (EFBIG) and sends SIGXFSZ, which is caught
// here instead of ending the process. With the limit at a bound, none shows
// that no file was ever written past it.
class WritesPastTheLimit
{
public:
    WritesPastTheLimit()
    {
        s_count = 0;
        struct sigaction counting{};
        counting.sa_handler = [](int) { ++s_count; };
        sigemptyset(&counting.sa_mask);
        sigaction(SIGXFSZ, &counting, &m_saved);
    }
    ~WritesPastTheLimit() { sigaction(SIGXFSZ, &m_saved, nullptr); }
    WritesPastTheLimit(const WritesPastTheLimit&) = delete;
    WritesPastTheLimit& operator=(const WritesPastTheLimit&) = delete;

    int Count() const { return s_count; }

private:
    static inline std::atomic<int> s_count{0};
    struct sigaction m_saved{};
};

} // namespace D7XTest
