/*
 * Provides named local byte streams as Unix stream sockets in the abstract namespace. MakeAddress
 * builds the address, LocalListener binds and accepts, ConnectLocal dials, and LocalSocket moves
 * bytes over its descriptor. Timed waits go through PollFor, while SendAll blocks. Peers are
 * identified by user id through SO_PEERCRED, and UserRuntimeSecret keeps a random per-user token
 * in a file.
 */
#include "platform/local_socket.h"

#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>

#include <cerrno>
#include <cstring>

namespace vh::platform {
namespace {

// Abstract addresses start with a NUL byte and are not NUL-terminated; their length counts.
bool MakeAddress(const std::string& name, sockaddr_un& address, socklen_t& length) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The leading NUL takes one byte of sun_path, so the name must be at least one byte shorter
    // than sun_path; an empty name is refused.
    if (name.empty() || name.size() + 1 > sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // The length stops at the name's last byte, so trailing zeros never become part of the name.
    // For "abc" it is the offset of sun_path plus 1 plus 3.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

// Returns true as soon as poll reports anything for fd, including a hang-up or an error, and false
// on timeout or failure. A timeout of -1 waits forever, and an interrupted wait restarts with the
// full timeout.
bool PollFor(int fd, short events, int timeoutMs) {
    pollfd entry{fd, events, 0};
    for (;;) {
        int n = ::poll(&entry, 1, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0;
    }
}

}  // namespace

std::optional<uint32_t> LocalSocket::PeerUid() const {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (!fd_.IsValid() ||
        ::getsockopt(fd_.Get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(credentials.uid);
}

bool LocalSocket::SendAll(const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE. A partial send
        // advances the pointer and loops.
        ssize_t n = ::send(fd_.Get(), bytes, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool LocalSocket::ReceiveExact(void* data, size_t size, int timeoutMs) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        // The timeout bounds each wait, not the whole call, so a peer sending in small pieces can
        // keep it running longer than timeoutMs.
        if (!PollFor(fd_.Get(), POLLIN, timeoutMs))
            return false;
        ssize_t n = ::recv(fd_.Get(), bytes, size, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        // Zero bytes while more are still wanted means the peer closed before the full size
        // arrived.
        if (n == 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool LocalSocket::WaitReadable(int timeoutMs) const {
    return PollFor(fd_.Get(), POLLIN, timeoutMs);
}

std::optional<size_t> LocalSocket::ReceiveAvailable(void* data, size_t size) {
    for (;;) {
        ssize_t n = ::recv(fd_.Get(), data, size, MSG_DONTWAIT);
        if (n > 0)
            return static_cast<size_t>(n);
        // A zero return means end of stream only when there was room to read into. With size 0
        // nothing can be read, so 0 is returned.
        if (n == 0 && size > 0)
            return std::nullopt;
        if (n == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return std::nullopt;
    }
}

bool LocalSocket::SendAllWithin(const void* data, size_t size, int timeoutMs) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_DONTWAIT turns a full buffer into EAGAIN, so the wait for room is bounded by PollFor
        // instead of blocking inside send.
        ssize_t n = ::send(fd_.Get(), bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) &&
                PollFor(fd_.Get(), POLLOUT, timeoutMs)) {
                continue;
            }
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool LocalSocket::PeerClosed() const {
    // POLLRDHUP is reported once the peer shuts down its writing side, even while unread data
    // remains. POLLIN alone would not tell these apart. A timeout of 0 only checks the present
    // state.
    pollfd entry{fd_.Get(), POLLRDHUP, 0};
    int n;
    do {
        n = ::poll(&entry, 1, 0);
    } while (n < 0 && errno == EINTR);
    return n > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

BindResult LocalListener::Listen(const std::string& name) {
    fd_.Reset();
    sockaddr_un address;
    socklen_t length = 0;
    if (!MakeAddress(name, address, length))
        return BindResult::Error;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return BindResult::Error;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        int error = errno;
        ::close(fd);
        // errno is saved before close can change it. EADDRINUSE means some socket already holds
        // the abstract name.
        return error == EADDRINUSE ? BindResult::InUse : BindResult::Error;
    }
    if (::listen(fd, 16) != 0) {
        ::close(fd);
        return BindResult::Error;
    }
    fd_.Reset(fd);
    return BindResult::Ok;
}

std::optional<LocalSocket> LocalListener::Accept(int timeoutMs) {
    if (!fd_.IsValid() || !PollFor(fd_.Get(), POLLIN, timeoutMs))
        return std::nullopt;
    int fd = ::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    return LocalSocket(fd);
}

std::optional<LocalSocket> ConnectLocal(const std::string& name) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!MakeAddress(name, address, length))
        return std::nullopt;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    // Only EINTR retries. Any other failure, such as nobody listening on the name, closes the new
    // socket and gives nullopt.
    for (;;) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
            return LocalSocket(fd);
        }
        if (errno != EINTR)
            break;
    }
    ::close(fd);
    return std::nullopt;
}

uint32_t CurrentUid() {
    return static_cast<uint32_t>(::getuid());
}

std::optional<uint32_t> HolderUid(const std::string& name) {
    // The connection exists only to read the peer's credentials and is closed when `socket` goes
    // out of scope.
    auto socket = ConnectLocal(name);
    return socket ? socket->PeerUid() : std::nullopt;
}

std::string UserRuntimeSecret() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/')
        return "";
    struct stat folder {};
    // lstat does not follow a symbolic link. The folder must be a real directory owned by this
    // user, with no group or other permission bits set.
    if (::lstat(runtime, &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::getuid() ||
        (folder.st_mode & 077) != 0) {
        return "";
    }
    const std::string path = std::string(runtime) + "/varnholt-launcher.secret";
    auto readToken = [&]() -> std::string {
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat file {};
        char text[33] = {};
        // The file is opened without following links. It must be a regular file of this user that
        // yields exactly 32 bytes in one read.
        if (!fd.IsValid() || ::fstat(fd.Get(), &file) != 0 || !S_ISREG(file.st_mode) ||
            file.st_uid != ::getuid() || ::read(fd.Get(), text, 32) != 32) {
            return "";
        }
        return std::string(text, 32);
    };
    if (std::string token = readToken(); !token.empty())
        return token;
    // Created whole under a unique name and linked into place, so a reader never sees half of
    // it and two launchers starting at once agree on the first one's token.
    const std::string token = RandomToken();
    const std::string temporary = path + "." + RandomToken();
    {
        UniqueFd fd(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.IsValid() || ::write(fd.Get(), token.data(), token.size()) != 32) {
            ::unlink(temporary.c_str());
            return "";
        }
    }
    // link fails when the name already exists, so if another process placed its token first, this
    // one is dropped and the file is read back. The temporary name is removed in either case.
    const bool linked = ::link(temporary.c_str(), path.c_str()) == 0;
    ::unlink(temporary.c_str());
    return linked ? token : readToken();
}

}  // namespace vh::platform
