// The main window's dialogs over ui::dialogs: the settings window, the install-path window with
// the space the game needs, the pre-download window and its details popup. The message and
// option boxes the context shows go to the same `Dialogs` as its dialog service.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/launcher_core.h"
#include "ui/dialogs/dialogs.h"
#include "ui/main/main_window_services.h"
#include "ui/main/toolkit_port.h"

namespace vh::app {

// The dialogs' hooks over the core: telemetry through its reporter, the running game's window.
ui::DialogHooks DialogHooksFor(LauncherCore& core);

// The toolkit port reads the package's channel configuration for the current language into
// the context (its titles, links and link buttons; its text overrides go to the toolkit).
void ReadChannelConfigInto(ui::QtToolkitPort& port, ui::Toolkit& toolkit, LauncherContext& context);

// The bytes the game's remote manifest in `gamePath` needs, when a game run fetched one and
// the install has not finished (the flow keeps it beside the game until then); 0 when none is
// known.
uint64_t KnownGameDownloadBytes(const std::string& gamePath);

class WindowDialogs final : public ui::MainWindowDialogs {
  public:
    // `neededBytes` gives the install-path window the space to ask for (0: not known).
    WindowDialogs(ui::Dialogs& dialogs, std::function<uint64_t()> neededBytes);

    void OpenSettings() override;
    void CloseSettings() override;
    void RefreshSettings() override;
    void ChooseInstallFolder(std::function<void(bool confirmed)> done) override;
    void OpenPreDownload(std::function<void(bool confirmed)> done) override;
    std::unique_ptr<ui::PreDownloadPopup> OpenPreDownloadPopup(QWidget* panel) override;

  private:
    ui::Dialogs& dialogs_;
    std::function<uint64_t()> neededBytes_;
};

}  // namespace vh::app
