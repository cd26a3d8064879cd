// One launcher per user and launcher folder. The first process holds the folder's instance
// name; a later one asks it to show its window and ends.
#pragma once

#include <string>

#include "app/launcher_context.h"
#include "platform/single_instance.h"

namespace vh::app {

// The abstract socket name for a launcher folder: the historical marker name, the user id, and
// a digest of the folder (two installations are two instances).
std::string InstanceName(const std::string& launcherFolder);
// Where the launcher goes when another user's process holds InstanceName: the same name with
// the user's runtime secret (a random one per process when the user has no runtime folder, so
// the launcher still starts, only without a single-instance rule).
std::string FallbackInstanceName(const std::string& launcherFolder);

class InstanceGuard {
  public:
    // True when this process is the folder's launcher (or the name could not be checked);
    // false when another launcher of the folder runs.
    bool Acquire(const std::string& launcherFolder);
    // From a later process: asks the running launcher to show its window (MSG_SHOW_WINDOW with
    // 0, 0). False when it could not be reached, for example while it is still starting.
    static bool ShowRunningInstance(const std::string& launcherFolder);
    // From now on, a later process's request reaches the main window on thread 0. Only the
    // show request is passed on; anything else a peer sends is ignored.
    void ForwardRequests(LauncherContext& context);

  private:
    platform::SingleInstance instance_;
};

}  // namespace vh::app
