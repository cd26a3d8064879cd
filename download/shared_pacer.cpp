#include "download/shared_pacer.h"

#include <algorithm>
#include <cmath>

namespace vh::download {

namespace {
// An eighth of a second's worth, at least one network-sized block: enough to bridge the gaps
// between small files, too little to show as a spike.
constexpr double kMinBurst = 16384;

double BurstOf(int64_t rate) {
    return std::max(kMinBurst, static_cast<double>(rate) / 8);
}
}  // namespace

SharedPacer::SharedPacer(const platform::MonotonicClock& clock) : clock_(clock) {}

void SharedPacer::SetRate(int64_t bytesPerSecond) {
    bytesPerSecond = std::max<int64_t>(bytesPerSecond, 0);
    if (bytesPerSecond == rate_)
        return;
    const bool wasLimited = Limited();
    if (wasLimited)
        Refill();  // the time so far at the old rate
    rate_ = bytesPerSecond;
    burst_ = BurstOf(rate_);
    budget_ = wasLimited ? std::min(budget_, burst_) : burst_;
    refilledAtMs_ = clock_.NowMs();
}

void SharedPacer::Refill() {
    const int64_t now = clock_.NowMs();
    if (now <= refilledAtMs_)
        return;
    budget_ = std::min(burst_, budget_ + static_cast<double>(rate_) * (now - refilledAtMs_) / 1000);
    refilledAtMs_ = now;
}

bool SharedPacer::Granted(Waiter waiter) {
    auto found = std::find(granted_.begin(), granted_.end(), waiter);
    if (found == granted_.end())
        return false;
    granted_.erase(found);
    return true;
}

bool SharedPacer::MayTake(Waiter waiter) {
    if (Granted(waiter) || !Limited())
        return true;
    const bool queued = std::find(line_.begin(), line_.end(), waiter) != line_.end();
    if (!queued) {
        Refill();
        // Nobody may pass those already waiting: that is what keeps the turns fair.
        if (budget_ > 0 && line_.empty())
            return true;
        line_.push_back(waiter);
    }
    return false;
}

void SharedPacer::Took(int64_t bytes) {
    if (Limited())
        budget_ -= static_cast<double>(bytes);
}

std::vector<SharedPacer::Waiter> SharedPacer::Release() {
    std::vector<Waiter> released;
    if (line_.empty())
        return released;
    if (Limited()) {
        Refill();
        if (budget_ <= 0)
            return released;
    }
    // One round: every waiter gets a block, and the debt the round leaves decides when the
    // next one comes.
    released.assign(line_.begin(), line_.end());
    line_.clear();
    granted_.insert(granted_.end(), released.begin(), released.end());
    return released;
}

int64_t SharedPacer::MsUntilRelease() {
    if (line_.empty())
        return -1;
    if (!Limited())
        return 0;
    Refill();
    if (budget_ > 0)
        return 0;
    return static_cast<int64_t>(std::ceil((1 - budget_) * 1000 / static_cast<double>(rate_)));
}

void SharedPacer::Leave(Waiter waiter) {
    line_.erase(std::remove(line_.begin(), line_.end(), waiter), line_.end());
    granted_.erase(std::remove(granted_.begin(), granted_.end(), waiter), granted_.end());
}

void SharedPacer::Clear() {
    line_.clear();
    granted_.clear();
}

}  // namespace vh::download
