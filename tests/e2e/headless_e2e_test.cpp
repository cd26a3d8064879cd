// The built launcher in headless mode against content published by launcher-publish and served
// by scripts/content-server.sh (nginx on loopback, HTTPS with a throwaway CA).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include "manifest/generator.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "tests/support/child_process.h"
#include "tests/support/content_server.h"
#include "tests/support/fault_server.h"
#include "tests/support/nginx_server.h"
#include "tests/support/run_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/silent_listener.h"
#include "tests/support/temp_dir.h"
#include "util/file_io.h"
#include "util/folders.h"
#include "util/json.h"
#include "util/md5.h"
#include "util/path.h"
#include "util/text.h"

namespace vh::e2e {
namespace {

// Generous: a loaded two-core machine runs several builds besides.
constexpr int kRunTimeoutMs = 300000;

using Files = std::map<std::string, std::string>;

// Whether a self-updater's copy of the launcher is still in the folder (it deletes itself when
// done).
bool HasSelfUpdaterCopy(const std::string& folder) {
    for (const auto& entry :
         platform::ListDirectory(folder).value_or(std::vector<platform::DirectoryEntry>{})) {
        if (manifest::IsSelfUpdaterCopyName(entry.name))
            return true;
    }
    return false;
}

std::string RandomText(size_t size, uint32_t seed) {
    return test::RandomBytes(size, seed);
}

// A game version: a few large files, a few small ones, the Unity resource file.
Files GameVersion1() {
    Files files;
    files["TALO.exe"] = RandomText(300000, 1);
    files["TALO_Data/data.unity3d"] = RandomText(3000000, 2);
    files["TALO_Data/Resources/unity_default_resources"] = RandomText(40000, 3);
    for (int i = 0; i < 6; ++i) {
        files["levels/level" + std::to_string(i) + ".bin"] = RandomText(900000, 10 + i);
    }
    files["readme.txt"] = "version one";
    // Names an address cannot carry as they are: blanks, "#", a literal "%20", "+", non-ASCII.
    files["TALO_Data/unity default resources"] = RandomText(400000, 4);
    files["Sound #2/bank 1.bnk"] = RandomText(20000, 5);
    files["literally 100%20.txt"] = "percent";
    files["c++ runtime/a+b.dll"] = RandomText(30000, 6);
    files
        ["Donn\xc3\xa9"
         "es/\xc3\xbc"
         "ber.txt"] =
            "\xc3\xbc"
            "ber eins";
    return files;
}

Files GameVersion2() {
    Files files = GameVersion1();
    // Patchable edits: a few bytes changed inside large files.
    for (const char* name : {"TALO_Data/data.unity3d", "levels/level1.bin", "levels/level4.bin",
                             "TALO_Data/unity default resources"}) {
        std::string& content = files[name];
        for (size_t at = 1000; at < content.size(); at += 250000)
            content[at] ^= 0x5a;
        content.insert(content.size() / 2, "inserted in version two");
    }
    files["TALO.exe"] = RandomText(310000, 21);  // rewritten completely
    files["levels/level6.bin"] = RandomText(500000, 22);
    files["readme.txt"] = "version two";
    files
        ["Donn\xc3\xa9"
         "es/\xc3\xbc"
         "ber.txt"] =
            "\xc3\xbc"
            "ber zwei";
    files["Sound #2/bank 1.bnk"] = RandomText(21000, 23);
    return files;
}

class HeadlessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The launcher and its self-updater inherit these: nothing reaches the real home.
        ::setenv("XDG_DATA_HOME", (tmp_ / "xdg-data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (tmp_ / "xdg-config").c_str(), 1);
        ::setenv("VARNHOLT_REPLACE_WAIT_MS", "50", 1);
        root_ = tmp_ / "root";
        util::MakeDirectories(root_);
        WriteFolder("v1", v1_);
        WriteFolder("v2", v2_);
        Publish({"release", "--game", tmp_ / "v1", "--version", "1_0_1", "--out", root_ + "/g101",
                 "--quiet"});
        Publish({"release", "--game", tmp_ / "v2", "--version", "1_0_2", "--previous",
                 tmp_ / "v1" + ":1_0_1", "--out", root_ + "/g102", "--quiet"});
        tmp_.Write("gate.json", "{}");
        const test::ContentServer server =
            test::StartContentServer(root_, tmp_ / "gate.json", tmp_ / "server");
        ASSERT_FALSE(server.url.empty()) << server.output;
        url_ = server.url;
        ca_ = server.caFile;
        launcher_ = tmp_ / "launcher/launcher";
        std::string binary;
        ASSERT_TRUE(util::ReadWholeFile(VH_LAUNCHER_BINARY, binary));
        tmp_.Write("launcher/launcher", binary);
        platform::SetExecutable(launcher_, true);
        game_ = tmp_ / "game";
    }
    void TearDown() override { test::StopContentServer(tmp_ / "server"); }

    void WriteFolder(const std::string& folder, const Files& files) {
        for (const auto& [name, content] : files)
            tmp_.Write(folder + "/" + name, content);
    }
    void Publish(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), VH_PUBLISH_BINARY);
        auto result = test::RunProcess(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }
    // Points the gate at a game root (and optionally the launcher package root and the root of
    // the next version to pre-download).
    void Gate(const std::string& gameRoot, int patchOption, const std::string& launcherRoot = "",
              const std::string& preRoot = "") {
        std::vector<std::string> arguments = {"gate",
                                              "--dlc",
                                              url_ + gameRoot + "/",
                                              "--patch-option",
                                              std::to_string(patchOption),
                                              "--out",
                                              tmp_ / "gate.json"};
        if (!launcherRoot.empty()) {
            arguments.push_back("--launcher-dlc");
            arguments.push_back(url_ + launcherRoot + "/");
        }
        if (!preRoot.empty()) {
            arguments.push_back("--predlc");
            arguments.push_back(url_ + preRoot + "/");
        }
        Publish(arguments);
    }
    std::vector<std::string> Headless(std::vector<std::string> extra) {
        std::vector<std::string> argv = {launcher_,   "headless", "--json",      "--gate", url_,
                                         "--ca-file", ca_,        "--game-path", game_};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }
    // Standard output and standard error together: JSON lines, then the error text.
    struct Outcome {
        int exit;
        std::string output;
    };
    // Launcher 1.0.1 (a new executable, resources, a runtime file and a font) for the launcher
    // folder at 1.0.0, and a gate naming it.
    Files PublishLauncherUpdate() {
        auto made = test::RunProcess({launcher_, "make_version", "1.0.0"});
        EXPECT_EQ(made.exitCode, 0) << made.output;
        std::string binary;
        EXPECT_TRUE(util::ReadWholeFile(launcher_, binary));
        Files package = {{"launcher", binary + "\n# 1.0.1\n"},
                         {"resources.zip", RandomText(5000, 31)},
                         {"cef/runtime.pak", RandomText(7000, 32)},
                         {"LomaN.ttf", RandomText(3000, 33)}};
        WriteFolder("package", package);
        platform::SetExecutable(tmp_ / "package/launcher", true);
        Publish({"launcher-release", "--dir", tmp_ / "package", "--version", "1.0.1", "--out",
                 root_ + "/launcher"});
        Gate("g102", 0, "launcher");
        return package;
    }

    Outcome Run(std::vector<std::string> extra = {"--no-launcher-update"}) {
        return RunArgv(Headless(extra));
    }
    Outcome RunArgv(const std::vector<std::string>& argv) {
        test::ChildProcess child(argv);
        std::string output;
        while (auto line = child.ReadLine(kRunTimeoutMs))
            output += *line + "\n";
        return {child.Stop(), output};
    }

    // Bytes the server sent per path since the last call.
    std::map<std::string, int64_t> ServedSinceLastLook() {
        std::string log;
        util::ReadWholeFile(tmp_ / "server/logs/access.log", log);
        std::map<std::string, int64_t> served;
        // Lines: METHOD URI STATUS range="RANGE" bytes=N proto=PROTOCOL, where the URI is
        // logged decoded and may hold blanks.
        for (const auto& line : util::SplitString(log.substr(logOffset_), "\n")) {
            const size_t methodEnd = line.find(' ');
            const size_t rangeAt = line.find(" range=\"");
            const size_t bytesAt = line.find("\" bytes=", rangeAt);
            if (methodEnd == std::string::npos || rangeAt == std::string::npos ||
                bytesAt == std::string::npos)
                continue;
            const size_t statusAt = line.rfind(' ', rangeAt - 1);
            if (statusAt <= methodEnd)
                continue;
            served[line.substr(methodEnd + 1, statusAt - methodEnd - 1)] +=
                std::stoll(line.substr(bytesAt + 8));
        }
        logOffset_ = log.size();
        return served;
    }
    // Only the files of a root (not the gate, manifests or patch lists).
    static int64_t FileBytes(const std::map<std::string, int64_t>& served) {
        int64_t total = 0;
        for (const auto& [path, bytes] : served) {
            if (path.find("version_map.txt") == std::string::npos &&
                path.find("patch_list.txt") == std::string::npos && path != "/get/urls") {
                total += bytes;
            }
        }
        return total;
    }

    void ExpectGame(const Files& files) {
        for (const auto& [name, content] : files) {
            std::string actual;
            EXPECT_TRUE(util::ReadWholeFile(game_ + "/" + name, actual)) << name;
            EXPECT_TRUE(actual == content) << name << " differs";
        }
        std::vector<std::string> present;
        util::ListFilesRecursive(game_, present, {"save"});
        // The release files, the version map and the Unity copy with blanks.
        EXPECT_EQ(present.size(), files.size() + 2);
    }

    test::TempDir tmp_;
    Files v1_ = GameVersion1(), v2_ = GameVersion2();
    std::string root_, url_, ca_, launcher_, game_;
    size_t logOffset_ = 0;
};

TEST_F(HeadlessTest, InstallThenUpdateByEachPatchOptionThenNothingToDo) {
    for (int patchOption : {0, 1, 2}) {
        SCOPED_TRACE("patchOption " + std::to_string(patchOption));
        util::DeleteTree(game_);
        Gate("g101", patchOption);
        // Without launcher updates the launcher run still reads "PatchOption" from the gate.
        Outcome install = Run();
        ASSERT_EQ(install.exit, 0) << install.output;
        ExpectGame(v1_);
        EXPECT_NE(install.output.find(R"({"end": true, "exit": 0, "error": ""})"),
                  std::string::npos);
        ServedSinceLastLook();

        // A journal of another version left behind is ignored.
        tmp_.Write("launcher/update/apply_list.txt",
                   R"({"version": "1_0_9", "fileList": ["levels/level1.bin", "TALO.exe"]})");
        Gate("g102", patchOption);
        Outcome update = Run();
        ASSERT_EQ(update.exit, 0) << update.output;
        ExpectGame(v2_);
        auto served = ServedSinceLastLook();
        const bool patched = patchOption > 0;
        EXPECT_EQ(served.count("/g102/patchs/1_0_1/levels/level1.bin.patch") > 0, patched)
            << update.output;
        EXPECT_EQ(served.count("/g102/levels/level1.bin") > 0, !patched);
        EXPECT_EQ(served.count("/g102/patchs/1_0_1/TALO_Data/unity default resources.patch") > 0,
                  patched)
            << update.output;
        EXPECT_EQ(served.count("/g102/levels/level0.bin"), 0u) << "unchanged files stay";
        EXPECT_FALSE(platform::PathExists(tmp_ / "launcher/update/apply_list.txt"));

        Outcome again = Run();
        ASSERT_EQ(again.exit, 0) << again.output;
        EXPECT_EQ(FileBytes(ServedSinceLastLook()), 0) << "nothing to do downloads nothing";
    }
}

TEST_F(HeadlessTest, RepairRestoresDeletedAndDamagedFiles) {
    Gate("g102", 2);
    ASSERT_EQ(Run().exit, 0);
    platform::RemoveFile(game_ + "/levels/level2.bin");
    tmp_.Write("game/levels/level3.bin", "damaged");
    ServedSinceLastLook();
    Outcome repair = Run({"--no-launcher-update", "--repair"});
    ASSERT_EQ(repair.exit, 0) << repair.output;
    ExpectGame(v2_);
    auto served = ServedSinceLastLook();
    EXPECT_EQ(FileBytes(served),
              int64_t(v2_["levels/level2.bin"].size() + v2_["levels/level3.bin"].size()));
}

TEST_F(HeadlessTest, FailuresExitWithTheComposedErrorAndWriteNothingOutside) {
    // A hostile root: its manifest names files outside the game folder.
    tmp_.Write("root/hostile/version_map.txt",
               R"({"list": {"../evil": {"md5": "0123456789abcdef0123456789abcdef", "size": 4},
                             "/abs": {"md5": "0123456789abcdef0123456789abcdef", "size": 4}},
                   "version": "1_0_2"})");
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string expected;
        std::string explained;  // the plain words under the dialog's text
    };
    std::vector<Case> cases = {
        {"manifest 404", [&] { Gate("missing", 0); }, "Request Failed:",
         "What failed: the request to " + url_ +
             "missing/version_map.txt: the server answered HTTP 404"},
        {"file 404",
         [&] {
             std::string manifest;
             util::ReadWholeFile(root_ + "/g102/version_map.txt", manifest);
             tmp_.Write("root/broken/version_map.txt", manifest);
             Gate("broken", 0);
         },
         ",404(", "\" from " + url_ + "broken/"},
        {"hostile manifest", [&] { Gate("hostile", 0); }, "Invalid file name", "What failed: "},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        Outcome failed = Run();
        EXPECT_EQ(failed.exit, 1);
        EXPECT_NE(failed.output.find(c.expected), std::string::npos) << failed.output;
        EXPECT_NE(failed.output.find(c.explained), std::string::npos) << failed.output;
        if (c.what == std::string("file 404")) {
            EXPECT_NE(failed.output.find("the server answered HTTP 404"), std::string::npos)
                << failed.output;
        }
        EXPECT_NE(failed.output.find(R"("end": true, "exit": 1)"), std::string::npos);
        EXPECT_FALSE(platform::PathExists(tmp_ / "evil"));
        EXPECT_FALSE(platform::PathExists("/abs"));
    }
    // What the player would attach to a support request tells each failure in words.
    const std::string log = tmp_.Read("launcher/save/launcher.log");
    for (const std::string& words : {
             std::string("state RequestRemote -> UpdateError, target game, RequestRemote failed: "
                         "Request Failed:"),
             std::string("download failed: ") /* the file 404 */,
             " failed on every server; the last one asked: " + url_ + "broken/",
             std::string("DownloadFiles failed: "),
             std::string("CheckVersion failed: Invalid file name, detail: ../evil"),
         }) {
        EXPECT_NE(log.find(words), std::string::npos) << words << "\n in:\n" << log;
    }

    // The gate down: nothing answers on its address.
    test::StopContentServer(tmp_ / "server");
    Outcome down = Run();
    EXPECT_EQ(down.exit, 1);
    EXPECT_NE(down.output.find("Request Failed:"), std::string::npos) << down.output;
    EXPECT_NE(down.output.find("get/urls"), std::string::npos) << down.output;
}

// The value of "l" (or "w") in a JSON message line of `msg`; -1 for other lines.
int64_t MessageValue(const std::string& line, int msg, const char* key) {
    if (line.find("\"msg\": " + std::to_string(msg) + ",") == std::string::npos)
        return -1;
    size_t at = line.find(std::string("\"") + key + "\": ");
    return at == std::string::npos ? -1 : std::stoll(line.substr(at + std::strlen(key) + 4));
}

TEST_F(HeadlessTest, KilledDuringDownloadsResumesWithoutFetchingTwice) {
    Gate("g101", 0);
    ASSERT_EQ(Run().exit, 0);
    Gate("g102", 0);
    int64_t total = 0;
    {
        test::ChildProcess child(Headless({"--no-launcher-update", "--limit", "300"}));
        int64_t done = 0;
        while (auto next = child.ReadLine(kRunTimeoutMs)) {
            // The total grows while files are queued; wait for real progress either way.
            total = std::max(total, MessageValue(*next, 2129, "w"));
            done = std::max(done, MessageValue(*next, 2129, "l"));
            if (total > 0 && done >= total / 4 && done >= 512 * 1024)
                break;
        }
        ASSERT_GE(done, total / 4) << "the download never got a quarter done";
        // A second launcher of the same folder touches nothing and says so.
        Outcome second = Run();
        EXPECT_EQ(second.exit, 4) << second.output;
        child.Stop(SIGKILL);
    }
    ServedSinceLastLook();
    Outcome resumed = Run();
    ASSERT_EQ(resumed.exit, 0) << resumed.output;
    ExpectGame(v2_);
    // The run starts its count from what the resume records kept; only the rest is fetched
    // (plus what arrived after the last record flush, at most about a second's worth).
    // The restarted run's own full total is the largest it reports.
    std::vector<std::string> lines = util::SplitString(resumed.output, "\n");
    int64_t resumedTotal = 0;
    for (const auto& line : lines)
        resumedTotal = std::max(resumedTotal, MessageValue(line, 2129, "w"));
    int64_t kept = -1;
    for (const auto& line : lines) {
        if (kept < 0 && MessageValue(line, 2129, "w") == resumedTotal)
            kept = MessageValue(line, 2129, "l");
    }
    EXPECT_GT(kept, 0);
    EXPECT_LE(FileBytes(ServedSinceLastLook()), resumedTotal - kept + 512 * 1024);
}

TEST_F(HeadlessTest, KilledDuringTheApplyFinishesWithoutDownloadingAgain) {
    Gate("g101", 2);
    ASSERT_EQ(Run().exit, 0);
    Gate("g102", 2);
    {
        test::ChildProcess child(Headless({"--no-launcher-update"}));
        bool downloaded = false;
        while (auto next = child.ReadLine(kRunTimeoutMs)) {
            const std::string& line = *next;
            int64_t total = MessageValue(line, 2129, "w");
            if (total > 0 && MessageValue(line, 2129, "l") == total)
                downloaded = true;
            if (downloaded && MessageValue(line, 2127, "l") > 0)
                break;
        }
        child.Stop(SIGKILL);
    }
    ServedSinceLastLook();
    Outcome finished = Run();
    ASSERT_EQ(finished.exit, 0) << finished.output;
    ExpectGame(v2_);
    EXPECT_EQ(FileBytes(ServedSinceLastLook()), 0);
    // No patch, partial file or resume record of the update stays behind.
    std::vector<std::string> left;
    util::ListFilesRecursive(tmp_ / "launcher/update", left);
    EXPECT_TRUE(left.empty()) << left.front();
}

// The frames the fake game received, as "<window> <msg> <w> <l>" lines.
std::vector<std::string> GameFrames(const std::string& gamePath) {
    std::string text;
    util::ReadWholeFile(gamePath + "/fake_game_frames.log", text);
    return util::SplitString(text, "\n");
}

// The deployment's endpoints in save/setting.json; the gate comes from --gate.
void WriteTelemetryEndpoints(test::TempDir& tmp, const std::string& track,
                             const std::string& attribution) {
    Json::Value settings(Json::objectValue);
    settings["TrackURL"] = track;
    settings["AttributionURL"] = attribution;
    util::MakeDirectories(tmp / "launcher/save");
    ASSERT_TRUE(util::WriteJsonFile(tmp / "launcher/save/setting.json", settings));
}

TEST_F(HeadlessTest, AnInstallsReportsReachTheConfiguredEndpoints) {
    test::FaultServer capture;
    ASSERT_TRUE(capture.ok());
    WriteTelemetryEndpoints(tmp_, capture.Url() + "track/json_track?token=0123456789abcdef01234567",
                            capture.Url() + "v1/adjust");
    Gate("g101", 2);
    Outcome install = Run();
    ASSERT_EQ(install.exit, 0) << install.output;
    ExpectGame(v1_);

    std::vector<Json::Value> events;
    std::vector<std::string> attributions;
    for (const auto& request : capture.Requests()) {
        if (request.path == "/v1/adjust") {
            EXPECT_EQ(request.method, "GET");
            attributions.push_back(request.query);
            continue;
        }
        ASSERT_EQ(request.path, "/track/json_track");
        EXPECT_EQ(request.query, "token=0123456789abcdef01234567");
        Json::Value body;
        std::string error;
        ASSERT_TRUE(util::ParseJsonText(request.body, body, error)) << request.body;
        events.push_back(body);
    }
    auto find = [&](const char* logType, const char* key, const char* value) -> const Json::Value* {
        for (const Json::Value& event : events) {
            if (event["log_type"].asString() == logType && event[key].asString() == value)
                return &event;
        }
        return nullptr;
    };
    // The run stands for a press of the game button showing "install".
    const Json::Value* detail = find("qvrolepclauncherdetail", "action_id", "14");
    ASSERT_NE(detail, nullptr) << install.output;
    EXPECT_FALSE(detail->isMember("speed"));
    EXPECT_NE(find("qvrolepcstarteruiclick", "action", "install"), nullptr);
    const Json::Value* step = find("qvrolepclauncher", "step", "install");
    ASSERT_NE(step, nullptr);
    EXPECT_EQ((*step)["install_game_path"].asString(), game_);
    EXPECT_EQ((*step)["install_launcher_path"].asString(), tmp_ / "launcher");
    EXPECT_EQ((*step)["game_id"].asString(), "10043");
    ASSERT_FALSE(attributions.empty());
    EXPECT_NE(attributions.front().find("&event_name=click_launch_download_game&"),
              std::string::npos)
        << attributions.front();
    // A download long enough to be measured also reports its end, as a first installation.
    if (const Json::Value* finished = find("qvrolepclauncherdetail", "action_id", "17")) {
        EXPECT_NE((*finished)["size"].asString(), "");
        EXPECT_NE(find("qvrolepclauncher", "action_type", "done"), nullptr);
    }
}

TEST_F(HeadlessTest, DeadTelemetryEndpointsCostTheInstallNothing) {
    test::SilentListener silent;
    ASSERT_TRUE(silent.ok());
    WriteTelemetryEndpoints(
        tmp_, silent.Url() + "track/json_track",
        "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/v1/adjust");
    Gate("g101", 2);
    Outcome install = Run();
    ASSERT_EQ(install.exit, 0) << install.output;
    ExpectGame(v1_);
    EXPECT_NE(install.output.find(R"({"end": true, "exit": 0, "error": ""})"), std::string::npos);
}

// An endpoint that holds every report costs neither the install nor the exit anything: the
// download ends while the endpoint still holds the first report and the launcher still waits
// for its answer, and the launcher ends without waiting for the reports it could not send.
TEST_F(HeadlessTest, AReportEndpointThatHoldsEveryRequestHoldsUpNeitherTheInstallNorTheExit) {
    test::FaultServer endpoint;
    ASSERT_TRUE(endpoint.ok());
    endpoint.SetDefaultReply(test::FaultReply::Hold(10000));
    WriteTelemetryEndpoints(tmp_, endpoint.Url() + "track/json_track",
                            endpoint.Url() + "v1/adjust");
    Gate("g101", 2);
    test::ChildProcess child(Headless({"--no-launcher-update"}));
    std::string output;
    std::optional<std::vector<test::HeldRequest>> atDownloadEnd;
    while (auto line = child.ReadLine(kRunTimeoutMs)) {
        output += *line + "\n";
        Json::Value message;
        std::string error;
        if (atDownloadEnd || !util::ParseJsonText(*line, message, error) ||
            message["name"].asString() != "MSG_DOWNLOAD_PROGRESS")
            continue;
        if (message["w"].asInt64() > 0 && message["w"].asInt64() == message["l"].asInt64())
            atDownloadEnd = endpoint.Holds();
    }
    const int exit = child.Stop();  // the output ended: only reaped
    const std::vector<test::HeldRequest> atExit = endpoint.Holds();
    endpoint.ReleaseHolds();
    ASSERT_EQ(exit, 0) << output;
    ExpectGame(v1_);
    ASSERT_TRUE(atDownloadEnd.has_value()) << output;
    ASSERT_FALSE(atDownloadEnd->empty()) << "no report had arrived when the download ended";
    EXPECT_EQ(atDownloadEnd->front().fate, test::HeldRequest::Fate::Waiting);
    for (const test::HeldRequest& held : atExit)
        EXPECT_NE(held.fate, test::HeldRequest::Fate::Answered) << held.path;
    EXPECT_NE(tmp_.Read("launcher/save/launcher.log").find("reports dropped at exit"),
              std::string::npos);
}

TEST_F(HeadlessTest, PlayStartsTheGameWhichRegistersAndHearsThePreDownloadStage) {
    std::string fakeGame;
    ASSERT_TRUE(util::ReadWholeFile(VH_FAKE_GAME_BINARY, fakeGame));
    Files game = GameVersion1();
    game["TALO.exe"] = fakeGame;
    WriteFolder("playable", game);
    Publish({"release", "--game", tmp_ / "playable", "--version", "1_0_1", "--out", root_ + "/play",
             "--quiet"});
    Gate("play", 0);
    test::ScopedEnv instance("VH_FAKE_GAME_INSTANCE",
                             "vh-e2e-instance-" + std::to_string(::getpid()));

    Outcome run = Run({"--no-launcher-update", "--play"});
    ASSERT_EQ(run.exit, 0) << run.output;
    // The game learnt the launcher's bridge, registered its window and was told the stage
    // (none: a headless run leaves no pre-download) as w 0, l the stage.
    std::string startText, error;
    Json::Value start;
    ASSERT_TRUE(util::ReadWholeFile(game_ + "/fake_game_start.json", startText));
    ASSERT_TRUE(util::ParseJsonText(startText, start, error)) << error;
    EXPECT_EQ(start["cwd"].asString(), game_);
    ASSERT_EQ(start["argv"].size(), 2u);
    EXPECT_EQ(start["argv"][1].asString(), util::Md5HexOfFile(game_ + "/version_map.txt"));
    EXPECT_NE(run.output.find(R"({"msg": 2525, "name": "MSG_GAME_REGISTER")"), std::string::npos)
        << run.output;
    const int64_t deadline = platform::MonotonicMs() + 60000;
    auto frames = GameFrames(game_);
    while (std::find(frames.begin(), frames.end(), "1 2527 0 0") == frames.end() &&
           platform::MonotonicMs() < deadline) {
        platform::SleepMs(20);
        frames = GameFrames(game_);
    }
    EXPECT_NE(std::find(frames.begin(), frames.end(), "1 2527 0 0"), frames.end())
        << startText << run.output;
}

TEST_F(HeadlessTest, LauncherUpdateHandsItsOwnFilesToTheSelfUpdaterAtExit) {
    Files package = PublishLauncherUpdate();

    // The player asked to play, but the launcher prompt ends the game's entry: the game is not
    // started, and the run says so.
    Outcome run = Run({"--play"});
    EXPECT_EQ(run.exit, 1) << run.output;
    EXPECT_NE(run.output.find("the game was not started"), std::string::npos) << run.output;
    ExpectGame(v2_);
    EXPECT_NE(run.output.find("A new version of the Launcher"), std::string::npos) << run.output;
    EXPECT_EQ(tmp_.Read("launcher/resources.zip"), package["resources.zip"]);

    // The self-updater replaces the executable and moves the runtime and font files once the
    // launcher has ended; it starts nothing afterwards.
    const std::string expected = util::Md5HexOfBytes(package["launcher"]);
    const int64_t deadline = platform::MonotonicMs() + 60000;
    while (platform::MonotonicMs() < deadline &&
           (util::Md5HexOfFile(launcher_) != expected || HasSelfUpdaterCopy(tmp_ / "launcher"))) {
        platform::SleepMs(50);
    }
    EXPECT_EQ(util::Md5HexOfFile(launcher_), expected);
    EXPECT_EQ(tmp_.Read("launcher/cef/runtime.pak"), package["cef/runtime.pak"]);
    EXPECT_EQ(tmp_.Read("launcher/LomaN.ttf"), package["LomaN.ttf"]);
    EXPECT_FALSE(platform::PathExists(tmp_ / "launcher/update/cef_update.txt"));
}

// A launcher folder that another user could change is not updated from: the run says why, the
// new files keep waiting and nothing is started in their name.
TEST_F(HeadlessTest, ALauncherFolderOthersCanChangeIsNotUpdatedFrom) {
    const std::string binary = tmp_.Read("launcher/launcher");
    PublishLauncherUpdate();
    ASSERT_EQ(::chmod((tmp_ / "launcher").c_str(), 0775), 0);

    Outcome run = Run({});
    EXPECT_EQ(run.exit, 0) << run.output;
    EXPECT_NE(run.output.find("the launcher did not update itself: " + tmp_ / "launcher/" +
                              " can be changed by other users"),
              std::string::npos)
        << run.output;
    ExpectGame(v2_);
    EXPECT_EQ(tmp_.Read("launcher/launcher"), binary);
    EXPECT_TRUE(platform::PathExists(tmp_ / "launcher/update/launcher/launcher"));
    EXPECT_FALSE(HasSelfUpdaterCopy(tmp_ / "launcher"));
    EXPECT_NE(tmp_.Read("launcher/save/launcher.log").find("the launcher did not update itself"),
              std::string::npos);
}

// Version 1_0_3 beside 1_0_2: patchable edits, a rewritten file, a new one.
Files GameVersion3() {
    Files files = GameVersion2();
    for (const char* name : {"TALO_Data/data.unity3d", "levels/level2.bin"}) {
        std::string& content = files[name];
        for (size_t at = 5000; at < content.size(); at += 300000)
            content[at] ^= 0x33;
    }
    files["levels/level7.bin"] = RandomText(700000, 41);
    files["levels/level5.bin"] = RandomText(900000, 42);
    files["readme.txt"] = "version three";
    files["Sound #2/bank 1.bnk"] = RandomText(22000, 43);
    return files;
}

class PreDownloadTest : public HeadlessTest {
  protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        WriteFolder("v3", v3_);
        Publish({"release", "--game", tmp_ / "v3", "--version", "1_0_3", "--previous",
                 tmp_ / "v2" + ":1_0_2", "--out", root_ + "/g103", "--quiet"});
    }
    // Installs 1_0_2 and announces 1_0_3 for pre-download.
    void InstallThenAnnounce(int patchOption) {
        Gate("g102", patchOption);
        Outcome install = Run();
        ASSERT_EQ(install.exit, 0) << install.output;
        Gate("g102", patchOption, "", "g103");
        ServedSinceLastLook();
    }
    std::string PreFolder() { return tmp_ / "launcher/update/predownload/1_0_3"; }
    // How often `text` occurs in `output`.
    static size_t Count(const std::string& output, const std::string& text) {
        size_t count = 0;
        for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
            ++count;
        return count;
    }

    Files v3_ = GameVersion3();
};

TEST_F(PreDownloadTest, ThePreDownloadedVersionIsInstalledWithoutFetchingAnythingAgain) {
    for (int patchOption : {0, 2}) {
        SCOPED_TRACE("patchOption " + std::to_string(patchOption));
        util::DeleteTree(game_);
        util::DeleteTree(tmp_ / "launcher/update");
        InstallThenAnnounce(patchOption);
        Outcome pre = Run({"--no-launcher-update", "--predownload"});
        ASSERT_EQ(pre.exit, 0) << pre.output;
        // Entry, downloading, complete; the game keeps its version meanwhile.
        for (const char* page : {R"("msg": 2326, "name": "MSG_PREDLC_PAGE", "w": 2, "l": 0})",
                                 R"("msg": 2326, "name": "MSG_PREDLC_PAGE", "w": 2, "l": 1})",
                                 R"("msg": 2326, "name": "MSG_PREDLC_PAGE", "w": 3, "l": 0})"}) {
            EXPECT_NE(pre.output.find(page), std::string::npos) << page << "\n" << pre.output;
        }
        ExpectGame(v2_);
        EXPECT_TRUE(platform::PathExists(PreFolder() + "/predownload_version_map.txt"));
        const auto preServed = ServedSinceLastLook();
        EXPECT_GT(FileBytes(preServed), 0);
        EXPECT_EQ(preServed.count("/g103/patchs/1_0_2/levels/level2.bin.patch") > 0,
                  patchOption > 0);

        // The release of 1_0_3: the update fetches no file at all.
        Gate("g103", patchOption);
        Outcome update = Run();
        ASSERT_EQ(update.exit, 0) << update.output;
        ExpectGame(v3_);
        auto served = ServedSinceLastLook();
        EXPECT_EQ(FileBytes(served), 0) << update.output;
        EXPECT_EQ(served.count("/g103/version_map.txt"), 1u);
    }
}

TEST_F(PreDownloadTest, ADamagedPreDownloadedFileIsFetchedAgainNotInstalled) {
    InstallThenAnnounce(0);
    ASSERT_EQ(Run({"--no-launcher-update", "--predownload"}).exit, 0);
    // Same size, other bytes: only the digest tells.
    const std::string& level7 = v3_["levels/level7.bin"];
    std::string damaged = level7;
    damaged[100] ^= 1;
    tmp_.Write("launcher/update/predownload/1_0_3/" + util::Md5HexOfBytes(level7), damaged);
    ServedSinceLastLook();
    Gate("g103", 0);
    Outcome update = Run();
    ASSERT_EQ(update.exit, 0) << update.output;
    ExpectGame(v3_);
    auto served = ServedSinceLastLook();
    EXPECT_EQ(FileBytes(served), int64_t(level7.size()));
    EXPECT_EQ(served.count("/g103/levels/level7.bin"), 1u);
}

TEST_F(PreDownloadTest, KilledPreDownloadResumesFetchingOnlyWhatWasMissing) {
    InstallThenAnnounce(0);
    int64_t total = 0;
    {
        test::ChildProcess child(
            Headless({"--no-launcher-update", "--predownload", "--predownload-limit", "300"}));
        bool preDownloading = false;
        int64_t done = 0;
        while (auto next = child.ReadLine(kRunTimeoutMs)) {
            if (next->find(R"("msg": 2326, "name": "MSG_PREDLC_PAGE", "w": 2, "l": 1})") !=
                std::string::npos)
                preDownloading = true;
            if (!preDownloading)
                continue;
            total = std::max(total, MessageValue(*next, 2129, "w"));
            done = std::max(done, MessageValue(*next, 2129, "l"));
            if (total > 0 && done >= total / 4 && done >= 512 * 1024)
                break;
        }
        ASSERT_GE(done, total / 4) << "the pre-download never got a quarter done";
        child.Stop(SIGKILL);
    }
    EXPECT_TRUE(platform::PathExists(PreFolder() + "/tmp_predownload_version_map.txt"));
    ServedSinceLastLook();
    Outcome resumed = Run({"--no-launcher-update", "--predownload"});
    ASSERT_EQ(resumed.exit, 0) << resumed.output;
    EXPECT_TRUE(platform::PathExists(PreFolder() + "/predownload_version_map.txt"));
    // The resumed pre-download counts from what its resume records kept (its first progress
    // with the full total); only the rest is fetched, give or take what arrived after the last
    // record flush.
    const std::vector<std::string> lines = util::SplitString(resumed.output, "\n");
    int64_t resumedTotal = 0, kept = -1;
    for (const auto& line : lines)
        resumedTotal = std::max(resumedTotal, MessageValue(line, 2129, "w"));
    for (const auto& line : lines) {
        if (kept < 0 && MessageValue(line, 2129, "w") == resumedTotal)
            kept = MessageValue(line, 2129, "l");
    }
    EXPECT_EQ(resumedTotal, total);
    EXPECT_GT(kept, 0);
    EXPECT_LE(FileBytes(ServedSinceLastLook()), resumedTotal - kept + 512 * 1024);

    Gate("g103", 0);
    Outcome update = Run();
    ASSERT_EQ(update.exit, 0) << update.output;
    ExpectGame(v3_);
    EXPECT_EQ(FileBytes(ServedSinceLastLook()), 0);
}

TEST_F(PreDownloadTest, FailuresStopThePreDownloadWithOneErrorAndExitThree) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int exit;
        std::string error;  // in the output; with exit 3 also on standard error
    };
    std::vector<Case> cases = {
        {"a failing patch list: whole files instead",
         [&] { platform::RemoveFile(root_ + "/g103/patchs/1_0_2/patch_list.txt"); }, 0, ""},
        {"two files missing: one error",
         [&] {
             platform::RemoveFile(root_ + "/g103/levels/level7.bin");
             platform::RemoveFile(root_ + "/g103/levels/level5.bin");
         },
         3, ",404("},
        {"the installed version announced", [&] { Gate("g102", 2, "", "g102"); }, 3,
         "Your game is up-to-date."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        util::DeleteTree(tmp_ / "launcher/update/predownload");
        util::DeleteTree(game_);
        InstallThenAnnounce(2);
        c.arrange();
        Outcome pre = Run({"--no-launcher-update", "--predownload"});
        EXPECT_EQ(pre.exit, c.exit) << pre.output;
        EXPECT_NE(pre.output.find(R"("end": true, "exit": )" + std::to_string(c.exit)),
                  std::string::npos);
        const auto served = ServedSinceLastLook();
        if (c.exit == 0) {
            EXPECT_EQ(served.count("/g103/levels/level2.bin"), 1u) << pre.output;
            EXPECT_EQ(served.count("/g103/patchs/1_0_2/levels/level2.bin.patch"), 0u);
            continue;
        }
        EXPECT_NE(pre.output.find(c.error), std::string::npos) << pre.output;
        EXPECT_EQ(Count(pre.output, "Update error. Please try again."), 1u) << pre.output;
        EXPECT_NE(pre.output.find(R"("msg": 2326, "name": "MSG_PREDLC_PAGE", "w": 0, "l": 0})"),
                  std::string::npos);
        EXPECT_FALSE(platform::PathExists(PreFolder() + "/predownload_version_map.txt"));
        ExpectGame(v2_);
    }
}

TEST_F(HeadlessTest, ARunningGameHearsThePreDownloadAndGetsItsFiguresWhenItAsks) {
    std::string fakeGame;
    ASSERT_TRUE(util::ReadWholeFile(VH_FAKE_GAME_BINARY, fakeGame));
    Files game = GameVersion1(), next = GameVersion2();
    game["TALO.exe"] = next["TALO.exe"] = fakeGame;
    WriteFolder("playable", game);
    WriteFolder("playable-next", next);
    Publish({"release", "--game", tmp_ / "playable", "--version", "1_0_1", "--out", root_ + "/play",
             "--quiet"});
    Publish({"release", "--game", tmp_ / "playable-next", "--version", "1_0_2", "--out",
             root_ + "/play-next", "--quiet"});
    Gate("play", 0, "", "play-next");
    test::ScopedEnv instance("VH_FAKE_GAME_INSTANCE",
                             "vh-e2e-instance-" + std::to_string(::getpid()));
    test::ScopedEnv asking("VH_FAKE_GAME_ASK_MS", "100");

    // Slow enough that the game asks many times while the files arrive.
    Outcome run =
        Run({"--no-launcher-update", "--play", "--predownload", "--predownload-limit", "1500"});
    ASSERT_EQ(run.exit, 0) << run.output;
    // The pre-download's total: its progress, after the installation's.
    int64_t total = 0;
    bool preDownloading = false;
    for (const auto& line : util::SplitString(run.output, "\n")) {
        if (line.find(R"("msg": 2326, "name": "MSG_PREDLC_PAGE", "w": 2, "l": 1})") !=
            std::string::npos)
            preDownloading = true;
        if (preDownloading)
            total = std::max(total, MessageValue(line, 2129, "w"));
    }
    ASSERT_GT(total, 0) << run.output;

    // The game keeps running after the launcher went; its log catches up.
    const int64_t deadline = platform::MonotonicMs() + 60000;
    auto frames = GameFrames(game_);
    while (std::find(frames.begin(), frames.end(), "1 2527 0 4") == frames.end() &&
           platform::MonotonicMs() < deadline) {
        platform::SleepMs(20);
        frames = GameFrames(game_);
    }
    bool downloading = false, sized = false, rated = false;
    for (const auto& frame : frames) {
        const auto fields = util::SplitString(frame, " ");
        if (fields.size() != 4)
            continue;
        const int64_t msg = std::stoll(fields[1]), w = std::stoll(fields[2]),
                      l = std::stoll(fields[3]);
        downloading = downloading || (msg == 2527 && l == 3);
        // The size answer: the pre-download's total and what is done of it.
        sized = sized || (msg == 2529 && w == total && l > 0 && l <= total);
        rated = rated || (msg == 2531 && l > 0);
        EXPECT_FALSE(msg == 2529 && w != 0 && w != total) << frame;
    }
    EXPECT_TRUE(downloading) << run.output;
    EXPECT_TRUE(sized);
    EXPECT_TRUE(rated);
    EXPECT_NE(std::find(frames.begin(), frames.end(), "1 2527 0 4"), frames.end());
    EXPECT_EQ(tmp_.Read("game/readme.txt"), "version one") << "the installed game stays";
}

// --- A hostile content server -------------------------------------------------------------------

class HostileContentTest : public HeadlessTest {
  protected:
    // The file's content, empty when it cannot be read.
    std::string Contents(const std::string& relative) {
        std::string text;
        return util::ReadWholeFile(tmp_ / relative, text) ? text : "";
    }
    // Publishes `files` as game release 1_0_1 under root/<name>.
    void PublishGame(const std::string& name, const Files& files) {
        util::DeleteTree(tmp_ / name);
        WriteFolder(name, files);
        Publish({"release", "--game", tmp_ / name, "--version", "1_0_1", "--out",
                 root_ + "/" + name, "--quiet"});
    }
    // A content root written by hand, as a hostile server would: the files and a version map
    // listing them, whatever their names (the publisher skips some).
    void WriteRoot(const std::string& name, const Files& files) {
        Json::Value list(Json::objectValue);
        for (const auto& [path, content] : files) {
            tmp_.Write("root/" + name + "/" + path, content);
            list[path]["md5"] = util::Md5HexOfBytes(content);
            list[path]["size"] = Json::Int64(content.size());
        }
        Json::Value manifest(Json::objectValue);
        manifest["list"] = list;
        manifest["version"] = "1_0_1";
        tmp_.Write("root/" + name + "/version_map.txt", util::SerializeJson(manifest));
    }
    // A launcher package 1.0.1 (the running build with a line appended) under root/launcher.
    std::string PublishLauncher() {
        auto made = test::RunProcess({launcher_, "make_version", "1.0.0"});
        EXPECT_EQ(made.exitCode, 0) << made.output;
        std::string binary;
        EXPECT_TRUE(util::ReadWholeFile(launcher_, binary));
        WriteFolder("package", {{"launcher", binary + "\n# 1.0.1\n"}});
        platform::SetExecutable(tmp_ / "package/launcher", true);
        Publish({"launcher-release", "--dir", tmp_ / "package", "--version", "1.0.1", "--out",
                 root_ + "/launcher"});
        return binary + "\n# 1.0.1\n";
    }
};

TEST_F(HostileContentTest, GameFilesNamedLikeTheLaunchersOwnFilesStayGameFiles) {
    const std::string newLauncher = PublishLauncher();
    // Each name once collided with something the launcher keeps in update/: the waiting
    // executable, the apply journal, the self-updater's list, a resume record.
    const Files hostile = {{"launcher", "#!/bin/sh\necho replaced by the game server\n"},
                           {"apply_list.txt", "the game's own apply list"},
                           {"cef_update.txt", R"(["launcher"])"},
                           {"foo", RandomText(50000, 41)},
                           {"foo.cfg", R"({"md5": "0123456789abcdef0123456789abcdef"})"}};
    PublishGame("hostile", hostile);
    Gate("hostile", 0, "launcher");
    Outcome run = Run({});
    for (const auto& [name, content] : hostile)
        EXPECT_EQ(Contents("game/" + name), content) << name << "\n" << run.output;

    // The self-updater installs the launcher's own new build, nothing the game server sent.
    const std::string expected = util::Md5HexOfBytes(newLauncher);
    const int64_t deadline = platform::MonotonicMs() + 60000;
    while (platform::MonotonicMs() < deadline &&
           (util::Md5HexOfFile(launcher_) != expected || HasSelfUpdaterCopy(tmp_ / "launcher"))) {
        platform::SleepMs(50);
    }
    EXPECT_EQ(util::Md5HexOfFile(launcher_), expected) << run.output;
}

TEST_F(HostileContentTest, GameNamesOnTheLaunchersOwnFilesAreRefusedWhenTheFoldersCoincide) {
    tmp_.Write("launcher/save/setting.json", R"({"Language": "en"})");
    struct Case {
        const char* name;
        bool sharedFolder;
    } cases[] = {
        {"save/setting.json", true},          {"launcher_temp", true},
        {"launcher_temp.0a1b2c3d4e5f", true}, {"update/apply_list.txt", true},
        {"tmp_version_map.txt", false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        game_ = c.sharedFolder ? tmp_ / "launcher" : tmp_ / "game";
        const std::string root = "reserved" + std::to_string(++round);
        WriteRoot(root, {{c.name, "from the game server"}, {"readme.txt", "text"}});
        Gate(root, 0);
        Outcome run = Run();
        EXPECT_EQ(run.exit, 1) << run.output;
        EXPECT_NE(run.output.find(std::string("Invalid file name (") + c.name + " ("),
                  std::string::npos)
            << run.output;
        EXPECT_NE(Contents((c.sharedFolder ? "launcher/" : "game/") + std::string(c.name)),
                  "from the game server");
    }
    EXPECT_EQ(tmp_.Read("launcher/save/setting.json"), R"({"Language": "en"})");
}

TEST_F(HostileContentTest, SizesNoDiskCouldHoldAreRefusedBeforeAnythingIsAllocated) {
    // 2^50 bytes: one range record and transfer task per 32 MiB would be 2^25 of each.
    tmp_.Write("root/huge/version_map.txt",
               R"({"list": {"huge.bin": {"md5": "0123456789abcdef0123456789abcdef",
                                         "size": 1125899906842624}},
                   "version": "1_0_1"})");
    Gate("huge", 0);
    Outcome run = Run();
    EXPECT_EQ(run.exit, 1) << run.output;
    EXPECT_NE(run.output.find("more than the disk holds"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("huge.bin"), std::string::npos) << run.output;
}

TEST_F(HostileContentTest, AGateAnswerWithAnotherSchemeReachesNoLocalService) {
    // A local service the answer aims at: a gopher request would hand it arbitrary bytes.
    test::SilentListener service;
    ASSERT_TRUE(service.ok());
    const std::string address =
        "gopher://127.0.0.1:" + std::to_string(service.Port()) + "/_SET%20key%20value%0D%0A";
    tmp_.Write("gate.json", R"({"DlcAddr": ")" + address + R"("})");
    Outcome run = Run();
    EXPECT_EQ(run.exit, 1) << run.output;
    EXPECT_NE(run.output.find("only http and https addresses are used"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(address), std::string::npos) << run.output;
    EXPECT_FALSE(service.Reached());
}

TEST_F(HostileContentTest, ServerTextReachesTheTerminalAndTheLogWithControlBytesEscaped) {
    // A name that would retitle and clear a terminal, with a NUL that used to end the error.
    const std::string evil = std::string("gone\x1b]0;pwned\x07\x1b[2J") + '\0' + "tail.bin";
    Json::Value manifest(Json::objectValue);
    manifest["list"][evil]["md5"] = "0123456789abcdef0123456789abcdef";
    manifest["list"][evil]["size"] = 5;
    manifest["version"] = "1_0_1";
    tmp_.Write("root/evil/version_map.txt", util::SerializeJson(manifest));
    Gate("evil", 0);
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "text");
        std::vector<std::string> args = {"--no-launcher-update"};
        if (json)
            args.push_back("--json");
        Outcome run = Run(args);
        EXPECT_EQ(run.exit, 1) << run.output;
        EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find('\x07'), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(json ? "tail.bin" : "\\x1b]0;pwned\\x07\\x1b[2J\\x00tail.bin"),
                  std::string::npos)
            << run.output;
    }
    const std::string log = tmp_.Read("launcher/save/launcher.log");
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    EXPECT_NE(log.find("\\x1b[2J"), std::string::npos) << log;
}

// A full disk, in two forms. The file-size limit of the launcher's process fails writes as a full
// disk does (EFBIG instead of ENOSPC) and needs no privilege; a small file system mounted for the
// test shows the refusal before the downloads, where the machine lets the test mount one.
TEST_F(HeadlessTest, WritesTheDiskRefusesEndInAClearErrorAndTheNextRunCompletes) {
    // Writes past 1 MiB fail; the signal that would end the process stays ignored across exec.
    const auto limited = [&] {
        std::vector<std::string> argv = Headless({"--no-launcher-update"});
        argv.insert(argv.begin(),
                    {"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 1024; exec \"$@\"", "limited"});
        return RunArgv(argv);
    };
    const std::string downloads = tmp_ / "launcher/update/game";
    struct Phase {
        const char* what;
        const char* root;
        const Files& expected;
    } phases[] = {
        // The 3 MB asset cannot be downloaded.
        {"install", "g101", v1_},
        // The patches arrive, but the patched asset cannot be written, nor then the whole file.
        {"patch update", "g102", v2_},
    };
    for (const auto& phase : phases) {
        SCOPED_TRACE(phase.what);
        Gate(phase.root, 2);
        Outcome refused = limited();
        EXPECT_EQ(refused.exit, 1) << refused.output;
        EXPECT_NE(refused.output.find("Not Enough Space"), std::string::npos) << refused.output;
        EXPECT_NE(refused.output.find("the disk is too full. " + downloads + ": "),
                  std::string::npos)
            << refused.output;
        EXPECT_NE(refused.output.find(" needed, "), std::string::npos) << refused.output;
        // Nothing of the installed version is lost: its map stays, and every file is whole,
        // old or new.
        if (std::string(phase.root) == "g101") {
            EXPECT_FALSE(platform::PathExists(game_ + "/version_map.txt"));
        } else {
            EXPECT_EQ(tmp_.Read("game/version_map.txt"), tmp_.Read("root/g101/version_map.txt"));
            for (const auto& [name, content] : v1_) {
                const std::string now = tmp_.Read("game/" + name);
                EXPECT_TRUE(now == content || now == v2_.at(name)) << name;
            }
        }
        Outcome finished = Run();
        ASSERT_EQ(finished.exit, 0) << finished.output;
        ExpectGame(phase.expected);
    }
}

TEST_F(HeadlessTest, AGameFolderOnAFullDiskIsRefusedBeforeAnyDownloadAndKeepsItsVersion) {
    const std::string small = tmp_ / "small";
    util::MakeDirectories(small);
    const auto mounted =
        test::RunProcess({"/usr/bin/mount", "-t", "tmpfs", "-o", "size=20m", "tmpfs", small});
    if (mounted.exitCode != 0) {
        GTEST_SKIP() << "this machine does not let the test mount a small file system ("
                     << mounted.output << "); the file-size limit test covers refused writes";
    }
    struct Unmount {
        std::string folder;
        ~Unmount() { test::RunProcess({"/usr/bin/umount", folder}); }
    } unmount{small};
    game_ = small + "/game";
    Gate("g101", 2);
    Outcome install = Run();
    ASSERT_EQ(install.exit, 0) << install.output;
    ExpectGame(v1_);
    const std::string installedMap = tmp_.Read("small/game/version_map.txt");

    // Another program fills the disk up to its last MiB.
    const auto space = platform::QueryDiskSpace(small);
    ASSERT_TRUE(space);
    const std::string filler = small + "/filler";
    ASSERT_TRUE(util::WriteWholeFile(filler, std::string(space->availableToUser - (1 << 20), 'f')));
    Gate("g102", 0);
    ServedSinceLastLook();
    Outcome refused = Run();
    EXPECT_EQ(refused.exit, 1) << refused.output;
    EXPECT_NE(refused.output.find("Not Enough Space"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("the disk is too full. " + game_ + ": "), std::string::npos)
        << refused.output;
    EXPECT_EQ(FileBytes(ServedSinceLastLook()), 0) << "refused before the downloads";
    // The server's map waits beside the installed one, marking the update unfinished.
    for (const auto& [name, content] : v1_)
        EXPECT_TRUE(tmp_.Read("small/game/" + name) == content) << name;
    EXPECT_EQ(tmp_.Read("small/game/version_map.txt"), installedMap);

    platform::RemoveFile(filler);
    Outcome finished = Run();
    ASSERT_EQ(finished.exit, 0) << finished.output;
    ExpectGame(v2_);
}

}  // namespace
}  // namespace vh::e2e
