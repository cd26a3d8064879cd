#include "shell/window_services.h"

#include <QUrl>

#include "game/game_process.h"
#include "ui/kit/web_view.h"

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
    const QUrl url(QString::fromStdString(address));
    if (ui::IsOutsideLink(url))
        ui::OpenOutsideLink(url);
}

}  // namespace vh::app
