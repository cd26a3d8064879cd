// Runs a program from an argument vector and collects its exit status and output.
#pragma once

#include <string>
#include <vector>

namespace vh::test {

struct ProcessResult {
    int exitCode = -1;   // -1 when it did not exit normally
    std::string output;  // standard output and standard error together
};

// Starts `argv` with standard output and standard error on one pipe; `workingDirectory` empty
// means the current one. Returns the child's pid and the pipe's read end, or false.
bool SpawnWithOutputPipe(const std::vector<std::string>& argv, const std::string& workingDirectory,
                         int& pid, int& outputFd);

// `workingDirectory` empty means the current one.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::string& workingDirectory = "");

}  // namespace vh::test
