/*
 * Runs the launcher's end of the game bridge. Start listens on a name built from the launcher
 * folder so that RunGame can hand that name to the game. Game messages are re-posted to the UI
 * thread, where registrations are recorded before each message goes to the main window.
 */
#include "shell/game_link.h"

#include "game/bridge_protocol.h"
#include "game/game_process.h"
#include "game/self_update.h"
#include "protocol/messages.h"

namespace vh::app {

GameLink::GameLink(LauncherContext& context, std::string launcherFolder)
    : context_(context),
      folder_(std::move(launcherFolder)),
      bridge_([this](const game::GameBridgeMessage& message) { OnBridgeMessage(message); }) {}

GameLink::~GameLink() {
    Stop();
}

bool GameLink::Start() {
    const std::string name = game::GameBridgeName(folder_);
    if (!bridge_.Start(name))
        return false;
    // The name is stored only after a successful start, so RunGame passes an empty name when the
    // bridge is not listening.
    bridgeName_ = name;
    return true;
}

void GameLink::Stop() {
    bridge_.Stop();
    bridgeName_.clear();
}

bool GameLink::RunGame(const std::string& argument) {
    return game::RunGame(context_.GamePath(), argument, bridgeName_);
}

void GameLink::OnBridgeMessage(const game::GameBridgeMessage& message) {
    // The registration list is the UI thread's, as is the main window.
    context_.Threads().Post(platform::ThreadId::Ui, [this, message] {
        if (message.msg == MSG_GAME_REGISTER)
            windows_.RegisterGameWindow(message.window);
        context_.PostToMainWindow(static_cast<int32_t>(message.msg), message.w, message.l);
    });
}

void GameLink::SendToGameWindows(int32_t message, int64_t w, int64_t l) {
    windows_.SendToGameWindows(message, w, l);
}

void GameLink::ApplyPendingFonts() {
    game::ApplyPendingFonts(folder_, fonts_);
}

void GameLink::UninstallFonts() {
    game::UninstallFonts(fonts_);
}

std::string GameLink::LaunchSelfUpdater(const std::string& program, bool replaceLauncher) {
    return game::LaunchSelfUpdater(folder_, program, replaceLauncher).problem;
}

}  // namespace vh::app
