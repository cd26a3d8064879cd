// The shared bucket's arithmetic over simulated time: transfers of every kind of mix draw from
// it, one millisecond step at a time, and the total they took is compared with the limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "download/shared_pacer.h"

namespace vh::download {
namespace {

class ManualClock : public platform::MonotonicClock {
  public:
    int64_t NowMs() const override { return now; }
    int64_t now = 1000;
};

// One simulated transfer: its server always has data and hands it over in `block`-sized pieces,
// `eagerness` of them per millisecond while the transfer runs; it ends after `size` bytes.
struct Transfer {
    int64_t block = 16384;
    int eagerness = 1;
    int64_t size = INT64_MAX;
    int64_t taken = 0;
    bool waiting = false;
};

class Simulation {
  public:
    explicit Simulation(int64_t rate) { pacer.SetRate(rate); }

    SharedPacer::Waiter Start(Transfer transfer) {
        transfers[nextId] = transfer;
        return nextId++;
    }

    // Runs `ms` milliseconds. A transfer that finishes is replaced by a like one after
    // `restartGapMs` (the next small file's request) when `restart` is set.
    void Run(int64_t ms, bool restart = false, int64_t restartGapMs = 0) {
        for (int64_t step = 0; step < ms; ++step, ++clock.now) {
            for (const auto waiter : pacer.Release())
                Offer(waiter);  // the held block comes back at once
            for (auto& [id, transfer] : transfers) {
                for (int i = 0; i < transfer.eagerness && !transfer.waiting; ++i)
                    Offer(id);
            }
            for (auto it = transfers.begin(); it != transfers.end();) {
                if (it->second.taken < it->second.size) {
                    ++it;
                    continue;
                }
                pacer.Leave(it->first);
                if (restart) {
                    Transfer next = it->second;
                    next.taken = 0;
                    next.waiting = false;
                    restarts.push_back({clock.now + restartGapMs, next});
                }
                finishedBytes += it->second.taken;
                it = transfers.erase(it);
            }
            for (auto it = restarts.begin(); it != restarts.end();) {
                if (it->first <= clock.now) {
                    Start(it->second);
                    it = restarts.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    int64_t Total() const {
        int64_t total = finishedBytes;
        for (const auto& [id, transfer] : transfers)
            total += transfer.taken;
        return total;
    }

    ManualClock clock;
    SharedPacer pacer{clock};
    std::map<SharedPacer::Waiter, Transfer> transfers;

  private:
    void Offer(SharedPacer::Waiter id) {
        auto found = transfers.find(id);
        if (found == transfers.end())
            return;
        Transfer& transfer = found->second;
        if (!pacer.MayTake(id)) {
            transfer.waiting = true;
            return;
        }
        transfer.waiting = false;
        const int64_t bytes = std::min(transfer.block, transfer.size - transfer.taken);
        pacer.Took(bytes);
        transfer.taken += bytes;
    }

    SharedPacer::Waiter nextId = 1;
    int64_t finishedBytes = 0;
    std::vector<std::pair<int64_t, Transfer>> restarts;
};

TEST(SharedPacerTest, TotalIsTheLimitWhateverTheMix) {
    struct Case {
        const char* name;
        int64_t rate;
        std::vector<Transfer> transfers;
        bool smallFiles;
    } cases[] = {
        {"one transfer", 10485760, {{262144, 1}}, false},
        {"five transfers", 10485760, std::vector<Transfer>(5, {163840, 1}), false},
        {"eager and slow servers", 1048576, {{16384, 8}, {16384, 1}, {65536, 3}}, false},
        // 375 files of ~550 KB: each transfer ends soon and the next file starts 20 ms later.
        {"small files", 10485760, std::vector<Transfer>(5, {163840, 1, 550000}), true},
        {"tiny files, low limit", 102400, std::vector<Transfer>(5, {16384, 1, 4000}), true},
        {"high limit", 104857600, std::vector<Transfer>(5, {262144, 2}), false},
    };
    for (const auto& c : cases) {
        Simulation sim(c.rate);
        for (const auto& transfer : c.transfers)
            sim.Start(transfer);
        constexpr int64_t kSeconds = 30;
        sim.Run(kSeconds * 1000, c.smallFiles, 20);
        const double achieved = static_cast<double>(sim.Total()) / kSeconds;
        // The long run holds the limit: at most the first burst and a round of blocks above.
        EXPECT_GT(achieved, 0.99 * static_cast<double>(c.rate)) << c.name;
        EXPECT_LT(achieved, 1.01 * static_cast<double>(c.rate)) << c.name;
    }
}

TEST(SharedPacerTest, EveryWaitingTransferGetsItsTurn) {
    Simulation sim(1048576);
    // A server that offers ten blocks a millisecond gets no more than one that offers one.
    const auto eager = sim.Start({16384, 10});
    const auto calm = sim.Start({16384, 1});
    const auto third = sim.Start({16384, 1});
    sim.Run(1000);  // the first burst goes to whoever asks first
    const int64_t a0 = sim.transfers[eager].taken, b0 = sim.transfers[calm].taken,
                  c0 = sim.transfers[third].taken;
    sim.Run(20000);
    const int64_t a = sim.transfers[eager].taken - a0, b = sim.transfers[calm].taken - b0,
                  c = sim.transfers[third].taken - c0;
    EXPECT_GT(b, 6000000);
    EXPECT_LE(std::abs(a - b), 4 * 16384) << a << " " << b;
    EXPECT_LE(std::abs(b - c), 4 * 16384) << b << " " << c;
}

TEST(SharedPacerTest, ChangingTheLimitGrantsNoExtraBytes) {
    Simulation sim(10485760);
    for (int i = 0; i < 5; ++i)
        sim.Start({65536, 1});
    sim.Run(10000);
    sim.pacer.SetRate(1048576);
    sim.Run(10000);
    // Raised again and again: each change must not hand out a fresh burst.
    for (int i = 0; i < 100; ++i) {
        sim.pacer.SetRate(i % 2 == 0 ? 4194304 : 2097152);
        sim.Run(100);
    }
    const double expected = 10485760.0 * 10 + 1048576.0 * 10 + (4194304.0 + 2097152.0) / 2 * 10;
    EXPECT_GT(static_cast<double>(sim.Total()), 0.99 * expected);
    EXPECT_LT(static_cast<double>(sim.Total()), 1.01 * expected);
}

TEST(SharedPacerTest, IdleTimeBuildsOnlyAShortBurst) {
    ManualClock clock;
    SharedPacer pacer(clock);
    pacer.SetRate(100000);
    while (pacer.MayTake(1))
        pacer.Took(1000);
    clock.now += 60000;  // a minute without data must not allow a minute's worth at once
    ASSERT_TRUE(pacer.Release() == std::vector<SharedPacer::Waiter>{1});
    int64_t burst = 0;
    while (pacer.MayTake(1)) {
        pacer.Took(1000);
        burst += 1000;
    }
    EXPECT_LE(burst, 16384 + 2000);
    EXPECT_GT(pacer.MsUntilRelease(), 0);
}

TEST(SharedPacerTest, LeavingAndLiftingTheLimit) {
    ManualClock clock;
    SharedPacer pacer(clock);
    pacer.SetRate(20000);
    pacer.Took(100000);  // the burst of 16384 and 83616 bytes of debt: 4181 ms
    EXPECT_FALSE(pacer.MayTake(1));
    EXPECT_FALSE(pacer.MayTake(2));
    EXPECT_FALSE(pacer.MayTake(3));
    pacer.Leave(2);  // its transfer ended while it waited
    EXPECT_TRUE(pacer.Release().empty());
    EXPECT_EQ(pacer.MsUntilRelease(), 4181);
    clock.now += 4180;
    EXPECT_TRUE(pacer.Release().empty());
    clock.now += 1;
    EXPECT_EQ(pacer.Release(), (std::vector<SharedPacer::Waiter>{1, 3}));
    EXPECT_TRUE(pacer.MayTake(3));  // its turn
    pacer.Took(20000);
    EXPECT_FALSE(pacer.MayTake(4));  // behind nobody, but the bucket is dry
    pacer.SetRate(0);
    EXPECT_EQ(pacer.MsUntilRelease(), 0);
    EXPECT_EQ(pacer.Release(), (std::vector<SharedPacer::Waiter>{4}));
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(pacer.MayTake(5));
        pacer.Took(1 << 20);
    }
    EXPECT_EQ(pacer.MsUntilRelease(), -1);
}

}  // namespace
}  // namespace vh::download
