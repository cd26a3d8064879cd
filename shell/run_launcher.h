// The normal start of the launcher: the single-instance rule, then both framework threads until
// the launcher quits.
#pragma once

#include "app/command_line.h"

namespace vh::app {

// Returns the process's exit status (0). A second launcher of the same folder asks the first to
// show its window and returns at once.
int RunLauncher(const LaunchOptions& options);

}  // namespace vh::app
