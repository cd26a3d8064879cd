#include "platform/termination_signals.h"

#include "platform/win_text.h"

#include <atomic>
#include <csignal>
#include <mutex>

namespace vh::platform {
namespace {

// The console's control events take the place of signals: Ctrl+C is SIGINT; Ctrl+Break, the
// console window closing, logoff and shutdown are SIGTERM. The handler runs on a thread the
// system starts; it only hands the number to the watcher.
std::mutex g_lock;
HANDLE g_wake = nullptr;        // set when `g_pending` holds a number or a stop request
std::atomic<int> g_pending{0};  // -1: stop
HANDLE g_finished = nullptr;    // set once the launcher's end has run (Stop)

BOOL WINAPI OnControlEvent(DWORD event) {
    int signal = SIGTERM;
    if (event == CTRL_C_EVENT)
        signal = SIGINT;
    HANDLE wake = nullptr, finished = nullptr;
    {
        std::lock_guard lock(g_lock);
        wake = g_wake;
        finished = g_finished;
    }
    if (wake == nullptr)
        return FALSE;
    int expected = 0;
    g_pending.compare_exchange_strong(expected, signal);
    ::SetEvent(wake);
    // The system ends the process when the handler returns from these events: give the polite
    // end the few seconds it is allowed.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        ::WaitForSingleObject(finished, 4500);
    return TRUE;
}

}  // namespace

TerminationSignals::~TerminationSignals() {
    Stop();
}

bool TerminationSignals::Start(std::function<void(int signal)> onSignal) {
    std::unique_lock lock(g_lock);
    if (active_ || g_wake != nullptr)
        return false;
    g_wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_pending = 0;
    if (g_wake == nullptr || g_finished == nullptr ||
        !::SetConsoleCtrlHandler(OnControlEvent, TRUE)) {
        if (g_wake)
            ::CloseHandle(g_wake);
        if (g_finished)
            ::CloseHandle(g_finished);
        g_wake = g_finished = nullptr;
        return false;
    }
    active_ = true;
    HANDLE wake = g_wake;
    thread_ = std::thread([wake, onSignal = std::move(onSignal)] {
        for (;;) {
            ::WaitForSingleObject(wake, INFINITE);
            const int signal = g_pending.exchange(0);
            if (signal < 0)
                return;
            if (signal > 0)
                onSignal(signal);
        }
    });
    return true;
}

void TerminationSignals::Stop() {
    if (!active_)
        return;
    active_ = false;
    ::SetConsoleCtrlHandler(OnControlEvent, FALSE);
    HANDLE wake = nullptr, finished = nullptr;
    {
        std::lock_guard lock(g_lock);
        wake = g_wake;
        finished = g_finished;
    }
    g_pending = -1;
    ::SetEvent(wake);
    if (thread_.joinable())
        thread_.join();
    ::SetEvent(finished);
    std::lock_guard lock(g_lock);
    ::CloseHandle(g_wake);
    g_wake = nullptr;
    // A handler still waiting on it holds no lock; it is let go above and the event stays
    // valid until the process ends.
    g_finished = nullptr;
}

}  // namespace vh::platform
