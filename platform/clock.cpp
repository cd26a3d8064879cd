/*
 * POSIX time sources: MonotonicMs reads CLOCK_MONOTONIC, which does not jump when the wall clock
 * is set. TickMs and SystemClock are built on it, and CurrentUtc converts time() with gmtime_r
 * into one-based calendar parts.
 */
#include "platform/clock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace vh::platform {

int64_t MonotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Drops the sub-millisecond rest: 5 s and 2,500,000 ns give 5002.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int32_t TickMs() {
    // The remainder stays within 0..2147483646 and so fits int32_t; a reading of 2147483650 gives
    // 3.
    return static_cast<int32_t>(MonotonicMs() % 2147483647LL);
}

UtcDateTime CurrentUtc() {
    time_t now = ::time(nullptr);
    tm parts{};
    ::gmtime_r(&now, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

const MonotonicClock& SystemClock() {
    class System final : public MonotonicClock {
      public:
        int64_t NowMs() const override { return MonotonicMs(); }
    };
    static const System clock;
    return clock;
}

void SleepMs(int64_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace vh::platform
