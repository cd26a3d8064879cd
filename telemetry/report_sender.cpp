/*
 * Keeps one mutex-guarded state that the callers and a lazily started worker thread share. Submit
 * and SendOneQueued feed the ordered send line, and Run takes one report at a time off it and
 * posts it with the lock released. A failed post marks its URL as resting. The condition variable
 * changed_ wakes the worker on new work, and wakes Drain and Finish whenever the line or the
 * sending flag changes. Finish must come last: it flushes the queues onto the line, waits up to
 * its deadline, then sets abandon_ and joins the thread.
 */
#include "telemetry/report_sender.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "download/report_post.h"
#include "platform/clock.h"

namespace vh::telemetry {

std::string DefaultTrackUrl() {
    // The token is a deployment value; this one only keeps the documented form.
    return "https://track.varnholt.invalid/track/json_track?token=0123456789abcdef01234567";
}

std::string DefaultAttributionUrl() {
    return "https://attribution.varnholt.invalid/v1/adjust";
}

ReportSender::ReportSender() : post_(std::make_shared<download::ReportPost>()) {}

ReportSender::~ReportSender() {
    // The deadline is the current time, so Finish waits zero milliseconds: whatever still waits at
    // destruction is counted as dropped, and a send in flight is abandoned.
    Finish(platform::MonotonicMs());
}

bool ReportSender::Configure(const ReportEndpoints& endpoints) {
    // The certificate file is read before the lock is taken, so a slow read never blocks Submit or
    // the worker.
    auto post = std::make_shared<download::ReportPost>();
    const bool trusted = post->TrustExtraCertificates(endpoints.caFile);
    std::lock_guard lock(mutex_);
    post_ = std::move(post);
    trackUrl_ = endpoints.track;
    attributionUrl_ = endpoints.attribution;
    return trusted;
}

std::string ReportSender::TrackUrl() const {
    std::lock_guard lock(mutex_);
    return trackUrl_;
}

std::string ReportSender::AttributionUrl() const {
    std::lock_guard lock(mutex_);
    return attributionUrl_;
}

bool ReportSender::RestsLocked(const std::string& url) const {
    auto it = restUntil_.find(url);
    // A URL with no entry never rests; an expired entry stays in the map and simply stops
    // counting.
    return it != restUntil_.end() && platform::MonotonicMs() < it->second;
}

void ReportSender::StartLocked() {
    // Started at most once. After Finish has joined it, finished_ keeps Submit and SendOneQueued
    // from reaching here again.
    if (!thread_.joinable())
        thread_ = std::thread([this] { Run(); });
}

void ReportSender::Submit(std::string body, const std::string& url, bool immediate) {
    {
        std::lock_guard lock(mutex_);
        if (url.empty() || finished_)
            return;
        if (!immediate) {
            std::deque<std::string>& bodies = queued_[url];
            bodies.push_back(std::move(body));
            // Past kMaxWaiting the oldest body gives way, so the 201st queued report for a URL
            // pushes out the first.
            if (bodies.size() > kMaxWaiting)
                bodies.pop_front();
            return;
        }
        // An immediate report for a resting endpoint is dropped outright, not queued.
        if (RestsLocked(url))
            return;
        line_.push_back({std::move(body), url});
        if (line_.size() > kMaxWaiting)
            line_.pop_front();
        StartLocked();
    }
    changed_.notify_all();
}

void ReportSender::SendOneQueued() {
    {
        std::lock_guard lock(mutex_);
        if (finished_ || sending_ || !line_.empty())
            return;
        // The map iterates in URL order, so a resting first endpoint lets the next endpoint's
        // reports through instead of holding them back.
        auto next = std::find_if(queued_.begin(), queued_.end(), [this](const auto& entry) {
            return !entry.second.empty() && !RestsLocked(entry.first);
        });
        if (next == queued_.end())
            return;
        line_.push_back({std::move(next->second.front()), next->first});
        next->second.pop_front();
        StartLocked();
    }
    changed_.notify_all();
}

size_t ReportSender::QueuedCount() const {
    std::lock_guard lock(mutex_);
    size_t count = 0;
    for (const auto& [url, bodies] : queued_)
        count += bodies.size();
    return count;
}

void ReportSender::Drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return line_.empty() && !sending_; });
}

size_t ReportSender::Finish(int64_t deadlineMs) {
    std::unique_lock lock(mutex_);
    if (!finished_) {
        finished_ = true;
        for (auto& [url, bodies] : queued_) {
            if (RestsLocked(url))
                continue;
            for (std::string& body : bodies)
                line_.push_back({std::move(body), url});
            bodies.clear();
        }
        if (!line_.empty())
            StartLocked();
        changed_.notify_all();
        // A deadline already past gives zero, so the wait checks the predicate only once.
        const int64_t left = std::max<int64_t>(0, deadlineMs - platform::MonotonicMs());
        changed_.wait_for(lock, std::chrono::milliseconds(left),
                          [this] { return line_.empty() && !sending_; });
    }
    // A report still being sent counts as dropped, because abandon_ below cuts it short.
    size_t dropped = line_.size() + (sending_ ? 1 : 0);
    for (const auto& [url, bodies] : queued_)
        dropped += bodies.size();
    line_.clear();
    queued_.clear();
    abandon_ = true;
    changed_.notify_all();
    lock.unlock();
    if (thread_.joinable())
        thread_.join();
    return dropped;
}

void ReportSender::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return abandon_ || !line_.empty(); });
        if (abandon_)
            return;
        Report report = std::move(line_.front());
        line_.pop_front();
        // Checked again because the endpoint may have begun resting after the report joined the
        // line; the notify lets Drain see the line shrink.
        if (RestsLocked(report.url)) {
            changed_.notify_all();
            continue;
        }
        sending_ = true;
        // Copied under the lock, so a Configure that replaces post_ during the send cannot destroy
        // the object in use.
        const std::shared_ptr<const download::ReportPost> post = post_;
        // A report for the attribution URL is sent as a query; any other report is sent as a body.
        const bool asQuery = report.url == attributionUrl_;
        lock.unlock();
        const bool answered =
            post->Send(report.body, report.url, asQuery, kTimeoutSeconds, abandon_);
        lock.lock();
        sending_ = false;
        // An abandoned send leaves the endpoint unmarked, since cutting it short says nothing
        // about whether the endpoint answers.
        if (!answered && !abandon_)
            restUntil_[report.url] = platform::MonotonicMs() + kRestMs;
        changed_.notify_all();
    }
}

}  // namespace vh::telemetry
