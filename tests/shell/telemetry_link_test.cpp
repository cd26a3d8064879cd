// The launcher's callers of telemetry as the shell wires them: the engine's pause and resume,
// the flow's update error and the context's settings report reach the tracking endpoint with
// the context's values in them; at exit the reports get a short bound, not the endpoint's time.
#include <gtest/gtest.h>

#include <map>

#include "app/launcher_context.h"
#include "download/download_manager.h"
#include "platform/task_loop.h"
#include "shell/context_host.h"
#include "shell/engine_port.h"
#include "shell/telemetry_link.h"
#include "tests/support/fault_server.h"
#include "tests/support/temp_dir.h"
#include "util/file_io.h"
#include "util/json.h"

namespace vh::app {
namespace {

// Keys each /track body by log_type, a colon, then action_id and action_type run together. A
// missing member reads as an empty string, and a later body with the same key replaces the earlier
// one.
std::map<std::string, Json::Value> BodiesByLogTypeAndAction(const test::FaultServer& server) {
    std::map<std::string, Json::Value> bodies;
    for (const auto& request : server.RequestsFor("/track")) {
        Json::Value body;
        std::string error;
        EXPECT_TRUE(util::ParseJsonText(request.body, body, error)) << request.body;
        bodies[body["log_type"].asString() + ":" + body["action_id"].asString() +
               body["action_type"].asString()] = body;
    }
    return bodies;
}

TEST(TelemetryLinkTest, TheLaunchersCallersReachTheEndpointWithTheContextsValues) {
    test::TempDir dir;
    test::FaultServer server;
    ASSERT_TRUE(server.ok());
    LauncherContext context({dir.path(), dir.path(), dir / "Varnholt Game"});
    platform::TaskLoop background;
    // The background loop runs on the test thread and is registered as the Background thread, so
    // work posted there waits until RunUntilIdle.
    background.BindToCurrentThread();
    context.Threads().Register(platform::ThreadId::Background, &background);

    download::DownloadManager engine;
    EnginePort enginePort(context, engine);
    TelemetryLink link(context, engine);
    // The engine port takes the link's reporter for pause and resume reports. It passes the gate
    // from Initialize on to ConfigureEndpoints, which is how the link learns the fault server's
    // URLs.
    enginePort.SetReporter(&link.Reporter());
    enginePort.SetReportEndpoints(
        [&link](const settings::GateSettings& gate, const std::string& caFile) {
            link.ConfigureEndpoints(gate, caFile);
        });
    flow::ContextFlowHost flowHost(context, engine);
    flowHost.reporter = &link.Reporter();
    LauncherPorts ports;
    ports.download = &enginePort;
    ports.telemetry = &link;
    context.SetPorts(ports);

    settings::GateSettings gate;
    gate.trackUrl = server.Url() + "track";
    gate.attributionUrl = server.Url() + "adjust";
    enginePort.Initialize(gate);
    // These are set before the calls that report, so the bodies must carry them: the resume gives
    // the target version 1_0_2 and the error the remote manifest version 1_0_3.
    context.SetGamePath(dir / "Spiel #1");
    context.SetTargetGameVersion("1_0_2");
    context.SetRemoteManifestVersion("1_0_3");

    engine.ResumeDownloads();  // as after the player's "continue"
    flowHost.ReportLauncherStep("-3\nDownloadFiles failed");
    settings::LauncherSettings edited = context.Settings();
    edited.closeToHide = !edited.closeToHide;
    context.ApplySettings(edited);
    // Runs the work the context posted to the background loop. Drain, then one SendOneQueued per
    // report queued at that moment, pushes each queued report to the server in turn.
    background.RunUntilIdle();
    link.Sender().Drain();
    for (size_t left = link.Sender().QueuedCount(); left > 0; --left) {
        link.Sender().SendOneQueued();
        link.Sender().Drain();
    }

    auto bodies = BodiesByLogTypeAndAction(server);
    // Three distinct keys: the resume, the update error and the settings report.
    ASSERT_EQ(bodies.size(), 3u);
    const Json::Value& resumed = bodies["qvrolepclauncherdetail:16"];
    EXPECT_EQ(resumed["download_game_version"].asString(), "1_0_2");
    EXPECT_EQ(resumed["language"].asString(), context.Settings().languageCode);
    const Json::Value& error = bodies["qvrolepclauncher:exception"];
    EXPECT_EQ(error["print_info"].asString(), "-3\nDownloadFiles failed");
    EXPECT_EQ(error["install_game_path"].asString(), dir / "Spiel #1");
    EXPECT_EQ(error["install_launcher_path"].asString(), dir.path());
    EXPECT_EQ(error["download_game_version"].asString(), "1_0_3");
    EXPECT_EQ(error["lowest_speed"].asString(), "93.13G");  // nothing measured
    EXPECT_EQ(error["limit_speed"].asString(), std::to_string(context.Settings().downloadSpeed));
    const Json::Value& applied = bodies["qvrolepcstartersetting:"];
    // close_set is "1" when closeToHide is on and "2" when off, and the settings report carries no
    // if_autostart member here.
    EXPECT_EQ(applied["close_set"].asString(), edited.closeToHide ? "1" : "2");
    EXPECT_FALSE(applied.isMember("if_autostart"));
    // The resume also sends one attribution request, with its event name in the query.
    auto attributions = server.RequestsFor("/adjust");
    ASSERT_EQ(attributions.size(), 1u);
    EXPECT_NE(
        attributions[0].query.find("event_name=click_launch_continue_download_game&cpu_type="),
        std::string::npos)
        << attributions[0].query;

    // Unregisters before the stack unwinds, since background is destroyed before context and the
    // context's thread registry would otherwise keep its pointer.
    context.Threads().Unregister(platform::ThreadId::Background);
}

// An endpoint that answers each report only after seconds holds up the exit by no more than
// the bound: the reports still waiting are dropped, and the launcher log says so.
TEST(TelemetryLinkTest, AtExitReportsForASlowEndpointWaitOnlyAShortBound) {
    test::TempDir dir;
    test::FaultServer slow;
    ASSERT_TRUE(slow.ok());
    // Every request to this server is held 5000 ms before an answer.
    slow.SetDefaultReply(test::FaultReply::Hold(5000));
    LauncherContext context({dir.path(), dir.path(), dir / "Varnholt Game"});
    download::DownloadManager engine;
    TelemetryLink link(context, engine);
    settings::GateSettings gate;
    gate.trackUrl = slow.Url() + "track";
    // An empty attribution URL leaves only the track reports to send.
    gate.attributionUrl = "";
    link.ConfigureEndpoints(gate, "");
    platform::TaskThread background("MiscThread");
    // The TaskThread registers its loop as Background on its own thread at start and unregisters
    // it on stop.
    background.Start(
        [&] { context.Threads().Register(platform::ThreadId::Background, &background.Loop()); },
        [&] { context.Threads().Unregister(platform::ThreadId::Background); });

    for (const char* action : {"a", "b", "c"})
        link.Reporter().ReportUiClick("click_button", action);
    // Three clicks are queued before FinishReports, which waits only a short bound. Only the first
    // report is sent and held unanswered, the other two are never sent, and the log counts all
    // three as dropped.
    link.FinishReports();
    // The holds are copied before the thread stops and are then released, so the check sees what
    // became of each held request.
    const auto holds = slow.Holds();
    background.Stop();
    slow.ReleaseHolds();

    // The exit did not wait for the first answer to send the next one.
    EXPECT_EQ(slow.RequestsFor("/track").size(), 1u);
    for (const auto& held : holds)
        EXPECT_NE(held.fate, test::HeldRequest::Fate::Answered);
    std::string log;
    ASSERT_TRUE(util::ReadWholeFile(dir / "save/launcher.log", log));
    EXPECT_NE(log.find("3 reports dropped at exit"), std::string::npos) << log;
}

}  // namespace
}  // namespace vh::app
