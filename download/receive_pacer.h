// Keeps one transfer's intake at its speed cap. The transfer takes a block while it has
// budget and waits (paused) while it is in debt; the budget refills at the cap and holds at
// most a short burst, so the long-run rate is the cap whatever the block sizes.
#pragma once

#include <cstdint>

namespace vh::download {

class ReceivePacer {
  public:
    // 0 means unlimited. A new rate starts with a full burst.
    void SetRate(int64_t bytesPerSecond, int64_t nowMs);
    int64_t rate() const { return rate_; }
    bool Limited() const { return rate_ > 0; }

    // Whether a block may be taken at `nowMs`.
    bool MayReceive(int64_t nowMs);
    void Consumed(int64_t bytes);
    // When the debt is paid off (only meaningful after MayReceive returned false).
    int64_t ResumeAtMs() const;

  private:
    void Refill(int64_t nowMs);

    int64_t rate_ = 0;
    double budget_ = 0;
    double burst_ = 0;
    int64_t refilledAtMs_ = 0;
};

}  // namespace vh::download
