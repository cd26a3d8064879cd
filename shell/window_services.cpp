#include "shell/window_services.h"

#include "game/game_process.h"
#include "ui/kit/channel_config.h"

namespace vh::app {

bool WindowServices::IsGameInstalled(const std::string& gamePath) {
    return game::IsGameInstalled("", gamePath);
}

bool WindowServices::ActivateRunningGame() {
    return game::IsGameRunning() && core_.gameLink.ActivateGameWindow();
}

bool WindowServices::IsDownloadPaused() {
    return core_.engine.IsPaused();
}

void WindowServices::ToggleDownloadPause() {
    core_.engine.PostTogglePause();
}

void WindowServices::OpenAddress(const std::string& address) {
    // The one way links open: http, https and mailto only, a refused one goes to the log.
    static_cast<void>(ui::OpenLink({}, address, false,
                                   [this](const std::string& line) { core_.context.Log(line); }));
}

}  // namespace vh::app
