/*
 * Spreads index-numbered jobs over threads that pull indices from one shared atomic counter, and
 * the calling thread works as well. A shared failure flag stops the workers from taking new
 * indices once any job fails.
 */
#include "tools/publish/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace vh::publish {

unsigned WorkerCount(unsigned requested) {
    if (requested > 0)
        return requested;
    return std::max(1u, std::thread::hardware_concurrency());
}

bool RunInParallel(size_t count, unsigned workers, const std::function<bool(size_t)>& job) {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto drain = [&] {
        while (!failed.load(std::memory_order_relaxed)) {
            size_t index = next.fetch_add(1);
            if (index >= count)
                return;
            bool ok = false;
            try {
                ok = job(index);
            } catch (...) {
                // A job that runs out of memory fails like any other; nothing escapes a worker.
                ok = false;
            }
            if (!ok)
                failed.store(true);
        }
    };

    // Counts the threads beyond the caller. With 8 workers and 3 jobs this is min(8, 3) - 1 = 2;
    // with 0 jobs it is 0.
    size_t extra = std::min<size_t>(WorkerCount(workers), std::max<size_t>(count, 1)) - 1;
    std::vector<std::thread> threads;
    threads.reserve(extra);
    for (size_t i = 0; i < extra; ++i) {
        try {
            threads.emplace_back(drain);
        } catch (const std::system_error&) {
            break;  // fewer threads than asked for still finish the work
        }
    }
    drain();
    for (auto& thread : threads)
        thread.join();
    // Any failed job gives false. With no jobs the caller's single claim leaves next at 1, so the
    // result is true.
    return !failed.load() && next.load() >= count;
}

}  // namespace vh::publish
