#include "download/speed_meter.h"

#include <algorithm>

namespace vh::download {

void SpeedMeter::AddSample(double bytesPerSecond) {
    samples_.push_back(bytesPerSecond);
    while (samples_.size() > kMaxSamples)
        samples_.pop_front();
}

std::optional<SpeedFigure> SpeedMeter::Update(uint32_t tick, int64_t activeTransfers,
                                              int64_t totalBytes, int64_t doneBytes,
                                              const std::string& activeFile) {
    if (samples_.empty() || tick - lastSpeedTick_ < 1000)
        return std::nullopt;
    lastSpeedTick_ = tick;
    int64_t sum = 0;
    for (double sample : samples_)
        sum += static_cast<int64_t>(sample);
    int64_t speed =
        sum / static_cast<int64_t>(samples_.size()) * std::max<int64_t>(activeTransfers, 1);
    SpeedFigure figure;
    figure.bytesPerSecond = speed;
    if (totalBytes >= doneBytes && speed > 0)
        figure.secondsLeft = (totalBytes - doneBytes) / speed;
    speed_ = speed;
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
