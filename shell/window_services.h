// The main window's reach into the game and the download engine of a LauncherCore.
#pragma once

#include "shell/launcher_core.h"
#include "ui/main/main_window_services.h"

namespace vh::app {

class WindowServices final : public ui::MainWindowServices {
  public:
    explicit WindowServices(LauncherCore& core) : core_(core) {}
    bool IsGameInstalled(const std::string& gamePath) override;
    bool ActivateRunningGame() override;
    bool IsDownloadPaused() override;
    void ToggleDownloadPause() override;
    void OpenAddress(const std::string& address) override;

  private:
    LauncherCore& core_;
};

}  // namespace vh::app
