// Time sources: the tick used for every interval, and the UTC wall clock.
#pragma once

#include <cstdint>

namespace vh::platform {

// Monotonic milliseconds since boot, modulo 2147483647 (the launcher's tick unit; GetTickCount64
// on Windows).
int32_t TickMs();

// Monotonic milliseconds without the wrap, for measuring durations.
int64_t MonotonicMs();

struct UtcDateTime {
    int year, month, day, hour, minute, second;
};
UtcDateTime CurrentUtc();

void SleepMs(int64_t milliseconds);

// Where code that paces or measures intervals reads the time, so a test can set it instead of
// waiting for it.
class MonotonicClock {
  public:
    virtual ~MonotonicClock() = default;
    virtual int64_t NowMs() const = 0;
};

// MonotonicMs as a MonotonicClock; lives as long as the process.
const MonotonicClock& SystemClock();

}  // namespace vh::platform
