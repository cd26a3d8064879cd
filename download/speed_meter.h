// The aggregate download speed estimated from per-transfer samples, the time left, and the
// lowest and highest speeds of a run. Plain arithmetic; the engine guards it with its lock.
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

class SpeedMeter {
  public:
    static constexpr size_t kMaxSamples = 60;
    static constexpr int64_t kNoLowestSpeed = 100000000000;

    // Keeps the last kMaxSamples samples (bytes per second of one transfer).
    void AddSample(double bytesPerSecond);
    void ClearSamples() { samples_.clear(); }
    size_t SampleCount() const { return samples_.size(); }

    // At most once a second (by `tick`, milliseconds modulo 2147483647): the mean sample,
    // truncated, times the number of active transfers (at least one), and the time the
    // remaining bytes take at that speed. nullopt when the last figure is less than a second old.
    std::optional<SpeedFigure> Update(uint32_t tick, int64_t activeTransfers, int64_t totalBytes,
                                      int64_t doneBytes, const std::string& activeFile);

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
    std::deque<double> samples_;
    uint32_t lastSpeedTick_ = 0;
    int64_t speed_ = 0;
    int64_t lowestSpeed_ = kNoLowestSpeed;
    int64_t highestSpeed_ = 0;
    int64_t snapshotBytes_ = 0;
    std::string lowestSpeedLocation_;
};

}  // namespace vh::download
