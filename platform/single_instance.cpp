#include "platform/single_instance.h"

#include <array>
#include <utility>

namespace vh::platform {
namespace {

constexpr size_t kFrameSize = 4 + 8 + 8;
// A peer that connects and then stays silent must not hold the listener for long.
constexpr int kRequestTimeoutMs = 2000;
// How often the listener looks at the stop flag when nothing wakes it.
constexpr int kAcceptTimeoutMs = 1000;

void PutLittleEndian(uint8_t* out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLittleEndian(const uint8_t* in, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

std::array<uint8_t, kFrameSize> EncodeRequest(const InstanceRequest& request) {
    std::array<uint8_t, kFrameSize> frame{};
    PutLittleEndian(frame.data(), static_cast<uint32_t>(request.message), 4);
    PutLittleEndian(frame.data() + 4, static_cast<uint64_t>(request.w), 8);
    PutLittleEndian(frame.data() + 12, static_cast<uint64_t>(request.l), 8);
    return frame;
}

InstanceRequest DecodeRequest(const std::array<uint8_t, kFrameSize>& frame) {
    InstanceRequest request;
    request.message = static_cast<int32_t>(static_cast<uint32_t>(GetLittleEndian(frame.data(), 4)));
    request.w = static_cast<int64_t>(GetLittleEndian(frame.data() + 4, 8));
    request.l = static_cast<int64_t>(GetLittleEndian(frame.data() + 12, 8));
    return request;
}

}  // namespace

SingleInstance::~SingleInstance() {
    if (thread_.joinable()) {
        stopping_.store(true);
        // Wakes the accept at once; without it the listener notices within a second.
        ConnectLocal(name_);
        thread_.join();
    }
}

SingleInstance::Role SingleInstance::Acquire(const std::string& name,
                                             const std::string& fallbackName) {
    const uint32_t ownUid = CurrentUid();
    for (const std::string& candidate : {name, fallbackName}) {
        name_ = candidate;
        switch (listener_.Listen(candidate)) {
            case BindResult::Ok:
                return Role::First;
            case BindResult::InUse:
                // A holder that left meanwhile counts as ours: the next start binds the name.
                if (HolderUid(candidate).value_or(ownUid) == ownUid)
                    return Role::Second;
                break;  // another user's process: not our launcher
            case BindResult::Error:
                return Role::Unknown;
        }
    }
    return Role::Unknown;
}

void SingleInstance::Listen(std::function<void(const InstanceRequest&)> onRequest) {
    if (!listener_.IsOpen() || thread_.joinable())
        return;
    thread_ = std::thread([this, onRequest = std::move(onRequest)] { Serve(onRequest); });
}

void SingleInstance::Serve(std::function<void(const InstanceRequest&)> onRequest) {
    const uint32_t ownUid = CurrentUid();
    while (!stopping_.load()) {
        auto peer = listener_.Accept(kAcceptTimeoutMs);
        if (!peer || stopping_.load())
            continue;
        if (peer->PeerUid() != ownUid)
            continue;  // another user's process: refused unread
        std::array<uint8_t, kFrameSize> frame{};
        if (!peer->ReceiveExact(frame.data(), frame.size(), kRequestTimeoutMs))
            continue;
        onRequest(DecodeRequest(frame));
    }
}

bool SendToRunningInstance(const std::string& name, const std::string& fallbackName,
                           const InstanceRequest& request) {
    auto socket = ConnectLocal(name);
    if (socket && socket->PeerUid() != CurrentUid())
        socket = ConnectLocal(fallbackName);
    if (!socket || socket->PeerUid() != CurrentUid())
        return false;
    auto frame = EncodeRequest(request);
    return socket->SendAll(frame.data(), frame.size());
}

}  // namespace vh::platform
