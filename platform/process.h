// Starting other programs: always from an argument vector (never through a shell), with the
// program path used exactly as given (no search along PATH).
#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace vh::platform {

struct ProcessSpec {
    // argv[0] is the program's path; every element reaches the program verbatim.
    std::vector<std::string> argv{};
    // Empty: the new process keeps the caller's working folder.
    std::string workingFolder{};
    // Set in the new process on top of the inherited environment (same name: replaced). The
    // inherited environment is the one the process started with once
    // CaptureStartEnvironment (process_env.h) has run, so variables the launcher set for
    // itself never reach the programs it starts.
    std::vector<std::pair<std::string, std::string>> extraEnvironment{};
    // The new process reads from and writes to /dev/null (NUL on Windows) instead of the
    // caller's standard input, output and error (which may be a pipe someone reads to its end).
    bool nullStandardStreams = false;
};

// Starts the program and lets it go: it belongs to no one here (it is re-parented, so it never
// lingers as a zombie and is never waited for), runs in a session of its own, and inherits no
// descriptor beyond standard input, output and error (unless those go to /dev/null). True once the
// program image is running; false when it could not be executed (missing, not executable, bad
// working folder). On Windows the arguments are quoted so that the program's C runtime splits
// them back into the same vector, and the program leaves the launcher's job and process group.
bool StartDetached(const ProcessSpec& spec);

// A started child the caller waits for. A child still running when the object goes away is
// killed and reaped, so nothing outlives its owner by accident.
class ChildProcess {
  public:
    ChildProcess() = default;
#ifdef _WIN32
    ChildProcess(pid_t pid, UniqueFd process) : pid_(pid), process_(std::move(process)) {}
#else
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
#endif
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t Pid() const {
        return pid_;
    }
    // Waits at most `timeoutMs` (-1: no limit) for the child to end. Its exit status, or -1 when
    // a signal ended it; nullopt while it still runs (or when there is no child).
    std::optional<int> Wait(int timeoutMs);
    // Kills the child (SIGKILL; TerminateProcess on Windows) and reaps it.
    void Kill();

  private:
    pid_t pid_ = -1;
#ifdef _WIN32
    UniqueFd process_;
#endif
    std::optional<int> status_;
};

// This process's id, as another process's WaitForProcessEnd takes it.
int64_t CurrentProcessId();

// Waits until the process `pid` has ended (an ended process that its parent has not yet reaped
// counts as ended), at most `timeoutMs`. True when it ended or never existed; false when it
// still runs at the deadline.
bool WaitForProcessEnd(int64_t pid, int timeoutMs);

// Same rules as StartDetached (no shell, no inherited descriptors) but the child stays ours.
// nullopt when the program could not be executed.
std::optional<ChildProcess> StartChild(const ProcessSpec& spec);

}  // namespace vh::platform
