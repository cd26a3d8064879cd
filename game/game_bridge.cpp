/*
 * Runs the launcher side of the bridge on one serving thread that waits on a wake signal, the
 * listener and every connection at once, accepts same-user peers and decodes their byte stream
 * into frames for the handler. Connections live in a mutex-guarded vector of shared pointers; the
 * serving thread and callers work on copies, so a connection stays alive while in use even after
 * removal. Send may run on any thread; on failure it marks the connection dropped and raises the
 * wake signal so the serving thread removes it.
 */
#include "game/game_bridge.h"

#include <algorithm>

namespace vh::game {
namespace {

// A game whose socket buffer stays full this long is treated as hung and dropped, so a send
// never holds the launcher's background thread for longer.
constexpr int kSendTimeoutMs = 5000;

}  // namespace

struct GameBridge::Connection {
    GameWindowId id = 0;
    platform::LocalSocket socket;
    std::string pending;   // bytes of an incomplete frame; the serving thread's alone
    std::mutex sendMutex;  // frames from several threads never interleave
    // Atomic because Send sets it on any thread while the serving thread and the queries read it.
    std::atomic<bool> dropped{false};
};

GameBridge::GameBridge(MessageHandler handler) : handler_(std::move(handler)) {}

GameBridge::~GameBridge() {
    Stop();
}

bool GameBridge::Start(const std::string& name) {
    // A second start while the thread runs is refused, as is one without an open wake signal,
    // since only that signal can end the thread's unlimited wait.
    if (thread_.joinable() || !wake_.IsOpen())
        return false;
    if (listener_.Listen(name) != platform::BindResult::Ok)
        return false;
    stopping_ = false;
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void GameBridge::Stop() {
    if (thread_.joinable()) {
        // stopping_ is set before the wake is raised, so the woken thread sees it at the check
        // right after its wait and leaves.
        stopping_ = true;
        wake_.Raise();
        thread_.join();
    }
    // Connections are cleared only after the join, so no handler call is still running.
    listener_.Close();
    std::lock_guard lock(mutex_);
    connections_.clear();
}

void GameBridge::Serve() {
    while (!stopping_) {
        std::vector<std::shared_ptr<Connection>> snapshot;
        {
            std::lock_guard lock(mutex_);
            // A copy, so the lock is not held through the wait; a connection accepted in this
            // round is first polled in the next.
            snapshot = connections_;
        }
        // Index 0 is the wake signal, 1 the listener, and i + 2 the i-th connection of the
        // snapshot; the loop below relies on this order.
        std::vector<platform::NativeHandle> descriptors = {wake_.Descriptor(),
                                                           listener_.Descriptor()};
        for (const auto& connection : snapshot)
            descriptors.push_back(connection->socket.Descriptor());
        std::vector<bool> ready = platform::WaitAnyReadable(descriptors, -1);
        if (ready[0])
            wake_.Clear();
        if (stopping_)
            break;
        if (ready[1])
            AcceptWaiting();

        std::vector<GameWindowId> closed;
        for (size_t i = 0; i < snapshot.size(); ++i) {
            Connection& connection = *snapshot[i];
            // A dropped connection is closed whether or not it is readable; a readable one whose
            // read reports closure is closed too.
            if (connection.dropped || (ready[i + 2] && !ReadFrames(connection))) {
                closed.push_back(connection.id);
            }
        }
        if (!closed.empty()) {
            std::lock_guard lock(mutex_);
            std::erase_if(connections_, [&](const auto& connection) {
                return std::find(closed.begin(), closed.end(), connection->id) != closed.end();
            });
        }
    }
}

void GameBridge::AcceptWaiting() {
    // Accept(0) does not wait, so the loop takes every waiting connection and stops when none is
    // left.
    while (auto socket = listener_.Accept(0)) {
        // Another user's process never talks to this launcher: its connection closes at once.
        auto uid = socket->PeerUid();
        if (!uid || *uid != platform::CurrentUid())
            continue;
        auto connection = std::make_shared<Connection>();
        // nextWindow_ changes only on the serving thread, so it needs no lock; starting at 1
        // leaves 0, the default window in GameBridgeMessage, unused.
        connection->id = nextWindow_++;
        connection->socket = std::move(*socket);
        std::lock_guard lock(mutex_);
        connections_.push_back(std::move(connection));
    }
}

bool GameBridge::ReadFrames(Connection& connection) {
    // One read per round keeps a chatty game from starving the others; poll reports the rest.
    unsigned char buffer[64 * kFrameSize];
    auto count = connection.socket.ReceiveAvailable(buffer, sizeof buffer);
    // No count means the connection is closed, and Serve then removes it.
    if (!count)
        return false;
    connection.pending.append(reinterpret_cast<const char*>(buffer), *count);
    size_t offset = 0;
    // Decodes every whole frame and keeps the rest: 30 pending bytes give one frame at offset 0
    // and leave 6 bytes for the next read. Unknown numbers are decoded and skipped, which keeps
    // later frames aligned.
    for (; connection.pending.size() - offset >= kFrameSize; offset += kFrameSize) {
        Frame frame =
            DecodeFrame(reinterpret_cast<const unsigned char*>(connection.pending.data() + offset));
        if (IsGameToLauncherMessage(frame.msg)) {
            handler_(GameBridgeMessage{connection.id, frame.msg, frame.w, frame.l});
        }
    }
    connection.pending.erase(0, offset);
    return true;
}

std::shared_ptr<GameBridge::Connection> GameBridge::Find(GameWindowId window) const {
    std::lock_guard lock(mutex_);
    for (const auto& connection : connections_) {
        if (connection->id == window)
            return connection;
    }
    return nullptr;
}

bool GameBridge::IsWindowOpen(GameWindowId window) const {
    auto connection = Find(window);
    // PeerClosed makes a game that has gone read as closed before the serving thread has removed
    // it.
    return connection && !connection->dropped && !connection->socket.PeerClosed();
}

std::vector<GameWindowId> GameBridge::OpenWindows() const {
    std::vector<std::shared_ptr<Connection>> snapshot;
    {
        std::lock_guard lock(mutex_);
        snapshot = connections_;
    }
    std::vector<GameWindowId> open;
    for (const auto& connection : snapshot) {
        if (!connection->dropped && !connection->socket.PeerClosed())
            open.push_back(connection->id);
    }
    return open;
}

bool GameBridge::Send(GameWindowId window, int64_t msg, int64_t w, int64_t l) {
    auto connection = Find(window);
    if (!connection || connection->dropped)
        return false;
    auto bytes = EncodeFrame(Frame{msg, w, l});
    // Only the connection's own lock is held, so a slow send does not block Find, other windows or
    // the serving thread.
    std::lock_guard lock(connection->sendMutex);
    if (connection->socket.SendAllWithin(bytes.data(), bytes.size(), kSendTimeoutMs))
        return true;
    // Part of a frame may be out; the stream cannot be trusted any more.
    connection->dropped = true;
    // Wakes the serving thread so it removes the dropped connection without waiting for the game
    // to send.
    wake_.Raise();
    return false;
}

}  // namespace vh::game
