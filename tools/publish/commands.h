// The sub-commands of launcher-publish. Each takes the words after its name and returns an
// exit code (arguments.h).
#pragma once

#include <string>
#include <vector>

namespace vh::publish {

int RunManifestCommand(const std::vector<std::string>& words);
int RunReleaseCommand(const std::vector<std::string>& words);
int RunLauncherReleaseCommand(const std::vector<std::string>& words);
int RunGateCommand(const std::vector<std::string>& words);

}  // namespace vh::publish
