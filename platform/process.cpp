#include "platform/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/process_env.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace vh::platform {
namespace {

std::vector<std::string> BuildEnvironment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> inherited;
    if (const std::vector<std::string>* start = StartEnvironment()) {
        inherited = *start;
    } else {
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
            inherited.emplace_back(*entry);
    }
    std::vector<std::string> result;
    for (const std::string& entry : inherited) {
        std::string_view text(entry);
        std::string_view name = text.substr(0, text.find('='));
        bool replaced = std::any_of(extra.begin(), extra.end(),
                                    [&](const auto& variable) { return variable.first == name; });
        if (!replaced)
            result.emplace_back(text);
    }
    for (const auto& [name, value] : extra)
        result.push_back(name + "=" + value);
    return result;
}

std::vector<char*> PointerArray(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The child's half runs between fork and exec of a possibly multi-threaded parent: only
// async-signal-safe calls from here on, and no allocation.
[[noreturn]] void ReportAndExit(int errorFd) {
    int error = errno;
    [[maybe_unused]] ssize_t ignored = ::write(errorFd, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void ExecInChild(char* const* argv, char* const* envp, const char* folder, int errorFd,
                              int maxFd, int nullFd) {
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A signal the launcher ignores (a closed socket's SIGPIPE) must not stay ignored in the
    // program it starts.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &standard, nullptr);
    // Nothing the launcher has open (sockets, downloads, journals) leaks into the program.
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < maxFd; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (nullFd >= 0) {
        for (int stream = 0; stream < 3; ++stream) {
            // With a closed standard stream /dev/null may have got its number: dup2 would then
            // leave it close-on-exec.
            int done = stream == nullFd ? ::fcntl(stream, F_SETFD, 0) : ::dup2(nullFd, stream);
            if (done < 0)
                ReportAndExit(errorFd);
        }
    }
    if (folder != nullptr && ::chdir(folder) != 0)
        ReportAndExit(errorFd);
    ::execve(argv[0], argv, envp);
    ReportAndExit(errorFd);
}

void ReapBlocking(pid_t pid, int* status) {
    while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

// Forks and executes; returns the child's pid (for a detached start: the pid of the short-lived
// intermediate, already reaped) or nullopt when the program could not be executed.
std::optional<pid_t> Spawn(const ProcessSpec& spec, bool detached) {
    if (spec.argv.empty() || spec.argv[0].empty())
        return std::nullopt;
    std::vector<std::string> arguments = spec.argv;
    std::vector<std::string> environment = BuildEnvironment(spec.extraEnvironment);
    std::vector<char*> argv = PointerArray(arguments);
    std::vector<char*> envp = PointerArray(environment);
    const char* folder = spec.workingFolder.empty() ? nullptr : spec.workingFolder.c_str();
    int maxFd = static_cast<int>(std::clamp(::sysconf(_SC_OPEN_MAX), 256L, 65536L));

    // Opened here: the child may not allocate or fail in ways it cannot report. Close-on-exec,
    // so only the copies made on descriptors 0 to 2 reach the program.
    UniqueFd nullStreams;
    if (spec.nullStandardStreams) {
        nullStreams = UniqueFd(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (!nullStreams.IsValid())
            return std::nullopt;
    }
    // The child reports a failed exec through this pipe; a successful exec closes it silently.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (detached) {
            ::setsid();
            pid_t grandchild = ::_Fork();
            if (grandchild < 0)
                ReportAndExit(pipeFds[1]);
            if (grandchild > 0)
                ::_exit(0);
        }
        ExecInChild(argv.data(), envp.data(), folder, pipeFds[1], maxFd, nullStreams.Get());
    }
    ::close(pipeFds[1]);
    int childError = 0;
    ssize_t n;
    do {
        n = ::read(pipeFds[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    ::close(pipeFds[0]);
    if (detached || n > 0)
        ReapBlocking(pid, nullptr);
    if (n > 0)
        return std::nullopt;
    return pid;
}

int DecodeStatus(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool StartDetached(const ProcessSpec& spec) {
    return Spawn(spec, true).has_value();
}

int64_t CurrentProcessId() {
    return ::getpid();
}

bool WaitForProcessEnd(int64_t pid, int timeoutMs) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return true;
    const int64_t deadline = MonotonicMs() + std::max(0, timeoutMs);
    // A pidfd becomes readable when the process ends, reaped or not.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
    if (pidfd.IsValid()) {
        pollfd entry{pidfd.Get(), POLLIN, 0};
        for (;;) {
            int left = static_cast<int>(std::max<int64_t>(0, deadline - MonotonicMs()));
            int ready = ::poll(&entry, 1, left);
            if (ready > 0)
                return true;
            if (ready == 0 || errno != EINTR)
                return false;
        }
    }
    if (errno == ESRCH)
        return true;
    // Kernels without pidfds: look again every few milliseconds; a zombie has ended.
    for (;;) {
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            return true;
        std::string stat;
        if (std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
            char buffer[512] = {};
            stat.assign(buffer, std::fread(buffer, 1, sizeof buffer - 1, file));
            std::fclose(file);
        }
        // The state follows the command name, which ends with the last ')'.
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')
            return true;
        if (MonotonicMs() >= deadline)
            return false;
        SleepMs(10);
    }
}

std::optional<ChildProcess> StartChild(const ProcessSpec& spec) {
    auto pid = Spawn(spec, false);
    if (!pid)
        return std::nullopt;
    return ChildProcess(*pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), status_(other.status_) {
    other.pid_ = -1;
    other.status_.reset();
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        Kill();
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
        other.status_.reset();
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    Kill();
}

std::optional<int> ChildProcess::Wait(int timeoutMs) {
    if (status_ || pid_ < 0)
        return status_;
    int status = 0;
    if (timeoutMs < 0) {
        ReapBlocking(pid_, &status);
        status_ = DecodeStatus(status);
        return status_;
    }
    // A pidfd becomes readable when the child ends, so the wait needs no polling loop.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        int64_t deadline = MonotonicMs() + timeoutMs;
        for (;;) {
            int left = static_cast<int>(std::max<int64_t>(0, deadline - MonotonicMs()));
            if (::poll(&entry, 1, left) >= 0 || errno != EINTR)
                break;
        }
        ::close(pidfd);
    } else {
        // Kernels without pidfds: look again every few milliseconds until the deadline.
        int64_t deadline = MonotonicMs() + timeoutMs;
        for (;;) {
            pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
            if (reaped == pid_)
                status_ = DecodeStatus(status);
            if (reaped != 0 && !(reaped < 0 && errno == EINTR))
                return status_;
            if (MonotonicMs() >= deadline)
                return status_;
            SleepMs(5);
        }
    }
    pid_t reaped;
    do {
        reaped = ::waitpid(pid_, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == pid_)
        status_ = DecodeStatus(status);
    return status_;
}

void ChildProcess::Kill() {
    if (pid_ < 0 || status_)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ReapBlocking(pid_, &status);
    status_ = DecodeStatus(status);
}

}  // namespace vh::platform
