#pragma once

#include "Source/D7XCurl.h"

#include <deque>
#include <memory>
#include <mutex>

namespace D7XL {

// Idle transfer objects, first in, first out, so their easy handles (and the
// connections libcurl keeps for them) serve later files. Grows to the largest
// number of transfers in flight at once; the application shell empties it at
// shut-down, just before the engine is aborted and awaited: only idle objects
// are in it, and a transfer still running keeps its own object alive until it
// ends.
class CurlHandlePool
{
public:
    static std::shared_ptr<D7XCurl> Acquire(D7XCurl::AbortCheck abortCheck, D7XCurl::EventCallback onEvent);
    // A running transfer is not taken back unless `force` is set: its reference
    // is only dropped. Returns whether the object went back to the pool.
    static bool Release(std::shared_ptr<D7XCurl> reference, bool force = false);
    static void Clear();
    static std::size_t Size();

private:
    static CurlHandlePool& Instance();

    // Only one download's transfer thread takes and returns objects; the lock
    // makes the shut-down's Clear safe against a thread that was not awaited.
    std::mutex m_mutex;
    std::deque<std::shared_ptr<D7XCurl>> m_idle;
};

} // namespace D7XL
