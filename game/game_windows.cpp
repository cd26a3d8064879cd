/*
 * Keeps the registered game windows behind a mutex and routes activation and messages through the
 * bridge, falling back to the bridge's open windows when nothing is registered. Registered()
 * copies the list under the lock, so every open-check and send runs on that copy without holding
 * the lock.
 */
#include "game/game_windows.h"

namespace vh::game {

void GameWindows::RegisterGameWindow(GameWindowId window) {
    std::lock_guard lock(mutex_);
    windows_.push_back(window);
    // Pruning on each registration stops the list from growing with windows of games that have
    // ended; the new window is dropped too if the bridge already reports it closed.
    std::erase_if(windows_, [&](GameWindowId listed) { return !bridge_.IsWindowOpen(listed); });
}

bool GameWindows::ActivateGameWindow() {
    // A copy: the bridge calls below run unlocked, so a registration on the UI thread does not
    // wait for them.
    std::vector<GameWindowId> candidates = Registered();
    if (candidates.empty())
        candidates = bridge_.OpenWindows();
    for (GameWindowId window : candidates) {
        if (bridge_.IsWindowOpen(window))
            return bridge_.Send(window, MSG_GAME_ACTIVATE, 0, 0);
    }
    return false;
}

int GameWindows::SendToGameWindows(int64_t msg, int64_t w, int64_t l) {
    std::vector<GameWindowId> targets = Registered();
    // Unlike activation, which tries every open window in turn, the fallback here targets only the
    // first open game window.
    if (targets.empty()) {
        std::vector<GameWindowId> open = bridge_.OpenWindows();
        if (!open.empty())
            targets.push_back(open.front());
    }
    int reached = 0;
    for (GameWindowId window : targets) {
        if (bridge_.IsWindowOpen(window) && bridge_.Send(window, msg, w, l))
            ++reached;
    }
    return reached;
}

std::vector<GameWindowId> GameWindows::Registered() const {
    std::lock_guard lock(mutex_);
    return windows_;
}

}  // namespace vh::game
