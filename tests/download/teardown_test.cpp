// The engine torn down in the middle of transfers that are paused (by the speed limit's pacer
// or by the player) leaves no libcurl memory behind. libcurl's allocations are counted through
// curl_global_init_mem, installed before anything else in this program uses libcurl, so the
// check holds in every build; the sanitizer build sees the same blocks as leaks.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "download/download_manager.h"
#include "tests/download/engine_host.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "util/md5.h"

namespace vh::download {
namespace {

std::atomic<int64_t> liveCurlBlocks{0};

void* CountedMalloc(size_t size) {
    void* block = std::malloc(size);
    if (block != nullptr)
        ++liveCurlBlocks;
    return block;
}
void CountedFree(void* block) {
    if (block == nullptr)
        return;
    --liveCurlBlocks;
    std::free(block);
}
void* CountedRealloc(void* block, size_t size) {
    if (block == nullptr)
        return CountedMalloc(size);
    if (size == 0) {
        CountedFree(block);
        return nullptr;
    }
    return std::realloc(block, size);
}
char* CountedStrdup(const char* text) {
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(CountedMalloc(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}
void* CountedCalloc(size_t count, size_t size) {
    void* block = std::calloc(count, size);
    if (block != nullptr)
        ++liveCurlBlocks;
    return block;
}

// Before main, so libcurl's first initialisation is this one and every block it allocates
// passes the counters (the engine's own initialisation only adds a reference).
const bool countingInstalled =
    curl_global_init_mem(CURL_GLOBAL_DEFAULT, &CountedMalloc, &CountedFree, &CountedRealloc,
                         &CountedStrdup, &CountedCalloc) == CURLE_OK;

TEST(TeardownTest, PausedTransfersLeaveNoLibcurlMemory) {
    ASSERT_TRUE(countingInstalled);
    test::TempDir tmp;
    tmp.Write("root/.keep", "");
    constexpr size_t kFiles = DownloadManager::kMaxTransfers;
    constexpr int64_t kSize = 2 << 20;
    for (size_t i = 0; i < kFiles; ++i)
        tmp.Write("root/f" + std::to_string(i), test::RandomBytes(kSize, 40 + i));
    test::NginxServer nginx(tmp / "root");
    ASSERT_TRUE(nginx.ok()) << nginx.error();

    struct Case {
        std::string name;
        std::string base;
        bool pausedByPlayer;
    } cases[] = {
        // One connection carries every transfer: libcurl frees a paused transfer's held block
        // only when no other transfer still uses the connection.
        {"https-h2 paced", nginx.HttpsUrl(), false},
        {"https-h2 player", nginx.HttpsUrl(), true},
        {"http paced", nginx.HttpUrl(), false},
    };
    int round = 0;
    for (const auto& c : cases) {
        const int64_t before = liveCurlBlocks;
        int64_t done = 0;
        {
            EngineHost host(tmp / "save");
            // 1 KiB/s: after the first burst every block waits, held by libcurl, for a turn
            // that lies many seconds away.
            host.SetSpeedLimit(0, true, 1);
            DownloadManager engine;
            ASSERT_TRUE(engine.Initialize(host, {{}, nginx.CaPath()})) << c.name;
            engine.SetActiveUrls({c.base});
            engine.SetTotalBytes(kSize * kFiles);
            std::vector<FileOutcome> outcomes(kFiles);
            for (size_t i = 0; i < kFiles; ++i) {
                const std::string name = "f" + std::to_string(i);
                engine.DownloadFile(name, tmp / ("out" + std::to_string(round) + "/" + name),
                                    util::Md5HexOfBytes(tmp.Read("root/" + name)), kSize,
                                    outcomes[i].Callback(), nullptr, 1);
            }
            ASSERT_TRUE(PumpUntil(engine, host, [&] {
                return engine.ActiveTransferCount() == kFiles && engine.DoneBytes() > 0;
            })) << c.name;
            if (c.pausedByPlayer)
                engine.TogglePause();
            // Until the counter has stood still for a while: every transfer then holds a block
            // it was not allowed to take.
            int still = 0;
            int64_t last = engine.DoneBytes();
            ASSERT_TRUE(PumpUntil(engine, host, [&] {
                still = engine.DoneBytes() == last ? still + 1 : 0;
                last = engine.DoneBytes();
                return still >= 40;
            })) << c.name;
            done = engine.DoneBytes();
            for (const auto& outcome : outcomes)
                EXPECT_FALSE(outcome.Reported()) << c.name;
            engine.Stop();
        }
        EXPECT_LT(done, kSize * static_cast<int64_t>(kFiles)) << c.name;
        EXPECT_EQ(liveCurlBlocks - before, 0) << c.name << ": libcurl blocks left after teardown";
        ++round;
    }
}

}  // namespace
}  // namespace vh::download
