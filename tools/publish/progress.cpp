/*
 * Reports a step's progress as one line of done and total files and megabytes. Begin resets the
 * counters and draws, each Advance adds one item and its bytes and draws, and End draws once more
 * with the final flag set. Every caller takes mutex_ before Draw, so Draw reads the counters
 * without locking. On a terminal the line is redrawn in place at most every 100 ms; elsewhere a
 * new line appears only when the percentage enters a new tenth.
 */
#include "tools/publish/progress.h"

#include "platform/clock.h"
#include "platform/process_env.h"

namespace vh::publish {
namespace {

constexpr int64_t kRedrawMs = 100;

std::string Megabytes(int64_t bytes) {
    char text[32];
    // Decimal megabytes with one digit after the point: 1,234,567 bytes gives "1.2".
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

Progress::Progress(std::FILE* out) : out_(out) {
    terminal_ = platform::IsTerminal(out_);
}

void Progress::Begin(const std::string& task, int64_t totalItems, int64_t totalBytes) {
    std::lock_guard lock(mutex_);
    task_ = task;
    totalItems_ = totalItems;
    totalBytes_ = totalBytes;
    doneItems_ = doneBytes_ = 0;
    // Both resets make the next Draw print: -1 matches no tenth, and a zero draw time skips the
    // rate check.
    lastTenth_ = -1;
    lastDrawMs_ = 0;
    Draw(false);
}

void Progress::Advance(int64_t bytes) {
    std::lock_guard lock(mutex_);
    ++doneItems_;
    doneBytes_ += bytes;
    Draw(false);
}

void Progress::End() {
    std::lock_guard lock(mutex_);
    Draw(true);
}

void Progress::Note(const std::string& line) {
    if (out_ == nullptr)
        return;
    std::lock_guard lock(mutex_);
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}

void Progress::Draw(bool final) {
    if (out_ == nullptr)
        return;
    // Bytes decide when their total is known, then items; with neither total the step shows 100%.
    // For example, 30 MB done of 200 MB gives 0.15.
    double fraction = totalBytes_ > 0   ? static_cast<double>(doneBytes_) / totalBytes_
                      : totalItems_ > 0 ? static_cast<double>(doneItems_) / totalItems_
                                        : 1.0;
    // Truncates, so 0.999 shows 99% and 100% appears only when the work is done.
    int percent = static_cast<int>(fraction * 100);
    if (terminal_) {
        int64_t now = platform::MonotonicMs();
        // The final draw ignores the rate limit. Example: drawn at 1000 ms, a call at 1050 ms is
        // skipped and one at 1100 ms draws.
        if (!final && lastDrawMs_ != 0 && now - lastDrawMs_ < kRedrawMs)
            return;
        lastDrawMs_ = now;
    } else {
        // 0–9% is tenth 0 and 95% is tenth 9, so a log gets one line each time a new tenth is
        // reached.
        int tenth = percent / 10;
        if (tenth == lastTenth_)
            return;
        lastTenth_ = tenth;
    }
    // On a terminal "\r" returns to the line's start to overwrite it, and the newline comes only
    // with the final draw.
    std::fprintf(out_, "%s%s: %3d%% (%lld/%lld files, %s/%s MB)%s", terminal_ ? "\r" : "",
                 task_.c_str(), percent, static_cast<long long>(doneItems_),
                 static_cast<long long>(totalItems_), Megabytes(doneBytes_).c_str(),
                 Megabytes(totalBytes_).c_str(), terminal_ && !final ? "" : "\n");
    std::fflush(out_);
}

}  // namespace vh::publish
