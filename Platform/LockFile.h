#pragma once

#include <QString>

namespace D7XPlatform {

// The project's lock-file mutex: flock() on a lock file, held for as long as
// the object lives. The kernel drops the lock when its process dies, so a
// crash never leaves anything locked (named mutexes, the registry store, the
// settings files). The file is made 0600 and never followed as a link.
class LockFile
{
public:
    enum class Wait { Block, Try };

    explicit LockFile(const QString& path, Wait wait = Wait::Block, bool exclusive = true);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    bool IsHeld() const { return m_fd >= 0; }
    // errno of the failed open or lock (EWOULDBLOCK: held by someone else).
    int Error() const { return m_error; }
    // Gives the held descriptor to the caller, who closes it to release the lock.
    int Release();

private:
    int m_fd = -1;
    int m_error = 0;
};

} // namespace D7XPlatform
