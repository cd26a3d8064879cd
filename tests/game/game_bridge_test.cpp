/*
 * Drives a fake game process against a real GameBridge over a local socket, and checks the
 * GameWindows layer built on that bridge. RunningGame installs the fake game and starts the bridge
 * under a fresh name. It then starts the game with that name and waits for one MSG_GAME_REGISTER
 * per window, keying each id by the game's own window number. Tests send frames through the bridge
 * or GameWindows and confirm them by polling the fake game's frame log, whose lines read "<window>
 * <msg> <w> <l>". The fake game reads the variables set before RunGame, so they must be in place
 * before it starts.
 */
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

#include "game/bridge_protocol.h"
#include "game/game_bridge.h"
#include "game/game_process.h"
#include "game/game_windows.h"
#include "platform/local_socket.h"
#include "platform/process.h"
#include "tests/game/game_test_support.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

namespace vh::game {
namespace {

using test::FakeGameReceived;
using test::InstallFakeGame;
using test::UniqueName;
using test::WaitUntil;

// The fake game started by RunGame with `windowCount` windows, each registered on the bridge.
struct RunningGame {
    // Members initialise in declaration order, so root must come before gamePath, which is built
    // from it.
    vh::test::TempDir root;
    std::string gamePath = root / "game";
    // inbox must precede bridge, because the bridge is constructed with inbox.Handler() and keeps
    // delivering into it.
    test::MessageInbox inbox;
    GameBridge bridge{inbox.Handler()};
    // Filled from each registration's l field; a repeated number keeps only the last id, so the
    // size checks in the tests catch duplicates or missing windows.
    std::map<int64_t, GameWindowId> windowByIndex;  // the game's own window number -> id

    // The bridge is started before the game so the game finds its name to connect to. If fewer
    // than windowCount registrations arrive within kPatienceMs, WaitFor returns what came and
    // windowByIndex is smaller.
    explicit RunningGame(int windowCount) {
        InstallFakeGame(gamePath);
        std::string bridgeName = UniqueName("bridge");
        ::setenv("VH_FAKE_GAME_INSTANCE", UniqueName("instance").c_str(), 1);
        ::setenv("VH_FAKE_GAME_WINDOWS", std::to_string(windowCount).c_str(), 1);
        EXPECT_TRUE(bridge.Start(bridgeName));
        EXPECT_TRUE(RunGame(gamePath, "", bridgeName));
        // VH_FAKE_GAME_WINDOWS is removed after the wait so a later game in the same process
        // starts with its default, while the instance name stays set.
        for (const auto& message : inbox.WaitFor(MSG_GAME_REGISTER, windowCount)) {
            windowByIndex[message.l] = message.window;
        }
        ::unsetenv("VH_FAKE_GAME_WINDOWS");
    }

    // Polls the frame log until the exact line appears; false after kPatienceMs.
    bool Received(const std::string& line) {
        return WaitUntil([&] { return FakeGameReceived(gamePath, line); });
    }
};

TEST(GameWindowsTest, RegisteredWindowsAreRaisedInOrderAndDeadOnesDropped) {
    RunningGame game(3);
    ASSERT_EQ(game.windowByIndex.size(), 3u);
    // Windows 1 and 2 are registered with GameWindows; window 3 stays open on the bridge but
    // unregistered until later.
    GameWindowId first = game.windowByIndex[1], second = game.windowByIndex[2];
    GameWindowId unregistered = game.windowByIndex[3];
    GameWindows windows(game.bridge);
    windows.RegisterGameWindow(first);
    windows.RegisterGameWindow(second);
    EXPECT_EQ(windows.Registered(), (std::vector<GameWindowId>{first, second}));

    // The first registered window closes: activation goes to the second.
    ASSERT_TRUE(game.bridge.Send(first, test::kFakeCloseWindow, 0, 0));
    // Send to the close frame only asks the game; the bridge notices the close asynchronously,
    // hence the wait.
    ASSERT_TRUE(WaitUntil([&] { return !game.bridge.IsWindowOpen(first); }));
    // Once the bridge has dropped the window, sending to it fails instead of going nowhere.
    EXPECT_FALSE(game.bridge.Send(first, MSG_PREDLC_STAGE, 0, 1));
    EXPECT_TRUE(windows.ActivateGameWindow());
    EXPECT_TRUE(game.Received("2 2532 0 0"));

    // Every registered window closed: no activation, although a game window is still open.
    ASSERT_TRUE(game.bridge.Send(second, test::kFakeCloseWindow, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return !game.bridge.IsWindowOpen(second); }));
    EXPECT_FALSE(windows.ActivateGameWindow());
    // The count returned is the number of windows reached: here none, although window 3 is
    // connected.
    EXPECT_EQ(windows.SendToGameWindows(MSG_PREDLC_STAGE, 0, 2), 0);

    // The next registration drops the dead windows.
    windows.RegisterGameWindow(unregistered);
    // Registering prunes every dead id, leaving only the new one.
    EXPECT_EQ(windows.Registered(), (std::vector<GameWindowId>{unregistered}));
    EXPECT_TRUE(windows.ActivateGameWindow());
    EXPECT_EQ(windows.SendToGameWindows(MSG_PREDLC_STAGE, 0, 3), 1);
    EXPECT_TRUE(game.Received("3 2532 0 0"));
    EXPECT_TRUE(game.Received("3 2527 0 3"));
    // rfind with position 0 only matches at the start, so this flags any log line for window 1
    // with message 2532.
    for (const auto& line : test::FakeGameFrames(game.gamePath)) {
        EXPECT_NE(line.rfind("1 2532", 0), 0u) << "the closed first window was activated";
    }
}

TEST(GameWindowsTest, WithNothingRegisteredTheFirstConnectedGameIsUsed) {
    RunningGame game(2);
    ASSERT_EQ(game.windowByIndex.size(), 2u);
    GameWindows windows(game.bridge);
    // With nothing registered, GameWindows falls back to one connected window: the count is 1 and
    // the frame goes to window 1.
    EXPECT_EQ(windows.SendToGameWindows(MSG_PREDLC_STAGE, 0, 4), 1);
    EXPECT_TRUE(windows.ActivateGameWindow());
    EXPECT_TRUE(game.Received("1 2527 0 4"));
    EXPECT_TRUE(game.Received("1 2532 0 0"));
    // Checked once without waiting, after the expected lines for window 1 were already seen.
    EXPECT_FALSE(FakeGameReceived(game.gamePath, "2 2527 0 4"));

    // A bridge that was never started has no connections, so both calls find nothing to use.
    GameBridge idle([](const GameBridgeMessage&) {});
    GameWindows none(idle);
    EXPECT_FALSE(none.ActivateGameWindow());
    EXPECT_EQ(none.SendToGameWindows(MSG_PREDLC_STAGE, 0, 4), 0);
}

TEST(GameBridgeTest, QueriesArriveAndAnswersReachTheGameWithFullValues) {
    RunningGame game(1);
    GameWindowId window = game.windowByIndex[1];
    GameWindows windows(game.bridge);
    windows.RegisterGameWindow(window);

    // 2026 is not a game's message: the bridge drops it, and the queries after it still come.
    for (int64_t ask : {int64_t{2026}, MSG_GAME_QUERY_PREDLC_STAGE, MSG_GAME_QUERY_PREDLC_SIZE,
                        MSG_GAME_QUERY_PREDLC_RATE}) {
        // The fake game answers kFakeAsk by sending the message numbered by w back over the
        // bridge, which lets the test make the game ask.
        ASSERT_TRUE(game.bridge.Send(window, test::kFakeAsk, ask, 0));
    }
    for (int64_t query :
         {MSG_GAME_QUERY_PREDLC_STAGE, MSG_GAME_QUERY_PREDLC_SIZE, MSG_GAME_QUERY_PREDLC_RATE}) {
        // Each query arrives exactly once and carries the id of the window that sent it.
        auto received = game.inbox.WaitFor(query);
        ASSERT_EQ(received.size(), 1u) << query;
        EXPECT_EQ(received[0].window, window);
    }
    for (const auto& message : game.inbox.All())
        EXPECT_NE(message.msg, 2026);

    // Both values exceed 32 bits: 4'294'967'297 is 2^32 + 1, so a truncation to 32 bits would turn
    // it into 1 and show in the log line.
    const int64_t total = 5'000'000'000'000, done = 4'294'967'297;
    EXPECT_EQ(windows.SendToGameWindows(MSG_PREDLC_SIZE, total, done), 1);
    // A negative l must also pass through unchanged, as the "-1" in the expected line shows.
    EXPECT_EQ(windows.SendToGameWindows(MSG_PREDLC_RATE, 3600, -1), 1);
    EXPECT_TRUE(game.Received("1 2529 5000000000000 4294967297"));
    EXPECT_TRUE(game.Received("1 2531 3600 -1"));
}

TEST(GameBridgeTest, FramesSplitAcrossWritesArriveWhole) {
    test::MessageInbox inbox;
    GameBridge bridge(inbox.Handler());
    std::string name = UniqueName("bridge");
    ASSERT_TRUE(bridge.Start(name));
    // The temporary bridge is destroyed at the end of the statement; its Start fails because the
    // first bridge still holds the name.
    EXPECT_FALSE(GameBridge([](const GameBridgeMessage&) {}).Start(name)) << "name already taken";

    auto socket = platform::ConnectLocal(name);
    ASSERT_TRUE(socket.has_value());
    // The l value uses a different byte at each position, so a misplaced or reordered byte changes
    // the decoded number.
    auto first = EncodeFrame({MSG_GAME_REGISTER, 0, 0x0102030405060708});
    auto second = EncodeFrame({MSG_GAME_QUERY_PREDLC_SIZE, -2, 7});
    std::string bytes(first.begin(), first.end());
    bytes.append(second.begin(), second.end());
    // The stream is cut at bytes 5 and 35, so the bridge has to keep partial frames between reads.
    ASSERT_TRUE(socket->SendAll(bytes.data(), 5));
    // A piece that ends inside the second frame.
    ASSERT_TRUE(socket->SendAll(bytes.data() + 5, 30));
    // The first frame must be delivered as soon as it is complete, before the rest of the second
    // frame is sent.
    ASSERT_EQ(inbox.WaitFor(MSG_GAME_REGISTER).size(), 1u);
    ASSERT_TRUE(socket->SendAll(bytes.data() + 35, bytes.size() - 35));
    auto query = inbox.WaitFor(MSG_GAME_QUERY_PREDLC_SIZE);
    ASSERT_EQ(query.size(), 1u);

    auto all = inbox.All();
    // Exactly two messages: partial bytes never produce an extra or garbled one.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].l, 0x0102030405060708);
    EXPECT_EQ(all[1].w, -2);
    EXPECT_EQ(all[1].l, 7);
    // Both frames came over one connection, so they carry the same window id.
    EXPECT_EQ(all[0].window, all[1].window);

    // Stopping closes the connection: the game sees the end instead of waiting for ever.
    bridge.Stop();
    char byte;
    // ReceiveExact fails within kPatienceMs instead of blocking, as the bridge's side of the
    // socket is closed.
    EXPECT_FALSE(socket->ReceiveExact(&byte, 1, test::kPatienceMs));
}

TEST(GameBridgeTest, AGameOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the game as another user";
    vh::test::TempDir root;
    std::string gamePath = root / "game";
    InstallFakeGame(gamePath);
    // RunGame is not used here, so the 0644 copy left by InstallFakeGame is made executable by
    // hand.
    ASSERT_TRUE(platform::SetExecutable(GameFilePath(gamePath, kGameExecutableName), true));
    test::MessageInbox inbox;
    GameBridge bridge(inbox.Handler());
    std::string name = UniqueName("bridge");
    ASSERT_TRUE(bridge.Start(name));

    // The child gets its argv, the game folder as working folder, and an environment carrying the
    // bridge name plus the uid the fake game switches to.
    auto game = platform::StartChild({{GameFilePath(gamePath, kGameExecutableName), "empty"},
                                      gamePath,
                                      {{kBridgeVariable, name},
                                       {"VH_FAKE_GAME_INSTANCE", UniqueName("instance")},
                                       {"VH_FAKE_GAME_AS_UID", "65534"}}});
    ASSERT_TRUE(game.has_value());
    // The bridge closes the connection without reading: the fake game ends with "every window
    // closed" (2) long before its two-minute limit (5).
    EXPECT_EQ(game->Wait(150000), 2);
    // Nothing from the refused connection reaches the handler, and no window is recorded as open.
    EXPECT_TRUE(inbox.All().empty());
    EXPECT_TRUE(bridge.OpenWindows().empty());
}

// The name once was a digest of the folder, which another user could bind before the launcher
// started; now each bridge gets a name nobody can know in advance.
TEST(GameBridgeTest, AnotherUsersHolderOfTheNameDoesNotStopTheBridge) {
    const std::string folder = "/opt/varnholt launcher/";
    vh::test::OtherUserHolder squatter;
    // The holder binds the name as a different user; without root Bind fails and the test is
    // skipped.
    if (!squatter.Bind(GameBridgeName(folder)))
        GTEST_SKIP() << "acting as another user needs root";
    GameBridge bridge([](const GameBridgeMessage&) {});
    // Start must succeed although the name computed from this folder is already bound by another
    // user.
    EXPECT_TRUE(bridge.Start(GameBridgeName(folder)));
}

}  // namespace
}  // namespace vh::game
