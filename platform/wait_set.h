// Waiting on several descriptors at once, and the signal one thread raises to end another's
// wait: what a server thread with a listener and several connections needs.
#pragma once

#include <vector>

namespace vh::platform {

// Waits until at least one descriptor is readable, closed by its peer or in error, or
// `timeoutMs` passes (-1: no limit). One flag per descriptor, in the order given; all false on
// timeout.
std::vector<bool> WaitAnyReadable(const std::vector<int>& descriptors, int timeoutMs);

// An event counter: Raise() makes Descriptor() readable until Clear().
class WakeSignal {
  public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    void Raise();
    void Clear();

  private:
    int fd_ = -1;
};

}  // namespace vh::platform
