/*
 * Turns per-transfer samples, or the growth of the done byte count, into at most one published
 * speed a second. The measured path keeps marks of the running byte count, one per kMarkSpacingMs,
 * and drops each after kWindowMs. Publish then records the figure, the time left and the run's
 * extremes.
 */
#include "download/speed_meter.h"

#include <algorithm>

namespace vh::download {

namespace {

constexpr uint32_t kTickModulus = 2147483647;

// Ticks count milliseconds modulo 2147483647, not 2^32, so a plain unsigned difference
// across the wrap would be off by about 2^31.
uint32_t ElapsedMs(uint32_t from, uint32_t to) {
    return to >= from ? to - from : kTickModulus - from + to;
}

}  // namespace

void SpeedMeter::AddSample(double bytesPerSecond) {
    samples_.push_back(bytesPerSecond);
    while (samples_.size() > kMaxSamples)
        samples_.pop_front();
}

// Resetting lastDone_ as well makes the next call only set a baseline, so bytes that arrived while
// the marks were off are not counted.
void SpeedMeter::ClearMarks() {
    marks_.clear();
    counted_ = 0;
    lastDone_.reset();
}

std::optional<SpeedFigure> SpeedMeter::Update(uint32_t tick, int64_t activeTransfers,
                                              int64_t totalBytes, int64_t doneBytes,
                                              const std::string& activeFile,
                                              SpeedEstimate estimate) {
    if (estimate == SpeedEstimate::kMeasuredTotal) {
        const std::optional<int64_t> speed = MeasuredSpeed(tick, doneBytes);
        if (!speed || tick - lastSpeedTick_ < 1000)
            return std::nullopt;
        return Publish(tick, *speed, totalBytes, doneBytes, activeFile);
    }
    // Marks left from a limited stretch would span time measured under another rate.
    ClearMarks();
    if (samples_.empty() || tick - lastSpeedTick_ < 1000)
        return std::nullopt;
    // Each sample is truncated before summing, and the mean is divided before the multiply:
    // samples 100.7 and 200.2 sum to 300, mean 150, and 3 transfers give 450.
    int64_t sum = 0;
    for (double sample : samples_)
        sum += static_cast<int64_t>(sample);
    const int64_t speed =
        sum / static_cast<int64_t>(samples_.size()) * std::max<int64_t>(activeTransfers, 1);
    return Publish(tick, speed, totalBytes, doneBytes, activeFile);
}

std::optional<int64_t> SpeedMeter::MeasuredSpeed(uint32_t tick, int64_t doneBytes) {
    // A re-fetch takes its bytes off doneBytes and they arrive again: count only growth.
    if (lastDone_ && doneBytes > *lastDone_)
        counted_ += doneBytes - *lastDone_;
    lastDone_ = doneBytes;
    while (!marks_.empty() && ElapsedMs(marks_.front().tick, tick) > kWindowMs)
        marks_.pop_front();
    if (marks_.empty() || ElapsedMs(marks_.back().tick, tick) >= kMarkSpacingMs)
        marks_.push_back({tick, counted_});
    const uint32_t span = ElapsedMs(marks_.front().tick, tick);
    if (span < kMinSpanMs)
        return std::nullopt;
    // For example, a front mark with 0 counted 2500 ms ago and 2,500,000 counted now give
    // 1,000,000 bytes per second.
    return (counted_ - marks_.front().counted) * 1000 / static_cast<int64_t>(span);
}

SpeedFigure SpeedMeter::Publish(uint32_t tick, int64_t speed, int64_t totalBytes, int64_t doneBytes,
                                const std::string& activeFile) {
    lastSpeedTick_ = tick;
    SpeedFigure figure;
    figure.bytesPerSecond = speed;
    // 10,000,000 bytes left at 400,000 per second gives 25; with no speed, or done above total, it
    // stays 0.
    if (totalBytes >= doneBytes && speed > 0)
        figure.secondsLeft = (totalBytes - doneBytes) / speed;
    speed_ = speed;
    // The lowest speed is only taken once more than 30 samples are held, whichever estimate gave
    // the speed.
    if (speed < lowestSpeed_ && samples_.size() > 30) {
        lowestSpeed_ = speed;
        lowestSpeedLocation_ = activeFile;
    }
    if (speed > highestSpeed_)
        highestSpeed_ = speed;
    snapshotBytes_ = doneBytes;
    return figure;
}

void SpeedMeter::ResetStats() {
    speed_ = 0;
    lowestSpeed_ = kNoLowestSpeed;
    highestSpeed_ = 0;
    lowestSpeedLocation_.clear();
    snapshotBytes_ = 0;
}

}  // namespace vh::download
