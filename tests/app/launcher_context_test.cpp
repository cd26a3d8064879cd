/*
 * Tests LauncherContext's flow and version handling. It covers switching and replacing flow
 * states, ticking the launcher and pre-download states, resetting and shutting down the version
 * tables, and reading installed versions. It also covers pruning and checking pre-download
 * folders, routing main-window messages and dialogs, and message names. States are TestStates that
 * log enter, exit and destruction into an EventLog, so tests compare the exact order of lifecycle
 * events, and some also read the launcher log. Threads are played by platform::TaskLoop objects
 * registered under thread ids and drained with RunUntilIdle.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "app/console_window.h"
#include "app/launcher_context.h"
#include "manifest/manifest.h"
#include "platform/files.h"
#include "protocol/messages.h"
#include "tests/app/fakes.h"
#include "tests/support/temp_dir.h"
#include "util/file_io.h"

namespace vh::app {
namespace {

using flow::UpdateTarget;
using test::EventLog;
using test::Fakes;
using test::TestState;
using Events = std::vector<std::string>;

LauncherContext::Folders FoldersIn(const vh::test::TempDir& dir) {
    return {dir.path(), dir.path(), dir / "Varnholt Game"};
}

// The lines of the launcher log below `dir`, without their time stamps.
std::vector<std::string> LauncherLogLines(const vh::test::TempDir& dir) {
    std::string text;
    util::ReadWholeFile(dir / "save/launcher.log", text);
    std::vector<std::string> lines;
    size_t start = 0;
    // Only newline-terminated lines are collected; trailing text after the last newline is
    // dropped.
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        const std::string line = text.substr(start, end - start);
        // Strips a fixed 21-character prefix; lines of 21 characters or fewer are kept whole.
        lines.push_back(line.size() > 21 ? line.substr(21) : line);
        start = end + 1;
    }
    return lines;
}

struct StateSpec {
    int id;
    UpdateTarget target;
};

TEST(SetStateTest, SameIdAndKindOfTargetKeepsTheCurrentStateOtherwiseItIsReplaced) {
    constexpr auto L = UpdateTarget::Launcher;
    constexpr auto G = UpdateTarget::Game;
    // A real switch exits the old state, naming the new one, then enters the new one, naming the
    // old. The old state is destroyed only after the new one has entered.
    const Events replaced = {"A.exit(B)", "B.enter(A)", "A.gone"};
    struct Case {
        const char* name;
        std::optional<StateSpec> current, next;
        Events events;
        std::optional<StateSpec> after;  // the current state's id and target afterwards
    } cases[] = {
        {"nothing to a state", std::nullopt, StateSpec{1, L}, {"B.enter(null)"}, StateSpec{1, L}},
        {"same id, both launcher", StateSpec{1, L}, StateSpec{1, L}, {"B.gone"}, StateSpec{1, L}},
        {"same id, both game", StateSpec{1, G}, StateSpec{1, G}, {"B.gone"}, StateSpec{1, G}},
        {"same id, launcher to game", StateSpec{1, L}, StateSpec{1, G}, replaced, StateSpec{1, G}},
        {"same id, game to launcher", StateSpec{1, G}, StateSpec{1, L}, replaced, StateSpec{1, L}},
        {"other id, same target", StateSpec{1, L}, StateSpec{2, L}, replaced, StateSpec{2, L}},
        {"other id, game", StateSpec{7, G}, StateSpec{8, G}, replaced, StateSpec{8, G}},
        {"a state to nothing",
         StateSpec{1, L},
         std::nullopt,
         {"A.exit(null)", "A.gone"},
         std::nullopt},
        {"nothing to nothing", std::nullopt, std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        vh::test::TempDir dir;
        // Declared outside the context's block, so it outlives the context whose destruction
        // deletes the states that log ".gone".
        EventLog log;
        {
            LauncherContext context(FoldersIn(dir));
            if (c.current) {
                context.SetState(
                    std::make_unique<TestState>(log, "A", c.current->id, c.current->target));
            }
            log.Clear();
            // Counts the log lines before the switch, so that only lines written by this switch
            // are compared.
            const size_t logLines = LauncherLogLines(dir).size();
            std::unique_ptr<TestState> next;
            if (c.next)
                next = std::make_unique<TestState>(log, "B", c.next->id, c.next->target);
            // Moving an empty pointer asks for a switch to no state.
            context.SetState(std::move(next));
            EXPECT_EQ(log.Events(), c.events) << c.name;
            // Every switch, and only a switch, writes its line.
            const bool switched = !c.events.empty() && c.events != Events{"B.gone"};
            EXPECT_EQ(LauncherLogLines(dir).size(), logLines + (switched ? 1 : 0)) << c.name;
            StateInfo info = context.CurrentStateInfo();
            ASSERT_EQ(context.CurrentState() != nullptr, c.after.has_value()) << c.name;
            // With no current state, CurrentStateInfo reports id -1.
            EXPECT_EQ(info.id, c.after ? c.after->id : -1) << c.name;
            if (c.after) {
                EXPECT_EQ(info.target, c.after->target) << c.name;
            }
        }
    }
}

// A state that moves on while it enters (a step that fails at once) leaves the last one current.
TEST(SetStateTest, AStateCanHandOverWhileEntering) {
    vh::test::TempDir dir;
    EventLog log;
    LauncherContext context(FoldersIn(dir));
    context.SetState(std::make_unique<TestState>(log, "A", 1, UpdateTarget::Game));
    auto b = std::make_unique<TestState>(log, "B", 2, UpdateTarget::Game);
    // C is set from inside B's OnEnter, so the second switch is nested inside the first.
    b->onEnter = [&] {
        context.SetState(std::make_unique<TestState>(log, "C", 8, UpdateTarget::Game));
    };
    log.Clear();
    context.SetState(std::move(b));
    // B and A are destroyed only after the nested switch to C is done, newest first.
    EXPECT_EQ(log.Events(),
              (Events{"A.exit(B)", "B.enter(A)", "B.exit(C)", "C.enter(B)", "B.gone", "A.gone"}));
    EXPECT_EQ(context.CurrentStateInfo().id, 8);
    // The log names ids 1, 2 and 8 as Prepare, RequestRemote and UpdateError, and marks each state
    // left before it finished.
    EXPECT_EQ(LauncherLogLines(dir),
              (std::vector<std::string>{
                  "state (start) -> Prepare, target game",
                  "state Prepare -> RequestRemote, target game, Prepare not finished",
                  "state RequestRemote -> UpdateError, target game, RequestRemote not finished"}));
}

TEST(FlowTickTest, FirstTickStartsTheLauncherRunThenTicksBothStates) {
    vh::test::TempDir dir;
    Fakes fakes;
    LauncherContext context(FoldersIn(dir));
    context.SetPorts(fakes.Ports());
    platform::TaskLoop background;
    // StartPreDownload and StopPreDownload post to this loop, which the test drains by hand.
    context.Threads().Register(platform::ThreadId::Background, &background);
    std::map<std::string, int> updates;
    fakes.states.customize = [&](TestState& state) {
        // Counts OnUpdate calls per state name.
        state.onUpdate = [&updates, name = state.Name()] { ++updates[name]; };
    };

    // With no current state, the first tick creates a launcher prepare state from the factory.
    context.FlowTick();
    EXPECT_EQ(fakes.log.Events(), Events{"prepare-launcher-1.enter(null)"});
    EXPECT_EQ(context.CurrentStateInfo().target, UpdateTarget::Launcher);
    context.StartPreDownload();
    // The second call adds no state: only predownload-2 ever exists.
    context.StartPreDownload();  // one pre-download at a time
    background.RunUntilIdle();
    context.FlowTick();
    context.FlowTick();
    // Three ticks give three updates, so the tick that creates the state also updates it. The
    // pre-download state, created between ticks, gets two.
    EXPECT_EQ(updates["prepare-launcher-1"], 3);
    EXPECT_EQ(updates["predownload-2"], 2);
    EXPECT_EQ(updates.size(), 2u);

    // Stopping from another thread is posted to the background thread, not done on the spot.
    fakes.log.Clear();
    // Nothing is logged until the background loop is drained, which shows the stop was only
    // posted.
    std::thread([&] { context.StopPreDownload(true); }).join();
    EXPECT_TRUE(fakes.log.Events().empty());
    background.RunUntilIdle();
    EXPECT_EQ(fakes.log.Events(), (Events{"predownload-2.exit(null)", "predownload-2.gone"}));
    EXPECT_EQ(context.PreDownloadState(), nullptr);
    EXPECT_EQ(context.PreDownloadStep(), -1);
    // Unregisters the local loop before it goes out of scope.
    context.Threads().Unregister(platform::ThreadId::Background);
}

TEST(VersionTableTest, ResetAndShutdownTouchTheTwelveKeysOnly) {
    vh::test::TempDir dir;
    // Gives the launcher and game their version maps. The pre-download folder holds two subfolders
    // and one plain file.
    dir.Write("launcher_version_map.txt", R"({"version": "2_0_0", "list": {}})");
    dir.Write("game/version_map.txt", R"({"version": "1001002_0_3", "list": {}})");
    dir.Write("update/predownload/1001002_0_4/a.bin", "a");
    dir.Write("update/predownload/next/b.bin", "b");
    dir.Write("update/predownload/file.txt", "not a folder");
    Fakes fakes;
    LauncherContext context(FoldersIn(dir));
    context.SetPorts(fakes.Ports());
    context.SetGamePath(dir / "game");
    // Every flow flag is set to its non-reset value, so the checks below show that ResetForFlow
    // clears each one.
    context.launcherExePending = true;
    context.launcherPromptArmed = false;
    context.cefUpdatePending = true;
    context.fontUpdatePending = true;
    context.resourcesChanged = 1;
    context.languageChanged = true;
    context.startGameAfterFlow = true;
    // "custom" is not a version-table key, so the reset must keep it.
    context.Manifest("custom")["kept.bin"] = {"00", 1};
    context.Manifest("_remote_game_version_")["old.bin"] = {"11", 2};

    context.ResetForFlow();
    EXPECT_FALSE(context.launcherExePending || context.cefUpdatePending ||
                 context.fontUpdatePending || context.languageChanged ||
                 context.startGameAfterFlow);
    EXPECT_TRUE(context.launcherPromptArmed);
    EXPECT_EQ(context.resourcesChanged, 0);
    // Thirteen keys: the twelve version-table keys, now present and empty, plus "custom".
    EXPECT_EQ(context.ManifestKeys().size(), 13u);
    for (const char* key : kVersionTableKeys)
        EXPECT_TRUE(context.Manifest(key).empty()) << key;
    EXPECT_EQ(context.Manifest("custom").size(), 1u);
    // Only subfolders are listed; file.txt is skipped.
    EXPECT_EQ(context.PreDownloadFolders(), (std::vector<std::string>{"1001002_0_4", "next"}));
    VersionTexts versions = context.Versions();
    EXPECT_EQ(versions.launcherVersion, "2_0_0");
    EXPECT_EQ(versions.gameVersion, "1001002_0_3");
    // With no target set, the target game version equals the installed one.
    EXPECT_EQ(versions.targetGameVersion, "1001002_0_3");
    EXPECT_EQ(versions.displayVersion, "1.0.10.2.3.0");
    // ResetForFlow initializes the download engine with the gate settings, which hold no URLs
    // here.
    EXPECT_EQ(fakes.log.Events(), Events{"download.initialize 0"});

    context.SetState(std::make_unique<TestState>(fakes.log, "current", 7, UpdateTarget::Game));
    // With no background thread registered, this request is lost, so Shutdown below has no
    // pre-download state to end.
    context.StartPreDownload();  // no background thread registered: dropped
    fakes.log.Clear();
    context.Shutdown();
    // The download stops before the current state exits.
    EXPECT_EQ(fakes.log.Events(), (Events{"download.stop", "current.exit(null)", "current.gone"}));
    // Shutdown removes the twelve version-table keys and keeps "custom".
    EXPECT_EQ(context.ManifestKeys(), Events{"custom"});
    EXPECT_EQ(context.CurrentStateInfo().id, -1);
}

TEST(VersionTest, InstalledVersionsAndTheirDefaults) {
    vh::test::TempDir dir;
    LauncherContext context(FoldersIn(dir));
    context.SetGamePath(dir / "game");
    // With no version files, the launcher version defaults to "1.0.0" and the game version to
    // empty.
    context.ReadLauncherVersion();
    context.ReadGameVersion();
    EXPECT_EQ(context.Versions().launcherVersion, "1.0.0");
    EXPECT_EQ(context.Versions().gameVersion, "");
    EXPECT_EQ(context.Versions().displayVersion, "");
    EXPECT_FALSE(context.IsGameUpdateAvailable());
    EXPECT_FALSE(context.LoadLocalGameManifest());
    EXPECT_FALSE(context.HasUnfinishedGameUpdate());

    // A flat manifest, and a game path given with a trailing separator.
    dir.Write("game/version_map.txt",
              R"({"version": {"md5": "1_0_3", "size": 0}, "a.bin": {"md5": "aa", "size": 2}})");
    // The presence of tmp_version_map.txt is what marks an unfinished game update.
    dir.Write("game/tmp_version_map.txt", "{}");
    context.SetGamePath(dir / "game/");
    context.ReadGameVersion();
    EXPECT_EQ(context.Versions().gameVersion, "1_0_3");
    // With no target set, no update is available; a target that differs from the installed version
    // makes one available.
    EXPECT_FALSE(context.IsGameUpdateAvailable());
    context.SetTargetGameVersion("1_0_4");
    EXPECT_TRUE(context.IsGameUpdateAvailable());
    EXPECT_TRUE(context.LoadLocalGameManifest());
    // Two entries: the flat layout keeps "version" as an entry beside a.bin.
    EXPECT_EQ(context.Manifest("_local_game_version_").size(), 2u);
    EXPECT_TRUE(context.HasUnfinishedGameUpdate());

    context.SetPreDownloadVersion("1_0_4");
    EXPECT_FALSE(context.HasPendingPreDownloadManifest());
    // The pending manifest is looked for as tmp_predownload_version_map.txt inside the folder of
    // the pre-download version.
    dir.Write("update/predownload/1_0_4/tmp_predownload_version_map.txt", "{}");
    EXPECT_TRUE(context.HasPendingPreDownloadManifest());
    // A version text from the gate never walks out of the pre-download folder.
    dir.Write("update/tmp_predownload_version_map.txt", "{}");
    // ".." would lead to update/, where such a file was just planted, yet the result must stay
    // false.
    context.SetPreDownloadVersion("..");
    EXPECT_FALSE(context.HasPendingPreDownloadManifest());
}

// The result is the number of folders kept. It is -1 with no game version and -2 when the game
// version is not three numbers; in both cases nothing is touched. Against 2_9_1, 2_0_2 is kept
// because its third field 2 is above 1, though its second field is lower, and 2_9_0 goes because 0
// is below 1. Names that do not parse, such as "next" and "1_2_x", stay on disk but are not listed
// as kept.
TEST(PreDownloadFoldersTest, PruneKeepsOnlyVersionsAheadOfTheGame) {
    struct Case {
        const char* name;
        std::string gameVersion;
        Events folders;
        int result;
        Events kept;
        Events onDisk;  // of the folders
    } cases[] = {
        {"mixed",
         "1001002_0_3",
         {"1001002_0_3", "1001002_1_2", "1001002_0_4", "next", "1_2_x"},
         1,
         {"1001002_0_4"},
         {"1001002_0_4", "1_2_x", "next"}},
        {"no folders", "1001002_0_3", {}, 0, {}, {}},
        {"no game version", "", {"1_0_1"}, -1, {"1_0_1"}, {"1_0_1"}},
        {"game version no triple", "1_0", {"1_0_1"}, -2, {"1_0_1"}, {"1_0_1"}},
        {"game version not numeric", "a_b_c", {"1_0_1"}, -2, {"1_0_1"}, {"1_0_1"}},
        {"third field counts first",
         "2_9_1",
         {"2_0_2", "2_9_0", "3_0_0"},
         2,
         {"2_0_2", "3_0_0"},
         {"2_0_2", "3_0_0"}},
    };
    for (const auto& c : cases) {
        vh::test::TempDir dir;
        for (const auto& folder : c.folders)
            dir.Write("update/predownload/" + folder + "/file.bin", folder);
        // The game version is written as a plain string in the listed layout.
        if (!c.gameVersion.empty())
            dir.Write("game/version_map.txt", R"({"version": ")" + c.gameVersion + R"("})");
        LauncherContext context(FoldersIn(dir));
        context.SetGamePath(dir / "game");
        // ResetForFlow reads the game version and lists the pre-download folders that the prune
        // works on.
        context.ResetForFlow();
        EXPECT_EQ(context.PrunePreDownloadFolders(), c.result) << c.name;
        EXPECT_EQ(context.PreDownloadFolders(), c.kept) << c.name;
        Events onDisk;
        util::ListSubdirectories(dir / "update/predownload", onDisk);
        EXPECT_EQ(onDisk, c.onDisk) << c.name;
    }
}

// The result is -1 with no version set and 1 while the folder is incomplete. It is 0 only when the
// folder's manifest, in either layout, names that exact version. On 0 the manifest is loaded into
// "_local_predownload_version_".
TEST(PreDownloadFoldersTest, CompleteOnlyWhenTheFolderHoldsTheManifestOfThatVersion) {
    struct Case {
        const char* name;
        std::string version;
        std::string manifest;  // empty: no manifest file
        int result;
    } cases[] = {
        {"no version", "", "", -1},
        {"no folder", "1_0_9", "", 1},
        {"listed layout", "1_0_4", R"({"version": "1_0_4", "list": {"a": {"md5": "x"}}})", 0},
        {"flat layout", "1_0_4", R"({"version": {"md5": "1_0_4"}, "a": {"md5": "x"}})", 0},
        {"other version", "1_0_4", R"({"version": "1_0_5", "list": {}})", 1},
        {"folder without manifest", "1_0_4", "", 1},
        {"unparsable", "1_0_4", "{\"version\": ", 1},
    };
    for (const auto& c : cases) {
        vh::test::TempDir dir;
        // The 1_0_4 folder always exists, so "folder without manifest" differs from "no folder"
        // only by the version asked for.
        dir.Write("update/predownload/1_0_4/file.bin", "x");
        if (!c.manifest.empty())
            dir.Write("update/predownload/1_0_4/predownload_version_map.txt", c.manifest);
        LauncherContext context(FoldersIn(dir));
        context.ResetForFlow();
        context.SetPreDownloadVersion(c.version);
        EXPECT_EQ(context.CheckPreDownloadComplete(), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(context.Manifest("_local_predownload_version_").count("a"), 1u) << c.name;
        }
    }
}

TEST(MainWindowTest, MessagesAndDialogsNeedAnOwnerOnThreadZero) {
    vh::test::TempDir dir;
    Fakes fakes;
    LauncherContext context(FoldersIn(dir));
    context.SetPorts(fakes.Ports());
    test::RecordingSink window(fakes.log);
    // One loop is registered for both the Ui and Background ids, so a single RunUntilIdle runs the
    // work of both.
    platform::TaskLoop loop;  // plays both threads
    context.Threads().Register(platform::ThreadId::Ui, &loop);
    context.Threads().Register(platform::ThreadId::Background, &loop);

    std::vector<int> answers;
    auto answer = [&](int value) { answers.push_back(value); };
    // Before a main window exists: messages are dropped, boxes without an owner are not shown.
    context.PostToMainWindow(MSG_REFRESH_STATE, 0, 0);
    context.ShowMessageBox(0, "STRING_NOTICE", "STRING_A", "", "STRING_CONFIRM", answer);
    context.ShowOptionsBox("STRING_SHUT_OPTION_NOTICE", "shutdown_options", {"a", "b"},
                           "STRING_CONFIRM", answer);
    context.ShowMessageBox(42, "STRING_NOTICE", "STRING_OWNED", "", "STRING_CONFIRM", answer);
    context.PostToGameWindows(MSG_PREDLC_STAGE, 0, 3);
    loop.RunUntilIdle();
    EXPECT_EQ(fakes.log.Events(),
              (Events{"dialog.message STRING_NOTICE STRING_OWNED", "game.send 2527 0 3"}));

    fakes.log.Clear();
    context.SetMainWindow(&window);
    // 5 << 32 is 21474836480, the w value the window logs.
    context.PostToMainWindow(MSG_DOWNLOAD_PROGRESS, int64_t{5} << 32, 7);
    context.ShowMessageBox(0, "STRING_NOTICE", "STRING_B", "", "STRING_CONFIRM", answer);
    context.ShowOptionsBox("STRING_SHUT_OPTION_NOTICE", "shutdown_options", {"a", "b"},
                           "STRING_CONFIRM", answer);
    // With resourcesChanged set, ReloadResources runs the resources, the skin and the channel
    // config, then messages the window, then runs the continuation. It also resets the counter.
    context.resourcesChanged = 1;
    context.ReloadResources([&] { fakes.log.Add("continued"); });
    loop.RunUntilIdle();
    EXPECT_EQ(
        fakes.log.Events(),
        (Events{"window 2129 21474836480 7", "dialog.message STRING_NOTICE STRING_B",
                "dialog.options STRING_SHUT_OPTION_NOTICE", "toolkit.resources",
                "toolkit.reloadskin", "toolkit.channelconfig", "window 2225 0 0", "continued"}));
    EXPECT_EQ(context.resourcesChanged, 0);
    // 1 comes from the owned box shown before the window, 1 from STRING_B and 0 from the options
    // box.
    EXPECT_EQ(answers, (std::vector<int>{1, 1, 0}));
    // Detaches the window before it goes out of scope, then unregisters the local loop.
    context.SetMainWindow(nullptr);
    context.Threads().Unregister(platform::ThreadId::Ui);
    context.Threads().Unregister(platform::ThreadId::Background);
}

TEST(MessagesTest, NamesAndTheConsoleLine) {
    EXPECT_STREQ(MessageName(MSG_SHOW_WINDOW), "MSG_SHOW_WINDOW");
    EXPECT_STREQ(MessageName(MSG_PREDLC_RATE), "MSG_PREDLC_RATE");
    // An unknown message id has no name.
    EXPECT_EQ(MessageName(1), nullptr);
    EXPECT_EQ(FormatMessageLine(MSG_DOWNLOAD_PROGRESS, 123, 45),
              R"({"msg": 2129, "name": "MSG_DOWNLOAD_PROGRESS", "w": 123, "l": 45})");
}

}  // namespace
}  // namespace vh::app
