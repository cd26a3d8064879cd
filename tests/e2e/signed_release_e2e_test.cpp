// Signed releases end to end: the built launcher in headless mode, with a key file in its folder,
// against content roots published and signed by launcher-publish with throwaway keys and served
// by nginx on loopback; hostile roots are published roots edited as a forger would edit them.
#include <gtest/gtest.h>

#include <map>

#include "platform/clock.h"
#include "platform/files.h"
#include "tests/support/child_process.h"
#include "tests/support/content_server.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "util/file_io.h"
#include "util/json.h"
#include "util/md5.h"
#include "util/path.h"
#include "util/signature.h"
#include "util/text.h"

namespace vh::e2e {
namespace {

constexpr int kRunTimeoutMs = 300000;

using Files = std::map<std::string, std::string>;

Files GameOne() {
    return {{"TALO.exe", test::RandomBytes(20000, 1)},
            {"TALO_Data/data.unity3d", test::RandomBytes(50000, 2)},
            {"readme.txt", "version one"}};
}

Files GameTwo() {
    Files files = GameOne();
    files["TALO.exe"] = test::RandomBytes(21000, 3);
    files["readme.txt"] = "version two";
    return files;
}

class SignedReleaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (tmp_ / "xdg-data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (tmp_ / "xdg-config").c_str(), 1);
        ::setenv("VARNHOLT_REPLACE_WAIT_MS", "50", 1);
        root_ = tmp_ / "root";
        util::MakeDirectories(root_);
        util::MakeDirectories(tmp_ / "keys");
        Publish({"keygen", "--out", tmp_ / "keys/a"});
        Publish({"keygen", "--out", tmp_ / "keys/b"});
        tmp_.Write("gate.json", "{}");
        const test::ContentServer server =
            test::StartContentServer(root_, tmp_ / "gate.json", tmp_ / "server");
        ASSERT_FALSE(server.url.empty()) << server.output;
        url_ = server.url;
        ca_ = server.caFile;
        launcher_ = tmp_ / "launcher/launcher";
        ASSERT_TRUE(util::ReadWholeFile(VH_LAUNCHER_BINARY, binary_));
        tmp_.Write("launcher/launcher", binary_);
        platform::SetExecutable(launcher_, true);
        game_ = tmp_ / "game";
    }
    void TearDown() override { test::StopContentServer(tmp_ / "server"); }

    void Publish(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), VH_PUBLISH_BINARY);
        auto result = test::RunProcess(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }
    void WriteFolder(const std::string& folder, const Files& files) {
        util::DeleteTree(tmp_ / folder);
        for (const auto& [name, content] : files)
            tmp_.Write(folder + "/" + name, content);
    }
    // The launcher trusts the public keys named (keys/<name>.pub), in its own folder.
    void TrustKeys(const std::vector<std::string>& names) {
        tmp_.Write("launcher/release_keys.txt", KeyLines(names));
    }
    std::string KeyLines(const std::vector<std::string>& names) {
        std::string lines;
        for (const auto& name : names)
            lines += tmp_.Read("keys/" + name + ".pub");
        return lines;
    }
    // Publishes `files` as game `version` under root/<name>, signed with keys/<key> at `when`
    // (no key: unsigned).
    void PublishGame(const std::string& name, const Files& files, const std::string& version,
                     const std::string& key, int64_t when) {
        WriteFolder("src-" + name, files);
        std::vector<std::string> arguments = {"release",          "--game", tmp_ / ("src-" + name),
                                              "--version",        version,  "--out",
                                              root_ + "/" + name, "--quiet"};
        if (!key.empty()) {
            for (const std::string& word : {std::string("--sign"), tmp_ / ("keys/" + key),
                                            std::string("--signed-at"), std::to_string(when)})
                arguments.push_back(word);
        }
        Publish(arguments);
    }
    // Publishes a launcher package `version` (the running build with a marker line, plus
    // `extra` files) under root/<name>, signed with keys/<key>; returns the new executable.
    std::string PublishLauncher(const std::string& name, const std::string& version,
                                const std::string& key, int64_t when, const Files& extra = {}) {
        Files package = extra;
        package["launcher"] = binary_ + "\n# " + version + "\n";
        WriteFolder("pkg-" + name, package);
        platform::SetExecutable(tmp_ / ("pkg-" + name + "/launcher"), true);
        Publish({"launcher-release", "--dir", tmp_ / ("pkg-" + name), "--version", version, "--out",
                 root_ + "/" + name, "--quiet", "--sign", tmp_ / ("keys/" + key), "--signed-at",
                 std::to_string(when)});
        return package["launcher"];
    }
    void Gate(const std::string& gameRoot, const std::string& launcherRoot = "",
              std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {"gate", "--dlc", url_ + gameRoot + "/", "--out",
                                              tmp_ / "gate.json"};
        if (!launcherRoot.empty()) {
            arguments.push_back("--launcher-dlc");
            arguments.push_back(url_ + launcherRoot + "/");
        }
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        Publish(arguments);
    }
    struct Outcome {
        int exit;
        std::string output;
    };
    Outcome Run(std::vector<std::string> extra = {"--no-launcher-update"}) {
        std::vector<std::string> argv = {launcher_,   "headless", "--json",      "--gate", url_,
                                         "--ca-file", ca_,        "--game-path", game_};
        argv.insert(argv.end(), extra.begin(), extra.end());
        test::ChildProcess child(argv);
        std::string output;
        while (auto line = child.ReadLine(kRunTimeoutMs))
            output += *line + "\n";
        return {child.Stop(), output};
    }
    std::string Log() {
        std::string text;
        util::ReadWholeFile(tmp_ / "launcher/save/launcher.log", text);
        return text;
    }
    void ExpectGame(const Files& files) {
        for (const auto& [name, content] : files) {
            std::string actual;
            EXPECT_TRUE(util::ReadWholeFile(game_ + "/" + name, actual)) << name;
            EXPECT_TRUE(actual == content) << name << " differs";
        }
    }
    // Rewrites one file of a root and its map entry consistently (MD5, size, SHA-256), as a
    // forger who controls the server would; the signature file stays as it was.
    void SwapFile(const std::string& root, const std::string& mapName, const std::string& name,
                  const std::string& content) {
        tmp_.Write("root/" + root + "/" + name, content);
        Json::Value map;
        std::string error;
        ASSERT_TRUE(util::ParseJsonText(tmp_.Read("root/" + root + "/" + mapName), map, error));
        Json::Value& entry = map["list"][name];
        entry["md5"] = util::Md5HexOfBytes(content);
        entry["size"] = Json::Int64(content.size());
        entry["sha256"] = util::Sha256HexOfBytes(content);
        tmp_.Write("root/" + root + "/" + mapName, util::SerializeJson(map));
    }
    // A copy of a published root under another name.
    void CopyRoot(const std::string& from, const std::string& to) {
        auto copied = test::RunProcess({"/bin/cp", "-r", root_ + "/" + from, root_ + "/" + to});
        ASSERT_EQ(copied.exitCode, 0) << copied.output;
    }
    // Waits for the self-updater a launcher run started at its exit.
    void WaitForSelfUpdate(const std::string& expected) {
        const std::string md5 = util::Md5HexOfBytes(expected);
        const int64_t deadline = platform::MonotonicMs() + 60000;
        while (platform::MonotonicMs() < deadline &&
               (util::Md5HexOfFile(launcher_) != md5 ||
                platform::PathExists(tmp_ / "launcher/launcher_temp"))) {
            platform::SleepMs(50);
        }
        ASSERT_EQ(util::Md5HexOfFile(launcher_), md5);
    }

    test::TempDir tmp_;
    std::string root_, url_, ca_, launcher_, game_, binary_;
    Files one_ = GameOne(), two_ = GameTwo();
};

TEST_F(SignedReleaseTest, WithoutAKeyFileNothingIsVerifiedAndTheLogSaysSo) {
    PublishGame("g1", one_, "1_0_1", "", 0);
    Gate("g1");
    Outcome run = Run();
    ASSERT_EQ(run.exit, 0) << run.output;
    ExpectGame(one_);
    EXPECT_NE(Log().find("releases are not verified"), std::string::npos) << Log();
}

TEST_F(SignedReleaseTest, ASignedReleaseInstallsAndEveryForgeryIsRefusedLeavingTheGamePlayable) {
    TrustKeys({"a"});
    PublishGame("g1", one_, "1_0_1", "a", 1000);
    Gate("g1");
    Outcome install = Run();
    ASSERT_EQ(install.exit, 0) << install.output;
    ExpectGame(one_);
    EXPECT_NE(Log().find("releases are verified with 1 key"), std::string::npos) << Log();

    // Each forged root claims version 1_0_2 with other bytes for TALO.exe.
    const std::string evil = "#!/bin/sh\necho owned\n";
    PublishGame("g2", two_, "1_0_2", "a", 2000);
    const std::string signature = tmp_.Read("root/g2/version_map.txt.sig");
    struct Forgery {
        const char* name;
        std::function<void(const std::string& root)> make;
        const char* because;
    };
    const std::vector<Forgery> forgeries = {
        {"a swapped file and map entry",
         [&](const std::string& root) { SwapFile(root, "version_map.txt", "TALO.exe", evil); },
         "its contents differ from what was signed"},
        {"no signature",
         [&](const std::string& root) {
             platform::RemoveFile(root_ + "/" + root + "/version_map.txt.sig");
         },
         "no signature version_map.txt.sig was served"},
        {"a signature by an unknown key",
         [&](const std::string& root) {
             SwapFile(root, "version_map.txt", "TALO.exe", evil);
             Publish({"keygen", "--out", tmp_ / "keys/forger"});
             const std::string map = tmp_.Read("root/" + root + "/version_map.txt");
             tmp_.Write("forged/version_map.txt", map);
             // The publisher signs what it is given: a forger's own key makes a valid signature.
             Publish({"gate", "--dlc", "https://x.invalid/", "--inline-manifest",
                      tmp_ / "forged/version_map.txt", "--sign", tmp_ / "keys/forger", "--out",
                      tmp_ / "forged/gate.json"});
             Json::Value gate;
             std::string error;
             ASSERT_TRUE(util::ParseJsonText(tmp_.Read("forged/gate.json"), gate, error));
             tmp_.Write("root/" + root + "/version_map.txt.sig", gate["CDNSignature"].asString());
         },
         "which this launcher does not trust"},
        // A signature file the server cuts, empties or fills with noise is no signature.
        {"an empty signature file",
         [&](const std::string& root) { tmp_.Write("root/" + root + "/version_map.txt.sig", ""); },
         "no signature version_map.txt.sig was served"},
        {"a truncated signature file",
         [&](const std::string& root) {
             tmp_.Write("root/" + root + "/version_map.txt.sig",
                        signature.substr(0, signature.size() / 2));
         },
         "no signature version_map.txt.sig was served"},
        {"a garbage signature file",
         [&](const std::string& root) {
             tmp_.Write("root/" + root + "/version_map.txt.sig", test::RandomBytes(3000, 9));
         },
         "no signature version_map.txt.sig was served"},
        {"a huge signature file",
         [&](const std::string& root) {
             Json::Value padded;
             std::string error;
             ASSERT_TRUE(util::ParseJsonText(signature, padded, error));
             padded["padding"] = std::string(5 << 20, 'x');
             tmp_.Write("root/" + root + "/version_map.txt.sig", util::SerializeJson(padded));
         },
         "the signature file is larger than"},
        {"a signature whose hex is cut short",
         [&](const std::string& root) {
             Json::Value cut;
             std::string error;
             ASSERT_TRUE(util::ParseJsonText(signature, cut, error));
             cut["signature"] = cut["signature"].asString().substr(0, 100);
             tmp_.Write("root/" + root + "/version_map.txt.sig", util::SerializeJson(cut));
         },
         "the signature is not 128 hex digits"},
    };
    int n = 0;
    for (const auto& forgery : forgeries) {
        SCOPED_TRACE(forgery.name);
        const std::string root = "forged" + std::to_string(n++);
        CopyRoot("g2", root);
        forgery.make(root);
        Gate(root);
        Outcome run = Run();
        EXPECT_EQ(run.exit, 1) << run.output;
        EXPECT_NE(run.output.find("version_map.txt failed to verify"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(forgery.because), std::string::npos) << run.output;
        ExpectGame(one_);
        EXPECT_FALSE(platform::PathExists(game_ + "/tmp_version_map.txt"));
    }

    // The genuine release still installs afterwards.
    Gate("g2");
    Outcome update = Run();
    ASSERT_EQ(update.exit, 0) << update.output;
    ExpectGame(two_);
}

// Stands for an MD5 collision: the server's bytes match the MD5 the studio signed, not its
// SHA-256.
TEST_F(SignedReleaseTest, AFileMatchingItsMd5ButNotItsSignedSha256IsNotPlaced) {
    TrustKeys({"a"});
    PublishGame("g1", one_, "1_0_1", "a", 1000);
    Json::Value map;
    std::string error;
    ASSERT_TRUE(util::ParseJsonText(tmp_.Read("root/g1/version_map.txt"), map, error));
    map["list"]["readme.txt"]["sha256"] = std::string(64, '0');
    tmp_.Write("collide/version_map.txt", util::SerializeJson(map));
    Publish({"gate", "--dlc", "https://x.invalid/", "--inline-manifest",
             tmp_ / "collide/version_map.txt", "--sign", tmp_ / "keys/a", "--signed-at", "1000",
             "--out", tmp_ / "collide/gate.json"});
    Json::Value gate;
    ASSERT_TRUE(util::ParseJsonText(tmp_.Read("collide/gate.json"), gate, error));
    tmp_.Write("root/g1/version_map.txt", util::SerializeJson(map));
    tmp_.Write("root/g1/version_map.txt.sig", gate["CDNSignature"].asString());
    Gate("g1");
    Outcome run = Run();
    EXPECT_EQ(run.exit, 1) << run.output;
    EXPECT_NE(run.output.find("game files differ from the signed version map"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("readme.txt"), std::string::npos) << run.output;
    // Not a file of the release is placed, not even those that match.
    for (const auto& [name, content] : one_)
        EXPECT_FALSE(platform::PathExists(game_ + "/" + name)) << name;
    EXPECT_FALSE(platform::PathExists(game_ + "/version_map.txt"));
}

TEST_F(SignedReleaseTest, AnOlderSignedMapIsAReplayUntilTheStudioSignsItAgain) {
    TrustKeys({"a"});
    PublishGame("g1", one_, "1_0_1", "a", 1000);
    PublishGame("g2", two_, "1_0_2", "a", 2000);
    Gate("g2");
    ASSERT_EQ(Run().exit, 0);
    ExpectGame(two_);

    // The previous release, exactly as it was signed: a replay.
    Gate("g1");
    Outcome replay = Run();
    EXPECT_EQ(replay.exit, 1) << replay.output;
    EXPECT_NE(replay.output.find("an old release is being replayed"), std::string::npos)
        << replay.output;
    ExpectGame(two_);

    // A rollback the studio means: the old content signed again, at a later time.
    PublishGame("g1again", one_, "1_0_1", "a", 3000);
    Gate("g1again");
    Outcome rollback = Run();
    ASSERT_EQ(rollback.exit, 0) << rollback.output;
    ExpectGame(one_);
}

TEST_F(SignedReleaseTest, AMapSignedForTheLauncherIsNotTheGames) {
    TrustKeys({"a"});
    PublishLauncher("l1", "1.0.1", "a", 1000);
    // The launcher's signed map and its files, served where the game's are asked for.
    CopyRoot("l1", "posing");
    ASSERT_TRUE(platform::RenameFile(root_ + "/posing/launcher_version_map.txt",
                                     root_ + "/posing/version_map.txt"));
    ASSERT_TRUE(platform::RenameFile(root_ + "/posing/launcher_version_map.txt.sig",
                                     root_ + "/posing/version_map.txt.sig"));
    Gate("posing");
    Outcome run = Run();
    EXPECT_EQ(run.exit, 1) << run.output;
    EXPECT_NE(run.output.find("it is signed for the launcher, not the game"), std::string::npos)
        << run.output;
    EXPECT_FALSE(platform::PathExists(game_ + "/launcher"));
}

TEST_F(SignedReleaseTest, AGateInliningAnUnsignedManifestIsNotBelieved) {
    TrustKeys({"a"});
    PublishGame("g1", one_, "1_0_1", "a", 1000);
    // The gate hands out its own map for the genuine root: another TALO.exe.
    CopyRoot("g1", "gatecopy");
    SwapFile("gatecopy", "version_map.txt", "TALO.exe", "#!/bin/sh\necho owned\n");
    Gate("g1", "", {"--inline-manifest", root_ + "/gatecopy/version_map.txt"});
    Outcome run = Run();
    ASSERT_EQ(run.exit, 0) << run.output;
    ExpectGame(one_);
    EXPECT_NE(Log().find("the gate's inline version map failed to verify"), std::string::npos)
        << Log();

    // Signed by the studio, the inline map is used and the map is not fetched again.
    util::DeleteTree(game_);
    Gate("g1", "",
         {"--inline-manifest", root_ + "/g1/version_map.txt", "--sign", tmp_ / "keys/a",
          "--signed-at", "1500"});
    Outcome inlined = Run();
    ASSERT_EQ(inlined.exit, 0) << inlined.output;
    ExpectGame(one_);
    EXPECT_NE(Log().find("the gate sent the game's version map itself"), std::string::npos);
}

TEST_F(SignedReleaseTest, ALauncherPackageWithAReplacedLauncherIsNotInstalled) {
    TrustKeys({"a"});
    PublishGame("g1", one_, "1_0_1", "a", 1000);
    PublishLauncher("l1", "1.0.1", "a", 1000);
    SwapFile("l1", "launcher_version_map.txt", "launcher", "#!/bin/sh\necho owned\n");
    Gate("g1", "l1");
    Outcome run = Run({});
    EXPECT_EQ(run.exit, 0) << run.output;
    EXPECT_NE(Log().find("launcher_version_map.txt failed to verify: its contents differ"),
              std::string::npos)
        << Log();
    // Nothing waits for the self-updater, and the launcher's map still names the running build.
    EXPECT_FALSE(platform::PathExists(tmp_ / "launcher/update/launcher/launcher"));
    EXPECT_FALSE(platform::PathExists(tmp_ / "launcher/launcher_temp"));
    EXPECT_EQ(util::Md5HexOfFile(launcher_), util::Md5HexOfBytes(binary_));
    std::string launcherMap;
    util::ReadWholeFile(tmp_ / "launcher/launcher_version_map.txt", launcherMap);
    EXPECT_EQ(launcherMap.find("1.0.1"), std::string::npos) << launcherMap;
    ExpectGame(one_);
}

TEST_F(SignedReleaseTest, KeysRotateThroughASignedLauncherUpdateAndARetiredKeyIsRefused) {
    TrustKeys({"a"});
    // Package 1.0.1, signed with the old key, carries the new key only.
    const std::string updated =
        PublishLauncher("l1", "1.0.1", "a", 1000, {{"release_keys.txt", KeyLines({"b"})}});
    PublishGame("g1", one_, "1_0_1", "b", 1000);
    Gate("g1", "l1");
    Outcome rotate = Run({});
    ASSERT_EQ(rotate.exit, 0) << rotate.output;
    // The key file is placed with the package; the game, signed with the new key, installs in
    // the same run.
    EXPECT_EQ(tmp_.Read("launcher/release_keys.txt"), KeyLines({"b"}));
    ExpectGame(one_);
    WaitForSelfUpdate(updated);

    // The old key is retired: neither a launcher package nor a game signed only by it is used.
    PublishLauncher("l2", "1.0.2", "a", 2000);
    PublishGame("g2", two_, "1_0_2", "a", 2000);
    Gate("g2", "l2");
    Outcome retired = Run({});
    EXPECT_EQ(retired.exit, 1) << retired.output;
    EXPECT_NE(Log().find("launcher_version_map.txt failed to verify: it is signed by key"),
              std::string::npos)
        << Log();
    EXPECT_NE(retired.output.find("which this launcher does not trust"), std::string::npos)
        << retired.output;
    EXPECT_EQ(util::Md5HexOfFile(launcher_), util::Md5HexOfBytes(updated));
    ExpectGame(one_);
}

TEST_F(SignedReleaseTest, APreDownloadIsHeldToTheSameRules) {
    TrustKeys({"a"});
    PublishGame("g1", one_, "1_0_1", "a", 1000);
    PublishGame("g2", two_, "1_0_2", "a", 2000);
    Gate("g1");
    ASSERT_EQ(Run().exit, 0);
    SwapFile("g2", "version_map.txt", "TALO.exe", "#!/bin/sh\necho owned\n");
    Gate("g1", "", {"--predlc", url_ + "g2/"});
    Outcome pre = Run({"--no-launcher-update", "--predownload"});
    EXPECT_EQ(pre.exit, 3) << pre.output;
    EXPECT_NE(pre.output.find("version_map.txt failed to verify"), std::string::npos) << pre.output;
    EXPECT_FALSE(platform::PathExists(tmp_ / "launcher/update/predownload/1_0_2"));
}

}  // namespace
}  // namespace vh::e2e
