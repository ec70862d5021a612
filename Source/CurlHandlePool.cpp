/*
 * Keeps a process-wide first-in, first-out queue of idle D7XCurl transfer objects behind one
 * mutex. Acquire takes the oldest idle object and gives it the new callbacks, or creates a fresh
 * one; Release resets an object and strips its callbacks before queuing it; Clear empties the
 * queue.
 */
#include "Source/CurlHandlePool.h"

namespace D7XL {

CurlHandlePool& CurlHandlePool::Instance()
{
    // A function-local static built on first use; every static member reaches the one queue
    // through it.
    static CurlHandlePool pool;
    return pool;
}

std::shared_ptr<D7XCurl> CurlHandlePool::Acquire(D7XCurl::AbortCheck abortCheck, D7XCurl::EventCallback onEvent)
{
    CurlHandlePool& pool = Instance();
    std::shared_ptr<D7XCurl> reused;
    {
        std::lock_guard<std::mutex> lock(pool.m_mutex);
        if (!pool.m_idle.empty()) {
            reused = std::move(pool.m_idle.front());
            pool.m_idle.pop_front();
        }
    }
    // An empty pool creates a new object; the pool itself grows only through Release.
    if (!reused)
        return D7XCurl::Create(std::move(abortCheck), std::move(onEvent));
    // Done after the lock is released: the object is no longer shared with the queue.
    reused->ReplaceCallbacks(std::move(abortCheck), std::move(onEvent));
    return reused;
}

bool CurlHandlePool::Release(std::shared_ptr<D7XCurl> reference, bool force)
{
    if (!reference)
        return false;
    if (!force && reference->State() == TransferState::Running)
        return false;
    reference->ResetForReuse();
    // Idle objects keep no way back into an engine that may be gone.
    reference->ReplaceCallbacks({}, {});
    CurlHandlePool& pool = Instance();
    std::lock_guard<std::mutex> lock(pool.m_mutex);
    pool.m_idle.push_back(std::move(reference));
    return true;
}

void CurlHandlePool::Clear()
{
    std::deque<std::shared_ptr<D7XCurl>> idle;
    {
        CurlHandlePool& pool = Instance();
        std::lock_guard<std::mutex> lock(pool.m_mutex);
        idle.swap(pool.m_idle);
    }
    // The easy handles are cleaned up here, outside the lock.
}

std::size_t CurlHandlePool::Size()
{
    CurlHandlePool& pool = Instance();
    std::lock_guard<std::mutex> lock(pool.m_mutex);
    return pool.m_idle.size();
}

} // namespace D7XL
