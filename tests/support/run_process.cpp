/*
 * Starts a child process whose standard output and standard error share one pipe.
 * `SpawnWithOutputPipe` forks, points descriptors 1 and 2 at the pipe's write end, changes
 * directory when asked, and execs `argv[0]` as a path; the parent keeps only the read end.
 * `RunProcess` reads that end until end of file and only then reaps the child. Reading first
 * matters, because a child blocked writing to a full pipe would never exit.
 */
#include "tests/support/run_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vh::test {

bool SpawnWithOutputPipe(const std::vector<std::string>& argv, const std::string& workingDirectory,
                         int& pid, int& outputFd) {
    int pipeFds[2];
    // An empty `argv` leaves nothing to exec, so it fails before a pipe is opened.
    if (argv.empty() || ::pipe(pipeFds) != 0)
        return false;
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // Exit code 126 marks a failed `chdir` and 127 a failed `execv`; `RunProcess` reports them
        // like any other exit code.
        if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0)
            _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        // `execv` returns only on failure; `_exit` leaves the parent's copied stdio buffers and
        // atexit handlers alone.
        _exit(127);
    }
    ::close(pipeFds[1]);
    // Closing the parent's write end just above is needed for `RunProcess`: otherwise the parent's
    // own copy keeps the pipe open and `read` never returns 0.
    if (child < 0) {
        ::close(pipeFds[0]);
        return false;
    }
    pid = child;
    outputFd = pipeFds[0];
    return true;
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::string& workingDirectory) {
    ProcessResult result;
    int pid = -1;
    int output = -1;
    // On failure the result keeps exit code -1 and empty output.
    if (!SpawnWithOutputPipe(argv, workingDirectory, pid, output))
        return result;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 is end of file, once every holder of the write end has closed it; a read
        // error other than EINTR also ends the loop with what was read so far.
        if (n <= 0)
            break;
        result.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(output);
    int status = 0;
    // Retried on EINTR so that a signal does not leave the child unreaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace vh::test
