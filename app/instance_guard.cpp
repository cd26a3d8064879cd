/*
 * Derives the per-user, per-folder socket names that the single-instance check uses, and wraps
 * platform::SingleInstance. Acquire claims the name, ShowRunningInstance lets a later process
 * reach the first, and ForwardRequests passes the first process's incoming show requests to its
 * main window.
 */
#include "app/instance_guard.h"

#include "platform/local_socket.h"
#include "protocol/messages.h"
#include "util/md5.h"
#include "util/path.h"

namespace vh::app {

std::string InstanceName(const std::string& launcherFolder) {
    // A digest keeps the name short whatever the folder (abstract names hold 107 bytes).
    return "_KWX_LAUNCHER_." + std::to_string(platform::CurrentUid()) + "." +
           util::Md5HexOfBytes(util::NormalizePath(launcherFolder, false));
}

std::string FallbackInstanceName(const std::string& launcherFolder) {
    std::string secret = platform::UserRuntimeSecret();
    if (secret.empty())
        secret = platform::RandomToken();
    return InstanceName(launcherFolder) + "." + secret;
}

bool InstanceGuard::Acquire(const std::string& launcherFolder) {
    // Any role other than Second counts as holding the name.
    return instance_.Acquire(InstanceName(launcherFolder), FallbackInstanceName(launcherFolder)) !=
           platform::SingleInstance::Role::Second;
}

bool InstanceGuard::ShowRunningInstance(const std::string& launcherFolder) {
    return platform::SendToRunningInstance(InstanceName(launcherFolder),
                                           FallbackInstanceName(launcherFolder),
                                           {MSG_SHOW_WINDOW, 0, 0});
}

void InstanceGuard::ForwardRequests(LauncherContext& context) {
    // The handler keeps a reference to context, so the context must outlive the listening.
    instance_.Listen([&context](const platform::InstanceRequest& request) {
        if (request.message == MSG_SHOW_WINDOW)
            context.PostToMainWindow(MSG_SHOW_WINDOW, 0, 0);
    });
}

}  // namespace vh::app
