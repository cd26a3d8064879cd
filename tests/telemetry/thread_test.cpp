// Report endpoints that do not answer, and the two framework threads with the sender's own:
// thread 0 only posts, the background thread only builds and hands over, and neither waits
// for an endpoint.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "platform/task_loop.h"
#include "telemetry/occasions.h"
#include "telemetry/report_sender.h"
#include "telemetry/reporter.h"
#include "tests/support/fault_server.h"
#include "tests/support/nginx_server.h"
#include "tests/support/silent_listener.h"

namespace vh::telemetry {
namespace {

MachineFacts TestMachine() {
    return {"9d3c0f2a6b1e4c5d8a7f6e5d4c3b2a19", "6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm)",
            "cpu", ""};
}

// Both threads get on while the endpoint sits on the reports; where the test can see the
// request held with its client still waiting (the fault server's hold), the background thread
// runs a task right then, which it could not while it was sending.
TEST(ReporterThreadTest, AnEndpointThatDoesNotAnswerHoldsUpNeitherFrameworkThread) {
    test::SilentListener silent;
    test::FaultServer holding;
    ASSERT_TRUE(silent.ok());
    ASSERT_TRUE(holding.ok());
    holding.SetDefaultReply(test::FaultReply::Hold(10000));
    struct Case {
        const char* name;
        std::string url;
        bool visible;  // the test sees the held request
    } cases[] = {
        {"connection refused",
         "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/track", false},
        {"never answers", silent.Url() + "track", false},
        {"holds every request", holding.Url() + "track/json_track", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportSender sender;
        sender.Configure({c.url, c.url + "/v1/adjust", ""});
        platform::TaskThread background("MiscThread");
        background.Start([] {}, [] {});
        Reporter reporter(
            sender,
            [&background](std::function<void()> task) {
                background.Loop().PostTask(std::move(task));
            },
            [] { return LauncherFacts{}; }, TestMachine());

        platform::TaskLoop ui;
        bool backgroundRan = false;
        std::optional<test::HeldRequest::Fate> fateSeenByBackground;
        std::function<void()> whileSending = [&] {
            if (c.visible && holding.Holds().empty()) {
                ui.PostDelayedTask(whileSending, std::chrono::milliseconds(5));
                return;
            }
            background.Loop().PostTask([&] {
                if (c.visible)
                    fateSeenByBackground = holding.Holds().front().fate;
                ui.PostTask([&] {
                    backgroundRan = true;
                    ui.Quit();
                });
            });
        };
        ui.PostTask([&] {
            ReportGameButton(reporter, GameButtonAction::Update);
            reporter.ReportLauncherStep("", " 1.00M", "2.00M", "pause", "", true);
            ui.PostTask(whileSending);
        });
        ui.Run();
        background.Stop();
        sender.Finish(0);
        EXPECT_TRUE(backgroundRan);
        if (c.visible) {
            EXPECT_EQ(fateSeenByBackground, test::HeldRequest::Fate::Waiting);
        }
    }
    holding.ReleaseHolds();
}

}  // namespace
}  // namespace vh::telemetry
