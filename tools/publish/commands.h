// The sub-commands of launcher-publish. Each lives in its own cmd_<name>.cpp and is listed in
// main.cpp's table.
#pragma once

#include <string>
#include <vector>

namespace vh::publish {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;  // main prints the command's usage

// Each takes the arguments after its name and returns one of the exit codes above.
int RunDiffCommand(const std::vector<std::string>& arguments);
int RunApplyCommand(const std::vector<std::string>& arguments);

}  // namespace vh::publish
