// The launcher's side of the game: the bridge the game connects to (listening for as long as the
// launcher runs), the windows the game registered, the pending fonts and the self-updater,
// behind the context's game port.
#pragma once

#include <string>

#include "app/launcher_context.h"
#include "game/font_installer.h"
#include "game/game_bridge.h"
#include "game/game_windows.h"

namespace vh::app {

class GameLink final : public GamePort {
  public:
    GameLink(LauncherContext& context, std::string launcherFolder);
    ~GameLink() override;
    GameLink(const GameLink&) = delete;
    GameLink& operator=(const GameLink&) = delete;

    // Listens on the bridge address of the launcher folder. Every message a game sends goes to
    // the main window on thread 0 as it came; a registration is recorded for the game's window
    // first. False when the address cannot be taken: the game then runs on its own.
    bool Start();
    // Stops serving; the games see their connections close.
    void Stop();
    // The address a started game is given; empty when the bridge does not listen.
    const std::string& BridgeName() const { return bridgeName_; }

    // Starts the game from the context's game folder, telling it the bridge. False when it
    // could not be started.
    bool RunGame(const std::string& argument);
    // Thread 0: brings the game's window to the front; false when there is none.
    bool ActivateGameWindow() { return windows_.ActivateGameWindow(); }

    // GamePort
    void SendToGameWindows(int32_t message, int64_t w, int64_t l) override;
    void ApplyPendingFonts() override;
    void UninstallFonts() override;
    std::string LaunchSelfUpdater(const std::string& program, bool replaceLauncher) override;

  private:
    void OnBridgeMessage(const game::GameBridgeMessage& message);

    LauncherContext& context_;
    const std::string folder_;
    game::UserFontFolder fonts_;
    game::GameBridge bridge_;
    game::GameWindows windows_{bridge_};
    std::string bridgeName_;
};

}  // namespace vh::app
