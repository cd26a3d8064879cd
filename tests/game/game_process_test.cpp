#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "game/bridge_protocol.h"
#include "game/game_process.h"
#include "platform/files.h"
#include "platform/process_env.h"
#include "tests/game/game_test_support.h"
#include "tests/support/temp_dir.h"
#include "util/json.h"

namespace vh::game {
namespace {

using test::InstallFakeGame;
using test::UniqueName;
using test::WaitUntil;

// A game folder with the fake game, a bridge for it, and an instance name of its own.
struct GameRun {
    vh::test::TempDir root;
    std::string gamePath;
    std::string instance = UniqueName("instance");
    test::MessageInbox inbox;
    GameBridge bridge{inbox.Handler()};
    std::string bridgeName = UniqueName("bridge");

    explicit GameRun(const std::string& folderName) : gamePath(root / folderName) {
        InstallFakeGame(gamePath);
        ::setenv("VH_FAKE_GAME_INSTANCE", instance.c_str(), 1);
        EXPECT_TRUE(bridge.Start(bridgeName));
    }

    Json::Value StartRecord() const {
        std::string text, error;
        Json::Value record;
        util::ReadWholeFile(GameFilePath(gamePath, "fake_game_start.json"), text);
        util::ParseJsonText(text, record, error);
        return record;
    }
};

TEST(RunGameTest, TheGameGetsExactlyOneArgumentAndItsFolderAsWorkingFolder) {
    const std::string digest = "0cc175b9c0f1b6a831c399e269772661";
    struct Case {
        std::string folder;
        std::string argument;
        std::string expected;
    } cases[] = {
        {"game", digest, digest},
        {"game", "", "empty"},
        // Blanks, quotes and shell characters are just characters: no shell, no splitting.
        {"My Game Folder", digest, digest},
        {"it's \"a\" game; $(false) & more", "", "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " / " + c.argument);
        GameRun run(c.folder);
        ASSERT_TRUE(RunGame(run.gamePath, c.argument, run.bridgeName));
        ASSERT_EQ(run.inbox.WaitFor(MSG_GAME_REGISTER).size(), 1u);

        Json::Value record = run.StartRecord();
        ASSERT_EQ(record["argv"].size(), 2u);
        EXPECT_EQ(record["argv"][0].asString(), GameFilePath(run.gamePath, kGameExecutableName));
        EXPECT_EQ(record["argv"][1].asString(), c.expected);
        EXPECT_EQ(record["cwd"].asString(), run.gamePath);
    }
}

// The launcher's own output may be a --json stream or a pipe someone waits on: the game writes
// into neither and reads nothing of the launcher's input.
TEST(RunGameTest, TheGameGetsNoneOfTheLaunchersStandardStreams) {
    GameRun run("game");
    ASSERT_TRUE(RunGame(run.gamePath, "", run.bridgeName));
    ASSERT_EQ(run.inbox.WaitFor(MSG_GAME_REGISTER).size(), 1u);
    Json::Value streams = run.StartRecord()["streams"];
    ASSERT_EQ(streams.size(), 3u);
    for (const auto& stream : streams)
        EXPECT_EQ(stream.asString(), "/dev/null");
}

// Descriptors the launcher holds (its sockets, logs, downloads) stay with it, also one opened
// without close-on-exec, as a library might: the game starts with its three streams only.
TEST(RunGameTest, TheGameInheritsNoOtherDescriptor) {
    GameRun run("game");
    const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
    ASSERT_GE(leaked, 0);
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    const bool started = RunGame(run.gamePath, "", run.bridgeName);
    ::close(leaked);
    ::close(socket);
    ASSERT_TRUE(started);
    ASSERT_EQ(run.inbox.WaitFor(MSG_GAME_REGISTER).size(), 1u);
    const Json::Value record = run.StartRecord();
    std::vector<int> descriptors;
    for (const auto& fd : record["descriptors"])
        descriptors.push_back(fd.asInt());
    EXPECT_EQ(descriptors, (std::vector<int>{0, 1, 2}));
}

// The launcher sets variables for its own browser (its flags; as root, no sandbox): the game
// gets the environment the launcher was started with, not those.
TEST(RunGameTest, TheGameGetsTheEnvironmentTheLauncherStartedWith) {
    GameRun run("game");
    ::setenv("VH_TEST_FROM_THE_START", "kept", 1);
    ::unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    // A process of its own plays the launcher, so the captured environment stays there.
    const pid_t launcher = ::fork();
    if (launcher == 0) {
        platform::CaptureStartEnvironment();
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        ::_exit(RunGame(run.gamePath, "", run.bridgeName) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
    ::unsetenv("VH_TEST_FROM_THE_START");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(run.inbox.WaitFor(MSG_GAME_REGISTER).size(), 1u);
    const Json::Value environment = run.StartRecord()["environment"];
    EXPECT_EQ(environment["VH_TEST_FROM_THE_START"].asString(), "kept");
    EXPECT_EQ(environment[std::string(kBridgeVariable)].asString(), run.bridgeName);
    EXPECT_FALSE(environment.isMember("QTWEBENGINE_CHROMIUM_FLAGS"));
    EXPECT_FALSE(environment.isMember("QTWEBENGINE_DISABLE_SANDBOX"));
}

TEST(RunGameTest, NothingStartsWithoutAGameFolderOrExecutable) {
    vh::test::TempDir empty;
    EXPECT_FALSE(RunGame("", "x", ""));
    EXPECT_FALSE(RunGame(empty.path(), "x", ""));
    EXPECT_FALSE(RunProgram({}));
}

TEST(IsGameRunningTest, TrueExactlyWhileTheGameHoldsItsInstanceName) {
    GameRun run("game");
    EXPECT_FALSE(IsGameRunning(run.instance));
    // Probing does not keep the name: the game can still take it afterwards.
    ASSERT_TRUE(RunGame(run.gamePath, "", run.bridgeName));
    auto registered = run.inbox.WaitFor(MSG_GAME_REGISTER);
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_TRUE(IsGameRunning(run.instance));
    EXPECT_TRUE(IsGameRunning(run.instance));

    ASSERT_TRUE(run.bridge.Send(registered[0].window, test::kFakeQuit, 0, 0));
    EXPECT_TRUE(WaitUntil([&] { return !IsGameRunning(run.instance); }));
}

TEST(IsGameInstalledTest, LooksInTheFolderGivenOrElseInTheGameFolder) {
    vh::test::TempDir root;
    std::string installed = root / "installed", other = root / "other";
    root.Write("installed/TALO.exe", "game");
    root.Write("other/readme.txt", "no game");
    root.Write("folder/TALO.exe/inside", "a folder named like the game");

    EXPECT_TRUE(IsGameInstalled(installed, other));
    EXPECT_TRUE(IsGameInstalled("", installed));
    EXPECT_TRUE(IsGameInstalled("", installed + "/"));
    EXPECT_FALSE(IsGameInstalled(other, installed));
    EXPECT_FALSE(IsGameInstalled("", other));
    EXPECT_FALSE(IsGameInstalled("", root / "folder"));
    EXPECT_FALSE(IsGameInstalled("", root / "missing"));
}

TEST(RepairGameTest, DeletesTheTwoTargetsThenStartsAGameRun) {
    vh::test::TempDir root;
    std::string game = root / "game";
    root.Write("game/TALO_Data/Resources/unity default resources", "resources");
    root.Write("game/TALO_Data/Resources/other", "kept");
    root.Write("game/version_map.txt", "{}");
    root.Write("game/TALO.exe", "game");

    int runs = 0;
    RepairGame(game, [&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(platform::PathExists(game + "/TALO_Data/Resources/unity default resources"));
    EXPECT_FALSE(platform::PathExists(game + "/version_map.txt"));
    EXPECT_TRUE(platform::PathExists(game + "/TALO_Data/Resources/other"));
    EXPECT_TRUE(platform::PathExists(game + "/TALO.exe"));

    // Missing targets are skipped; the game run still starts.
    RepairGame(game, [&] { ++runs; });
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace vh::game
