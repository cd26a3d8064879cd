// "launcher headless": start-up without windows, the launcher run, the game run and optionally
// the game start, with progress on the terminal, then the normal exit (pending launcher files go
// to the self-updater). See HeadlessUsage() for the options and exit statuses.
#pragma once

#include <string>
#include <vector>

namespace vh::app {

// `arguments` are those after "headless"; relative paths among them are meant against
// `startFolder`, the working folder the launcher was started in. Returns the process's exit
// status.
int RunHeadless(const std::vector<std::string>& arguments, const std::string& startFolder);

}  // namespace vh::app
