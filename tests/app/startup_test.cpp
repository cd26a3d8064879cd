/*
 * Drives MainThread through a LauncherContext whose ports are recording fakes, on a real TaskLoop,
 * and checks the event log the fakes share for the order of start-up, flow runs and shutdown. Each
 * test writes an English settings folder, wires the context to fakes.Ports(), calls Initialize,
 * runs the UI loop until a message handler or posted task quits it, and then calls CleanUp. The
 * recording window only becomes the main window when the fake toolkit creates it, and it is
 * detached before CleanUp. State behaviour is injected through fakes.states.customize.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "app/startup.h"
#include "protocol/messages.h"
#include "settings/settings_files.h"
#include "tests/app/fakes.h"
#include "tests/support/temp_dir.h"

namespace vh::app {
namespace {

using flow::UpdateTarget;
using test::Fakes;
using test::TestState;
using Events = std::vector<std::string>;

// All three folders sit in the scratch folder: the first two are the folder itself and the third
// is a subfolder whose name contains a space.
LauncherContext::Folders FoldersIn(const vh::test::TempDir& dir) {
    return {dir.path(), dir.path(), dir / "Varnholt Game"};
}

// Each of `expected` occurs in the log, in this order.
void ExpectInOrder(const test::EventLog& log, const Events& expected) {
    // Starting at -1 lets the first expected event sit at index 0.
    int previous = -1;
    for (const std::string& event : expected) {
        const int index = log.IndexOf(event);
        EXPECT_GT(index, previous) << event << " out of order or missing";
        // Taking the maximum keeps a missing event (index -1) from resetting the chain. With
        // indices 3, -1 and 5, the -1 fails against 3, previous stays 3, and 5 still passes. Equal
        // indices fail because the check is strict.
        previous = std::max(previous, index);
    }
}

// A settings folder whose language does not depend on the machine's locale.
void WriteEnglishSettings(const vh::test::TempDir& dir) {
    // Writing a placeholder makes the save folder exist before SaveEnvConfig writes into it.
    dir.Write("save/.keep", "");
    settings::LauncherSettings saved;
    saved.gamePath = dir / "game";
    ASSERT_TRUE(settings::SaveEnvConfig(dir / "save/EnvConfig.json", saved));
}

// The whole life of the two threads, observed through recording stand-ins: the start-up order,
// the first launcher run, a game run asked for by the window, and the exit hand-over of waiting
// files to the self-updater.
TEST(StartupTest, StartsUpRunsTheFlowAndShutsDownInOrder) {
    vh::test::TempDir dir;
    WriteEnglishSettings(dir);
    Fakes fakes;
    LauncherContext context(FoldersIn(dir));
    context.SetPorts(fakes.Ports());
    platform::TaskLoop ui;
    test::RecordingSink window(fakes.log);
    // Messages posted before the toolkit creates its main window have no sink to reach.
    fakes.toolkit.onCreateMainWindow = [&] { context.SetMainWindow(&window); };
    // Each state posts MSG_REFRESH_STATE with its id and target on entry. Only the game-target
    // state sets launcherExePending and fontUpdatePending, which at exit yield
    // "game.uninstallfonts" and "game.selfupdater '' replace" in the expected log.
    fakes.states.customize = [&context](TestState& state) {
        state.onEnter = [&context, &state] {
            context.PostToMainWindow(MSG_REFRESH_STATE, state.Id(),
                                     static_cast<int64_t>(state.target));
            if (state.target == UpdateTarget::Game) {
                context.launcherExePending = true;
                context.fontUpdatePending = true;
            }
        };
    };
    int ticks = 0;
    bool gameRunEntered = false;
    // The first tick starts a game run. Later ticks quit only once the game-target state has
    // reported itself, so shutdown happens while that run is under way. Any number of ticks may
    // pass in between.
    window.onMessage = [&](int32_t message, int64_t, int64_t l) {
        if (message == MSG_REFRESH_STATE && l == static_cast<int64_t>(UpdateTarget::Game))
            gameRunEntered = true;
        if (message != MSG_PREDLC_TICK)
            return;
        if (++ticks == 1)
            context.RunGameFlow(true);
        else if (gameRunEntered)
            ui.Quit();
    };

    MainThread mainThread(context, ui);
    mainThread.Initialize();
    ui.Run();
    // The sink stops being the main window before CleanUp runs the shutdown steps.
    context.SetMainWindow(nullptr);
    mainThread.CleanUp();

    // The download side stops before the game state exits. The font uninstall and the self-updater
    // with "replace" come last.
    ExpectInOrder(
        fakes.log,
        {"toolkit.channel AppStore", "toolkit.font LomaN.ttf", "game.applyfonts",
         "toolkit.antialias on", "download.initialize 0", "toolkit.resources", "toolkit.start en",
         "toolkit.channelconfig", "toolkit.mainwindow", "window 2425 0 0", "window 2126 1 1",
         "toolkit.shutdown", "download.notrunning", "download.stop", "prepare-game-2.exit(null)",
         "prepare-game-2.gone", "game.uninstallfonts", "game.selfupdater '' replace"});
    // The launcher state hands over to the game state: exit names the next state, enter names the
    // previous one. The launcher state is gone before the download stops.
    ExpectInOrder(fakes.log, {"download.initialize 0", "prepare-launcher-1.enter(null)",
                              "prepare-launcher-1.exit(prepare-game-2)",
                              "prepare-game-2.enter(prepare-launcher-1)", "prepare-launcher-1.gone",
                              "download.stop"});
    // RunGameFlow(true) leaves startGameAfterFlow set. After CleanUp there is no current state (id
    // -1) and no manifest keys.
    EXPECT_TRUE(context.startGameAfterFlow);
    EXPECT_EQ(context.CurrentStateInfo().id, -1);
    EXPECT_TRUE(context.ManifestKeys().empty());
}

TEST(StartupTest, NothingWaitingMeansNoSelfUpdater) {
    vh::test::TempDir dir;
    WriteEnglishSettings(dir);
    Fakes fakes;
    LauncherContext context(FoldersIn(dir));
    context.SetPorts(fakes.Ports());
    platform::TaskLoop ui;
    MainThread mainThread(context, ui);
    mainThread.Initialize();
    ui.PostTask([&] {
        context.cefUpdatePending = true;  // only browser-runtime files: fonts stay installed
        ui.Quit();
    });
    ui.Run();
    mainThread.CleanUp();
    EXPECT_EQ(fakes.log.IndexOf("game.uninstallfonts"), -1);
    // With only the browser-runtime flag set, the self-updater runs with "keep" and no font
    // uninstall.
    EXPECT_NE(fakes.log.IndexOf("game.selfupdater '' keep"), -1);

    // The next run clears the flags when its background thread starts; with none set at exit,
    // no process is started.
    fakes.log.Clear();
    platform::TaskLoop ui2;
    // The same context is reused, so the flag left over from the first run is still set until the
    // new background thread clears it.
    MainThread nextRun(context, ui2);
    nextRun.Initialize();
    ui2.PostTask([&] { ui2.Quit(); });
    ui2.Run();
    nextRun.CleanUp();
    EXPECT_EQ(fakes.log.IndexOf("game.selfupdater '' keep"), -1);
    EXPECT_NE(fakes.log.IndexOf("download.stop"), -1);
}

// Both framework threads at full speed on the shared fields of the context, as the windows and
// the flow use them. Run under ThreadSanitizer, this must stay silent.
TEST(StartupTest, BothThreadsShareTheContextSafely) {
    vh::test::TempDir dir;
    WriteEnglishSettings(dir);
    // Two game folders with different versions make the window's alternating SetGamePath change
    // what ReadGameVersion finds.
    dir.Write("game/version_map.txt", R"({"version": "1_0_1", "list": {}})");
    dir.Write("game2/version_map.txt", R"({"version": "1_0_2", "list": {}})");
    Fakes fakes;
    LauncherContext context(FoldersIn(dir));
    context.SetPorts(fakes.Ports());
    platform::TaskLoop ui;
    test::RecordingSink window(fakes.log);
    fakes.toolkit.onCreateMainWindow = [&] { context.SetMainWindow(&window); };

    // Thread 1: every state reads and writes what the flow does, and reports progress.
    std::atomic<int> backgroundTicks{0};
    fakes.states.customize = [&](TestState& state) {
        // Runs on the background thread. backgroundTicks is atomic because the main thread reads
        // it after CleanUp.
        state.onUpdate = [&] {
            const int tick = ++backgroundTicks;
            context.ReadGameVersion();
            context.SetTargetGameVersion(context.Versions().gameVersion + "_next");
            context.SetPreDownloadVersion(context.GamePath());
            context.PublishPreDownloadStep(tick % 6);
            // Keys cycle through f0 to f6, so the manifest never holds more than seven entries
            // from this loop.
            context.Manifest("_remote_game_version_")["f" + std::to_string(tick % 7)] = {"0", 1};
            context.preDownloadBytes += static_cast<uint64_t>(context.Settings().downloadSpeed);
            // The Privacy link is written by the window thread, so this read crosses threads on
            // every tick.
            if (context.Channel().links.count("Privacy") == 1)
                context.forceUpdateLauncher = true;
            context.PostToMainWindow(MSG_CHECK_PROGRESS, 0, tick % 100);
            if (tick % 50 == 0)
                context.PostToGameWindows(MSG_PREDLC_STAGE, 0, 3);
        };
    };

    // Thread 0: the windows read the flow's state, change settings and start runs.
    int progress = 0;
    window.onMessage = [&](int32_t message, int64_t, int64_t) {
        if (message != MSG_CHECK_PROGRESS)
            return;
        ++progress;
        StateInfo info = context.CurrentStateInfo();
        // Every progress message must arrive while the flow is in the prepare state.
        EXPECT_EQ(info.id, flow::kPrepareStateId);
        (void)context.PreDownloadStep();
        (void)context.PreDownloadVersion();
        (void)context.IsGameUpdateAvailable();
        // Odd counts point at "game" and even counts at "game2".
        context.SetGamePath(dir / (progress % 2 ? "game" : "game2"));
        context.ReadGameVersion();
        settings::ChannelData channel;
        channel.links["Privacy"] = "https://example.invalid/" + std::to_string(progress);
        context.SetChannel(channel);
        if (progress % 10 == 0) {
            settings::LauncherSettings edited = context.Settings();
            edited.downloadSpeed += 1;
            edited.downloadLimit = true;
            context.ApplySettings(edited);
        }
        // Counts 25 and 75 run the game flow with false, and 50 and 100 run it with true. At 90, a
        // pre-download is both started and stopped.
        if (progress % 25 == 0)
            context.RunGameFlow(progress % 50 == 0);
        if (progress % 40 == 0)
            context.RestartLauncherCheck();
        if (progress % 30 == 0)
            context.StartPreDownload();
        if (progress % 45 == 0)
            context.StopPreDownload(false);
        // Quitting at exactly 400 is why the progress count is checked against 400 below.
        if (progress == 400)
            ui.Quit();
    };

    MainThread mainThread(context, ui);
    mainThread.Initialize();
    ui.Run();
    context.SetMainWindow(nullptr);
    mainThread.CleanUp();

    EXPECT_GE(progress, 400);
    EXPECT_GE(backgroundTicks.load(), 400);
    EXPECT_NE(fakes.log.IndexOf("game.send 2527 0 3"), -1);
    EXPECT_NE(fakes.log.IndexOf("download.limit 0"), -1);
    bool preDownloadRan = false;
    // At least one pre-download state must have been entered with no previous state.
    for (const std::string& event : fakes.log.Events())
        preDownloadRan |= event.rfind("predownload-", 0) == 0 && event.ends_with(".enter(null)");
    EXPECT_TRUE(preDownloadRan);
}

}  // namespace
}  // namespace vh::app
