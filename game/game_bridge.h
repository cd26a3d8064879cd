// The launcher's end of the game bridge: it listens on a local socket, accepts games of the
// same user, and turns their frames into messages. Each connection is one game window.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/bridge_protocol.h"
#include "platform/local_socket.h"
#include "platform/wait_set.h"

namespace vh::game {

// A game window as the launcher knows it: the bridge's number for one connection. Numbers are
// never reused, so a stale one can never reach a newer window.
using GameWindowId = uint64_t;

struct GameBridgeMessage {
    GameWindowId window = 0;  // the connection the message arrived on
    int64_t msg = 0;
    int64_t w = 0;
    int64_t l = 0;
};

class GameBridge {
  public:
    // Called on the bridge's own thread, one message at a time, in arrival order per window;
    // the launcher hands each message on to its UI thread. Only the game's messages arrive
    // (IsGameToLauncherMessage).
    using MessageHandler = std::function<void(const GameBridgeMessage&)>;

    explicit GameBridge(MessageHandler handler);
    ~GameBridge();
    GameBridge(const GameBridge&) = delete;
    GameBridge& operator=(const GameBridge&) = delete;

    // Listens on `name` and serves on a thread of its own. False when the name is taken or the
    // socket cannot be made, or when already started.
    bool Start(const std::string& name);
    // Stops serving and drops every connection; no handler call runs after it returns.
    void Stop();

    // True while the window's game is connected.
    bool IsWindowOpen(GameWindowId window) const;
    // Every connected window, oldest first.
    std::vector<GameWindowId> OpenWindows() const;
    // Sends one frame to the window. A game that does not read for a long time (its buffer
    // full for seconds) or has gone is dropped; false then.
    bool Send(GameWindowId window, int64_t msg, int64_t w, int64_t l);

  private:
    struct Connection;

    void Serve();
    void AcceptWaiting();
    // Reads what the connection has; false when it has closed.
    bool ReadFrames(Connection& connection);
    std::shared_ptr<Connection> Find(GameWindowId window) const;

    MessageHandler handler_;
    platform::LocalListener listener_;
    platform::WakeSignal wake_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;  // guards connections_
    std::vector<std::shared_ptr<Connection>> connections_;
    GameWindowId nextWindow_ = 1;
};

}  // namespace vh::game
