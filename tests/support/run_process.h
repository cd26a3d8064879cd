// Runs a program from an argument vector and collects its exit status and output.
#pragma once

#include <string>
#include <vector>

namespace vh::test {

struct ProcessResult {
    int exitCode = -1;   // -1 when it did not exit normally
    std::string output;  // standard output and standard error together
};

// `workingDirectory` empty means the current one.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::string& workingDirectory = "");

}  // namespace vh::test
