// Writes the resume records of partial files on a thread of its own. A record may only claim
// bytes the disk holds for good, so each write follows a flush of its file; that flush waits for
// the disk, often tens of milliseconds, and the transfers must not wait with it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/resume_file.h"

namespace vh::download {

class RecordWriter {
  public:
    RecordWriter() = default;
    ~RecordWriter();  // writes what is queued, then ends the thread
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Flushes `file` (its bytes written so far) and then replaces `record` with these ranges.
    // A save queued for the same record and not yet begun is superseded.
    void Save(const std::string& file, const std::string& record, const std::string& md5,
              std::vector<RangeRecord> ranges);
    // Drops a queued save of `record` and waits for one in progress, so the caller may delete
    // or write the record itself.
    void Forget(const std::string& record);
    // Waits until a queued or running save of `record` is written.
    void Settle(const std::string& record);
    // Waits until everything queued is written.
    void Drain();
    // The files whose record could not be written since the last call.
    std::vector<std::string> TakeFailures();

  private:
    struct Job {
        std::string file;
        std::string record;
        std::string md5;
        std::vector<RangeRecord> ranges;
    };
    bool QueuedOrBusyLocked(const std::string& record) const;
    void Run();

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::string busyRecord_;  // the record being written; empty when idle
    std::vector<std::string> failures_;
    bool stopping_ = false;
    std::thread thread_;  // started with the first save
};

}  // namespace vh::download
