// The aggregate download speed, the time left, and the lowest and highest speeds of a run.
// Without a limit the speed is estimated from per-transfer samples; under a shared limit it is
// the measured total. Plain arithmetic; the engine guards it with its lock.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace vh::download {

struct SpeedFigure {
    int64_t secondsLeft = 0;
    int64_t bytesPerSecond = 0;
};

enum class SpeedEstimate {
    // Mean per-transfer sample times the number of transfers: right while every transfer
    // runs freely.
    kFromSamples,
    // Bytes done over the last few seconds: transfers that take turns under one shared limit
    // are each sampled while they run, so the product above would overstate the total.
    kMeasuredTotal,
};

class SpeedMeter {
  public:
    static constexpr size_t kMaxSamples = 60;
    static constexpr int64_t kNoLowestSpeed = 100000000000;
    // The measured total looks back this far, and waits for at least kMinSpanMs of marks
    // before its first figure: a shorter span is dominated by the burst a limit allows.
    static constexpr uint32_t kWindowMs = 5000;
    static constexpr uint32_t kMinSpanMs = 1000;
    static constexpr uint32_t kMarkSpacingMs = 250;

    // Keeps the last kMaxSamples samples (bytes per second of one transfer).
    void AddSample(double bytesPerSecond);
    // Forgets the samples and the marks of the measured total.
    void ClearSamples() {
        samples_.clear();
        ClearMarks();
    }
    // Forgets the marks only, so time in which nothing could arrive (a pause) is not counted.
    void ClearMarks();
    size_t SampleCount() const { return samples_.size(); }

    // At most once a second (by `tick`, milliseconds modulo 2147483647): the speed by
    // `estimate`, and the time the remaining bytes take at that speed. From samples: the mean
    // sample, truncated, times the number of active transfers (at least one). Measured: the
    // growth of `doneBytes` over up to kWindowMs; none until the marks span kMinSpanMs.
    // nullopt when no figure is due.
    std::optional<SpeedFigure> Update(uint32_t tick, int64_t activeTransfers, int64_t totalBytes,
                                      int64_t doneBytes, const std::string& activeFile,
                                      SpeedEstimate estimate = SpeedEstimate::kFromSamples);

    // Clears the figures of the run; the samples stay.
    void ResetStats();
    // Forgets when the last figure was taken, so the next Update computes one.
    void ResetClock() { lastSpeedTick_ = 0; }

    int64_t speed() const { return speed_; }
    int64_t lowestSpeed() const { return lowestSpeed_; }
    int64_t highestSpeed() const { return highestSpeed_; }
    int64_t snapshotBytes() const { return snapshotBytes_; }
    const std::string& lowestSpeedLocation() const { return lowestSpeedLocation_; }

  private:
    struct Mark {
        uint32_t tick;
        int64_t counted;
    };

    std::optional<int64_t> MeasuredSpeed(uint32_t tick, int64_t doneBytes);
    SpeedFigure Publish(uint32_t tick, int64_t speed, int64_t totalBytes, int64_t doneBytes,
                        const std::string& activeFile);

    std::deque<double> samples_;
    // Bytes seen arriving since the marks were cleared; never goes down, unlike doneBytes.
    int64_t counted_ = 0;
    std::optional<int64_t> lastDone_;
    std::deque<Mark> marks_;
    uint32_t lastSpeedTick_ = 0;
    int64_t speed_ = 0;
    int64_t lowestSpeed_ = kNoLowestSpeed;
    int64_t highestSpeed_ = 0;
    int64_t snapshotBytes_ = 0;
    std::string lowestSpeedLocation_;
};

}  // namespace vh::download
