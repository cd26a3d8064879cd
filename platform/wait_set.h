// Waiting on several descriptors at once, and the signal one thread raises to end another's
// wait: what a server thread with a listener and several connections needs. On Windows the
// "descriptors" are the events the listener, the sockets and the signal hand out.
#pragma once

#include <vector>

#include "platform/unique_fd.h"

namespace vh::platform {

// Waits until at least one descriptor is readable, closed by its peer or in error, or
// `timeoutMs` passes (-1: no limit). One flag per descriptor, in the order given; all false on
// timeout.
std::vector<bool> WaitAnyReadable(const std::vector<NativeHandle>& descriptors, int timeoutMs);

// An event counter: Raise() makes Descriptor() readable until Clear().
class WakeSignal {
  public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    bool IsOpen() const { return fd_.IsValid(); }
    NativeHandle Descriptor() const { return fd_.Get(); }
    void Raise();
    void Clear();

  private:
    UniqueFd fd_;
};

}  // namespace vh::platform
