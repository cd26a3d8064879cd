#include <gtest/gtest.h>

#include <algorithm>

#include "download/receive_pacer.h"

namespace vh::download {
namespace {

// Feeds blocks as fast as the pacer allows over simulated time.
int64_t BytesTakenIn(ReceivePacer& pacer, int64_t blockSize, int64_t fromMs, int64_t untilMs) {
    int64_t taken = 0;
    for (int64_t now = fromMs; now < untilMs;) {
        if (pacer.MayReceive(now)) {
            pacer.Consumed(blockSize);
            taken += blockSize;
        } else {
            now = std::max(now + 1, pacer.ResumeAtMs());
        }
    }
    return taken;
}

TEST(ReceivePacerTest, LongRunRateIsTheCapWhateverTheBlockSize) {
    struct Case {
        int64_t rate, block;
    } cases[] = {
        {20400, 16384}, {20400, 500000}, {835584, 16384}, {835584, 104448}, {2088960, 1000}};
    for (const auto& c : cases) {
        ReceivePacer pacer;
        pacer.SetRate(c.rate, 1000);
        const int64_t taken = BytesTakenIn(pacer, c.block, 1000, 1000 + 600000);  // ten minutes
        // Blocks are taken whole, so the count may stray by the first burst and one block.
        const int64_t expected = c.rate * 600;
        EXPECT_GE(taken, expected - c.block) << c.rate << "/" << c.block;
        EXPECT_LE(taken, expected + std::max<int64_t>(16384, c.rate / 8) + c.block)
            << c.rate << "/" << c.block;
    }
}

TEST(ReceivePacerTest, IdleTimeBuildsOnlyAShortBurst) {
    ReceivePacer pacer;
    pacer.SetRate(100000, 0);
    BytesTakenIn(pacer, 1000, 0, 1000);
    // A minute without data must not allow a minute's worth at once.
    int64_t burst = 0;
    while (pacer.MayReceive(61000)) {
        pacer.Consumed(1000);
        burst += 1000;
    }
    EXPECT_LE(burst, 16384 + 1000);
    EXPECT_GT(pacer.ResumeAtMs(), 61000);
}

TEST(ReceivePacerTest, UnlimitedNeverHolds) {
    ReceivePacer pacer;
    pacer.SetRate(0, 0);
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(pacer.MayReceive(0));
        pacer.Consumed(1 << 20);
    }
}

}  // namespace
}  // namespace vh::download
