/*
 * Windows time sources that mirror the POSIX ones: the tick comes from GetTickCount64, and the UTC
 * parts come from GetSystemTime, whose fields already hold the full year and one-based months.
 */
#include "platform/clock.h"

#include "platform/win_text.h"

#include <chrono>
#include <thread>

namespace vh::platform {

int64_t MonotonicMs() {
    return static_cast<int64_t>(::GetTickCount64());
}

int32_t TickMs() {
    // Same wrap as on POSIX: the result stays below 2147483647, so it fits int32_t.
    return static_cast<int32_t>(MonotonicMs() % 2147483647LL);
}

UtcDateTime CurrentUtc() {
    SYSTEMTIME now{};
    ::GetSystemTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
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
