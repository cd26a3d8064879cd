/*
 * Writes resume records on a background thread started by the first Save: each queued job syncs
 * the data file, then saves the record, and a failure of either lists the file for TakeFailures.
 * Save keeps one job per record, Forget drops a record's queued job, and Settle and Drain block
 * until a record, or every record, is neither queued nor being written.
 */
#include "download/record_writer.h"

#include <algorithm>
#include <utility>

#include "platform/files.h"

namespace vh::download {

RecordWriter::~RecordWriter() {
    {
        std::lock_guard guard(lock_);
        // Run exits only once the queue is empty, so jobs queued before destruction are still
        // written.
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void RecordWriter::Save(const std::string& file, const std::string& record, const std::string& md5,
                        std::vector<RangeRecord> ranges) {
    {
        std::lock_guard guard(lock_);
        auto queued = std::find_if(queue_.begin(), queue_.end(),
                                   [&](const Job& job) { return job.record == record; });
        // The newer list claims at least what the queued one did, and its flush comes later.
        if (queued != queue_.end())
            *queued = {file, record, md5, std::move(ranges)};
        else
            queue_.push_back({file, record, md5, std::move(ranges)});
        if (!thread_.joinable())
            thread_ = std::thread([this] { Run(); });
    }
    changed_.notify_all();
}

void RecordWriter::Forget(const std::string& record) {
    std::unique_lock guard(lock_);
    std::erase_if(queue_, [&](const Job& job) { return job.record == record; });
    // A write already in progress is waited out, so a record file removed after Forget is not
    // written back by it.
    changed_.wait(guard, [&] { return busyRecord_ != record; });
}

void RecordWriter::Settle(const std::string& record) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return !QueuedOrBusyLocked(record); });
}

void RecordWriter::Drain() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return queue_.empty() && busyRecord_.empty(); });
}

std::vector<std::string> RecordWriter::TakeFailures() {
    std::lock_guard guard(lock_);
    return std::exchange(failures_, {});
}

bool RecordWriter::QueuedOrBusyLocked(const std::string& record) const {
    return busyRecord_ == record || std::any_of(queue_.begin(), queue_.end(), [&](const Job& job) {
               return job.record == record;
           });
}

void RecordWriter::Run() {
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return;  // stopping, and everything is written
        Job job = std::move(queue_.front());
        queue_.pop_front();
        busyRecord_ = job.record;
        // The lock is released during disk work so Save and the waiting calls are not held up by
        // it.
        guard.unlock();
        const bool written =
            platform::SyncFile(job.file) && SaveResumeRecord(job.record, job.md5, job.ranges);
        guard.lock();
        if (!written)
            failures_.push_back(job.file);
        busyRecord_.clear();
        // Wakes Forget, Settle and Drain, which wait on busyRecord_.
        changed_.notify_all();
    }
}

}  // namespace vh::download
