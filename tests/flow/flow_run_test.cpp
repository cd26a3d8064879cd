// Whole runs of the update flow over real files, with a folder as the content server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <set>

#include "flow/enter_game_state.h"
#include "flow/flow_text.h"
#include "flow/predownload_state.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "tests/flow/test_host.h"
#include "tests/support/file_events.h"
#include "tests/support/temp_dir.h"
#include "util/file_io.h"
#include "util/folders.h"
#include "util/json.h"
#include "util/md5.h"
#include "util/path.h"

namespace vh::flow::test {
namespace {

using Files = std::map<std::string, std::string>;

// The layout the publisher writes: {"list": {...}, "version": "1_0_2"}.
std::string ListedManifest(const std::string& version, const Files& files) {
    manifest::VersionManifest entries;
    for (const auto& [name, content] : files) {
        entries[name] = {util::Md5HexOfBytes(content), int64_t(content.size())};
    }
    return manifest::FormatManifest(entries, version);
}

class FlowRunTest : public ::testing::Test {
  public:
    void SetUp() override {
        tmp_ = std::make_unique<vh::test::TempDir>();
        util::MakeDirectories((*tmp_) / "launcher");
        host_ = std::make_unique<TestHost>((*tmp_) / "server", (*tmp_) / "launcher");
        host_->gamePath = (*tmp_) / "game";
        host_->gateAnswer = R"({"DlcAddr": ["https://content/"]})";
    }
    void TearDown() override { host_.reset(); }

    // Publishes a game version: its files and its manifest at the server's top level.
    void PublishGame(const std::string& version, const Files& files) {
        for (const auto& [name, content] : files)
            (*tmp_).Write("server/" + name, content);
        (*tmp_).Write("server/version_map.txt", ListedManifest(version, files));
    }
    // Installs a game version as a finished run would leave it.
    // Patches from 1_0_1 to 1_0_2 for the two level files, with their patch list.
    void PublishLevelPatches(const Files& old, const Files& next) {
        Files patchList;
        for (const char* name : {"data/level1.bin", "data/level2.bin"}) {
            std::string patch = MakePatch(old.at(name), next.at(name));
            (*tmp_).Write(std::string("server/patchs/1_0_1/") + name + ".patch", patch);
            patchList[name] = patch;
        }
        (*tmp_).Write("server/patchs/1_0_1/patch_list.txt", ListedManifest("1_0_2", patchList));
    }

    void InstallGame(const std::string& version, const Files& files) {
        for (const auto& [name, content] : files)
            (*tmp_).Write("game/" + name, content);
        (*tmp_).Write("game/version_map.txt", ListedManifest(version, files));
        host_->ReadGameVersion();
    }
    void ExpectGameFolder(const Files& files) {
        for (const auto& [name, content] : files)
            EXPECT_EQ((*tmp_).Read("game/" + name), content) << name;
    }
    void RunGame(bool startGame = false) {
        host_->RunGameFlow(startGame);
        ASSERT_TRUE(host_->RunToRest());
    }

    std::unique_ptr<vh::test::TempDir> tmp_;
    std::unique_ptr<TestHost> host_;
};

const Files kRelease = {
    {"TALO.exe", "game executable"},
    {"data/level1.bin", vh::test::RandomBytes(70000, 1)},
    {"data/level2.bin", vh::test::RandomBytes(1000, 2)},
    {"TALO_Data/Resources/unity_default_resources", "unity"},
};

TEST_F(FlowRunTest, FreshInstallThenNothingToDoThenRepair) {
    PublishGame("1_0_2", kRelease);
    RunGame();
    EXPECT_EQ(host_->CurrentId(), kEnterGameStateId);
    ExpectGameFolder(kRelease);
    EXPECT_EQ((*tmp_).Read("game/TALO_Data/Resources/unity default resources"), "unity");
    EXPECT_EQ((*tmp_).Read("game/version_map.txt"), (*tmp_).Read("server/version_map.txt"));
    EXPECT_FALSE(platform::PathExists((*tmp_) / "game/tmp_version_map.txt"));
    EXPECT_FALSE(platform::PathExists((*tmp_) / "launcher/update/apply_list.txt"));
    EXPECT_EQ(host_->gameVersion, "1_0_2");
    EXPECT_EQ(host_->fetchedFiles.size(), kRelease.size());
    // Nothing was installed before, so no patch list was asked for.
    for (const auto& path : host_->requested)
        EXPECT_EQ(path.find("patch_list"), std::string::npos);
    EXPECT_EQ(host_->MessagesOf(MSG_CHECK_PROGRESS).back(), 100);

    // Nothing to do: no file is transferred.
    host_->fetchedFiles.clear();
    RunGame();
    EXPECT_TRUE(host_->fetchedFiles.empty());

    // Repair: without the version map the files are hashed; only the damaged one comes again.
    platform::RemoveFile((*tmp_) / "game/version_map.txt");
    (*tmp_).Write("game/data/level2.bin", "damaged");
    platform::RemoveFile((*tmp_) / "game/data/level1.bin");
    host_->messages.clear();
    RunGame();
    ExpectGameFolder(kRelease);
    EXPECT_EQ(host_->fetchedFiles,
              (std::vector<std::string>{"data/level1.bin", "data/level2.bin"}));
    auto progress = host_->MessagesOf(MSG_CHECK_PROGRESS);
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(progress[0], int((1.0f - 3.0f / 4.0f) * 90.0f));  // four files were left to hash
    EXPECT_TRUE(platform::PathExists((*tmp_) / "game/version_map.txt"));
}

const std::string kNegativeSizeManifest =
    R"({"list": {"TALO.exe": {"md5": "0123456789abcdef0123456789abcdef", "size": -5}},
        "version": "1_0_2"})";

TEST_F(FlowRunTest, GameRunFailuresEndInTheErrorStateLauncherRunsStaySilent) {
    struct Case {
        const char* what;
        std::function<void(FlowRunTest&)> arrange;
        ErrorCategory category;
        int32_t code;
        std::string message;  // prefix
        std::string detail;
    };
    const std::string noAddress = R"({"Addr": "nowhere"})";
    std::vector<Case> cases = {
        {"gate down", [](FlowRunTest& t) { t.host_->gateAnswer.clear(); }, ErrorCategory::Request,
         -2, "Request Failed:HTTP 404", "https://content/get/urls?key=WIN10_&udid=test-machine"},
        {"no DlcAddr", [&](FlowRunTest& t) { t.host_->gateAnswer = noAddress; },
         ErrorCategory::GateAnswer, 0, "Invalid DlcAddr", noAddress},
        {"manifest 404",
         [](FlowRunTest& t) { platform::RemoveFile((*t.tmp_) / "server/version_map.txt"); },
         ErrorCategory::Request, -2, "Request Failed:HTTP 404", "https://content/version_map.txt"},
        {"manifest unreadable",
         [](FlowRunTest& t) { (*t.tmp_).Write("server/version_map.txt", "{oops"); },
         ErrorCategory::Manifest, 0, "Load Failed:", "{oops"},
        {"file 404",
         [](FlowRunTest& t) { platform::RemoveFile((*t.tmp_) / "server/data/level2.bin"); },
         ErrorCategory::Download, -3, "0,404", "https://content/data/level2.bin"},
        {"negative size",
         [](FlowRunTest& t) { (*t.tmp_).Write("server/version_map.txt", kNegativeSizeManifest); },
         ErrorCategory::Manifest, 0, "Load Failed:", kNegativeSizeManifest},
        {"hostile name",
         [](FlowRunTest& t) {
             (*t.tmp_).Write("server/version_map.txt",
                             ListedManifest("1_0_2", {{"../evil", "x"}, {"ok.bin", "y"}}));
         },
         ErrorCategory::Manifest, 0, "Invalid file name", "../evil"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        PublishGame("1_0_2", kRelease);
        c.arrange(*this);
        host_->answerDialogs = false;
        RunGame();
        ASSERT_EQ(host_->CurrentId(), kExceptionStateId);
        State* state = host_->CurrentState();
        EXPECT_EQ(state->errorCategory, c.category);
        EXPECT_EQ(state->errorCode, c.code);
        EXPECT_EQ(state->errorMessage.rfind(c.message, 0), 0u) << state->errorMessage;
        EXPECT_EQ(state->errorDetail, c.detail);
        ASSERT_EQ(host_->dialogs.size(), 1u);
        EXPECT_EQ(
            host_->dialogs[0].detail,
            ComposeUpdateErrorText(state->errorCode, state->errorMessage, state->errorDetail));
        EXPECT_EQ(host_->dialogs[0].confirmKey, "STRING_ERROR_RETRY");
        EXPECT_FALSE(platform::PathExists((*tmp_) / "evil"));
        EXPECT_FALSE(platform::PathExists((*tmp_) / "launcher/evil"));
        // The launcher log names the step that failed, the error and its detail.
        const std::string& ending = host_->logLines.back();
        EXPECT_NE(ending.find("-> UpdateError, target game, "), std::string::npos) << ending;
        EXPECT_NE(ending.find(" failed: " + c.message), std::string::npos) << ending;
        EXPECT_NE(ending.find("detail: " + c.detail), std::string::npos) << ending;

        // The same trouble on a launcher run ends silently in the idle state.
        host_->gateAnswer = host_->gateAnswer.empty() || host_->gateAnswer == noAddress
                                ? host_->gateAnswer
                                : R"({"Others": "{\"DlcAddr\": \"https://content/\"}"})";
        if (c.message != "Invalid DlcAddr" && c.message.rfind("Request Failed", 0) != 0) {
            (*tmp_).Write("server/launcher_version_map.txt",
                          (*tmp_).Read("server/version_map.txt"));
        }
        host_->dialogs.clear();
        host_->RestartLauncherCheck();
        ASSERT_TRUE(host_->RunToRest());
        EXPECT_EQ(host_->CurrentId(), kEnterGameStateId);
        EXPECT_TRUE(host_->dialogs.empty());
        EXPECT_FALSE(platform::PathExists((*tmp_) / "evil"));
        // Silent for the player, not for the log: the run that ended is the launcher's.
        const std::string& rest = host_->logLines.back();
        EXPECT_NE(rest.find("-> Idle, target launcher, "), std::string::npos) << rest;
        EXPECT_NE(rest.find(" failed"), std::string::npos) << rest;
    }
}

// The launcher makes no symbolic links: one inside the game folder was put there by someone
// else, and a server's file written through it would land wherever it points. Whether the link
// was there before the run or appeared while the files downloaded, nothing goes through it.
TEST_F(FlowRunTest, NoGameFileIsWrittenThroughASymbolicLinkInTheGameFolder) {
    struct Case {
        const char* what;
        bool linkedDuringDownloads;
        std::string message;
    } cases[] = {
        {"a link there before the run", false, "Invalid file name"},
        {"a link put there while the files downloaded", true, "Apply Failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        PublishGame("1_0_2", kRelease);
        InstallGame("1_0_1", {{"TALO.exe", "old executable"}});
        const std::string outside = (*tmp_) / "outside";
        ASSERT_TRUE(util::MakeDirectories(outside));
        const std::string link = (*tmp_) / "game/data";
        auto plant = [&] { ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0); };
        if (c.linkedDuringDownloads) {
            host_->onFetched = [&](const std::string&) {
                if (!platform::IsSymbolicLink(link))
                    plant();
            };
        } else {
            plant();
        }
        host_->answerDialogs = false;
        RunGame();
        ASSERT_EQ(host_->CurrentId(), kExceptionStateId);
        const State* state = host_->CurrentState();
        EXPECT_EQ(state->errorMessage, c.message);
        EXPECT_NE(state->errorDetail.find("data/level1.bin"), std::string::npos)
            << state->errorDetail;
        if (!c.linkedDuringDownloads) {
            EXPECT_NE(state->errorDetail.find("symbolic link " + link), std::string::npos)
                << state->errorDetail;
            EXPECT_TRUE(host_->fetchedFiles.empty());
        }
        auto entries = platform::ListDirectory(outside);
        ASSERT_TRUE(entries.has_value());
        EXPECT_TRUE(entries->empty());
        EXPECT_TRUE(platform::IsSymbolicLink(link));  // left as it was found
        // The version map still tells the old version: the next run checks every file again.
        EXPECT_NE((*tmp_).Read("game/version_map.txt").find("1_0_1"), std::string::npos);
    }
}

// The server's version map that cannot be kept for the apply ends the run, whether it came as
// a file or inside the gate's answer: the apply would otherwise promote a stale one.
TEST_F(FlowRunTest, VersionMapThatCannotBeWrittenEndsTheRun) {
    for (bool inGateAnswer : {false, true}) {
        SCOPED_TRACE(inGateAnswer ? "in the gate's answer" : "as a file");
        TearDown();
        SetUp();
        PublishGame("1_0_2", kRelease);
        if (inGateAnswer) {
            Json::Value answer(Json::objectValue);
            answer["DlcAddr"] = "https://content/";
            answer["CDN"] = (*tmp_).Read("server/version_map.txt");
            host_->gateAnswer = util::SerializeJson(answer);
        }
        (*tmp_).Write("game/tmp_version_map.txt/in-the-way", "");  // a folder where it goes
        host_->answerDialogs = false;
        RunGame();
        ASSERT_EQ(host_->CurrentId(), kExceptionStateId);
        State* state = host_->CurrentState();
        EXPECT_EQ(state->errorCategory, ErrorCategory::Write);
        EXPECT_EQ(state->errorMessage, "Write Failed");
        EXPECT_EQ(state->errorDetail, (*tmp_) / "game/tmp_version_map.txt");
        EXPECT_FALSE(platform::PathExists((*tmp_) / "game/version_map.txt"));
    }
}

TEST_F(FlowRunTest, RetryAfterAFailureStartsTheGame) {
    PublishGame("1_0_2", kRelease);
    host_->gateAnswer.clear();
    host_->answerDialogs = false;
    RunGame();
    ASSERT_EQ(host_->CurrentId(), kExceptionStateId);
    host_->gateAnswer = R"({"DlcAddr": "https://content/"})";
    host_->answerDialogs = true;  // the player presses retry this time
    host_->SetState(std::make_unique<EnterGameState>(*host_));
    host_->SetState(std::make_unique<ExceptionState>(*host_, ErrorCategory::Request, -2,
                                                     "Request Failed:", "x"));
    ASSERT_TRUE(host_->RunUntil([&] { return !host_->gameStarts.empty(); }));
    EXPECT_EQ(host_->gameStarts[0], util::Md5HexOfFile((*tmp_) / "game/version_map.txt"));
}

class PatchUpdateTest : public FlowRunTest, public ::testing::WithParamInterface<int> {};

TEST_P(PatchUpdateTest, PatchesWholeFilesAndDamagedOldFiles) {
    const Files old = kRelease;
    Files next = kRelease;
    // New versions made from the old ones, so that the patches build on the old bytes.
    for (const char* name : {"data/level1.bin", "data/level2.bin"}) {
        std::string& content = next[name];
        for (size_t at = 7; at < content.size(); at += 97)
            content[at] ^= 0x21;
        content.insert(content.size() / 3, "a few new bytes");
    }
    next["data/new.bin"] = "added";
    InstallGame("1_0_1", old);
    PublishGame("1_0_2", next);
    PublishLevelPatches(old, next);
    host_->patchOption = GetParam();
    // A damaged installed file: its patch applies, but yields a damaged file, which must not be
    // installed.
    std::string damaged = old.at("data/level2.bin");
    damaged[100] ^= 0x7f;
    (*tmp_).Write("game/data/level2.bin", damaged);

    RunGame();
    ASSERT_EQ(host_->CurrentId(), kEnterGameStateId);
    ExpectGameFolder(next);
    EXPECT_EQ(host_->gameVersion, "1_0_2");
    std::vector<std::string> expected;
    if (GetParam() > 0) {
        // In manifest order; the damaged file's patch output is refused and the file fetched whole.
        expected = {"patchs/1_0_1/data/level1.bin.patch", "patchs/1_0_1/data/level2.bin.patch",
                    "data/new.bin", "data/level2.bin"};
    } else {
        expected = {"data/level1.bin", "data/level2.bin", "data/new.bin"};
    }
    EXPECT_EQ(host_->fetchedFiles, expected);
    util::ListFilesRecursive((*tmp_) / "launcher/update", expected = {});
    EXPECT_TRUE(expected.empty()) << expected.front();
}

INSTANTIATE_TEST_SUITE_P(PatchOptions, PatchUpdateTest, ::testing::Values(0, 1, 2));

TEST_F(FlowRunTest, InterruptedApplyIsNeitherDownloadedNorAppliedAgain) {
    Files next = kRelease;
    next["data/level1.bin"] = "new level one";
    next["data/level2.bin"] = "new level two";
    next["data/level3.bin"] = "new level three";
    next["data/level4.bin"] = "new level four";
    InstallGame("1_0_1", kRelease);
    PublishGame("1_0_2", next);
    host_->patchOption = 0;
    // The earlier run was killed during its apply: level1 was moved and journalled, level2 moved
    // after the last journal write, level3 still waits complete in update/, level4 not fetched.
    (*tmp_).Write("game/data/level1.bin", next["data/level1.bin"]);
    (*tmp_).Write("game/data/level2.bin", next["data/level2.bin"]);
    (*tmp_).Write("launcher/update/game/data/level3.bin", next["data/level3.bin"]);
    // The journal names the manifest it installs by its version and the MD5 of its text.
    const std::string manifestMd5 = util::Md5HexOfBytes((*tmp_).Read("server/version_map.txt"));
    (*tmp_).Write("launcher/update/apply_list.txt", R"({"version": "1_0_2", "manifestMd5": ")" +
                                                        manifestMd5 +
                                                        R"(", "fileList": ["data/level1.bin"]})");
    RunGame();
    ExpectGameFolder(next);
    EXPECT_EQ(host_->fetchedFiles, std::vector<std::string>{"data/level4.bin"});
    EXPECT_FALSE(platform::PathExists((*tmp_) / "launcher/update/apply_list.txt"));

    // A journal of another manifest is deleted; its files count as what the disk holds, and
    // every changed file is fetched.
    Files later = next;
    later["data/level1.bin"] = "later level one";
    PublishGame("1_0_3", later);
    (*tmp_).Write("launcher/update/apply_list.txt",
                  R"({"version": "1_0_2", "fileList": ["data/level1.bin"]})");
    host_->fetchedFiles.clear();
    RunGame();
    ExpectGameFolder(later);
    EXPECT_EQ(host_->fetchedFiles, std::vector<std::string>{"data/level1.bin"});
}

TEST_F(FlowRunTest, PreDownloadedFilesAreTakenInsteadOfFetched) {
    Files next = kRelease;
    next["data/level1.bin"] = "level one of 1_0_2";
    next["data/level2.bin"] = "level two of 1_0_2";
    InstallGame("1_0_1", kRelease);
    PublishGame("1_0_2", next);
    host_->patchOption = 0;
    // The pre-download of 1_0_2 got level1 complete and never finished (its temporary map is
    // still there).
    const std::string folder = "launcher/update/predownload/1_0_2/";
    (*tmp_).Write(folder + util::Md5HexOfBytes(next["data/level1.bin"]), next["data/level1.bin"]);
    (*tmp_).Write(folder + "tmp_predownload_version_map.txt", "{}");
    RunGame();
    ExpectGameFolder(next);
    EXPECT_EQ(host_->fetchedFiles, std::vector<std::string>{"data/level2.bin"});
    for (const auto& m : host_->messages) {
        if (m.msg == MSG_DOWNLOAD_PROGRESS) {
            EXPECT_EQ(m.w, int64_t(next["data/level2.bin"].size())) << "adopted files not counted";
        }
    }
    ASSERT_EQ(host_->dialogs.size(), 1u);
    EXPECT_EQ(host_->dialogs[0].textKey, "STRING_ERROR_DLC_CLOSE");
    EXPECT_EQ(host_->MessagesOf(MSG_PREDLC_PAGE), std::vector<int>{0});
}

TEST_F(FlowRunTest, LauncherUpdateLeavesExecutableRuntimeAndFontsForTheSelfUpdater) {
    const Files installed = {{"launcher", "old exe"},
                             {"resources.zip", "old zip"},
                             {"cef/x.pak", "old pak"},
                             {"LomaN.ttf", "old font"},
                             {"notes.txt", "old notes"}};
    const Files next = {{"launcher", "new exe"},
                        {"resources.zip", "new zip"},
                        {"cef/x.pak", "new pak"},
                        {"LomaN.ttf", "new font"},
                        {"notes.txt", "new notes"}};
    for (const auto& [name, content] : installed)
        (*tmp_).Write("launcher/" + name, content);
    (*tmp_).Write("launcher/launcher_version_map.txt", ListedManifest("1.0.0", installed));
    for (const auto& [name, content] : next)
        (*tmp_).Write("server/" + name, content);
    (*tmp_).Write("server/launcher_version_map.txt", ListedManifest("1.0.1", next));
    host_->gateAnswer = R"({"DlcAddr": "https://content/",
        "Others": "{\"DlcAddr\": \"https://content/\", \"PatchOption\": 0}"})";

    host_->dialogAnswer = 0;  // the player declines the restart
    host_->RestartLauncherCheck();
    ASSERT_TRUE(host_->RunToRest());
    EXPECT_EQ(host_->patchOption, 0);
    EXPECT_EQ((*tmp_).Read("launcher/resources.zip"), "new zip");
    EXPECT_EQ((*tmp_).Read("launcher/notes.txt"), "new notes");
    EXPECT_EQ((*tmp_).Read("launcher/launcher"), "old exe");
    EXPECT_EQ((*tmp_).Read("launcher/update/launcher/launcher"), "new exe");
    EXPECT_EQ((*tmp_).Read("launcher/update/launcher/cef/x.pak"), "new pak");
    EXPECT_EQ((*tmp_).Read("launcher/update/launcher/LomaN.ttf"), "new font");
    Json::Value list;
    std::string error;
    ASSERT_TRUE(util::ParseJsonText((*tmp_).Read("launcher/update/cef_update.txt"), list, error));
    EXPECT_EQ(list[0].asString(), "cef/x.pak");
    ASSERT_TRUE(util::ParseJsonText((*tmp_).Read("launcher/update/font_update.txt"), list, error));
    EXPECT_EQ(list[0].asString(), "LomaN.ttf");
    EXPECT_EQ(host_->reloads, 1);
    EXPECT_TRUE(host_->flags[Flag::launcherExePending] && host_->flags[Flag::cefUpdatePending] &&
                host_->flags[Flag::fontUpdatePending]);
    EXPECT_EQ(host_->launcherVersion, "1.0.1");
    ASSERT_EQ(host_->dialogs.size(), 1u);
    EXPECT_EQ(host_->dialogs[0].textKey, "STRING_UPDATE_LAUNCHER");
    EXPECT_EQ(host_->dialogs[0].cancelKey, "STRING_CANCEL");
    ASSERT_TRUE(host_->RunUntil([] { return true; }));
    EXPECT_EQ(host_->selfUpdates, 0);

    // The prompt was shown once; the game run that follows starts the game.
    PublishGame("1_0_2", kRelease);
    RunGame(true);
    EXPECT_EQ(host_->dialogs.size(), 1u);
    EXPECT_EQ(host_->gameStarts.size(), 1u);
}

// The self-updater never placed what an update left it (it was killed, or the launcher before it
// started it), and the next launcher update brings only a new executable: the runtime file and
// the font still wait, and the new lists must still name them, or they stay old for good (the
// version map already names their new digests).
TEST_F(FlowRunTest, LauncherUpdateCarriesOnWhatAnEarlierSelfUpdaterNeverPlaced) {
    const Files installed = {
        {"launcher", "old exe"}, {"cef/x.pak", "old pak"}, {"LomaN.ttf", "old font"}};
    Files next = {{"launcher", "new exe"}, {"cef/x.pak", "new pak"}, {"LomaN.ttf", "new font"}};
    for (const auto& [name, content] : installed)
        (*tmp_).Write("launcher/" + name, content);
    (*tmp_).Write("launcher/launcher_version_map.txt", ListedManifest("1.0.0", installed));
    const auto publish = [&](const std::string& version) {
        for (const auto& [name, content] : next)
            (*tmp_).Write("server/" + name, content);
        (*tmp_).Write("server/launcher_version_map.txt", ListedManifest(version, next));
    };
    publish("1.0.1");
    host_->gateAnswer = R"({"DlcAddr": "https://content/",
        "Others": "{\"DlcAddr\": \"https://content/\", \"PatchOption\": 0}"})";
    host_->dialogAnswer = 0;
    host_->RestartLauncherCheck();
    ASSERT_TRUE(host_->RunToRest());
    ASSERT_TRUE(platform::PathExists((*tmp_) / "launcher/update/cef_update.txt"));

    next["launcher"] = "newer exe";
    publish("1.0.2");
    host_->flags[Flag::cefUpdatePending] = host_->flags[Flag::fontUpdatePending] = false;
    host_->RestartLauncherCheck();
    ASSERT_TRUE(host_->RunToRest());
    EXPECT_EQ(host_->launcherVersion, "1.0.2");
    EXPECT_EQ((*tmp_).Read("launcher/update/launcher/launcher"), "newer exe");
    for (const auto& [list, name] :
         {std::pair{"cef_update.txt", "cef/x.pak"}, std::pair{"font_update.txt", "LomaN.ttf"}}) {
        Json::Value entries;
        std::string error;
        ASSERT_TRUE(util::ParseJsonText((*tmp_).Read(std::string("launcher/update/") + list),
                                        entries, error))
            << list;
        ASSERT_EQ(entries.size(), 1u) << list;
        EXPECT_EQ(entries[0].asString(), name);
    }
    EXPECT_TRUE(host_->flags[Flag::cefUpdatePending] && host_->flags[Flag::fontUpdatePending]);
}

// "Do not update the launcher" still takes the deployment's options from the launcher run's
// gate answer, but fetches no launcher file and touches none.
TEST_F(FlowRunTest, SkippedLauncherFilesStillTakeTheDeploymentsOptions) {
    (*tmp_).Write("launcher/launcher", "old exe");
    (*tmp_).Write("server/launcher", "new exe");
    (*tmp_).Write("server/launcher_version_map.txt",
                  ListedManifest("1.0.1", {{"launcher", "new exe"}}));
    host_->gateAnswer = R"({"DlcAddr": "https://content/",
        "Others": "{\"DlcAddr\": \"https://content/\", \"PatchOption\": 0, \"PreDlcCheck\": true}"})";
    host_->flags[Flag::skipLauncherFiles] = true;

    host_->RestartLauncherCheck();
    ASSERT_TRUE(host_->RunToRest());
    EXPECT_EQ(host_->CurrentId(), kEnterGameStateId);
    EXPECT_EQ(host_->patchOption, 0);
    EXPECT_TRUE(host_->flags[Flag::preDlcCheck]);
    for (const auto& path : host_->requested)
        EXPECT_EQ(path.find("launcher_version_map"), std::string::npos) << path;
    EXPECT_TRUE(host_->fetchedFiles.empty());
    EXPECT_EQ((*tmp_).Read("launcher/launcher"), "old exe");
    EXPECT_FALSE(platform::PathExists((*tmp_) / "launcher/update/launcher/launcher"));
    EXPECT_FALSE(host_->flags[Flag::launcherExePending]);
    EXPECT_TRUE(host_->dialogs.empty());
}

TEST_F(FlowRunTest, ForcedLauncherUpdateStartsTheSelfUpdateWhateverIsPressed) {
    host_->flags[Flag::launcherExePending] = true;
    host_->flags[Flag::forceUpdateLauncher] = true;
    host_->flags[Flag::startGameAfterFlow] = true;
    host_->dialogAnswer = 0;
    host_->SetState(std::make_unique<EnterGameState>(*host_));
    ASSERT_TRUE(host_->RunUntil([&] { return host_->selfUpdates == 1; }));
    EXPECT_EQ(host_->dialogs[0].cancelKey, "");
    EXPECT_TRUE(host_->gameStarts.empty());
    EXPECT_EQ(host_->MessagesOf(MSG_SHOW_WINDOW).size(), 1u);
}

// A self-updater that cannot start leaves the launcher open: the player is told why, and the
// game can be played.
TEST_F(FlowRunTest, ASelfUpdateThatCannotStartIsExplainedAndTheLauncherStays) {
    host_->flags[Flag::launcherExePending] = true;
    host_->dialogAnswer = 1;
    host_->selfUpdateProblem = "/opt/varnholt/ can be changed by other users";
    host_->SetState(std::make_unique<EnterGameState>(*host_));
    ASSERT_TRUE(host_->RunUntil([&] { return host_->dialogs.size() == 2; }));
    EXPECT_EQ(host_->selfUpdates, 1);
    EXPECT_EQ(host_->dialogs[1].titleKey, "STRING_ERROR_NOTICE");
    EXPECT_NE(host_->dialogs[1].detail.find(host_->selfUpdateProblem), std::string::npos)
        << host_->dialogs[1].detail;
    EXPECT_EQ(host_->CurrentId(), kEnterGameStateId);
}

TEST_F(FlowRunTest, GameStartHandsOverSaveFiles) {
    InstallGame("1_0_2", kRelease);
    (*tmp_).Write("launcher/save/gid.txt", "gid-1");
    (*tmp_).Write("launcher/save/TransToGame", "{}");
    host_->flags[Flag::startGameAfterFlow] = true;
    host_->flags[Flag::firstInstall] = true;
    host_->SetState(std::make_unique<EnterGameState>(*host_));
    ASSERT_EQ(host_->gameStarts.size(), 1u);
    EXPECT_EQ(host_->gameStarts[0], util::Md5HexOfFile((*tmp_) / "game/version_map.txt"));
    EXPECT_EQ((*tmp_).Read("game/save/gid.txt"), "gid-1");
    EXPECT_EQ((*tmp_).Read("game/save/TransToGame"), "{}");
    EXPECT_FALSE(platform::PathExists((*tmp_) / "launcher/save/gid.txt"));
    EXPECT_FALSE(host_->flags[Flag::firstInstall]);
    EXPECT_EQ(host_->MessagesOf(MSG_HIDE_TO_TRAY).size(), 1u);

    // A save folder that is a symbolic link gets nothing; the game still starts.
    const std::string elsewhere = (*tmp_) / "elsewhere";
    ASSERT_TRUE(util::MakeDirectories(elsewhere));
    util::DeleteTree((*tmp_) / "game/save");
    ASSERT_EQ(::symlink(elsewhere.c_str(), ((*tmp_) / "game/save").c_str()), 0);
    (*tmp_).Write("launcher/save/gid.txt", "gid-2");
    host_->flags[Flag::startGameAfterFlow] = true;
    host_->SetState(std::make_unique<ExceptionState>(*host_, ErrorCategory::None, 0, "", ""));
    host_->SetState(std::make_unique<EnterGameState>(*host_));
    EXPECT_EQ(host_->gameStarts.size(), 2u);
    EXPECT_FALSE(platform::PathExists(elsewhere + "/gid.txt"));
    EXPECT_EQ((*tmp_).Read("launcher/save/gid.txt"), "gid-2");

    // Without a readable version map the game is not started.
    platform::RemoveFile((*tmp_) / "game/version_map.txt");
    host_->SetState(std::make_unique<ExceptionState>(*host_, ErrorCategory::None, 0, "", ""));
    host_->SetState(std::make_unique<EnterGameState>(*host_));
    EXPECT_EQ(host_->gameStarts.size(), 2u);
    EXPECT_EQ(host_->dialogs.back().textKey, "STRING_ERROR_CHECK_GAME_FAILED");
}

// What a player attaches to a support request: the run's steps and its failure, in words.
TEST_F(FlowRunTest, AFailedUpdateIsToldInWordsInTheLauncherLog) {
    InstallGame("1_0_1", {{"TALO.exe", "old executable"}});
    PublishGame("1_0_2", kRelease);
    platform::RemoveFile((*tmp_) / "server/data/level2.bin");  // the server lost a file
    host_->patchOption = 0;
    host_->answerDialogs = false;  // the player reads the error and does not retry
    RunGame();
    ASSERT_EQ(host_->CurrentId(), kExceptionStateId);

    const std::string log = (*tmp_).Read("launcher/save/launcher.log");
    const std::string game = (*tmp_) / "game";
    for (const std::string& words : {
             "game update started in " + game + ", installed version 1_0_1",
             std::string("state (start) -> Prepare, target game"),
             std::string("gate answered from https://content/get/urls?key="),
             std::string("game content servers: https://content/"),
             std::string("game version on the server: 1_0_2 (https://content/version_map.txt), "
                         "installed: 1_0_1"),
             std::string("4 game files differ from the server's version"),
             std::string("fetching 4 files (0 as patches), 69.4 KiB (71020 bytes)"),
             std::string("download failed: https://content/data/level2.bin: 0,404 (code -3)"),
             std::string("state DownloadFiles -> UpdateError, target game, DownloadFiles failed: "
                         "0,404 (code -3), detail: https://content/data/level2.bin"),
         }) {
        EXPECT_NE(log.find(words), std::string::npos) << words << "\n in:\n" << log;
    }
    EXPECT_EQ(log.find("ApplyUpdate"), std::string::npos) << log;
}

TEST_F(FlowRunTest, BackgroundCheckFindsTheNextVersionAndOffersItsPreDownload) {
    InstallGame("1_0_2", kRelease);
    Files next = kRelease;
    next["data/level1.bin"] = "level one of 1_0_4";
    next["data/extra.bin"] = std::string(5000, 'x');
    (*tmp_).Write("server/pre/version_map.txt", ListedManifest("1_0_4", next));
    (*tmp_).Write("server/pre/patchs/1_0_2/patch_list.txt",
                  ListedManifest("1_0_4", {{"data/level1.bin", std::string(70, 'p')}}));
    host_->gateAnswer = R"({"DlcAddr": "https://content/cur/",
        "Others": "{\"PreDlcAddr\": [\"https://content/pre/\"]}"})";
    host_->settings.updateInterval = 1;  // re-check every minute, background check every two
    host_->preDownloadComplete = 1;
    host_->answerDialogs = false;

    struct Case {
        const char* what;
        std::string currentVersion;  // what the game's own addresses serve
        bool requested;
        int32_t patchOption;
        int expectedPage;  // -1: the pre-download starts
        int64_t expectedBytes;
    } cases[] = {
        {"offer with a patch", "1_0_2", false, 2, 1, 70 + 5000},
        {"offer of whole files", "1_0_2", false, 0, 1,
         int64_t(next["data/level1.bin"].size()) + 5000},
        {"asked for earlier", "1_0_2", true, 2, -1, 0},
        {"update 1_0_3 pending first", "1_0_3", false, 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        (*tmp_).Write("server/cur/version_map.txt", ListedManifest(c.currentVersion, kRelease));
        host_->flags[Flag::preDownloadRequested] = c.requested;
        host_->patchOption = c.patchOption;
        host_->preDownloadBytes = 0;
        host_->targetGameVersion = host_->gameVersion;
        host_->requested.clear();
        host_->messages.clear();
        // Ten minutes after start: the background check is due at once, the launcher re-check
        // (counted from entering the idle state) not yet.
        host_->nowMs = 10 * 60000;
        host_->SetState(std::make_unique<ExceptionState>(*host_, ErrorCategory::None, 0, "", ""));
        host_->SetState(std::make_unique<EnterGameState>(*host_));
        const int starts = host_->preDownloadStarts;
        ASSERT_TRUE(host_->RunUntil(
            [&] {
                return !host_->MessagesOf(MSG_PREDLC_PAGE).empty() ||
                       host_->preDownloadStarts > starts;
            },
            50));
        EXPECT_EQ(host_->targetGameVersion, c.currentVersion);
        EXPECT_EQ(host_->preDownloadVersion, "1_0_4");
        EXPECT_EQ(host_->MessagesOf(MSG_REFRESH_GAME_BUTTON).size(),
                  c.currentVersion == "1_0_2" ? 0u : 1u);
        std::vector<std::string> expected = {"get/urls?key=WIN10_1_0_2&udid=test-machine",
                                             "https://content/cur/version_map.txt",
                                             "https://content/pre/version_map.txt"};
        if (c.patchOption > 0 && c.currentVersion == "1_0_2") {
            expected.push_back("https://content/pre/patchs/1_0_2/patch_list.txt");
        }
        EXPECT_EQ(host_->requested, expected);
        if (c.expectedPage < 0) {
            EXPECT_EQ(host_->preDownloadStarts, starts + 1);
        } else {
            EXPECT_EQ(host_->messages.back().w, c.expectedPage);
            EXPECT_EQ(host_->preDownloadBytes, c.expectedBytes);
        }
    }
}

TEST_F(FlowRunTest, GameFolderWrittenWithTrailingSeparatorsIsCheckedNotFetchedAgain) {
    PublishGame("1_0_2", kRelease);
    InstallGame("1_0_2", kRelease);
    for (const char* ending : {"/", "//", "/./"}) {
        SCOPED_TRACE(ending);
        platform::RemoveFile((*tmp_) / "game/version_map.txt");
        host_->gamePath = (*tmp_) / "game" + ending;
        host_->fetchedFiles.clear();
        RunGame();
        EXPECT_EQ(host_->CurrentId(), kEnterGameStateId);
        EXPECT_TRUE(host_->fetchedFiles.empty()) << host_->fetchedFiles.front();
        ExpectGameFolder(kRelease);
    }
}

// The gate hands out the manifest inline, so the run never learns a target version of its own.
std::string InlineGateAnswer(const std::string& manifestText) {
    Json::Value answer(Json::objectValue);
    answer["DlcAddr"] = "https://content/";
    answer["CDN"] = manifestText;
    return util::SerializeJson(answer);
}

TEST_F(FlowRunTest, InterruptedInlineUpdateFollowedByANewerOneLeavesNoOldFiles) {
    const Files v1 = {{"a.bin", "a one"}, {"b.bin", "b one"}, {"c.bin", "c one"}};
    const Files v2 = {{"a.bin", "a two"}, {"b.bin", "b two"}, {"c.bin", "c two"}};
    // a.bin goes back to its first content; b.bin and c.bin change again.
    const Files v3 = {{"a.bin", "a one"}, {"b.bin", "b three"}, {"c.bin", "c three"}};
    host_->patchOption = 0;
    host_->answerDialogs = false;
    PublishGame("1_0_1", v1);
    host_->gateAnswer = InlineGateAnswer(ListedManifest("1_0_1", v1));
    RunGame();
    ExpectGameFolder(v1);
    ASSERT_EQ(host_->gameVersion, "1_0_1");

    // The apply of 1_0_2 moves a.bin and b.bin, then fails on c.bin: a folder is in its way.
    PublishGame("1_0_2", v2);
    host_->gateAnswer = InlineGateAnswer(ListedManifest("1_0_2", v2));
    platform::RemoveFile((*tmp_) / "game/c.bin");
    (*tmp_).Write("game/c.bin/in-the-way", "x");
    RunGame();
    ASSERT_EQ(host_->CurrentId(), kExceptionStateId);
    EXPECT_EQ(host_->CurrentState()->errorMessage, "Apply Failed");
    EXPECT_EQ((*tmp_).Read("game/a.bin"), "a two");

    // The player clears the way; meanwhile 1_0_3 is out.
    util::DeleteTree((*tmp_) / "game/c.bin");
    PublishGame("1_0_3", v3);
    host_->gateAnswer = InlineGateAnswer(ListedManifest("1_0_3", v3));
    RunGame();
    ASSERT_EQ(host_->CurrentId(), kEnterGameStateId);
    ExpectGameFolder(v3);
    EXPECT_EQ(host_->gameVersion, "1_0_3");
    EXPECT_FALSE(platform::PathExists((*tmp_) / "launcher/update/apply_list.txt"));
}

TEST_F(FlowRunTest, JournalOfTheSameManifestSkipsOnlyFilesThatAreReallyInPlace) {
    Files next = kRelease;
    next["data/level1.bin"] = "new level one";
    next["data/level2.bin"] = "new level two";
    InstallGame("1_0_1", kRelease);
    PublishGame("1_0_2", next);
    host_->patchOption = 0;
    host_->answerDialogs = false;
    // An apply of 1_0_2 that fails on level2.bin leaves a journal naming level1.bin.
    platform::RemoveFile((*tmp_) / "game/data/level2.bin");
    (*tmp_).Write("game/data/level2.bin/in-the-way", "x");
    RunGame();
    ASSERT_EQ(host_->CurrentId(), kExceptionStateId);
    ASSERT_TRUE(platform::PathExists((*tmp_) / "launcher/update/apply_list.txt"));
    // Before the retry the journalled file is damaged.
    util::DeleteTree((*tmp_) / "game/data/level2.bin");
    (*tmp_).Write("game/data/level1.bin", "damaged");
    host_->fetchedFiles.clear();
    RunGame();
    ASSERT_EQ(host_->CurrentId(), kEnterGameStateId);
    ExpectGameFolder(next);
    // level2.bin still waits complete in update/ since its move failed.
    EXPECT_EQ(host_->fetchedFiles, std::vector<std::string>{"data/level1.bin"});
}

TEST_F(FlowRunTest, FinishedRunAfterAKilledApplyLeavesNothingInTheUpdateFolder) {
    Files next = kRelease;
    for (const char* name : {"data/level1.bin", "data/level2.bin"})
        next[name].insert(10, "a few new bytes");
    InstallGame("1_0_1", kRelease);
    PublishGame("1_0_2", next);
    PublishLevelPatches(kRelease, next);
    host_->patchOption = 2;
    host_->RunGameFlow(false);
    ASSERT_TRUE(host_->RunUntil([&] { return host_->CurrentId() == kApplyUpdateStateId; }));
    // The launcher is killed inside the first apply step: level1.bin was patched and moved into
    // place, nothing of it was journalled yet. An earlier run left a partial TALO.exe behind.
    (*tmp_).Write("game/data/level1.bin", next.at("data/level1.bin"));
    (*tmp_).Write("launcher/update/game/TALO.exe", "partial");
    (*tmp_).Write("launcher/update/records/game/TALO.exe", "{}");
    host_ = std::make_unique<TestHost>((*tmp_) / "server", (*tmp_) / "launcher");
    host_->gamePath = (*tmp_) / "game";
    host_->gateAnswer = R"({"DlcAddr": ["https://content/"]})";
    host_->ReadGameVersion();
    RunGame();
    ASSERT_EQ(host_->CurrentId(), kEnterGameStateId);
    std::vector<std::string> left;
    util::ListFilesRecursive((*tmp_) / "launcher/update", left);
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_EQ((*tmp_).Read("game/data/level2.bin"), next.at("data/level2.bin"));
}

TEST_F(FlowRunTest, LauncherApplyWithAFailedPatchAndAFailedCopyPromotesNothing) {
    const Files installed = {{"data.bin", vh::test::RandomBytes(5000, 7)}, {"notes.txt", "old"}};
    Files next = installed;
    next["data.bin"].insert(100, "new bytes");
    next["notes.txt"] = "new notes";
    for (const auto& [name, content] : installed)
        (*tmp_).Write("launcher/" + name, content);
    (*tmp_).Write("launcher/launcher_version_map.txt", ListedManifest("1.0.0", installed));
    for (const auto& [name, content] : next)
        (*tmp_).Write("server/" + name, content);
    (*tmp_).Write("server/launcher_version_map.txt", ListedManifest("1.0.1", next));
    const std::string patch = MakePatch(installed.at("data.bin"), next.at("data.bin"));
    (*tmp_).Write("server/patchs/1_0_0/data.bin.patch", patch);
    (*tmp_).Write("server/patchs/1_0_0/patch_list.txt",
                  ListedManifest("1.0.1", {{"data.bin", patch}}));
    host_->gateAnswer = R"({"Others": "{\"DlcAddr\": \"https://content/\"}"})";
    // The patch yields a wrong file (the old one is damaged) and notes.txt cannot be replaced.
    (*tmp_).Write("launcher/data.bin", "damaged");
    platform::RemoveFile((*tmp_) / "launcher/notes.txt");
    (*tmp_).Write("launcher/notes.txt/in-the-way", "x");

    host_->RestartLauncherCheck();
    ASSERT_TRUE(host_->RunToRest());
    EXPECT_EQ(manifest::ReadVersionString((*tmp_) / "launcher/launcher_version_map.txt", ""),
              "1.0.0");
    EXPECT_EQ(host_->launcherVersion, "1.0.0");

    // With the way clear the next check finishes the update.
    util::DeleteTree((*tmp_) / "launcher/notes.txt");
    host_->RestartLauncherCheck();
    ASSERT_TRUE(host_->RunToRest());
    EXPECT_EQ(host_->launcherVersion, "1.0.1");
    EXPECT_EQ((*tmp_).Read("launcher/data.bin"), next.at("data.bin"));
    EXPECT_EQ((*tmp_).Read("launcher/notes.txt"), "new notes");
}

TEST_F(FlowRunTest, LateResourceReloadDoesNotCutOffTheGameRunStartedMeanwhile) {
    // The launcher package dropped resources.zip: the launcher run reloads the resources.
    (*tmp_).Write("launcher/resources.zip", "zip");
    (*tmp_).Write("launcher/launcher_version_map.txt",
                  ListedManifest("1.0.0", {{"resources.zip", "zip"}}));
    (*tmp_).Write("server/launcher_version_map.txt", ListedManifest("1.0.1", {}));
    PublishGame("1_0_2", kRelease);
    host_->gateAnswer = R"({"DlcAddr": "https://content/",
        "Others": "{\"DlcAddr\": \"https://content/\"}"})";
    host_->holdReloads = true;
    host_->RestartLauncherCheck();
    ASSERT_TRUE(host_->RunUntil([&] { return host_->HeldReloads() == 1; }));

    // The player presses the game button while the window reloads.
    host_->RunGameFlow(true);
    ASSERT_TRUE(host_->RunUntil([&] { return host_->CurrentId() == kDownloadFilesStateId; }));
    host_->ReleaseReloads();
    ASSERT_TRUE(host_->RunToRest());
    EXPECT_EQ(host_->CurrentId(), kEnterGameStateId);
    ExpectGameFolder(kRelease);
    ASSERT_EQ(host_->gameStarts.size(), 1u);
    EXPECT_EQ(host_->gameStarts[0], util::Md5HexOfFile((*tmp_) / "game/version_map.txt"));
}

// An update the disk cannot take is refused before a byte is fetched, with the folder and the
// space in the error; the installed version stays as it was, and once the space is there the
// same update goes through.
TEST_F(FlowRunTest, UpdateTheDiskCannotTakeIsRefusedBeforeAnythingIsFetched) {
    InstallGame("1_0_1", kRelease);
    Files next = kRelease;
    next["data/level1.bin"] = vh::test::RandomBytes(90000, 7);
    PublishGame("1_0_2", next);
    const std::string fitting = (*tmp_).Read("server/version_map.txt");
    // Sizes the disk could hold when empty but cannot now: no free-space figure of the moment
    // decides the outcome, only that the disk holds something already.
    const auto space = platform::QueryDiskSpace((*tmp_).path());
    ASSERT_TRUE(space);
    manifest::VersionManifest entries;
    int64_t others = 0;
    for (const auto& [name, content] : next) {
        entries[name] = {util::Md5HexOfBytes(content), int64_t(content.size())};
        if (name != "data/level1.bin")
            others += int64_t(content.size());
    }
    const int64_t huge = int64_t(space->total) - others - 1;
    entries["data/level1.bin"].size = huge;
    (*tmp_).Write("server/version_map.txt", manifest::FormatManifest(entries, "1_0_2"));
    host_->answerDialogs = false;
    RunGame();
    ASSERT_EQ(host_->CurrentId(), kExceptionStateId);
    State* state = host_->CurrentState();
    EXPECT_EQ(state->errorCategory, ErrorCategory::DiskSpace);
    EXPECT_EQ(state->errorMessage, "Not Enough Space");
    EXPECT_EQ(state->errorDetail.rfind((*tmp_) / "launcher/update/game: ", 0), 0u)
        << state->errorDetail;
    EXPECT_NE(state->errorDetail.find(SizeInWords(huge) + " needed, "), std::string::npos)
        << state->errorDetail;
    EXPECT_TRUE(host_->fetchedFiles.empty());
    ExpectGameFolder(kRelease);
    EXPECT_EQ(host_->gameVersion, "1_0_1");

    (*tmp_).Write("server/version_map.txt", fitting);
    RunGame();
    EXPECT_EQ(host_->CurrentId(), kEnterGameStateId);
    ExpectGameFolder(next);
    EXPECT_EQ(host_->gameVersion, "1_0_2");
}

// A power cut must not leave a journal or a version map that claims files whose data or folder
// entries were still in the cache. The file layer reports what it does in order: every file
// placed in the game folder is followed by a flush of that disk before the next journal write
// and before the version map's promotion, and the flushes are batched, not one per file.
TEST_F(FlowRunTest, PlacedFilesAreFlushedBeforeTheJournalOrTheVersionMapClaimsThem) {
    // Many files are flushed with one flush of the disk; a few one by one with their folders,
    // including a folder the move created.
    struct Case {
        int newFiles;
        bool wholeDisk;
    } cases[] = {{40, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newFiles);
        TearDown();
        SetUp();
        InstallGame("1_0_1", kRelease);
        Files next = kRelease;
        for (int i = 0; i < c.newFiles; ++i)
            next["data/many #" + std::to_string(i) + "/" + std::to_string(i) + ".bin"] =
                vh::test::RandomBytes(100, 100 + i);
        next["data/level2.bin"] = "changed";
        PublishGame("1_0_2", next);
        host_->patchOption = 0;
        vh::test::FileEventRecorder recorder;
        RunGame();
        recorder.Stop();
        ExpectGameFolder(next);

        // One spelling for every path: the layer names flushed files by their resolved path.
        const auto plain = util::NormalizeFolderPath;
        const std::string game = plain((*tmp_) / "game");
        const std::string downloads = plain((*tmp_) / "launcher/update/game");
        const std::string journal = plain((*tmp_) / "launcher/update/apply_list.txt");
        const auto inside = [](const std::string& path, const std::string& folder) {
            return path.rfind(folder + "/", 0) == 0;
        };
        size_t placed = 0, diskFlushes = 0, claims = 0;
        std::set<std::string> unflushed;  // "file <path>" and "folder <path>" still to flush
        for (const auto& event : recorder.Events()) {
            const std::string path = plain(event.path), to = plain(event.to);
            if (event.kind == platform::FileEvent::SyncFileSystem &&
                (path == game || inside(path, game))) {
                ++diskFlushes;
                unflushed.clear();
            } else if (event.kind == platform::FileEvent::SyncFile) {
                unflushed.erase("file " + path);
            } else if (event.kind == platform::FileEvent::SyncDirectory) {
                unflushed.erase("folder " + path);
            } else if (event.kind == platform::FileEvent::Rename && inside(path, downloads) &&
                       inside(to, game)) {
                ++placed;
                unflushed.insert("file " + to);
                for (std::string folder = to.substr(0, to.rfind('/')); folder != game;
                     folder = folder.substr(0, folder.rfind('/')))
                    unflushed.insert("folder " + folder);
                unflushed.insert("folder " + game);
            } else if (event.kind == platform::FileEvent::Rename &&
                       (to == journal || to == game + "/version_map.txt")) {
                ++claims;
                EXPECT_TRUE(unflushed.empty())
                    << to << " was written before " << *unflushed.begin() << " was flushed";
            }
        }
        EXPECT_EQ(placed, static_cast<size_t>(c.newFiles + 1));
        EXPECT_GE(claims, 2u) << "a journal write and the promotion";
        if (c.wholeDisk) {
            EXPECT_GE(diskFlushes, 1u);
            EXPECT_LT(diskFlushes, placed) << "one flush per file is what batching avoids";
        } else {
            EXPECT_EQ(diskFlushes, 0u) << "a few files need no flush of the whole disk";
        }
    }
}

TEST(IdlePeriodsTest, IntervalSettings) {
    struct Case {
        int64_t refresh, update;
        int32_t refreshMs, recheckMs, checkMs;
    } cases[] = {
        {0, 0, 28800000, 43200000, 1860000},
        {99, 100, 5940000, 43200000, 1860000},
        {100, 5, 28800000, 300000, 360000},
        {1, 1, 60000, 60000, 120000},
    };
    for (const auto& c : cases) {
        IdlePeriods p = IdlePeriodsFor(c.refresh, c.update);
        EXPECT_EQ(p.refreshMs, c.refreshMs) << c.refresh;
        EXPECT_EQ(p.recheckMs, c.recheckMs) << c.update;
        EXPECT_EQ(p.preDownloadCheckMs, c.checkMs) << c.update;
    }
}

// The next version, 1_0_3, as the pre-download addresses serve it: four files differ from
// kRelease.
Files NextRelease() {
    Files next = kRelease;
    next["data/level1.bin"] = vh::test::RandomBytes(60000, 31);
    next["data/level2.bin"] = "level two of 1_0_3";
    next["data/extra1.bin"] = std::string(3000, 'x');
    next["data/extra2.bin"] = std::string(4000, 'y');
    return next;
}

class PreDownloadRunTest : public FlowRunTest {
  public:
    void SetUp() override {
        FlowRunTest::SetUp();
        host_->gateAnswer = R"({"DlcAddr": "https://content/cur/",
            "Others": "{\"PreDlcAddr\": [\"https://content/pre/\"]}"})";
        host_->runPreDownloads = true;
        host_->answerDialogs = true;
        host_->patchOption = 0;
    }
    void PublishAt(const std::string& folder, const std::string& version, const Files& files) {
        for (const auto& [name, content] : files)
            (*tmp_).Write("server/" + folder + "/" + name, content);
        (*tmp_).Write("server/" + folder + "/version_map.txt", ListedManifest(version, files));
    }
    std::string VersionFolder(const std::string& version) {
        return (*tmp_) / ("launcher/update/predownload/" + version);
    }
    // Runs until the pre-download has removed itself.
    bool RunPreDownloadToEnd() {
        return host_->RunUntil([&] { return host_->PreDownloadState() == nullptr; });
    }
    // The (page, argument) pairs of MSG_PREDLC_PAGE, in order.
    std::vector<std::pair<int64_t, int64_t>> Pages() {
        std::vector<std::pair<int64_t, int64_t>> pages;
        for (const auto& m : host_->messages) {
            if (m.msg == MSG_PREDLC_PAGE)
                pages.emplace_back(m.w, m.l);
        }
        return pages;
    }
};

TEST_F(PreDownloadRunTest, InterruptedByAGameRunResumedByTheIdleCheckThenTakenByTheUpdate) {
    InstallGame("1_0_2", kRelease);
    PublishAt("cur", "1_0_2", kRelease);
    const Files next = NextRelease();
    PublishAt("pre", "1_0_3", next);
    host_->flags[Flag::preDownloadRequested] = true;
    host_->StartPreDownload();
    // Two of the four files arrive, then the player starts the game's update.
    ASSERT_TRUE(host_->RunUntil([&] { return host_->fetchedFiles.size() == 2; }));
    EXPECT_EQ(host_->PreDownloadStep(), PreDownloadState::kDownloading);
    // The idle state the run ends in looks for the next version at once, and re-checks the
    // launcher only a minute later (the clock stands still).
    host_->settings.updateInterval = 1;
    host_->preDownloadComplete = 1;
    host_->nowMs = 10 * 60000;
    RunGame();
    EXPECT_EQ(host_->PreDownloadState(), nullptr) << "a new run stops the pre-download";
    EXPECT_TRUE(host_->flags[Flag::preDownloadRequested]) << "to be resumed: it was not paused";
    EXPECT_EQ(Pages().back(), std::make_pair(int64_t(-1), int64_t(-1)));
    EXPECT_TRUE(platform::PathExists(VersionFolder("1_0_3") + "/tmp_predownload_version_map.txt"));

    // The idle state's background check finds the version requested and not complete.
    ASSERT_TRUE(host_->RunUntil([&] { return host_->preDownloadStarts == 2; }, 50));
    ASSERT_TRUE(RunPreDownloadToEnd());
    EXPECT_EQ(Pages().back(), std::make_pair(int64_t(3), int64_t(0)));
    EXPECT_FALSE(host_->flags[Flag::preDownloadRequested]);
    EXPECT_EQ(host_->preDownloadFolders, std::vector<std::string>{"1_0_3"});
    // Each differing file was fetched exactly once over both runs, from the pre-download's
    // addresses; the idle check pointing the engine at its own servers changed nothing.
    std::vector<std::string> fetched = host_->fetchedFiles;
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<std::string>{"data/extra1.bin", "data/extra2.bin",
                                                 "data/level1.bin", "data/level2.bin"}));
    for (const char* name : {"data/extra1.bin", "data/level1.bin"}) {
        EXPECT_EQ(
            (*tmp_).Read("launcher/update/predownload/1_0_3/" + util::Md5HexOfBytes(next.at(name))),
            next.at(name));
    }
    EXPECT_FALSE(platform::PathExists(VersionFolder("1_0_3") + "/tmp_predownload_version_map.txt"));
    EXPECT_TRUE(platform::PathExists(VersionFolder("1_0_3") + "/predownload_version_map.txt"));

    // The release: the update takes every file from the pre-download, none from the servers.
    PublishAt("cur", "1_0_3", next);
    host_->fetchedFiles.clear();
    RunGame();
    ExpectGameFolder(next);
    EXPECT_TRUE(host_->fetchedFiles.empty());
}

TEST_F(PreDownloadRunTest, VersionRulesOffersAndSilentStop) {
    InstallGame("1_1_10", kRelease);
    PublishAt("cur", "1_1_10", kRelease);
    const Files next = NextRelease();
    struct Case {
        const char* what;
        std::string candidate;
        Files files;
        std::string pending;  // the version an update would bring, when not the installed one
        bool requested;
        bool announced;                        // the gate names pre-download addresses
        std::pair<int64_t, int64_t> lastPage;  // the last MSG_PREDLC_PAGE
        std::string errorText;                 // in the error dialog; empty: none shown
        size_t fetched;
    } cases[] = {
        // The third field counts before the second: 1_0_12 is newer than 1_1_10.
        {"newer by the third field", "1_0_12", next, "", true, true, {3, 0}, "", 4},
        {"update pending to another version",
         "1_1_12",
         next,
         "1_1_11",
         true,
         true,
         {0, 0},
         "STRING_ERROR_DLC_FIRST",
         0},
        {"the installed version",
         "1_1_10",
         next,
         "",
         true,
         true,
         {0, 0},
         "STRING_ERROR_DLC_LAST",
         0},
        {"older than a pending version",
         "1_1_10",
         next,
         "1_1_11",
         true,
         true,
         {0, 0},
         "STRING_ERROR_DLC_OUTDATED",
         0},
        {"not requested, files to fetch", "1_0_13", next, "", false, true, {1, 0}, "", 0},
        {"not requested, nothing differs", "1_0_14", kRelease, "", false, true, {3, 0}, "", 0},
        {"nothing announced", "1_0_15", next, "", true, false, {0, 0}, "", 0},
        {"a version that cannot name a folder",
         "1_0_016x",
         next,
         "",
         true,
         true,
         {0, 0},
         "PreDlc check failed",
         0},
        {"a version that climbs out of the pre-download folder",
         "1_0_17/../../../escape",
         next,
         "",
         true,
         true,
         {0, 0},
         "PreDlc check failed",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        util::DeleteTree((*tmp_) / "server/pre");
        PublishAt("pre", c.candidate, c.files);
        if (!c.announced)
            host_->gateAnswer = R"({"DlcAddr": "https://content/cur/"})";
        host_->targetGameVersion = c.pending.empty() ? host_->gameVersion : c.pending;
        host_->flags[Flag::preDownloadRequested] = c.requested;
        host_->messages.clear();
        host_->dialogs.clear();
        host_->fetchedFiles.clear();
        host_->StartPreDownload();
        ASSERT_TRUE(host_->RunUntil([&] { return host_->PreDownloadState() != nullptr; }, 5));
        ASSERT_TRUE(RunPreDownloadToEnd());
        EXPECT_EQ(Pages().front(), std::make_pair(int64_t(2), int64_t(0)));
        EXPECT_EQ(Pages().back(), c.lastPage);
        EXPECT_FALSE(host_->flags[Flag::preDownloadRequested]);
        EXPECT_EQ(host_->fetchedFiles.size(), c.fetched);
        if (c.errorText.empty()) {
            EXPECT_TRUE(host_->dialogs.empty());
        } else {
            ASSERT_EQ(host_->dialogs.size(), 1u);
            EXPECT_EQ(host_->dialogs[0].cancelKey, "");
            EXPECT_EQ(host_->dialogs[0].confirmKey, "STRING_CONFIRM");
            EXPECT_NE(host_->dialogs[0].detail.find(c.errorText), std::string::npos)
                << host_->dialogs[0].detail;
        }
        // Only a requested pre-download writes its map.
        EXPECT_EQ(platform::PathExists(VersionFolder(c.candidate) + "/predownload_version_map.txt"),
                  c.requested && c.fetched > 0);
        EXPECT_FALSE(
            platform::PathExists(VersionFolder(c.candidate) + "/tmp_predownload_version_map.txt"));
        host_->gateAnswer = R"({"DlcAddr": "https://content/cur/",
            "Others": "{\"PreDlcAddr\": [\"https://content/pre/\"]}"})";
    }
    EXPECT_FALSE(platform::PathExists((*tmp_) / "launcher/update/predownload/1_0_016x"));
    EXPECT_FALSE(platform::PathExists((*tmp_) / "launcher/escape"));
}

TEST_F(PreDownloadRunTest, TwoFailedFilesGiveOneErrorAndAFailedPatchListGivesWholeFiles) {
    InstallGame("1_0_2", kRelease);
    PublishAt("cur", "1_0_2", kRelease);
    const Files next = NextRelease();
    PublishAt("pre", "1_0_3", next);
    host_->patchOption = 2;        // no patch list is published: whole files are fetched
    host_->answerDialogs = false;  // the player leaves the dialog open a while
    host_->flags[Flag::preDownloadRequested] = true;
    for (const char* name : {"data/extra1.bin", "data/extra2.bin"})
        platform::RemoveFile((*tmp_) / ("server/pre/" + std::string(name)));
    host_->StartPreDownload();
    ASSERT_TRUE(host_->RunUntil([&] { return host_->fetchedFiles.size() == 2; }));
    // Both failures and a few ticks more: one dialog.
    host_->RunUntil([] { return false; }, 20);
    EXPECT_EQ(host_->requested.back(), "https://content/pre/patchs/1_0_2/patch_list.txt");
    std::vector<std::string> fetched = host_->fetchedFiles;
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<std::string>{"data/level1.bin", "data/level2.bin"}));
    ASSERT_EQ(host_->dialogs.size(), 1u);
    EXPECT_NE(host_->dialogs[0].detail.find("extra1.bin"), std::string::npos)
        << host_->dialogs[0].detail;
    EXPECT_EQ(Pages().back(), std::make_pair(int64_t(0), int64_t(0)));
    EXPECT_FALSE(host_->flags[Flag::preDownloadRequested]);
    // Confirming the dialog removes the pre-download.
    ASSERT_NE(host_->PreDownloadState(), nullptr);
    host_->StopPreDownload(false);
    ASSERT_TRUE(RunPreDownloadToEnd());
    EXPECT_FALSE(platform::PathExists(VersionFolder("1_0_3") + "/predownload_version_map.txt"));
}

TEST_F(PreDownloadRunTest, TheIdleCheckBetweenItsStepsDoesNotRedirectThePreDownload) {
    InstallGame("1_0_2", kRelease);
    PublishAt("cur", "1_0_2", kRelease);
    PublishAt("pre", "1_0_3", NextRelease());
    host_->flags[Flag::preDownloadRequested] = true;
    // Re-checks of the launcher every minute from entering the idle state, background checks
    // every two minutes from the start.
    host_->settings.updateInterval = 1;
    host_->nowMs = 100000;
    host_->SetState(std::make_unique<EnterGameState>(*host_));
    host_->StartPreDownload();
    // The gate answered the pre-download; its next step asks for the next version's map.
    ASSERT_TRUE(host_->RunUntil(
        [&] { return host_->PreDownloadStep() == PreDownloadState::kRemoteManifest; }, 5));
    // Now the idle state's background check is due (the launcher's re-check not yet): it runs
    // first in the tick and points the shared lists at the game's own addresses.
    host_->nowMs = 130000;
    ASSERT_TRUE(RunPreDownloadToEnd());
    EXPECT_TRUE(host_->dialogs.empty()) << host_->dialogs[0].detail;
    EXPECT_EQ(Pages().back(), std::make_pair(int64_t(3), int64_t(0)));
    EXPECT_EQ(host_->fetchedFiles.size(), 4u);
    EXPECT_NE(std::find(host_->requested.begin(), host_->requested.end(),
                        "https://content/cur/version_map.txt"),
              host_->requested.end())
        << "the idle check ran in between";
}

TEST_F(PreDownloadRunTest, NamesAndDigestsFromTheServerAreCheckedBeforeTheyTouchTheDisk) {
    InstallGame("1_0_2", kRelease);
    const std::string md5 = util::Md5HexOfBytes("x");
    struct Case {
        const char* what;
        std::string entry;  // one more entry of the 1_0_3 manifest
        std::string error;
    } cases[] = {
        {"a name outside the folder", R"("../outside.bin": {"md5": ")" + md5 + R"(", "size": 1})",
         "Invalid file name"},
        {"a digest that is a path", R"("data/new.bin": {"md5": "../../../outside", "size": 1})",
         "Invalid file digest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        (*tmp_).Write("server/pre/version_map.txt",
                      R"({"list": {)" + c.entry + R"(}, "version": "1_0_3"})");
        host_->flags[Flag::preDownloadRequested] = true;
        host_->dialogs.clear();
        host_->StartPreDownload();
        ASSERT_TRUE(host_->RunUntil([&] { return !host_->dialogs.empty(); }));
        EXPECT_NE(host_->dialogs[0].detail.find(c.error), std::string::npos)
            << host_->dialogs[0].detail;
        ASSERT_TRUE(RunPreDownloadToEnd());
        EXPECT_FALSE(platform::PathExists(VersionFolder("1_0_3")));
        EXPECT_TRUE(host_->fetchedFiles.empty());
    }
    EXPECT_FALSE(platform::PathExists((*tmp_) / "launcher/update/outside"));
    EXPECT_FALSE(platform::PathExists((*tmp_) / "launcher/outside"));
}

}  // namespace
}  // namespace vh::flow::test
