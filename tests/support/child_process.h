// A program started in the background whose standard output is read line by line, for tests
// that talk to a long-running process. The process is killed and reaped when the object goes.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vh::test {

class ChildProcess {
  public:
    // `workingDirectory` empty means the current one. Standard error goes with standard output.
    explicit ChildProcess(const std::vector<std::string>& argv,
                          const std::string& workingDirectory = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool IsStarted() const { return pid_ > 0; }
    // The next line without its line end; nullopt when the output ends or nothing arrives
    // within `timeoutMs`.
    std::optional<std::string> ReadLine(int timeoutMs);
    // Reads lines until one contains `text`; false when the output ends or time runs out first.
    // Every line read is kept in Lines().
    bool WaitForLine(const std::string& text, int timeoutMs);
    const std::vector<std::string>& Lines() const { return lines_; }
    // Sends the signal (SIGTERM unless told) and waits; the exit status, or -1 when it did not
    // exit normally. A process that has already ended is only reaped.
    int Stop(int signalNumber = 15);

  private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
};

}  // namespace vh::test
