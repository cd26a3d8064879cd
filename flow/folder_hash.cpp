/*
 * Hashes a list of files into a manifest. With more than one worker, threads claim indexes from an
 * atomic counter and store each result in that index's slot under a mutex; the calling thread
 * takes the slots in index order, waiting on a condition variable for each, and alone writes the
 * manifest and reports progress. With one worker the caller hashes each file itself, with no
 * threads.
 */
#include "flow/folder_hash.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "util/md5.h"

namespace vh::flow {

namespace {

// done tells the consumer that a worker has filled this slot; readable is false when hashing gave
// no digest.
struct HashedFile {
    bool done = false;
    bool readable = false;
    std::string md5;
    int64_t size = 0;
};

void HashOne(const std::string& path, HashedFile& out) {
    int64_t size = 0;
    out.md5 = util::Md5HexOfFile(path, &size);
    // An empty digest from Md5HexOfFile is taken as an unreadable file.
    out.readable = !out.md5.empty();
    out.size = size;
}

}  // namespace

void HashFilesIntoManifest(const std::vector<std::string>& paths, size_t prefixLength,
                           manifest::VersionManifest& manifest,
                           const std::function<void(int percent)>& onProgress, unsigned workers) {
    const size_t total = paths.size();
    if (total == 0)
        return;
    if (workers == 0)
        workers = std::max(1u, std::thread::hardware_concurrency());
    // Never more threads than paths: 3 paths on 8 cores start 3 workers.
    workers = static_cast<unsigned>(std::min<size_t>(workers, total));

    std::vector<HashedFile> results(total);
    std::mutex mutex;
    std::condition_variable finished;
    std::atomic<size_t> nextIndex{0};
    std::atomic<bool> stop{false};

    // The pool is declared after results, mutex and the counters, so it is destroyed first: each
    // jthread joins before the shared locals it uses go away.
    std::vector<std::jthread> pool;
    if (workers > 1) {
        for (unsigned w = 0; w < workers; ++w) {
            pool.emplace_back([&] {
                for (;;) {
                    // fetch_add gives each index to exactly one worker.
                    size_t index = nextIndex.fetch_add(1);
                    if (index >= total || stop.load())
                        return;
                    HashedFile hashed;
                    HashOne(paths[index], hashed);
                    // The result and its done mark are set under the lock, so the consumer's wait
                    // predicate sees both together.
                    std::lock_guard lock(mutex);
                    results[index] = std::move(hashed);
                    results[index].done = true;
                    finished.notify_all();
                }
            });
        }
    }

    for (size_t index = 0; index < total; ++index) {
        HashedFile hashed;
        if (pool.empty()) {
            HashOne(paths[index], hashed);
        } else {
            std::unique_lock lock(mutex);
            // The consumer waits for exactly its own index; later files finished early wait in
            // their slots.
            finished.wait(lock, [&] { return results[index].done; });
            hashed = std::move(results[index]);
        }
        if (!hashed.readable)
            continue;
        // A path no longer than the prefix gives an empty name.
        std::string name =
            paths[index].size() > prefixLength ? paths[index].substr(prefixLength) : std::string();
        std::replace(name.begin(), name.end(), '\\', '/');
        manifest[name] = {hashed.md5, hashed.size};
        if (onProgress) {
            // With 4 paths, the file at index 1 leaves 2 remaining: 1 - 2/4 = 0.5, reported as 45.
            // The last file reports 90.
            size_t remaining = total - index - 1;
            float fraction = 1.0f - static_cast<float>(remaining) / static_cast<float>(total);
            onProgress(static_cast<int>(fraction * 90.0f));
        }
    }
    stop = true;
}

}  // namespace vh::flow
