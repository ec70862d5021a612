#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace D7XL {

// Runs work(i) for every i in [0, count) on at most `threads` threads, each
// taking the next index when it is free; returns when all are done.
inline void ParallelFor(std::size_t count, int threads, const std::function<void(std::size_t)>& work)
{
    const std::size_t workers = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(1, threads)));
    if (workers <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    pool.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1))
                work(i);
        });
    }
    for (std::thread& thread : pool)
        thread.join();
}

} // namespace D7XL
