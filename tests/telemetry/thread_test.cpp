// A dead tracking endpoint and the two framework threads: thread 0 only posts, and the
// background thread gets through its reports.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "download/download_manager.h"
#include "platform/task_loop.h"
#include "telemetry/occasions.h"
#include "telemetry/reporter.h"
#include "tests/download/engine_host.h"
#include "tests/support/fault_server.h"
#include "tests/support/nginx_server.h"
#include "tests/support/silent_listener.h"
#include "tests/support/temp_dir.h"

namespace vh::telemetry {
namespace {

constexpr char kTrackPath[] = "/track/json_track";

MachineFacts TestMachine() {
    return {"9d3c0f2a6b1e4c5d8a7f6e5d4c3b2a19", "6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm)",
            "cpu", ""};
}

// Thread 0 only posts, so a dead endpoint never holds it up, and the background thread gets
// through its reports: one bounded attempt, after which the endpoint rests.
TEST(ReporterThreadTest, ADeadEndpointNeverBlocksTheUiThread) {
    test::TempDir tmp;
    test::SilentListener silent;
    test::FaultServer stalling;
    ASSERT_TRUE(silent.ok());
    ASSERT_TRUE(stalling.ok());
    stalling.SetFile(kTrackPath, "{}");
    stalling.Script(kTrackPath, {test::FaultReply::Stall()});
    struct Case {
        const char* name;
        std::string url;
        bool releasable;  // the test itself ends the hang
    } cases[] = {
        {"connection refused",
         "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/track", false},
        {"never answers", silent.Url() + "track", false},
        {"answers, then hangs", stalling.Url() + "track/json_track", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        download::EngineHost host(tmp / "save");
        download::DownloadManager engine;
        download::DownloadSettings settings;
        settings.trackUrl = c.url;
        settings.attributionUrl = c.url + "/v1/adjust";
        platform::TaskThread background("MiscThread");
        background.Start([&] { engine.Initialize(host, settings); }, [] {});
        Reporter reporter(
            engine,
            [&background](std::function<void()> task) {
                background.Loop().PostTask(std::move(task));
            },
            [] { return LauncherFacts{}; }, TestMachine());

        platform::TaskLoop ui;
        bool uiTaskRan = false;
        bool backgroundDone = false;
        auto finish = [&] {
            background.Loop().PostTask([&] {
                for (size_t left = engine.QueuedReportCount(); left > 0; --left)
                    engine.SendQueuedReport();
                ui.PostTask([&] {
                    backgroundDone = true;
                    ui.Quit();
                });
            });
        };
        // Runs on thread 0 while the background thread sits in the send; where the test can
        // see the hang (the server recorded the request and holds the reply), it waits for it.
        std::function<void()> whileHanging = [&] {
            if (c.releasable && stalling.RequestsFor(kTrackPath).empty()) {
                ui.PostDelayedTask(whileHanging, std::chrono::milliseconds(5));
                return;
            }
            uiTaskRan = true;
            if (c.releasable)
                stalling.ReleaseStalls();
            finish();
        };
        ui.PostTask([&] {
            ReportGameButton(reporter, GameButtonAction::Update);
            reporter.ReportLauncherStep("", " 1.00M", "2.00M", "pause", "", true);
            ui.PostTask(whileHanging);
        });
        ui.Run();
        background.Stop();
        EXPECT_TRUE(uiTaskRan);
        EXPECT_TRUE(backgroundDone);
    }
}

}  // namespace
}  // namespace vh::telemetry
