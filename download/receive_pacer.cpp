/*
 * A token bucket: Consumed draws budget_ down, possibly below zero, Refill adds rate_ bytes per
 * second of elapsed time capped at burst_, and MayReceive allows a block while budget_ is
 * positive. A rate of 0 turns every check off.
 */
#include "download/receive_pacer.h"

#include <algorithm>
#include <cmath>

namespace vh::download {

namespace {
// An eighth of a second's worth, at least one network-sized block.
constexpr double kMinBurst = 16384;
}  // namespace

void ReceivePacer::SetRate(int64_t bytesPerSecond, int64_t nowMs) {
    rate_ = std::max<int64_t>(bytesPerSecond, 0);
    burst_ = std::max(kMinBurst, static_cast<double>(rate_) / 8);
    budget_ = burst_;
    refilledAtMs_ = nowMs;
}

void ReceivePacer::Refill(int64_t nowMs) {
    if (nowMs <= refilledAtMs_)
        return;
    budget_ =
        std::min(burst_, budget_ + static_cast<double>(rate_) * (nowMs - refilledAtMs_) / 1000);
    refilledAtMs_ = nowMs;
}

bool ReceivePacer::MayReceive(int64_t nowMs) {
    if (!Limited())
        return true;
    Refill(nowMs);
    return budget_ > 0;
}

void ReceivePacer::Consumed(int64_t bytes) {
    if (Limited())
        budget_ -= static_cast<double>(bytes);
}

int64_t ReceivePacer::ResumeAtMs() const {
    if (!Limited() || budget_ > 0)
        return refilledAtMs_;
    // Budget -9999 at 10000 bytes per second waits 1000 ms.
    return refilledAtMs_ + static_cast<int64_t>(std::ceil((1 - budget_) * 1000 / rate_));
}

}  // namespace vh::download
