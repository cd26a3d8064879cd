// Holds the total intake of every transfer of one download mode at the user's limit: one token
// bucket that all of them draw from. A transfer takes a block while the bucket has budget; in
// debt it waits, paused, in a line that is served in turn as the budget refills, so each waiting
// transfer gets one block per round however fast its server is. Debt carries over and idle
// time builds only a short burst, so the long-run total is the limit whatever the block sizes,
// the number of transfers or the mix of files.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/clock.h"

namespace vh::download {

class SharedPacer {
  public:
    // Who draws from the bucket: the engine numbers its transfers.
    using Waiter = uint64_t;

    explicit SharedPacer(const platform::MonotonicClock& clock = platform::SystemClock());

    // 0 means unlimited. The first limit starts with a full burst; a change keeps the debt and
    // at most the new burst of budget, so changing the limit never grants extra bytes.
    void SetRate(int64_t bytesPerSecond);
    int64_t Rate() const { return rate_; }
    bool Limited() const { return rate_ > 0; }

    // A block arrived for `waiter`: true when it may be taken now (then Took). False puts the
    // waiter in line (once); it waits, paused, until Release names it.
    bool MayTake(Waiter waiter);
    void Took(int64_t bytes);
    // The waiters whose turn has come, in line order; each may take its next block whatever
    // the budget. Everyone in line when the limit is off.
    std::vector<Waiter> Release();
    // Milliseconds until Release names somebody; -1 when nobody waits.
    int64_t MsUntilRelease();
    // A transfer that ended, or one resumed by other means: out of the line and its turn gone.
    void Leave(Waiter waiter);
    void Clear();
    bool HasWaiters() const { return !line_.empty(); }

  private:
    void Refill();
    bool Granted(Waiter waiter);

    const platform::MonotonicClock& clock_;
    int64_t rate_ = 0;
    double budget_ = 0;
    double burst_ = 0;
    int64_t refilledAtMs_ = 0;
    std::deque<Waiter> line_;
    std::vector<Waiter> granted_;
};

}  // namespace vh::download
