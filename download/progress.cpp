// Byte counters, speed figures, the speed limit, pause and resume.
#include <algorithm>

#include "download/download_manager.h"
#include "download/download_task.h"
#include "download/messages.h"
#include "download/text.h"
#include "platform/clock.h"
#include "util/text.h"

namespace vh::download {

void DownloadManager::AddDoneBytes(int64_t delta) {
    doneBytes_ = std::max<int64_t>(doneBytes_ + delta, 0);
    if (paused_)
        return;
    if (tick_ - lastProgressTick_ >= 1000 || doneBytes_ >= totalBytes_) {
        lastProgressTick_ = tick_;
        PostMessage(MSG_DOWNLOAD_PROGRESS, totalBytes_, doneBytes_);
    }
}

void DownloadManager::AddSpeedSample(double bytesPerSecond) {
    std::optional<SpeedFigure> figure;
    {
        std::lock_guard lock(taskLock_);
        meter_.AddSample(bytesPerSecond);
        if (paused_)
            return;
        figure = meter_.Update(
            tick_, static_cast<int64_t>(activeTasks_.size()), totalBytes_, doneBytes_,
            lastActiveFile_,
            rateInForce_ > 0 ? SpeedEstimate::kMeasuredTotal : SpeedEstimate::kFromSamples);
    }
    if (figure)
        PostMessage(MSG_DOWNLOAD_SPEED, figure->secondsLeft, figure->bytesPerSecond);
}

void DownloadManager::ApplySpeedLimit(int32_t mode) {
    if ((mode != 0 && mode != 1) || host_ == nullptr)
        return;
    const SpeedLimit limit = host_->ReadSpeedLimit(mode);
    std::lock_guard lock(taskLock_);
    limits_[mode] = limit;
    if (mode != mode_)
        return;
    // The pacer belongs to the thread that drives the transfers, so the new limit is only
    // recorded here; the next Pump puts it in force.
    limitChanged_ = true;
    meter_.ClearSamples();
}

void DownloadManager::ApplySpeedLimitChange() {
    int64_t rate = 0;
    {
        std::lock_guard lock(taskLock_);
        if (!limitChanged_)
            return;
        limitChanged_ = false;
        rate = LimitForModeLocked(mode_);
        rateInForce_ = rate;
        // Bytes measured under the old rate would colour the first figures under the new one.
        meter_.ClearMarks();
    }
    CurrentPacer().SetRate(rate);  // waiting transfers get their turn on this Pump
}

int64_t DownloadManager::LimitForModeLocked(int32_t mode) const {
    const SpeedLimit& limit = limits_[mode == 1 ? 1 : 0];
    return limit.enabled ? int64_t{limit.kibPerSecond} * kLimitBytesPerKib : 0;
}

int64_t DownloadManager::SpeedLimitInForce() const {
    std::lock_guard lock(taskLock_);
    return rateInForce_;
}

void DownloadManager::TogglePause() {
    if (paused_) {
        ResumeDownloads();
        return;
    }
    paused_ = true;
    {
        // The measured total starts afresh after the pause instead of spreading its bytes
        // over the paused time.
        std::lock_guard lock(taskLock_);
        meter_.ClearMarks();
    }
    // Only this thread changes the list, so it reads it without the lock; holding the lock
    // here could deadlock, because pausing and resuming may run the transfer callbacks, and a
    // progress callback reaches AddSpeedSample.
    for (auto& task : activeTasks_) {
        task->handleWasPaused = true;
        curl_easy_pause(task->handle.get(), CURLPAUSE_ALL);
    }
    PostMessage(MSG_DOWNLOAD_PAUSED, 0, 1);
    ReportSpeed("pause");
    ReportTransfer("15", "click_launch_pause_game");
}

void DownloadManager::ResumeDownloads() {
    paused_ = false;
    for (auto& task : activeTasks_) {
        task->heldByPacer = false;  // a held block comes back now and meets the pacer again
        CurrentPacer().Leave(task->pacerId);
        curl_easy_pause(task->handle.get(), CURLPAUSE_CONT);
    }
    ResetStats();
    if (host_ != nullptr) {
        host_->ReportLauncherDetail("16", "", "", "");
        host_->ReportAttribution("click_launch_continue_download_game", "", "", "");
    }
    PostMessage(MSG_DOWNLOAD_PAUSED, 0, 0);
}

void DownloadManager::PostTogglePause() {
    if (host_ != nullptr)
        host_->PostToBackground([this] { TogglePause(); });
}

void DownloadManager::ResetStats() {
    std::lock_guard lock(taskLock_);
    meter_.ResetStats();
}

void DownloadManager::ReportSpeed(const std::string& action) {
    const int64_t speed = Speed();
    if (speed <= 0 || host_ == nullptr)
        return;
    host_->ReportLauncherStep("", FormatSize(speed), FormatSize(SnapshotBytes()), action, "", true);
}

void DownloadManager::ReportTransfer(const std::string& actionId, const std::string& eventName) {
    const int64_t speed = Speed();
    if (speed <= 0 || host_ == nullptr)
        return;
    const int64_t snapshot = SnapshotBytes();
    const std::string speedText = FormatSize(speed);
    const std::string sizeText = FormatSize(snapshot);
    const std::string timeText = util::FormatDuration(snapshot / speed);
    host_->ReportLauncherDetail(actionId, speedText, sizeText, timeText);
    host_->ReportAttribution(eventName, speedText, sizeText, timeText);
}

int32_t DownloadManager::Mode() const {
    std::lock_guard lock(taskLock_);
    return mode_;
}

size_t DownloadManager::ActiveTransferCount() const {
    std::lock_guard lock(taskLock_);
    return activeTasks_.size();
}

int64_t DownloadManager::Speed() const {
    std::lock_guard lock(taskLock_);
    return meter_.speed();
}

int64_t DownloadManager::LowestSpeed() const {
    std::lock_guard lock(taskLock_);
    return meter_.lowestSpeed();
}

int64_t DownloadManager::HighestSpeed() const {
    std::lock_guard lock(taskLock_);
    return meter_.highestSpeed();
}

int64_t DownloadManager::SnapshotBytes() const {
    std::lock_guard lock(taskLock_);
    return meter_.snapshotBytes();
}

std::string DownloadManager::LowestSpeedLocation() const {
    std::lock_guard lock(taskLock_);
    return meter_.lowestSpeedLocation();
}

}  // namespace vh::download
