/*
 * Starts a program through SpawnWithOutputPipe and keeps its pid and the read end of its output
 * pipe. ReadLine cuts that stream into lines, holding partial reads in pending_. WaitForLine
 * builds on ReadLine and keeps every line it reads in lines_. Stop signals and reaps the child,
 * and the destructor stops the child before it closes the pipe.
 */
#include "tests/support/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "tests/support/run_process.h"

namespace vh::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::string& workingDirectory) {
    // Both stay -1 when spawning fails, so IsStarted reports false, ReadLine returns nullopt at
    // once and Stop does nothing.
    int pid = -1, output = -1;
    if (!SpawnWithOutputPipe(argv, workingDirectory, pid, output))
        return;
    pid_ = pid;
    output_ = output;
}

ChildProcess::~ChildProcess() {
    Stop();
    if (output_ >= 0)
        ::close(output_);
}

std::optional<std::string> ChildProcess::ReadLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Lines already buffered are returned before the pipe or the clock is checked, so a
        // timeout of 0 still yields them.
        if (size_t end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        if (output_ < 0)
            return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd entry{output_, POLLIN, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char buffer[4096];
        ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // End of output: the pipe is closed and the loop goes back to the buffer once more. Text
        // after the last line end is never returned.
        if (n <= 0) {
            ::close(output_);
            output_ = -1;
            continue;
        }
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

bool ChildProcess::WaitForLine(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A deadline already passed becomes 0 rather than a negative timeout, so buffered lines
        // still count.
        auto line = ReadLine(static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (!line)
            return false;
        lines_.push_back(*line);
        if (line->find(text) != std::string::npos)
            return true;
    }
}

int ChildProcess::Stop(int signalNumber) {
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, signalNumber);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vh::test
