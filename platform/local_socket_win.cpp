#include "platform/local_socket.h"

#include "platform/files.h"
#include "platform/process_env.h"
#include "platform/win_text.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace vh::platform {
namespace {

using win::AsHandle;
using win::AsNative;

constexpr size_t kReadAhead = 4096;
constexpr DWORD kPipeBuffer = 64 * 1024;

std::wstring PipePath(const std::string& name) {
    return L"\\\\.\\pipe\\" + win::Widen(name);
}

// The SID of the user a process token belongs to; empty when it cannot be read.
std::vector<uint8_t> TokenUserSid(HANDLE token) {
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<uint8_t> buffer(size);
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    if (!::IsValidSid(sid))
        return {};
    const auto* bytes = static_cast<const uint8_t*>(sid);
    return std::vector<uint8_t>(bytes, bytes + ::GetLengthSid(sid));
}

std::vector<uint8_t> ProcessUserSid(HANDLE process) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    std::vector<uint8_t> sid = TokenUserSid(token);
    ::CloseHandle(token);
    return sid;
}

const std::vector<uint8_t>& OwnSid() {
    static const std::vector<uint8_t> sid = ProcessUserSid(::GetCurrentProcess());
    return sid;
}

uint32_t HashSid(const std::vector<uint8_t>& sid) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (uint8_t byte : sid) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash;
}

// Only the current user may open the pipe, with full access; nobody else is named in it, so
// everyone else is refused. The owner is the current user too.
struct OwnUserOnly {
    std::vector<uint8_t> acl;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};

    bool Build() {
        const std::vector<uint8_t>& sid = OwnSid();
        if (sid.empty())
            return false;
        PSID user = const_cast<uint8_t*>(sid.data());
        const DWORD size =
            sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(user);
        acl.assign(size, 0);
        auto* list = reinterpret_cast<ACL*>(acl.data());
        if (!::InitializeAcl(list, size, ACL_REVISION) ||
            !::AddAccessAllowedAce(list, ACL_REVISION, GENERIC_ALL, user) ||
            !::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !::SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) ||
            !::SetSecurityDescriptorOwner(&descriptor, user, FALSE)) {
            return false;
        }
        attributes.nLength = sizeof attributes;
        attributes.lpSecurityDescriptor = &descriptor;
        attributes.bInheritHandle = FALSE;
        return true;
    }
};

HANDLE CreateInstance(const std::wstring& path, bool first) {
    OwnUserOnly security;
    if (!security.Build())
        return INVALID_HANDLE_VALUE;
    DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
    if (first)
        openMode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
    return ::CreateNamedPipeW(
        path.c_str(), openMode,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, &security.attributes);
}

DWORD WaitTime(int timeoutMs) {
    return timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
}

}  // namespace

// One end of a pipe. A read of up to kReadAhead bytes is kept pending whenever nothing is
// buffered, so that its event tells a waiter when data (or the peer's close) has arrived. The
// read state is guarded: one thread reads while others ask whether the peer has gone.
struct LocalSocket::Pipe {
    UniqueFd handle;
    bool serverEnd = false;
    UniqueFd readEvent;
    std::mutex lock;
    OVERLAPPED readOverlapped{};
    bool readPending = false;
    bool closed = false;
    char buffer[kReadAhead];
    size_t begin = 0, end = 0;

    bool Init() {
        readEvent.Reset(AsNative(::CreateEventW(nullptr, TRUE, FALSE, nullptr)));
        if (!readEvent.IsValid())
            return false;
        StartRead();
        return true;
    }

    void StartRead() {
        if (readPending || closed || begin < end)
            return;
        begin = end = 0;
        readOverlapped = OVERLAPPED{};
        readOverlapped.hEvent = AsHandle(readEvent.Get());
        ::ResetEvent(readOverlapped.hEvent);
        DWORD got = 0;
        if (::ReadFile(AsHandle(handle.Get()), buffer, sizeof buffer, &got, &readOverlapped) ||
            ::GetLastError() == ERROR_IO_PENDING || ::GetLastError() == ERROR_MORE_DATA) {
            readPending = true;  // completion (even a synchronous one) sets the event
            return;
        }
        closed = true;
        ::SetEvent(readOverlapped.hEvent);
    }

    // Waits at most `timeoutMs` for data or the peer's close, without the lock.
    void Wait(DWORD timeoutMs) const {
        if (timeoutMs > 0)
            ::WaitForSingleObject(AsHandle(readEvent.Get()), timeoutMs);
    }

    // Takes the pending read's result when it has arrived; under the lock.
    void Collect() {
        if (!readPending || ::WaitForSingleObject(AsHandle(readEvent.Get()), 0) != WAIT_OBJECT_0)
            return;
        DWORD got = 0;
        const bool done =
            ::GetOverlappedResult(AsHandle(handle.Get()), &readOverlapped, &got, FALSE) != 0;
        const DWORD error = done ? ERROR_SUCCESS : ::GetLastError();
        if (error == ERROR_IO_INCOMPLETE)
            return;
        readPending = false;
        if (done || error == ERROR_MORE_DATA) {
            begin = 0;
            end = got;
            if (got == 0)
                StartRead();
        } else {
            closed = true;
        }
        if (begin < end || closed)
            ::SetEvent(AsHandle(readEvent.Get()));
    }

    ~Pipe() {
        if (readPending) {
            ::CancelIoEx(AsHandle(handle.Get()), &readOverlapped);
            DWORD ignored = 0;
            ::GetOverlappedResult(AsHandle(handle.Get()), &readOverlapped, &ignored, TRUE);
        }
    }
};

namespace {

std::optional<LocalSocket> WrapPipe(UniqueFd handle, bool serverEnd) {
    auto pipe = std::make_unique<LocalSocket::Pipe>();
    pipe->handle = std::move(handle);
    pipe->serverEnd = serverEnd;
    if (!pipe->Init())
        return std::nullopt;
    return LocalSocket(std::move(pipe));
}

// Writes on an overlapped handle, waiting at most `timeoutMs`; false on timeout or error.
bool WriteWithin(HANDLE handle, const void* data, size_t size, int timeoutMs) {
    UniqueFd event(AsNative(::CreateEventW(nullptr, TRUE, FALSE, nullptr)));
    if (!event.IsValid())
        return false;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = AsHandle(event.Get());
        DWORD written = 0;
        const DWORD ask = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
        if (!::WriteFile(handle, bytes, ask, &written, &overlapped) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            return false;
        }
        if (::WaitForSingleObject(overlapped.hEvent, WaitTime(timeoutMs)) != WAIT_OBJECT_0) {
            ::CancelIoEx(handle, &overlapped);
            ::GetOverlappedResult(handle, &overlapped, &written, TRUE);
            return false;
        }
        if (!::GetOverlappedResult(handle, &overlapped, &written, FALSE) || written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

}  // namespace

LocalSocket::LocalSocket() = default;
LocalSocket::LocalSocket(std::unique_ptr<Pipe> pipe) : pipe_(std::move(pipe)) {}
LocalSocket::LocalSocket(LocalSocket&& other) noexcept = default;
LocalSocket& LocalSocket::operator=(LocalSocket&& other) noexcept = default;
LocalSocket::~LocalSocket() = default;

void LocalSocket::Close() {
    pipe_.reset();
}

NativeHandle LocalSocket::Descriptor() const {
    return pipe_ ? pipe_->readEvent.Get() : kInvalidHandle;
}

std::optional<uint32_t> LocalSocket::PeerUid() const {
    if (!pipe_)
        return std::nullopt;
    ULONG pid = 0;
    const HANDLE handle = AsHandle(pipe_->handle.Get());
    const BOOL known = pipe_->serverEnd ? ::GetNamedPipeClientProcessId(handle, &pid)
                                        : ::GetNamedPipeServerProcessId(handle, &pid);
    if (!known)
        return std::nullopt;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return std::nullopt;
    const std::vector<uint8_t> sid = ProcessUserSid(process);
    ::CloseHandle(process);
    if (sid.empty())
        return std::nullopt;
    if (sid == OwnSid())
        return CurrentUid();
    // Another user: never the current user's number, even when the hashes collide.
    const uint32_t other = HashSid(sid);
    return other == CurrentUid() ? other ^ 1u : other;
}

bool LocalSocket::SendAll(const void* data, size_t size) {
    return pipe_ && WriteWithin(AsHandle(pipe_->handle.Get()), data, size, -1);
}

bool LocalSocket::SendAllWithin(const void* data, size_t size, int timeoutMs) {
    return pipe_ && WriteWithin(AsHandle(pipe_->handle.Get()), data, size, timeoutMs);
}

bool LocalSocket::WaitReadable(int timeoutMs) const {
    if (!pipe_)
        return false;
    pipe_->Wait(WaitTime(timeoutMs));
    std::lock_guard lock(pipe_->lock);
    pipe_->Collect();
    return pipe_->begin < pipe_->end || pipe_->closed;
}

std::optional<size_t> LocalSocket::ReceiveAvailable(void* data, size_t size) {
    if (!pipe_)
        return std::nullopt;
    std::lock_guard lock(pipe_->lock);
    pipe_->Collect();
    if (pipe_->begin == pipe_->end) {
        if (pipe_->closed)
            return std::nullopt;
        return size_t{0};
    }
    const size_t n = std::min(size, pipe_->end - pipe_->begin);
    std::memcpy(data, pipe_->buffer + pipe_->begin, n);
    pipe_->begin += n;
    if (pipe_->begin == pipe_->end)
        pipe_->StartRead();
    return n;
}

bool LocalSocket::ReceiveExact(void* data, size_t size, int timeoutMs) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        if (!WaitReadable(timeoutMs))
            return false;
        auto n = ReceiveAvailable(bytes, size);
        if (!n)
            return false;
        bytes += *n;
        size -= *n;
    }
    return true;
}

bool LocalSocket::PeerClosed() const {
    if (!pipe_)
        return true;
    std::lock_guard lock(pipe_->lock);
    pipe_->Collect();
    if (pipe_->closed)
        return true;
    if (pipe_->readPending)
        return false;
    // Data is buffered and no read is pending: ask the pipe itself.
    DWORD available = 0;
    return !::PeekNamedPipe(AsHandle(pipe_->handle.Get()), nullptr, 0, nullptr, &available,
                            nullptr) &&
           ::GetLastError() == ERROR_BROKEN_PIPE;
}

// The listening side: one pipe instance waits for a client at a time; when one connects, it
// becomes that connection and a new instance takes its place.
struct LocalListener::Pipe {
    std::wstring path;
    UniqueFd instance;
    UniqueFd connectEvent;
    OVERLAPPED overlapped{};
    bool pending = false;

    bool Arm(bool first) {
        instance.Reset(AsNative(CreateInstance(path, first)));
        if (!instance.IsValid())
            return false;
        overlapped = OVERLAPPED{};
        overlapped.hEvent = AsHandle(connectEvent.Get());
        ::ResetEvent(overlapped.hEvent);
        pending = false;
        if (::ConnectNamedPipe(AsHandle(instance.Get()), &overlapped)) {
            ::SetEvent(overlapped.hEvent);
        } else if (::GetLastError() == ERROR_IO_PENDING) {
            pending = true;
        } else if (::GetLastError() == ERROR_PIPE_CONNECTED || ::GetLastError() == ERROR_NO_DATA) {
            // A client came between the instance's creation and this call (and may have left
            // again): it is accepted like any other, and whatever it sent is read.
            ::SetEvent(overlapped.hEvent);
        } else {
            return false;
        }
        return true;
    }

    ~Pipe() {
        if (pending && instance.IsValid()) {
            ::CancelIoEx(AsHandle(instance.Get()), &overlapped);
            DWORD ignored = 0;
            ::GetOverlappedResult(AsHandle(instance.Get()), &overlapped, &ignored, TRUE);
        }
    }
};

LocalListener::LocalListener() = default;
LocalListener::LocalListener(LocalListener&& other) noexcept = default;
LocalListener& LocalListener::operator=(LocalListener&& other) noexcept = default;
LocalListener::~LocalListener() = default;

void LocalListener::Close() {
    pipe_.reset();
}

NativeHandle LocalListener::Descriptor() const {
    return pipe_ ? pipe_->connectEvent.Get() : kInvalidHandle;
}

BindResult LocalListener::Listen(const std::string& name) {
    pipe_.reset();
    if (name.empty() || name.size() > 200 || name.find('\\') != std::string::npos)
        return BindResult::Error;
    auto pipe = std::make_unique<Pipe>();
    pipe->path = PipePath(name);
    pipe->connectEvent.Reset(AsNative(::CreateEventW(nullptr, TRUE, FALSE, nullptr)));
    if (!pipe->connectEvent.IsValid())
        return BindResult::Error;
    if (!pipe->Arm(true)) {
        // The first instance of a name that exists already (whoever created it) is refused.
        const DWORD error = ::GetLastError();
        return error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY ? BindResult::InUse
                                                                        : BindResult::Error;
    }
    // Systems that do not enforce the first-instance flag (wine) give a further instance of
    // someone else's pipe: counted, it is not the first.
    DWORD instances = 0;
    if (!::GetNamedPipeHandleStateW(AsHandle(pipe->instance.Get()), nullptr, &instances, nullptr,
                                    nullptr, nullptr, 0) ||
        instances > 1) {
        return BindResult::InUse;
    }
    pipe_ = std::move(pipe);
    return BindResult::Ok;
}

std::optional<LocalSocket> LocalListener::Accept(int timeoutMs) {
    if (!pipe_ || ::WaitForSingleObject(AsHandle(pipe_->connectEvent.Get()), WaitTime(timeoutMs)) !=
                      WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD ignored = 0;
    const bool ok =
        !pipe_->pending || ::GetOverlappedResult(AsHandle(pipe_->instance.Get()),
                                                 &pipe_->overlapped, &ignored, FALSE) != 0;
    pipe_->pending = false;
    // The connected instance becomes the connection; a new one waits for the next client.
    UniqueFd connected = std::move(pipe_->instance);
    if (!pipe_->Arm(false))
        ::ResetEvent(AsHandle(pipe_->connectEvent.Get()));
    if (!ok)
        return std::nullopt;
    return WrapPipe(std::move(connected), true);
}

std::optional<LocalSocket> ConnectLocal(const std::string& name) {
    if (name.empty() || name.find('\\') != std::string::npos)
        return std::nullopt;
    const std::wstring path = PipePath(name);
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Identification only: the server may learn who connects, never act as this user.
        HANDLE handle = ::CreateFileW(
            path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            return WrapPipe(UniqueFd(AsNative(handle)), false);
        if (::GetLastError() != ERROR_PIPE_BUSY)
            return std::nullopt;
        // Every instance is taken for a moment, between a connection and the next instance.
        ::WaitNamedPipeW(path.c_str(), 100);
    }
    return std::nullopt;
}

uint32_t CurrentUid() {
    static const uint32_t uid = HashSid(OwnSid());
    return uid;
}

std::optional<uint32_t> HolderUid(const std::string& name) {
    auto socket = ConnectLocal(name);
    return socket ? socket->PeerUid() : std::nullopt;
}

std::string UserRuntimeSecret() {
    // %LOCALAPPDATA% is readable by its user (and administrators) only.
    const std::string folder = DataHome();
    if (folder.empty() || !IsDirectoryPath(folder))
        return "";
    const std::string path = folder + "/varnholt-launcher.secret";
    auto readToken = [&]() -> std::string {
        File file = File::OpenForRead(path);
        char text[33] = {};
        if (!file.IsOpen() || IsSymbolicLink(path) || file.ReadAt(text, 32, 0) != 32)
            return "";
        return std::string(text, 32);
    };
    if (std::string token = readToken(); !token.empty())
        return token;
    // Written whole under a unique name and moved into place without replacing, so a reader
    // never sees half of it and two launchers starting at once agree on the first one's token.
    const std::string token = RandomToken();
    std::string temporary;
    {
        File file = File::CreateTemporaryBeside(path, FileUse::Data, temporary);
        if (!file.IsOpen() || !file.WriteAll(token.data(), token.size())) {
            file.Close();
            if (!temporary.empty())
                RemoveFile(temporary);
            return "";
        }
    }
    const bool placed =
        ::MoveFileExW(win::WidePath(temporary).c_str(), win::WidePath(path).c_str(), 0) != 0;
    if (!placed)
        RemoveFile(temporary);
    return placed ? token : readToken();
}

}  // namespace vh::platform
