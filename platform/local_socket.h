// Local byte streams by name: the single-instance marker and the bridge to the game. On POSIX
// systems stream sockets in the abstract namespace, whose peers are identified by their user id
// (SO_PEERCRED); on Windows named pipes that only the current user may open, whose peers are
// identified by their process's user. Either way another user's process can be refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace vh::platform {

// A connected local socket; closed when the object goes away.
class LocalSocket {
  public:
#ifdef _WIN32
    struct Pipe;
    LocalSocket();
    explicit LocalSocket(std::unique_ptr<Pipe> pipe);
    LocalSocket(LocalSocket&& other) noexcept;
    LocalSocket& operator=(LocalSocket&& other) noexcept;
    ~LocalSocket();

    bool IsOpen() const {
        return pipe_ != nullptr;
    }
    // What WaitAnyReadable takes: an event that is set while data or the peer's close waits.
    NativeHandle Descriptor() const;
#else
    LocalSocket() = default;
    explicit LocalSocket(int fd) : fd_(fd) {}

    bool IsOpen() const {
        return fd_.IsValid();
    }
    int Descriptor() const {
        return fd_.Get();
    }
#endif
    // User id of the process at the other end, as the system reports it (see CurrentUid).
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
#ifdef _WIN32
    void Close();

  private:
    std::unique_ptr<Pipe> pipe_;
#else
    void Close() {
        fd_.Reset();
    }

  private:
    UniqueFd fd_;
#endif
};

enum class BindResult { Ok, InUse, Error };

// A listening local socket bound to an abstract name.
class LocalListener {
  public:
#ifdef _WIN32
    LocalListener();
    LocalListener(LocalListener&& other) noexcept;
    LocalListener& operator=(LocalListener&& other) noexcept;
    ~LocalListener();
#else
    LocalListener() = default;
#endif

    // InUse when another process (or object) already holds the name.
    BindResult Listen(const std::string& name);
    // Accepts one waiting connection within `timeoutMs` (0: only if one is waiting already).
    std::optional<LocalSocket> Accept(int timeoutMs);
#ifdef _WIN32
    bool IsOpen() const {
        return pipe_ != nullptr;
    }
    // An event that is set while a connection waits.
    NativeHandle Descriptor() const;
    void Close();

  private:
    struct Pipe;
    std::unique_ptr<Pipe> pipe_;
#else
    bool IsOpen() const {
        return fd_.IsValid();
    }
    int Descriptor() const {
        return fd_.Get();
    }
    void Close() {
        fd_.Reset();
    }

  private:
    UniqueFd fd_;
#endif
};

// Connects to the abstract name; nullopt when nobody listens.
std::optional<LocalSocket> ConnectLocal(const std::string& name);

// The current process's user id. On Windows a user is a SID, not a number: this is a 32-bit
// hash of the SID, and PeerUid and HolderUid report exactly this value for a peer of the same
// user and a different one for any other user (the SIDs themselves are compared).
uint32_t CurrentUid();

// The user id of the process listening on `name` (asked of a connection to it); nullopt when
// nobody listens.
std::optional<uint32_t> HolderUid(const std::string& name);

// A random token kept in the user's runtime folder ($XDG_RUNTIME_DIR, which only the user may
// enter), the same for every process of the user until the folder is emptied at logout. Empty
// when there is no such folder, it is not the user's own and private, or the token cannot be
// kept there. On Windows the folder is the user's local application data folder.
std::string UserRuntimeSecret();

}  // namespace vh::platform
