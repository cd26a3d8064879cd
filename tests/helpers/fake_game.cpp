// A stand-in for the game, built from the bridge description alone: it holds the game's
// instance name, opens one or more windows on the launcher's bridge (each registers), records
// what it was started with and every frame it receives, and does what the test tells it.
//
// Environment:
//   VARNHOLT_LAUNCHER_BRIDGE  the launcher's bridge (as the launcher passes it)
//   VH_FAKE_GAME_INSTANCE     the instance name to hold (default "_Talo_Instance_")
//   VH_FAKE_GAME_WINDOWS      how many windows to open (default 1)
//   VH_FAKE_GAME_AS_UID       switch to this user id before connecting (needs root)
//   VH_FAKE_GAME_ASK_MS       the first window asks for the pre-download's stage, size and rate
//                             every this many milliseconds (default: never)
// Files beside the executable:
//   fake_game_start.json      {"argv": [...], "cwd": "...", "streams": [what descriptors 0, 1
//                             and 2 lead to], "descriptors": [every descriptor open at start],
//                             "environment": {every variable it was started with}}
//   fake_game_frames.log      one line per frame received: "<window> <msg> <w> <l>"
// Test-only frames from the launcher: 9001 close this window, 9002 quit, 9003 send the
// message w from this window.
// Exit status: 0 told to quit, 2 every window closed, 3 instance name taken, 4 no bridge,
// 5 still running after two minutes.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/local_socket.h"
#include "platform/process_env.h"
#include "platform/wait_set.h"
#include "util/json.h"

namespace {

using vh::platform::LocalSocket;

constexpr int64_t kCloseWindow = 9001;
constexpr int64_t kQuit = 9002;
constexpr int64_t kAsk = 9003;
constexpr int64_t kLifetimeMs = 120000;

void PutInt64(unsigned char* out, int64_t value) {
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(static_cast<uint64_t>(value) >> (8 * i));
}

int64_t GetInt64(const unsigned char* in) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return static_cast<int64_t>(value);
}

bool SendFrame(LocalSocket& socket, int64_t msg, int64_t w, int64_t l) {
    unsigned char frame[24];
    PutInt64(frame, msg);
    PutInt64(frame + 8, w);
    PutInt64(frame + 16, l);
    return socket.SendAll(frame, sizeof frame);
}

int EnvInt(const char* name, int fallback) {
    auto text = vh::platform::GetEnv(name);
    return text && !text->empty() ? std::atoi(text->c_str()) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = vh::platform::ModuleFolder();
    Json::Value start;
    for (int i = 0; i < argc; ++i)
        start["argv"].append(argv[i]);
    start["cwd"] = vh::platform::CurrentDirectory();
    for (int fd = 0; fd < 3; ++fd) {
        char target[4096] = {};
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        start["streams"].append(length > 0 ? std::string(target, size_t(length)) : "");
    }
    // Every descriptor the game was started with, before it opens any of its own.
    if (auto entries = vh::platform::ListDirectory("/proc/self/fd")) {
        for (const auto& entry : *entries) {
            const int fd = std::atoi(entry.name.c_str());
            char target[4096] = {};
            const std::string link = "/proc/self/fd/" + entry.name;
            // The listing's own descriptor has gone by now; it no longer reads as a link.
            if (::readlink(link.c_str(), target, sizeof target - 1) > 0)
                start["descriptors"].append(fd);
        }
    }
    start["environment"] = Json::Value(Json::objectValue);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        start["environment"][text.substr(0, equals)] =
            equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    // The tests read how the game was started from this file: without it there is no run.
    if (!vh::util::WriteJsonFile(folder + "fake_game_start.json", start))
        return 6;

    vh::platform::LocalListener instance;
    auto instanceName = vh::platform::GetEnv("VH_FAKE_GAME_INSTANCE").value_or("_Talo_Instance_");
    if (instance.Listen(instanceName) != vh::platform::BindResult::Ok)
        return 3;

    auto bridge = vh::platform::GetEnv("VARNHOLT_LAUNCHER_BRIDGE");
    if (!bridge)
        return 4;
    if (int uid = EnvInt("VH_FAKE_GAME_AS_UID", -1); uid >= 0 && ::setuid(uid) != 0)
        return 4;

    std::vector<LocalSocket> windows;
    for (int i = 0; i < EnvInt("VH_FAKE_GAME_WINDOWS", 1); ++i) {
        auto socket = vh::platform::ConnectLocal(*bridge);
        if (!socket)
            return 4;
        // A launcher that refuses the window may close it before the registration is out.
        if (!SendFrame(*socket, 2525, 0, i + 1))
            socket->Close();
        windows.push_back(std::move(*socket));
    }

    std::ofstream log(folder + "fake_game_frames.log", std::ios::app);
    std::vector<std::string> pending(windows.size());
    const int64_t deadline = vh::platform::MonotonicMs() + kLifetimeMs;
    const int askEveryMs = EnvInt("VH_FAKE_GAME_ASK_MS", 0);
    int64_t nextAsk = vh::platform::MonotonicMs() + askEveryMs;
    for (;;) {
        if (askEveryMs > 0 && vh::platform::MonotonicMs() >= nextAsk) {
            nextAsk += askEveryMs;
            if (windows[0].IsOpen()) {
                for (int64_t query : {2526, 2528, 2530})
                    SendFrame(windows[0], query, 0, 0);
            }
        }
        std::vector<vh::platform::NativeHandle> descriptors;
        for (auto& window : windows)
            descriptors.push_back(window.Descriptor());
        bool anyOpen = false;
        for (auto& window : windows)
            anyOpen = anyOpen || window.IsOpen();
        if (!anyOpen)
            return 2;
        int64_t left = deadline - vh::platform::MonotonicMs();
        if (left <= 0)
            return 5;
        if (askEveryMs > 0)
            left = std::max<int64_t>(1, std::min(left, nextAsk - vh::platform::MonotonicMs()));
        auto ready = vh::platform::WaitAnyReadable(descriptors, static_cast<int>(left));
        for (size_t i = 0; i < windows.size(); ++i) {
            if (!ready[i] || !windows[i].IsOpen())
                continue;
            unsigned char buffer[240];
            auto count = windows[i].ReceiveAvailable(buffer, sizeof buffer);
            if (!count) {
                windows[i].Close();
                continue;
            }
            pending[i].append(reinterpret_cast<char*>(buffer), *count);
            while (pending[i].size() >= 24) {
                auto* bytes = reinterpret_cast<const unsigned char*>(pending[i].data());
                int64_t msg = GetInt64(bytes), w = GetInt64(bytes + 8), l = GetInt64(bytes + 16);
                pending[i].erase(0, 24);
                log << (i + 1) << ' ' << msg << ' ' << w << ' ' << l << std::endl;
                if (msg == kQuit)
                    return 0;
                if (msg == kCloseWindow)
                    windows[i].Close();
                if (msg == kAsk)
                    SendFrame(windows[i], w, 0, 0);
                if (!windows[i].IsOpen())
                    break;
            }
        }
    }
}
