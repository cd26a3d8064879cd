// The launcher's callers of telemetry as the shell wires them: the engine's pause and resume,
// the flow's update error and the context's settings report reach the tracking endpoint with
// the context's values in them.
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
#include "util/json.h"

namespace vh::app {
namespace {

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
    background.BindToCurrentThread();
    context.Threads().Register(platform::ThreadId::Background, &background);

    download::DownloadManager engine;
    EnginePort enginePort(context, engine);
    TelemetryLink link(context, engine);
    enginePort.SetReporter(&link.Reporter());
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
    context.SetGamePath(dir / "Spiel #1");
    context.SetTargetGameVersion("1_0_2");
    context.SetRemoteManifestVersion("1_0_3");

    engine.ResumeDownloads();  // as after the player's "continue"
    flowHost.ReportLauncherStep("-3\nDownloadFiles failed");
    settings::LauncherSettings edited = context.Settings();
    edited.closeToHide = !edited.closeToHide;
    context.ApplySettings(edited);
    background.RunUntilIdle();
    for (size_t left = engine.QueuedReportCount(); left > 0; --left)
        engine.SendQueuedReport();

    auto bodies = BodiesByLogTypeAndAction(server);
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
    EXPECT_EQ(applied["close_set"].asString(), edited.closeToHide ? "1" : "2");
    EXPECT_FALSE(applied.isMember("if_autostart"));
    auto attributions = server.RequestsFor("/adjust");
    ASSERT_EQ(attributions.size(), 1u);
    EXPECT_NE(
        attributions[0].query.find("event_name=click_launch_continue_download_game&cpu_type="),
        std::string::npos)
        << attributions[0].query;

    context.Threads().Unregister(platform::ThreadId::Background);
}

}  // namespace
}  // namespace vh::app
