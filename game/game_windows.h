// The game windows that registered with the launcher, in registration order, and the three
// things done with them: registering, raising one, and sending a message to all.
#pragma once

#include <mutex>
#include <vector>

#include "game/game_bridge.h"

namespace vh::game {

// Written on the UI thread (registrations), read on the background thread (sends); the list
// guards itself.
class GameWindows {
  public:
    explicit GameWindows(GameBridge& bridge) : bridge_(bridge) {}

    // Appends the window, then drops every listed window whose game has gone.
    void RegisterGameWindow(GameWindowId window);

    // Asks a game window to come to the front: the first registered window still open; with
    // none registered, the first connected game. False when there is no such window (also
    // when every registered window has closed, even if an unregistered game is connected).
    bool ActivateGameWindow();

    // Sends the message to every registered window still open; with none registered, to the
    // first connected game. Returns how many windows received it.
    int SendToGameWindows(int64_t msg, int64_t w, int64_t l);

    std::vector<GameWindowId> Registered() const;

  private:
    GameBridge& bridge_;
    mutable std::mutex mutex_;
    std::vector<GameWindowId> windows_;
};

}  // namespace vh::game
