// Local stream sockets in the abstract namespace: the single-instance marker and the bridge to
// the game. Peers are identified by their user id (SO_PEERCRED) so another user's process can
// be refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace vh::platform {

// A connected local socket; closed when the object goes away.
class LocalSocket {
  public:
    LocalSocket() = default;
    explicit LocalSocket(int fd) : fd_(fd) {}

    bool IsOpen() const { return fd_.IsValid(); }
    int Descriptor() const { return fd_.Get(); }
    // User id of the process at the other end, as the kernel reports it.
    std::optional<uint32_t> PeerUid() const;
    // Sends every byte (blocking); false when the peer is gone.
    bool SendAll(const void* data, size_t size);
    // Receives exactly `size` bytes, waiting at most `timeoutMs` (-1: no limit) for each piece.
    // False on timeout, error, or when the peer closed first.
    bool ReceiveExact(void* data, size_t size, int timeoutMs);
    // True when data (or the peer's close) is waiting to be read, within `timeoutMs`.
    bool WaitReadable(int timeoutMs) const;
    // Reads what is waiting without blocking: the byte count (0 when nothing is waiting), or
    // nullopt when the peer has closed or the socket failed.
    std::optional<size_t> ReceiveAvailable(void* data, size_t size);
    // Sends every byte, waiting at most `timeoutMs` for room each time the peer's buffer is
    // full; false on timeout or when the peer is gone (part of the data may have been sent).
    bool SendAllWithin(const void* data, size_t size, int timeoutMs);
    // True once the peer has closed its end (even while unread data is still waiting).
    bool PeerClosed() const;
    void Close() { fd_.Reset(); }

  private:
    UniqueFd fd_;
};

enum class BindResult { Ok, InUse, Error };

// A listening local socket bound to an abstract name.
class LocalListener {
  public:
    LocalListener() = default;

    // InUse when another process (or object) already holds the name.
    BindResult Listen(const std::string& name);
    bool IsOpen() const { return fd_.IsValid(); }
    int Descriptor() const { return fd_.Get(); }
    // Accepts one waiting connection within `timeoutMs` (0: only if one is waiting already).
    std::optional<LocalSocket> Accept(int timeoutMs);
    void Close() { fd_.Reset(); }

  private:
    UniqueFd fd_;
};

// Connects to the abstract name; nullopt when nobody listens.
std::optional<LocalSocket> ConnectLocal(const std::string& name);

// The current process's user id.
uint32_t CurrentUid();

// The user id of the process listening on `name` (asked of a connection to it); nullopt when
// nobody listens.
std::optional<uint32_t> HolderUid(const std::string& name);

// A random token kept in the user's runtime folder ($XDG_RUNTIME_DIR, which only the user may
// enter), the same for every process of the user until the folder is emptied at logout. Empty
// when there is no such folder, it is not the user's own and private, or the token cannot be
// kept there.
std::string UserRuntimeSecret();

}  // namespace vh::platform
