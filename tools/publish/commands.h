// The sub-commands of launcher-publish. Each lives in its own cmd_<name>.cpp and is listed in
// main.cpp's table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vh::publish {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the work failed: unreadable input, unwritable output
inline constexpr int kExitUsage = 2;    // main prints the command's usage

// Each takes the arguments after its name and returns one of the exit codes above.
int RunDiffCommand(const std::vector<std::string>& arguments);
int RunApplyCommand(const std::vector<std::string>& arguments);
int RunManifestCommand(const std::vector<std::string>& arguments);
int RunReleaseCommand(const std::vector<std::string>& arguments);
int RunLauncherReleaseCommand(const std::vector<std::string>& arguments);
int RunGateCommand(const std::vector<std::string>& arguments);
int RunKeygenCommand(const std::vector<std::string>& arguments);

class ParsedArguments;
// "--sign KEY" and "--signed-at SECS" of a command: the key's text (empty without --sign) and the
// time. kExitOk, or the usage error or failure to return.
int ReadSigningOptions(const std::string& command, const ParsedArguments& args,
                       std::string& privateKeyPem, int64_t& signedAt);

// The full usage of the commands with options, printed for --help and after a usage error.
extern const char* const kManifestHelp;
extern const char* const kReleaseHelp;
extern const char* const kLauncherReleaseHelp;
extern const char* const kGateHelp;
extern const char* const kKeygenHelp;

}  // namespace vh::publish
