// A polite end from outside (SIGTERM, SIGINT; on Windows the console's control events: Ctrl+C
// comes as SIGINT; Ctrl+Break, closing the console, logoff and shutdown as SIGTERM): the launcher
// runs its normal exit instead of dying on the spot, so that transfers stop and waiting files
// still reach the self-updater.
#pragma once

#include <functional>
#include <thread>

namespace vh::platform {

class TerminationSignals {
  public:
    TerminationSignals() = default;
    // Restores the default handling.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // From now on SIGTERM and SIGINT call `onSignal` (with the signal's number) on a thread of
    // this object's own, never inside the signal handler. One watcher per process; false when
    // one is already active or the handlers could not be set.
    bool Start(std::function<void(int signal)> onSignal);
    void Stop();

  private:
    std::thread thread_;
    bool active_ = false;
};

}  // namespace vh::platform
