// What the game tests share: the fake game installed as TALO.exe, a collector for the bridge's
// messages, waiting for something another process does, and the self-updater copies in a folder.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/game_bridge.h"
#include "game/game_process.h"
#include "manifest/generator.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "util/file_io.h"
#include "util/path.h"
#include "util/text.h"

namespace vh::game::test {

// Test-only frames the fake game understands.
inline constexpr int64_t kFakeCloseWindow = 9001;
inline constexpr int64_t kFakeQuit = 9002;
inline constexpr int64_t kFakeAsk = 9003;

// Generous: the machine may be busy with other builds.
inline constexpr int kPatienceMs = 60000;

// The names in `folder` that are self-updater copies of the launcher.
inline std::vector<std::string> SelfUpdaterCopiesIn(const std::string& folder) {
    std::vector<std::string> copies;
    for (const auto& entry :
         platform::ListDirectory(folder).value_or(std::vector<platform::DirectoryEntry>{})) {
        if (manifest::IsSelfUpdaterCopyName(entry.name))
            copies.push_back(entry.name);
    }
    return copies;
}

// Waits until `condition` holds, looking again every few milliseconds; false if it never does.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kPatienceMs) {
    const int64_t deadline = platform::MonotonicMs() + timeoutMs;
    while (!condition()) {
        if (platform::MonotonicMs() > deadline)
            return false;
        platform::SleepMs(5);
    }
    return true;
}

// A name no other test (or test run) uses at the same time.
inline std::string UniqueName(const std::string& tag) {
    static int counter = 0;
    return "vh-test-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// Copies the fake game into `gamePath` as TALO.exe, 0644 as a download leaves it.
inline void InstallFakeGame(const std::string& gamePath) {
    util::MakeDirectories(gamePath);
    ASSERT_TRUE(
        util::CopyFileReplacing(VH_FAKE_GAME_BINARY, GameFilePath(gamePath, kGameExecutableName)));
}

// The frames the fake game in `gamePath` has received, as "<window> <msg> <w> <l>" lines.
inline std::vector<std::string> FakeGameFrames(const std::string& gamePath) {
    std::string text;
    util::ReadWholeFile(GameFilePath(gamePath, "fake_game_frames.log"), text);
    std::vector<std::string> lines = util::SplitString(text, "\n");
    // A line still being written is not a line yet.
    if (!text.empty() && text.back() != '\n' && !lines.empty())
        lines.pop_back();
    return lines;
}

inline bool FakeGameReceived(const std::string& gamePath, const std::string& line) {
    auto lines = FakeGameFrames(gamePath);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Collects what the bridge delivers, for the test's thread to wait on.
class MessageInbox {
  public:
    GameBridge::MessageHandler Handler() {
        return [this](const GameBridgeMessage& message) {
            std::lock_guard lock(mutex_);
            messages_.push_back(message);
            arrived_.notify_all();
        };
    }

    // The first `count` messages numbered `msg`, once that many arrived (fewer on timeout).
    std::vector<GameBridgeMessage> WaitFor(int64_t msg, size_t count = 1) {
        std::unique_lock lock(mutex_);
        std::vector<GameBridgeMessage> found;
        arrived_.wait_for(lock, std::chrono::milliseconds(kPatienceMs), [&] {
            found.clear();
            for (const auto& message : messages_) {
                if (message.msg == msg && found.size() < count)
                    found.push_back(message);
            }
            return found.size() == count;
        });
        return found;
    }

    std::vector<GameBridgeMessage> All() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<GameBridgeMessage> messages_;
};

}  // namespace vh::game::test
