// The engine's behaviour that needs no server: set-up, immediate outcomes, the progress rule
// and the pause state.
#include <gtest/gtest.h>

#include "download/download_manager.h"
#include "download/messages.h"
#include "platform/files.h"
#include "tests/download/engine_host.h"
#include "tests/support/temp_dir.h"
#include "util/md5.h"

namespace vh::download {
namespace {

// Each test gets a fresh temporary folder, a host that saves under its "save" subfolder and an
// engine with default settings; the members are declared in this order because the host's path is
// built from tmp.
class EngineStateTest : public ::testing::Test {
  protected:
    // A failed ASSERT in SetUp stops the test body from running, so no test works with an engine
    // that did not initialize.
    void SetUp() override { ASSERT_TRUE(engine.Initialize(host, settings)); }

    test::TempDir tmp;
    EngineHost host{tmp.path() + "/save"};
    DownloadSettings settings;
    DownloadManager engine;
};

TEST(EngineSetupTest, InitializeEmptiesTheTraceLogAndTakesConfiguredGates) {
    test::TempDir tmp;
    // Stale content from an earlier run must be gone after Initialize, and later traces are
    // appended in call order.
    tmp.Write("save/dltrace.log", "from the last run\n");
    EngineHost host(tmp / "save");
    DownloadManager defaults;
    ASSERT_TRUE(defaults.Initialize(host, {}));
    EXPECT_EQ(tmp.Read("save/dltrace.log"), "");
    // Empty settings fall back to the default gate list.
    EXPECT_EQ(defaults.GateUrls(), DefaultGateUrls());
    defaults.AppendTrace("one\n");
    defaults.AppendTrace("two\n");
    EXPECT_EQ(tmp.Read("save/dltrace.log"), "one\ntwo\n");

    DownloadManager configured;
    // The settings hold one gate URL and a CA path in the temporary folder that is never written.
    DownloadSettings settings{{"https://gate.test.invalid/a"}, tmp / "missing-ca.pem"};
    // The gate list is taken from the settings before the CA file is read, so it is kept even
    // though initialization fails.
    EXPECT_FALSE(configured.Initialize(host, settings));  // the CA file cannot be read
    EXPECT_EQ(configured.GateUrls(), settings.gateUrls);
    // Active URLs are kept apart from the gates and start empty.
    EXPECT_TRUE(configured.ActiveUrls().empty());
}

// Results known when a file is queued still come from Pump, never from inside DownloadFile: a
// caller queueing a list of files is not re-entered halfway through it.
TEST_F(EngineStateTest, ImmediateOutcomesArriveFromTheNextPump) {
    FileOutcome noUrls;
    // No active URLs are set yet, so this file cannot be fetched. Its failure is held until Pump,
    // and HasWork stays true so that a caller keeps pumping.
    engine.DownloadFile("a.bin", tmp / "a.bin", "", 10, noUrls.Callback(), nullptr, 1);
    EXPECT_EQ(noUrls.calls, 0);
    EXPECT_TRUE(engine.HasWork());
    engine.Pump();
    EXPECT_EQ(noUrls.calls, 1);
    EXPECT_EQ(noUrls.code, -1);
    EXPECT_EQ(noUrls.message, "DownloadFile URL is empty");

    // No request is made for these, so an address that nothing answers is fine.
    engine.SetActiveUrls({"http://127.0.0.1:9/"});
    FileOutcome empty;
    engine.DownloadFile("e.bin", tmp / "deep/folder/e.bin", "d41d8cd98f00b204e9800998ecf8427e", 0,
                        empty.Callback(), nullptr, 1);
    const std::string content = "already here";
    tmp.Write("present.bin", content);
    FileOutcome present;
    engine.DownloadFile("present.bin", tmp / "present.bin", util::Md5HexOfBytes(content),
                        static_cast<int64_t>(content.size()), present.Callback(), nullptr, 1);
    EXPECT_EQ(empty.calls + present.calls, 0);
    EXPECT_EQ(platform::FileSize(tmp / "deep/folder/e.bin"), 0);
    // The file already on disk matches both size and digest, so its 12 bytes count as done at
    // once; the empty file adds 0.
    EXPECT_EQ(engine.DoneBytes(), static_cast<int64_t>(content.size()));
    engine.Pump();
    EXPECT_EQ(empty.calls, 1);
    EXPECT_EQ(empty.code, 0);
    EXPECT_EQ(present.calls, 1);
    EXPECT_EQ(present.code, 0);
    EXPECT_FALSE(engine.HasWork());
}

// A callback that queues another file present on disk hears of it on the following turn; a
// reset drops results that were not delivered yet.
TEST_F(EngineStateTest, ResultsQueuedByACallbackWaitAndResetDropsThem) {
    engine.SetActiveUrls({"http://127.0.0.1:9/"});
    const std::string emptyMd5 = util::Md5HexOfBytes("");
    FileOutcome second;
    int firstCalls = 0;
    engine.DownloadFile(
        "one.bin", tmp / "one.bin", emptyMd5, 0,
        [&](int32_t, int32_t, const std::string&, const std::string&) {
            ++firstCalls;
            engine.DownloadFile("two.bin", tmp / "two.bin", emptyMd5, 0, second.Callback(), nullptr,
                                1);
        },
        nullptr, 1);
    engine.Pump();
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(second.calls, 0);
    engine.Pump();
    EXPECT_EQ(second.calls, 1);

    FileOutcome dropped;
    engine.DownloadFile("three.bin", tmp / "three.bin", emptyMd5, 0, dropped.Callback(), nullptr,
                        1);
    // Reset discards the undelivered result of three.bin, so neither HasWork nor a later Pump
    // reports it.
    engine.Reset(0);
    EXPECT_FALSE(engine.HasWork());
    engine.Pump();
    EXPECT_EQ(dropped.calls, 0);
}

TEST_F(EngineStateTest, EmptyFilesAreTruncatedAndCheckedNegativeSizesRefused) {
    engine.SetActiveUrls({"http://127.0.0.1:9/"});
    const std::string emptyMd5 = util::Md5HexOfBytes("");
    // Each case writes 19 stale bytes to the same target. A zero size with the empty digest, or
    // with no digest, truncates the file and succeeds. A zero size with a non-empty file's digest
    // gives -4, and a negative size gives -1.
    struct Case {
        const char* what;
        std::string md5;
        int64_t size;
        int32_t code;
    } cases[] = {
        {"stale bytes of an empty file", emptyMd5, 0, 0},
        {"empty file without a digest", "", 0, 0},
        {"digest of a non-empty file", util::Md5HexOfBytes("nineteen bytes long"), 0, -4},
        {"negative size", util::Md5HexOfBytes("nineteen bytes long"), -5, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tmp.Write("stale.bin", "stale partial bytes");
        FileOutcome outcome;
        engine.DownloadFile("stale.bin", tmp / "stale.bin", c.md5, c.size, outcome.Callback(),
                            nullptr, 1);
        engine.Pump();
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.code, c.code) << outcome.message;
        // A success leaves a zero-length file; either failure deletes it.
        if (c.code == 0) {
            EXPECT_EQ(platform::FileSize(tmp / "stale.bin"), 0);
        } else {
            EXPECT_FALSE(platform::PathExists(tmp / "stale.bin"));
        }
    }
    EXPECT_FALSE(engine.HasWork());
}

TEST_F(EngineStateTest, ProgressRule) {
    engine.SetTotalBytes(1000);
    // With a total of 1000, adding 10 neither reaches the total nor comes a second after the last
    // message, so nothing is sent. Adding 990 then reaches 1000 and sends one message with (1000,
    // 1000).
    engine.AddDoneBytes(10);  // less than a second since the last message, total not reached
    EXPECT_TRUE(host.Messages(MSG_DOWNLOAD_PROGRESS).empty());
    engine.AddDoneBytes(990);
    auto progress = host.Messages(MSG_DOWNLOAD_PROGRESS);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].first, 1000);
    EXPECT_EQ(progress[0].second, 1000);

    // A drop below zero is clamped to 0 and sends no progress message.
    engine.AddDoneBytes(-5000);
    EXPECT_EQ(engine.DoneBytes(), 0);
    EXPECT_EQ(host.Messages(MSG_DOWNLOAD_PROGRESS).size(), 1u);
}

TEST_F(EngineStateTest, PausedEngineSendsNoProgressUntilResumed) {
    engine.SetTotalBytes(100);
    // While paused, progress and speed messages are withheld, but done bytes still grow, here to
    // 150, above the total of 100.
    engine.TogglePause();
    EXPECT_TRUE(engine.IsPaused());
    engine.AddDoneBytes(150);
    EXPECT_TRUE(host.Messages(MSG_DOWNLOAD_PROGRESS).empty());
    engine.AddSpeedSample(1000);
    EXPECT_TRUE(host.Messages(MSG_DOWNLOAD_SPEED).empty());

    engine.PostTogglePause();  // what the UI thread calls: runs on the background thread
    EXPECT_TRUE(engine.IsPaused());
    host.RunPosted();
    EXPECT_FALSE(engine.IsPaused());
    // Adding zero bytes after the resume is enough to send progress, and it reports the bytes
    // counted while paused.
    engine.AddDoneBytes(0);
    auto progress = host.Messages(MSG_DOWNLOAD_PROGRESS);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].second, 150);

    auto paused = host.Messages(MSG_DOWNLOAD_PAUSED);
    // Each toggle sends one paused message, with 1 for pausing and 0 for resuming.
    ASSERT_EQ(paused.size(), 2u);
    EXPECT_EQ(paused[0].second, 1);
    EXPECT_EQ(paused[1].second, 0);
    // Without a measured speed the pause reports nothing; the resume always does.
    EXPECT_EQ(host.Telemetry(),
              (std::vector<std::string>{"detail|16|||",
                                        "attribution|click_launch_continue_download_game|||"}));
}

TEST_F(EngineStateTest, ResetClearsCountersPauseAndSwitchesMode) {
    engine.SetTotalBytes(100);
    engine.AddDoneBytes(40);
    engine.TogglePause();
    // Reset(1) switches the mode and also clears the pause, the counters and the speed; the lowest
    // speed returns to kNoLowestSpeed.
    engine.Reset(1);
    EXPECT_EQ(engine.Mode(), 1);
    EXPECT_FALSE(engine.IsPaused());
    EXPECT_EQ(engine.TotalBytes(), 0);
    EXPECT_EQ(engine.DoneBytes(), 0);
    EXPECT_EQ(engine.Speed(), 0);
    EXPECT_EQ(engine.LowestSpeed(), SpeedMeter::kNoLowestSpeed);
}

}  // namespace
}  // namespace vh::download
