// Fuzzes the game bridge with whatever a process of the same user may write to it: the bytes
// go to a running bridge over its real socket, cut into pieces of varying size. The launcher
// must see exactly the game's messages among the whole frames, in order, all from one window.
//
// Input: 1 byte for the size of the pieces sent, then the stream. Zero bytes up to a whole frame
// and a marker frame close each stream, so that at least one message is always awaited.
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "game/bridge_protocol.h"
#include "game/game_bridge.h"
#include "platform/local_socket.h"

namespace {

constexpr int64_t kMarker = 0x4d41524b4552;  // the w and l of the closing frame

struct Received {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<vh::game::GameBridgeMessage> messages;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    static Received received;
    static const std::string name = "vh-fuzz-bridge-" + std::to_string(getpid());
    static vh::game::GameBridge bridge([](const vh::game::GameBridgeMessage& message) {
        std::lock_guard lock(received.mutex);
        received.messages.push_back(message);
        received.arrived.notify_all();
    });
    static const bool started = bridge.Start(name);
    if (!started) {
        abort();
    }

    const size_t piece = data[0] == 0 ? 1 : data[0];
    std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
    stream.resize(
        (stream.size() + vh::game::kFrameSize - 1) / vh::game::kFrameSize * vh::game::kFrameSize,
        '\0');
    auto marker = vh::game::EncodeFrame({vh::game::MSG_GAME_REGISTER, kMarker, kMarker});
    stream.append(reinterpret_cast<const char*>(marker.data()), marker.size());

    std::vector<vh::game::Frame> expected;
    for (size_t at = 0; at < stream.size(); at += vh::game::kFrameSize) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data() + at);
        const vh::game::Frame frame = vh::game::DecodeFrame(bytes);
        const auto again = vh::game::EncodeFrame(frame);
        if (!std::equal(again.begin(), again.end(), bytes)) {
            abort();
        }
        if (vh::game::IsGameToLauncherMessage(frame.msg)) {
            expected.push_back(frame);
        }
    }

    {
        std::lock_guard lock(received.mutex);
        received.messages.clear();
    }
    auto game = vh::platform::ConnectLocal(name);
    if (!game) {
        abort();
    }
    for (size_t at = 0; at < stream.size(); at += piece) {
        if (!game->SendAll(stream.data() + at, std::min(piece, stream.size() - at))) {
            abort();
        }
    }
    std::unique_lock lock(received.mutex);
    // No time limit: a bridge that loses a message hangs here and libFuzzer reports the input.
    received.arrived.wait(lock, [&] { return received.messages.size() >= expected.size(); });
    bool same = received.messages.size() == expected.size();
    for (size_t i = 0; same && i < expected.size(); ++i) {
        const auto& got = received.messages[i];
        same = got.window == received.messages.front().window && got.msg == expected[i].msg &&
               got.w == expected[i].w && got.l == expected[i].l;
    }
    if (!same) {
        std::fprintf(stderr, "the bridge delivered %zu messages, %zu expected\n",
                     received.messages.size(), expected.size());
        abort();
    }
    return 0;
}
