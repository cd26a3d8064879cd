/*
 * Turns SIGTERM and SIGINT into calls on an ordinary thread through a pipe. The handler only
 * writes the signal's number as one byte to the write end. The watcher thread reads bytes from the
 * read end and calls `onSignal` for each. Stop puts back the default handlers, writes a 0 byte to
 * end the watcher, joins it, and then closes both ends.
 */
#include "platform/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vh::platform {

namespace {

// The write end the handler reports to; -1 while no watcher is active.
std::atomic<int> g_signalPipe{-1};
// Kept beside the write end so that Stop can close it after the watcher has ended.
int g_readEnd = -1;

extern "C" void OnTerminationSignal(int signal) {
    // write may change errno, and the code the signal interrupted may still read it.
    const int saved = errno;
    const int fd = g_signalPipe.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // Async-signal-safe; a full pipe means an end is already on its way.
        [[maybe_unused]] ssize_t written = write(fd, &number, 1);
    }
    errno = saved;
}

}  // namespace

TerminationSignals::~TerminationSignals() {
    Stop();
}

bool TerminationSignals::Start(std::function<void(int signal)> onSignal) {
    if (active_ || g_signalPipe.load() >= 0)
        return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    g_readEnd = fds[0];
    // Set before the handlers are installed, so a signal arriving right after sigaction already
    // finds a pipe to write to.
    g_signalPipe = fds[1];
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGTERM, &action, nullptr) != 0 || sigaction(SIGINT, &action, nullptr) != 0) {
        g_signalPipe = -1;
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    active_ = true;
    const int readEnd = fds[0];
    thread_ = std::thread([readEnd, onSignal = std::move(onSignal)] {
        unsigned char number = 0;
        for (;;) {
            const ssize_t got = read(readEnd, &number, 1);
            if (got < 0 && errno == EINTR)
                continue;
            // 0 is the stop request (no signal has number 0); EOF or an error ends the watch.
            if (got != 1 || number == 0)
                return;
            onSignal(number);
        }
    });
    return true;
}

void TerminationSignals::Stop() {
    if (!active_)
        return;
    active_ = false;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Taken out first, so a handler that runs from here on writes nothing to a pipe that is about
    // to be closed.
    const int writeEnd = g_signalPipe.exchange(-1);
    const unsigned char stop = 0;
    [[maybe_unused]] ssize_t written = write(writeEnd, &stop, 1);
    if (thread_.joinable())
        thread_.join();
    // Closed only after the join, so the watcher never reads from a descriptor that has already
    // been closed.
    close(writeEnd);
    close(g_readEnd);
    g_readEnd = -1;
}

}  // namespace vh::platform
