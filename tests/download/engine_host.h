// A DownloadHost for tests: the test's own thread is the background thread (it pumps the
// engine and runs posted tasks), main-window messages and telemetry events are recorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "download/download_manager.h"
#include "download/host.h"

namespace vh::download {

// Holds one main-window post as received, with its two arguments in call order.
struct PostedMessage {
    uint32_t message;
    int64_t first;
    int64_t second;
};

// Every member that touches the queue, the records or the limits locks mutex_, so the engine may
// call in from any thread while the test reads.
class EngineHost : public DownloadHost {
  public:
    explicit EngineHost(std::string saveFolder) : saveFolder_(std::move(saveFolder)) {}

    // Posted tasks are only queued. They run when the test calls RunPosted, so the test decides
    // when background work happens.
    void PostToBackground(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
    }
    void PostToMainWindow(uint32_t message, int64_t first, int64_t second) override {
        std::lock_guard lock(mutex_);
        messages_.push_back({message, first, second});
    }
    std::string SaveFolder() override { return saveFolder_; }
    // Any mode other than 1 reads slot 0. For example, mode 2 gets mode 0's limit. Both slots hold
    // default SpeedLimit values until SetSpeedLimit sets them.
    SpeedLimit ReadSpeedLimit(int32_t mode) override {
        std::lock_guard lock(mutex_);
        return limits_[mode == 1 ? 1 : 0];
    }
    bool UseWebExtraParam() override { return false; }
    void ReportLauncherStep(const std::string& printInfo, const std::string& speed,
                            const std::string& size, const std::string& actionType,
                            const std::string& step, bool immediate) override {
        // Each telemetry call is flattened into a pipe-separated line. For example,
        // ("a","1","2","t","s",true) gives "step|a|1|2|t|s|now".
        Record("step|" + printInfo + "|" + speed + "|" + size + "|" + actionType + "|" + step +
               "|" + (immediate ? "now" : "queued"));
    }
    void ReportLauncherDetail(const std::string& actionId, const std::string& speed,
                              const std::string& size, const std::string& time) override {
        Record("detail|" + actionId + "|" + speed + "|" + size + "|" + time);
    }
    void ReportAttribution(const std::string& eventName, const std::string& value1,
                           const std::string& value2, const std::string& value3) override {
        Record("attribution|" + eventName + "|" + value1 + "|" + value2 + "|" + value3);
    }

    // Address reports are kept apart from telemetry, for example "fail-over p from a to b".
    void ReportTransferFailure(const std::string& path, const std::string& address,
                               const std::string& reason) override {
        std::lock_guard lock(mutex_);
        addressReports_.push_back("failed " + path + " at " + address + ": " + reason);
    }
    void ReportFailOver(const std::string& path, const std::string& address,
                        const std::string& nextBase) override {
        std::lock_guard lock(mutex_);
        addressReports_.push_back("fail-over " + path + " from " + address + " to " + nextBase);
    }
    std::vector<std::string> AddressReports() const {
        std::lock_guard lock(mutex_);
        return addressReports_;
    }
    void SetSpeedLimit(int32_t mode, bool enabled, int32_t kibPerSecond) {
        std::lock_guard lock(mutex_);
        limits_[mode == 1 ? 1 : 0] = {enabled, kibPerSecond};
    }
    // Runs the tasks posted to the background thread so far.
    void RunPosted() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            // The queue is swapped out under the lock and the tasks run unlocked. This lets a task
            // post again without re-locking mutex_, and such new posts wait for the next
            // RunPosted.
            tasks.swap(posted_);
        }
        for (auto& task : tasks)
            task();
    }
    std::vector<PostedMessage> Messages(uint32_t message) const {
        std::lock_guard lock(mutex_);
        std::vector<PostedMessage> matching;
        for (const auto& m : messages_) {
            if (m.message == message)
                matching.push_back(m);
        }
        return matching;
    }
    std::vector<std::string> Telemetry() const {
        std::lock_guard lock(mutex_);
        return telemetry_;
    }
    // Queued tasks and speed limits are left as they are.
    void ClearRecords() {
        std::lock_guard lock(mutex_);
        messages_.clear();
        telemetry_.clear();
        addressReports_.clear();
    }

  private:
    void Record(std::string event) {
        std::lock_guard lock(mutex_);
        telemetry_.push_back(std::move(event));
    }

    std::string saveFolder_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> posted_;
    std::vector<PostedMessage> messages_;
    std::vector<std::string> telemetry_;
    std::vector<std::string> addressReports_;
    SpeedLimit limits_[2];
};

// The outcome of one file download as its callback reported it.
struct FileOutcome {
    // calls counts every report. A later report overwrites code and message, so calls > 1 shows a
    // duplicate report.
    int calls = 0;
    int32_t code = 1;
    std::string message;

    FileDoneCallback Callback() {
        // The callback captures this, so the FileOutcome must outlive the engine's use of the
        // callback. The first and third arguments are ignored.
        return [this](int32_t, int32_t c, const std::string&, const std::string& m) {
            ++calls;
            code = c;
            message = m;
        };
    }
    bool Reported() const { return calls > 0; }
};

// Pumps the engine (and runs posted tasks) until `done` holds. The limit only keeps a broken
// build from hanging; nothing is measured by it.
inline bool PumpUntil(DownloadManager& engine, EngineHost& host, const std::function<bool()>& done,
                      std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The deadline is checked only at the top of each pass, so one Pump and RunPosted may run
        // past it.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        engine.Pump();
        host.RunPosted();
        // Running posted tasks can make new progress possible, so one more pump is tried before
        // giving up.
        if (!engine.HasWork() && !done())
            engine.Pump();  // nothing left that could finish it
        // Returns false at once when nothing is left to pump, instead of spinning until the
        // deadline.
        if (!engine.HasWork() && !done())
            return false;
    }
    return true;
}

}  // namespace vh::download
