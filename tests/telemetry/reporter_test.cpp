// The reports as the endpoints receive them: the reporter over a real report sender (and the
// download engine for its figures), sending to the fault server on loopback, which records
// every request.
#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <memory>

#include "download/download_manager.h"
#include "telemetry/occasions.h"
#include "telemetry/reporter.h"
#include "tests/download/engine_host.h"
#include "tests/support/fault_server.h"
#include "tests/support/temp_dir.h"

namespace vh::telemetry {
namespace {

using Keys = std::map<std::string, std::string>;

// The path at which the tracking URL configured in `ConfigureCapture` reaches the server; its
// token arrives separately as the query.
constexpr char kTrackPath[] = "/track/json_track";

// Every member of a body that is an object of texts; anything else fails the test.
Keys KeysOf(const std::string& body) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(body);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void. A parse failure still fails the test, and the keys collected so far are
    // returned.
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &root, &errors)) << body;
    Keys keys;
    // `Keys` is a std::map, so comparing it with an expected map ignores member order but catches
    // both missing and extra members.
    for (const std::string& name : root.getMemberNames()) {
        EXPECT_TRUE(root[name].isString()) << name;
        keys[name] = root[name].asString();
    }
    return keys;
}

// The members go to, in order: the machine identifier (`pc_id`/`idfa`), the kernel version
// (`system_ver`), the system name (`system`), the processor (`cpu`) and the local address (`ip`),
// which one test clears.
MachineFacts TestMachine() {
    return {"0f2c9a7e41d84b1c4e3d9a6b7c8d9e0f", "6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm)",
            "Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz", "192.168.1.20"};
}

// The members are constructed in declaration order, and `host` is built from `tmp / "save"`, so
// `tmp` must stay declared before it.
class ReporterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        launcher.language = "de";
        launcher.uiLanguage = "de";
        launcher.gid = "channel 7";
        launcher.gameVersion = "1_0_1";
        launcher.targetGameVersion = "1_0_3";
        launcher.remoteManifestVersion = "1_0_3";
        launcher.preDownloadVersion = "1_0_3";
        // A path with a non-ASCII character, spaces and '#' must reach the bodies unchanged.
        launcher.gamePath = "/home/j\xc3\xb6rg/Varnholt Game #1";
        launcher.launcherFolder = "/opt/varnholt launcher";
        launcher.downloadSpeedSetting = 2048;
        // 5 << 30 bytes is 5 GiB, shown in `left_capacity` as " 5.00G".
        launcher.freeBytes = int64_t{5} << 30;
    }

    void ConfigureCapture() {
        // Call this before any report: it starts the engine the figures are read from and points
        // the sender at the server, with the tracking URL's token in its query.
        ASSERT_TRUE(engine.Initialize(host, {}));
        ASSERT_TRUE(
            sender.Configure({server.Url() + "track/json_track?token=0123456789abcdef01234567",
                              server.Url() + "v1/adjust", ""}));
    }

    // The test's thread plays the background thread: it runs what the reporter posted.
    std::unique_ptr<Reporter> MakeReporter(MachineFacts machine = TestMachine()) {
        // The arguments, in order: the sender, a poster handing tasks to the host's background
        // queue, the facts provider, the machine facts, and a fixed clock of 2026-03-07 09:05:04
        // that every `event_date`, `event_time` and `created_at` below expects.
        return std::make_unique<Reporter>(
            sender, [this](std::function<void()> task) { host.PostToBackground(std::move(task)); },
            [this] {
                // The engine's own figures, as the launcher reports them.
                LauncherFacts facts = launcher;
                // Each call builds fresh facts from the fixture's launcher plus the engine's
                // current speed figures.
                facts.lowestSpeed = engine.LowestSpeed();
                facts.highestSpeed = engine.HighestSpeed();
                facts.lowestSpeedLocation = engine.LowestSpeedLocation();
                return facts;
            },
            std::move(machine), [] { return EventTime{2026, 3, 7, 9, 5, 4}; });
    }

    // Builds what was posted and lets the idle flow send everything queued.
    void RunBackground() { RunBackground(sender); }
    void RunBackground(ReportSender& caseSender) {
        // Posted tasks build the reports and submit them. `Drain` completes the immediate sends,
        // then the loop sends each queued report on its own tick. The count is taken once, before
        // the loop.
        host.RunPosted();
        caseSender.Drain();
        for (size_t left = caseSender.QueuedCount(); left > 0; --left) {
            caseSender.SendOneQueued();
            caseSender.Drain();
        }
    }

    // The step body for the fixture's facts. `action_type`, `step`, `speed`, `size` and
    // `print_info` are left empty for each test to fill in.
    Keys StepKeys() const {
        return {{"log_type", "qvrolepclauncher"},
                {"game_id", "10043"},
                {"pc_id", "0f2c9a7e41d84b1c4e3d9a6b7c8d9e0f"},
                {"action_type", ""},
                {"step", ""},
                {"event_date", "2026-03-07"},
                {"event_time", "2026-03-07 09:05:04"},
                {"language", "de"},
                {"install_game_path", "/home/j\xc3\xb6rg/Varnholt Game #1"},
                {"install_launcher_path", "/opt/varnholt launcher"},
                {"speed", ""},
                {"limit_speed", "2048"},
                {"size", ""},
                {"ip", "192.168.1.20"},
                {"system_language", "de"},
                {"system", "Debian GNU/Linux 12 (bookworm)"},
                {"lowest_speed", "93.13G"},  // nothing measured yet
                {"highest_speed", " 0.00KB"},
                {"lowest_speed_location", ""},
                {"game_version", "1_0_1"},
                {"download_game_version", "1_0_3"},
                {"left_capacity", " 5.00G"},
                {"print_info", ""}};
    }
    // The detail body names the machine as `idfa` and carries the kernel version as `system_ver`.
    // `speed`, `size` and `download_time` are added only for action ids that carry them.
    Keys DetailKeys(const std::string& actionId) const {
        return {{"log_type", "qvrolepclauncherdetail"},
                {"game_id", "10043"},
                {"idfa", "0f2c9a7e41d84b1c4e3d9a6b7c8d9e0f"},
                {"channel", "channel 7"},
                {"game_version", "1_0_1"},
                {"download_game_version", "1_0_3"},
                {"language", "de"},
                {"cpu", "Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz"},
                {"system_type", "win"},
                {"system_ver", "6.1.0-18-amd64"},
                {"action_id", actionId},
                {"event_date", "2026-03-07"},
                {"event_time", "2026-03-07 09:05:04"}};
    }

    test::TempDir tmp;
    test::FaultServer server;
    download::EngineHost host{tmp / "save"};
    download::DownloadManager engine;
    ReportSender sender;
    LauncherFacts launcher;
};

TEST_F(ReporterTest, EachEventReachesTheTrackingEndpointWithItsKeys) {
    ConfigureCapture();
    auto reporter = MakeReporter();
    Keys detail17 = DetailKeys("17");
    // Detail 17 adds the three transfer figures exactly as they were given to
    // `ReportLauncherDetail`.
    detail17.insert({{"speed", " 1.50M"}, {"size", "20.00M"}, {"download_time", "00:00:13"}});
    Keys gameStart = StepKeys();
    gameStart["step"] = "pre_install";
    gameStart["if_install_play"] = "1";  // a newer version waits and the game is starting
    Keys pause = StepKeys();
    // `insert_or_assign` overwrites members that `StepKeys` already holds as empty texts.
    pause.insert_or_assign("action_type", "pause");
    pause.insert_or_assign("speed", " 1.50M");
    pause.insert_or_assign("size", "20.00M");
    Keys error = StepKeys();
    error.insert_or_assign("action_type", "exception");
    error.insert_or_assign("print_info", "-3\nDownloadFiles failed(TALO_Data/x y.bin)");

    // Each case sends one report and names the complete set of keys its body must have. In the
    // settings case, the empty first argument to `ReportSettings` leaves out the member it would
    // fill (`if_autostart`, as the queued test shows) instead of sending an empty text.
    struct Case {
        const char* name;
        std::function<void()> send;
        Keys keys;
    } cases[] = {
        {"a click: the action lower-cased, the ui type as it is",
         [&] { reporter->ReportUiClick("Click_Button", "Install"); },
         {{"log_type", "qvrolepcstarteruiclick"},
          {"game_id", "10043"},
          {"pc_id", "0f2c9a7e41d84b1c4e3d9a6b7c8d9e0f"},
          {"uitype", "Click_Button"},
          {"action", "install"},
          {"event_date", "2026-03-07"},
          {"event_time", "2026-03-07 09:05:04"}}},
        {"detail 14 carries no transfer figures even when given",
         [&] { reporter->ReportLauncherDetail("14", " 1.50M", "20.00M", "00:00:13"); },
         DetailKeys("14")},
        {"detail 17 carries all three",
         [&] { reporter->ReportLauncherDetail("17", " 1.50M", "20.00M", "00:00:13"); }, detail17},
        {"the game start: rungame is not printed, if_install_play is",
         [&] { ReportGameStarted(*reporter); }, gameStart},
        {"a pause with its figures",
         [&] { reporter->ReportLauncherStep("", " 1.50M", "20.00M", "Pause", "", true); }, pause},
        {"an update error",
         [&] {
             // The pause case passes "Pause" and expects "pause", so the action type is
             // lower-cased; this one is already lower-case. The error text, newline included,
             // lands in `print_info` unchanged.
             reporter->ReportLauncherStep("-3\nDownloadFiles failed(TALO_Data/x y.bin)", "", "",
                                          "exception", "", true);
         },
         error},
        {"settings with only the close behaviour changed",
         [&] { reporter->ReportSettings("", "2", 4096, 0); },
         {{"log_type", "qvrolepcstartersetting"},
          {"game_id", "10043"},
          {"pc_id", "0f2c9a7e41d84b1c4e3d9a6b7c8d9e0f"},
          {"language", "de"},
          {"close_set", "2"},
          {"install_speed_limit", "4096"},
          {"pre_install_speed_limit", "0"},
          {"event_date", "2026-03-07"},
          {"event_time", "2026-03-07 09:05:04"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counting from the previous total lets each case demand exactly one new request, so an
        // event that sent two or none fails.
        const size_t before = server.Requests().size();
        c.send();
        RunBackground();
        auto requests = server.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        const test::RecordedRequest& request = requests.back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, kTrackPath);
        // The token given in the configured URL arrives as the query, not in the path or the body.
        EXPECT_EQ(request.query, "token=0123456789abcdef01234567");
        EXPECT_EQ(request.contentType, "application/json; charset=UTF-8");
        EXPECT_EQ(KeysOf(request.body), c.keys);
    }
}

TEST_F(ReporterTest, BodiesAreCompactSortedAndRawUtf8) {
    ConfigureCapture();
    auto reporter = MakeReporter();
    reporter->ReportUiClick(
        "Gr\xc3\xb6\xc3\x9f"
        "e",
        "Install");
    RunBackground();
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // An exact text: members sorted by name, no spaces between tokens, and the non-ASCII ui type
    // written as raw bytes rather than as escapes.
    EXPECT_EQ(requests[0].body,
              "{\"action\":\"install\",\"event_date\":\"2026-03-07\",\"event_time\":\"2026-03-07 "
              "09:05:04\",\"game_id\":\"10043\",\"log_type\":\"qvrolepcstarteruiclick\","
              "\"pc_id\":\"0f2c9a7e41d84b1c4e3d9a6b7c8d9e0f\",\"uitype\":\"Gr\xc3\xb6\xc3\x9f"
              "e\"}");
}

TEST_F(ReporterTest, AttributionIsAGetWithAnEncodedQuery) {
    ConfigureCapture();
    auto reporter = MakeReporter();
    // `gid` is percent-encoded (space as %20). `created_at` is the fixed clock in seconds:
    // 2026-01-01 is 1767225600, plus 65 days (5616000) plus 9:05:04 (32704), giving 1772874304.
    const std::string head =
        "activity_kind=pc_starter&uuid=0f2c9a7e41d84b1c4e3d9a6b7c8d9e0f&gid=channel%207&"
        "app_version=1_0_1&app_id=com.quorvane.kwx.pc.int&app_name=com.quorvane.kwx.pc.int&"
        "package_name=com.quorvane.kwx.pc.int&created_at=1772874304&store=pc&game_id=10043&"
        "ip_address=192.168.1.20&language=de&os_version=6.1.0-18-amd64&";
    // `cpu` comes last, with every reserved character encoded: '(' as %28, ')' as %29, '@' as %40
    // and space as %20.
    const std::string cpu = "cpu_type=Intel%28R%29%20Core%28TM%29%20i7-8650U%20CPU%20%40%201.90GHz";
    struct Case {
        const char* name;
        std::string event;
        std::string query;
    } cases[] = {
        {"an event outside the three has no values, even when given", "click_launch_start_open",
         head + "event_name=click_launch_start_open&" + cpu},
        {"a pause carries its values", "click_launch_pause_game",
         head +
             "event_name=click_launch_pause_game&event_value1=%201.50M&event_value2=20.00M&"
             "event_value3=00%3A00%3A13&" +
             cpu},
        {"so does a finished download", "download_game_finish",
         head +
             "event_name=download_game_finish&event_value1=%201.50M&event_value2=20.00M&"
             "event_value3=00%3A00%3A13&" +
             cpu},
    };
    // One reporter sends all three cases, so each check looks only at the newest request.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The figures are encoded as well: " 1.50M" becomes %201.50M and "00:00:13" becomes
        // 00%3A00%3A13.
        reporter->ReportAttribution(c.event, " 1.50M", "20.00M", "00:00:13");
        RunBackground();
        auto requests = server.Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().method, "GET");
        EXPECT_EQ(requests.back().path, "/v1/adjust");
        EXPECT_EQ(requests.back().query, c.query);
    }
}

TEST_F(ReporterTest, WithoutALocalAddressNeitherIpNorIpAddress) {
    ConfigureCapture();
    MachineFacts machine = TestMachine();
    machine.localAddress.clear();
    auto reporter = MakeReporter(machine);
    reporter->ReportLauncherStep("", "", "", "done", "", true);
    reporter->ReportAttribution("click_launch_start_open", "0", "0", "0");
    RunBackground();
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    Keys expected = StepKeys();
    expected.erase("ip");
    expected["action_type"] = "done";
    EXPECT_EQ(KeysOf(requests[0].body), expected);
    // Without a local address, the member is left out of the body and the parameter out of the
    // query, so `game_id` is followed directly by `language`.
    EXPECT_EQ(requests[1].query.find("ip_address="), std::string::npos) << requests[1].query;
    EXPECT_NE(requests[1].query.find("&game_id=10043&language=de&"), std::string::npos)
        << requests[1].query;
}

TEST_F(ReporterTest, QueuedReportsLeaveOnePerIdleTickInOrder) {
    ConfigureCapture();
    auto reporter = MakeReporter();
    reporter->ReportUiClick("community", "Discord");
    reporter->ReportSettings("1", "", 0, 100);
    ReportPreDownloadAccepted(*reporter);
    reporter->ReportLauncherDetail("13", "0", "0", "0");  // at once, past the queue
    // Only the posted tasks and one `Drain`: queued reports stay queued, so the detail report is
    // the only one to reach the server.
    host.RunPosted();
    sender.Drain();
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(KeysOf(requests[0].body)["action_id"], "13");

    std::vector<std::string> sent;
    for (int tick = 0; tick < 4; ++tick) {
        sender.SendOneQueued();
        sender.Drain();
        requests = server.Requests();
        Keys keys = KeysOf(requests.back().body);
        // `Keys::operator[]` yields an empty text for absent members, so each summary joins
        // `log_type` with whichever of `action`, `if_autostart` and `step` its body has; e.g. the
        // setting gives "qvrolepcstartersetting:" + "" + "1" + "".
        sent.push_back(keys["log_type"] + ":" + keys["action"] + keys["if_autostart"] +
                       keys["step"]);
    }
    // Queued reports leave in the order they were made. The repeated last entry is the fourth tick
    // seeing the third report again.
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "qvrolepcstarteruiclick:discord", "qvrolepcstartersetting:1",
                        "qvrolepclauncher:pre_install", "qvrolepclauncher:pre_install"}));
    EXPECT_EQ(requests.size(), 4u);  // the fourth tick found nothing left
}

TEST_F(ReporterTest, AnEmptyEndpointTurnsItsKindOff) {
    struct Case {
        const char* name;
        bool tracking, attribution;
    } cases[] = {{"no tracking", false, true}, {"no attribution", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sender per case, so neither queues nor configuration carry over between cases.
        ReportSender caseSender;
        ASSERT_TRUE(caseSender.Configure({c.tracking ? server.Url() + "track/json_track" : "",
                                          c.attribution ? server.Url() + "v1/adjust" : "", ""}));
        Reporter reporter(
            caseSender, [this](std::function<void()> task) { host.PostToBackground(task); },
            [this] { return launcher; }, TestMachine());
        const size_t before = server.Requests().size();
        ReportGameButton(reporter, GameButtonAction::Install);  // every kind of report
        reporter.ReportSettings("0", "1", 0, 0);
        RunBackground(caseSender);
        auto requests = server.Requests();
        size_t tracked = 0, attributed = 0;
        for (size_t i = before; i < requests.size(); ++i)
            (requests[i].path == kTrackPath ? tracked : attributed) += 1;
        // The game button and the settings report together give four tracking reports and one
        // attribution report when both endpoints are set.
        EXPECT_EQ(tracked, c.tracking ? 4u : 0u);
        EXPECT_EQ(attributed, c.attribution ? 1u : 0u);
    }
}

}  // namespace
}  // namespace vh::telemetry
