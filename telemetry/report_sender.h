// Sends the usage reports on a thread of its own, so that neither the flow nor a download ever
// waits for a report endpoint. Reports sent at once leave in the order they came; queued ones
// wait per endpoint until the idle flow lets one go. An endpoint that did not answer rests for
// a while (its reports meanwhile are dropped, or wait), so a dead one costs one bounded attempt
// per rest; at exit the sender gets a short bound to finish and drops what is left.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vh::download {
class ReportPost;
}

namespace vh::telemetry {

// Where the reports go; an empty address turns that kind of report off.
struct ReportEndpoints {
    std::string track;
    std::string attribution;  // asked with a GET whose query is the body
    std::string caFile;       // PEM certificates trusted besides the system store
};

// Built-in endpoints. They name hosts under the reserved ".invalid" domain until a deployment
// configures real ones, so an unconfigured launcher never reaches anybody's server.
std::string DefaultTrackUrl();
std::string DefaultAttributionUrl();

class ReportSender {
  public:
    // One send takes at most this long; an endpoint that did not answer is left alone for
    // kRestMs; at most kMaxWaiting reports wait per endpoint (and on the send line), the oldest
    // giving way, so a launcher that seldom idles keeps a bounded backlog.
    static constexpr long kTimeoutSeconds = 6;
    static constexpr int64_t kRestMs = 60000;
    static constexpr size_t kMaxWaiting = 200;
    // What the launcher's exit gives the reports still waiting, in total.
    static constexpr int64_t kExitBoundMs = 1000;

    ReportSender();
    ~ReportSender();  // abandons a send in flight and drops what waits
    ReportSender(const ReportSender&) = delete;
    ReportSender& operator=(const ReportSender&) = delete;

    // Any thread. False when the certificate file cannot be read (the system store still is).
    bool Configure(const ReportEndpoints& endpoints);
    std::string TrackUrl() const;
    std::string AttributionUrl() const;

    // Any thread; returns at once. Immediate: onto the send line, unless the endpoint rests.
    // Otherwise into the endpoint's queue. An empty URL sends nothing, nor does a finished
    // sender.
    void Submit(std::string body, const std::string& url, bool immediate);
    // Lets one queued report onto the send line, the first of the first endpoint in key order
    // that has one and does not rest, but only when the line is empty and nothing is being
    // sent: queued reports leave one at a time while the flow idles and never pile up behind a
    // slow endpoint.
    void SendOneQueued();
    size_t QueuedCount() const;
    // Waits until the send line is empty and nothing is being sent.
    void Drain();
    // At exit: every report on the line and in the queues gets its attempt (none for a resting
    // endpoint) until `deadlineMs` (platform::MonotonicMs); then a send in flight is abandoned
    // and the rest dropped. The thread ends, and later reports are dropped. Returns how many
    // reports were dropped or cut short.
    size_t Finish(int64_t deadlineMs);

  private:
    struct Report {
        std::string body;
        std::string url;
    };
    bool RestsLocked(const std::string& url) const;
    void StartLocked();
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<const download::ReportPost> post_;  // replaced whole by Configure
    std::string trackUrl_;
    std::string attributionUrl_;
    std::deque<Report> line_;                                // to be sent now, in order
    std::map<std::string, std::deque<std::string>> queued_;  // by URL, for the idle flow
    std::map<std::string, int64_t> restUntil_;               // by URL, platform::MonotonicMs
    bool sending_ = false;
    bool finished_ = false;
    std::atomic<bool> abandon_{false};  // read by the send in flight
    std::thread thread_;                // started with the first report to send
};

}  // namespace vh::telemetry
