// What the UI thread does to a running engine: change the speed limit, pause and resume,
// and stop it at exit.
#include <gtest/gtest.h>

#include <thread>

#include "download/download_manager.h"
#include "download/messages.h"
#include "tests/download/engine_host.h"
#include "tests/support/fault_server.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "util/file_io.h"
#include "util/md5.h"

namespace vh::download {
namespace {

// Six files of 1 MiB, so the total given to SetTotalBytes and the last progress value are both
// 6291456.
constexpr int kFiles = 6;
constexpr int64_t kFileSize = 1 << 20;

// Six 1 MiB files queued at 100 KiB/s: five transfers run and share 102400 bytes a second;
// over HTTP/1.1 (five connections) and over HTTPS (five streams on one HTTP/2 connection).
class CappedDownloadTest : public ::testing::TestWithParam<bool> {
  protected:
    // The server is started before Initialize because the engine needs its CA path. The host's
    // limit is set before Initialize, so the transfers start capped. Each file's speed callback
    // feeds AddSpeedSample.
    void SetUp() override {
        for (int i = 0; i < kFiles; ++i) {
            contents.push_back(test::RandomBytes(kFileSize, 100 + i));
            tmp.Write("root/f" + std::to_string(i) + ".bin", contents.back());
        }
        nginx = std::make_unique<test::NginxServer>(tmp / "root");
        ASSERT_TRUE(nginx->ok()) << nginx->error();
        host.SetSpeedLimit(0, true, 100);
        ASSERT_TRUE(engine.Initialize(host, {{}, nginx->CaPath()}));
        engine.SetActiveUrls({GetParam() ? nginx->HttpsUrl() : nginx->HttpUrl()});
        engine.SetTotalBytes(kFiles * kFileSize);
        outcomes.resize(kFiles);
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i) + ".bin";
            engine.DownloadFile(
                name, tmp / ("out/" + name), util::Md5HexOfBytes(contents[i]), kFileSize,
                outcomes[i].Callback(),
                [this](int32_t, double speed) { engine.AddSpeedSample(speed); }, 9);
        }
        // Every test begins with all five transfer slots busy and some bytes already done.
        ASSERT_TRUE(PumpUntil(engine, host, [&] {
            return engine.ActiveTransferCount() == 5 && engine.DoneBytes() > 0;
        }));
    }

    // Counts a file as done once its callback has reported, whatever the code. ExpectAllDownloaded
    // checks success.
    bool AllDone() const {
        for (const auto& outcome : outcomes) {
            if (!outcome.Reported())
                return false;
        }
        return true;
    }

    // Each file must get exactly one callback with code 0, and its bytes must equal the source.
    void ExpectAllDownloaded() {
        for (int i = 0; i < kFiles; ++i) {
            EXPECT_EQ(outcomes[i].calls, 1) << i;
            EXPECT_EQ(outcomes[i].code, 0) << outcomes[i].message;
            std::string bytes;
            ASSERT_TRUE(util::ReadWholeFile(tmp / ("out/f" + std::to_string(i) + ".bin"), bytes));
            EXPECT_TRUE(bytes == contents[i]) << i;
        }
    }

    test::TempDir tmp;
    std::vector<std::string> contents;
    std::unique_ptr<test::NginxServer> nginx;
    // Declared after tmp, so tmp already exists when "save" is built from it. The engine is
    // declared after the host, so it is destroyed before the host.
    EngineHost host{tmp / "save"};
    DownloadManager engine;
    std::vector<FileOutcome> outcomes;
};

TEST_P(CappedDownloadTest, NewLimitReachesRunningTransfers) {
    // 100 KiB/s is 102400 bytes a second.
    EXPECT_EQ(engine.SpeedLimitInForce(), 100 * 1024);

    // The pre-download limit changes nothing while a normal download runs.
    host.SetSpeedLimit(1, true, 300);
    // Slot 1's limit is applied from another thread and then pumped. The limit in force must stay
    // at slot 0's value.
    std::thread([&] { engine.ApplySpeedLimit(1); }).join();
    engine.Pump();
    EXPECT_EQ(engine.SpeedLimitInForce(), 100 * 1024);

    // 4096 KiB/s is 4194304 bytes a second. The new limit only takes effect while the engine is
    // pumped, so the UI thread is joined only after it shows.
    host.SetSpeedLimit(0, true, 4096);
    std::thread ui([&] { engine.ApplySpeedLimit(0); });
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return engine.SpeedLimitInForce() == 4194304; }));
    ui.join();
    // The running transfers and those started later share the new rate until the set is done.
    bool capped = true;
    // The limit is checked on every pump until every file has reported.
    ASSERT_TRUE(PumpUntil(engine, host, [&] {
        capped = capped && engine.SpeedLimitInForce() == 4194304;
        return AllDone();
    }));
    EXPECT_TRUE(capped);
    ExpectAllDownloaded();
}

TEST_P(CappedDownloadTest, PauseHoldsEverythingUntilResumed) {
    // The test waits for a nonzero speed before pausing, so pausing happens during real transfer.
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return engine.Speed() > 0; }));
    std::thread([&] { engine.PostTogglePause(); }).join();
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return engine.IsPaused(); }));
    // One paused message with value 1, and three telemetry records in order: step, detail 15,
    // attribution.
    auto paused = host.Messages(MSG_DOWNLOAD_PAUSED);
    ASSERT_EQ(paused.size(), 1u);
    EXPECT_EQ(paused[0].second, 1);
    auto telemetry = host.Telemetry();
    ASSERT_EQ(telemetry.size(), 3u);
    EXPECT_EQ(telemetry[0].rfind("step||", 0), 0u) << telemetry[0];
    EXPECT_NE(telemetry[0].find("|pause||now"), std::string::npos) << telemetry[0];
    EXPECT_EQ(telemetry[1].rfind("detail|15|", 0), 0u) << telemetry[1];
    EXPECT_EQ(telemetry[2].rfind("attribution|click_launch_pause_game|", 0), 0u) << telemetry[2];

    // The records are cleared so that the paused period can be checked alone: over 200 pumps, no
    // bytes, progress or speed messages.
    host.ClearRecords();
    const int64_t heldAt = engine.DoneBytes();
    for (int i = 0; i < 200; ++i)
        engine.Pump();
    EXPECT_EQ(engine.DoneBytes(), heldAt);
    EXPECT_TRUE(host.Messages(MSG_DOWNLOAD_PROGRESS).empty());
    EXPECT_TRUE(host.Messages(MSG_DOWNLOAD_SPEED).empty());

    // Resuming sends detail 16 and the continue attribution, then a single paused message with
    // value 0.
    std::thread([&] { engine.PostTogglePause(); }).join();
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return !engine.IsPaused(); }));
    EXPECT_EQ(host.Telemetry(),
              (std::vector<std::string>{"detail|16|||",
                                        "attribution|click_launch_continue_download_game|||"}));
    host.SetSpeedLimit(0, false, 100);
    engine.ApplySpeedLimit(0);
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return AllDone(); }));
    ExpectAllDownloaded();
    auto resumed = host.Messages(MSG_DOWNLOAD_PAUSED);
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0].second, 0);
    auto progress = host.Messages(MSG_DOWNLOAD_PROGRESS);
    ASSERT_FALSE(progress.empty());
    // After resume, the first progress value is above the held count and the last equals the full
    // total.
    EXPECT_GT(progress.front().second, heldAt);
    EXPECT_EQ(progress.back().second, kFiles * kFileSize);
}

// Parameter false runs over HTTP, true over HTTPS.
INSTANTIATE_TEST_SUITE_P(Protocols, CappedDownloadTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

using test::FaultReply;

// The server stalls the request. The UI thread calls BeginShutdown only after the request has
// reached the server. DownloadMemory still returns true, but the callback never runs and no second
// request is made.
TEST(ShutdownTest, BlockingRequestEndsWithoutCallback) {
    test::TempDir tmp;
    test::FaultServer server;
    ASSERT_TRUE(server.ok());
    server.SetFile("/get/urls", "{}");
    server.Script("/get/urls", {FaultReply::Stall()});
    EngineHost host(tmp.path());
    DownloadManager engine;
    ASSERT_TRUE(engine.Initialize(host, {}));
    engine.SetActiveUrls({server.Url()});

    std::thread ui([&] {
        while (server.Requests().empty())
            std::this_thread::yield();
        engine.BeginShutdown();
    });
    int calls = 0;
    EXPECT_TRUE(engine.DownloadMemory(
        "get/urls", "",
        [&](int32_t, int32_t, const std::string&, const char*, int64_t, const std::string&) {
            ++calls;
        },
        1));
    ui.join();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(server.Requests().size(), 1u);
    engine.Stop();
}

}  // namespace
}  // namespace vh::download
