/*
 * Implements the wait and the wake signal with poll and an eventfd: WaitAnyReadable polls every
 * descriptor at once. WakeSignal's eventfd turns readable when Raise adds to its counter, so
 * putting Descriptor() among the polled descriptors lets another thread end a wait.
 */
#include "platform/wait_set.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vh::platform {

std::vector<bool> WaitAnyReadable(const std::vector<NativeHandle>& descriptors, int timeoutMs) {
    std::vector<pollfd> entries;
    entries.reserve(descriptors.size());
    for (int fd : descriptors)
        entries.push_back(pollfd{fd, POLLIN | POLLRDHUP, 0});
    std::vector<bool> ready(descriptors.size(), false);
    int n;
    do {
        n = ::poll(entries.data(), entries.size(), timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return ready;
    for (size_t i = 0; i < entries.size(); ++i)
        ready[i] = entries[i].revents != 0;
    return ready;
}

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() = default;

void WakeSignal::Raise() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(fd_.Get(), &one, sizeof one);
}

void WakeSignal::Clear() {
    uint64_t count = 0;
    // Reading an eventfd takes the whole counter and sets it to zero, so one Clear undoes any
    // number of Raise calls.
    [[maybe_unused]] ssize_t ignored = ::read(fd_.Get(), &count, sizeof count);
}

}  // namespace vh::platform
