// Runs many independent file jobs (hashing, copying, diffing) on a few worker threads, so that
// publishing a large game keeps every core and the disk busy.
#pragma once

#include <cstddef>
#include <functional>

namespace vh::publish {

// The number of workers to use for a request of `requested` (0 = one per core), at least 1.
unsigned WorkerCount(unsigned requested);

// Calls job(i) once for every i in [0, count), on up to `workers` threads (the calling thread
// is one of them). After the first job that returns false (or throws) no further index is
// started; jobs already running finish. True when every job ran and succeeded.
bool RunInParallel(size_t count, unsigned workers, const std::function<bool(size_t)>& job);

}  // namespace vh::publish
