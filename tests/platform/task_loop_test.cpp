#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/task_loop.h"

namespace vh::platform {
namespace {

using namespace std::chrono_literals;

TEST(TaskLoopTest, RunsPostedTasksInOrderAndDelayedOnesByDueTime) {
    TaskLoop loop;
    std::vector<std::string> order;
    loop.PostDelayedTask([&] { order.push_back("late"); }, 40ms);
    loop.PostDelayedTask([&] { order.push_back("early"); }, 10ms);
    loop.PostDelayedTask([&] { order.push_back("early-second"); }, 10ms);
    loop.PostTask([&] { order.push_back("now-1"); });
    loop.PostTask([&] { order.push_back("now-2"); });
    loop.PostDelayedTask([&] { loop.Quit(); }, 60ms);
    loop.Run();
    EXPECT_EQ(order, (std::vector<std::string>{"now-1", "now-2", "early", "early-second", "late"}));
}

// What a quit loop still holds is destroyed without running, and later posts are dropped.
TEST(TaskLoopTest, QuitDropsWaitingTasksWithoutRunningThem) {
    TaskLoop loop;
    auto witness = std::make_shared<int>(0);
    std::weak_ptr<int> watch = witness;
    bool ran = false;
    loop.PostTask([&] { loop.Quit(); });
    loop.PostTask([&, witness] { ran = true; });
    loop.PostDelayedTask([&, witness] { ran = true; }, 1h);
    witness.reset();
    loop.Run();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watch.expired());
    loop.PostTask([&] { ran = true; });
    loop.Run();  // already quit: returns at once
    EXPECT_FALSE(ran);
}

TEST(TaskLoopTest, RepeatingTaskStopsWhenCancelledOrItsHandleGoesAway) {
    TaskLoop loop;
    int cancelledRuns = 0, droppedRuns = 0, stopped = 0;
    RepeatingTask cancelled, dropped;
    // Once both have stopped, give them many more periods in which they must not run.
    auto stoppedOne = [&] {
        if (++stopped == 2)
            loop.PostDelayedTask([&] { loop.Quit(); }, 40ms);
    };
    cancelled = RepeatingTask::Start(loop, 2ms, [&] {
        if (++cancelledRuns == 3) {
            cancelled.Cancel();
            stoppedOne();
        }
    });
    dropped = RepeatingTask::Start(loop, 2ms, [&] {
        if (++droppedRuns == 5) {
            dropped = RepeatingTask();
            stoppedOne();
        }
    });
    loop.Run();
    EXPECT_EQ(cancelledRuns, 3);
    EXPECT_EQ(droppedRuns, 5);
    EXPECT_FALSE(cancelled.IsActive());
    EXPECT_FALSE(dropped.IsActive());
}

// Runs are a period apart start to start: one that took longer than its period is followed
// by the next at once, behind the task that was already waiting, not after another period.
TEST(TaskLoopTest, ARepeatingTaskThatOverranItsPeriodRunsAgainBehindTheWaitingTasks) {
    TaskLoop loop;
    std::vector<std::string> order;
    RepeatingTask repeating;
    repeating = RepeatingTask::Start(loop, 50ms, [&] {
        order.push_back("run");
        if (order.size() == 1) {
            loop.PostTask([&] { order.push_back("posted"); });
            std::this_thread::sleep_for(120ms);
        } else {
            repeating.Cancel();
        }
    });
    std::this_thread::sleep_for(60ms);  // the first run is due
    loop.RunUntilIdle();                // runs only what is ready, never waits for what is not
    EXPECT_EQ(order, (std::vector<std::string>{"run", "posted", "run"}));
}

TEST(TaskThreadTest, HooksAndTasksRunOnTheThreadInOrder) {
    TaskThread thread("TestThread");
    std::vector<std::string> events;  // written only on the thread until Stop returns
    std::thread::id initThread, taskThread, cleanupThread;
    bool taskOnLoopThread = false;
    thread.Start(
        [&] {
            initThread = std::this_thread::get_id();
            events.push_back("init");
        },
        [&] {
            cleanupThread = std::this_thread::get_id();
            events.push_back("cleanup");
        });
    // Start returned after the initialisation: its effects are visible here.
    ASSERT_EQ(events, std::vector<std::string>{"init"});
    thread.Loop().PostTask([&] {
        taskThread = std::this_thread::get_id();
        taskOnLoopThread = thread.Loop().BelongsToCurrentThread();
        events.push_back("task");
    });
    std::atomic<bool> done{false};
    thread.Loop().PostTask([&] { done = true; });
    while (!done)
        std::this_thread::yield();
    EXPECT_FALSE(thread.Loop().BelongsToCurrentThread());
    thread.Stop();
    EXPECT_EQ(events, (std::vector<std::string>{"init", "task", "cleanup"}));
    EXPECT_NE(initThread, std::this_thread::get_id());
    EXPECT_EQ(initThread, taskThread);
    EXPECT_EQ(initThread, cleanupThread);
    EXPECT_TRUE(taskOnLoopThread);

    // A second start is a new thread with a fresh loop.
    std::atomic<int> runs{0};
    thread.Start([&] { ++runs; }, nullptr);
    thread.Loop().PostTask([&] { ++runs; });
    while (runs < 2)
        std::this_thread::yield();
    thread.Stop();
    EXPECT_EQ(runs, 2);
}

// Both loops busy at once, posting to each other through the registry, as thread 0 and 1 do.
TEST(ThreadRegistryTest, TwoLoopsPingPongThroughTheRegistry) {
    ThreadRegistry registry;
    EXPECT_FALSE(registry.Post(ThreadId::Background, [] {}));
    TaskLoop ui;
    registry.Register(ThreadId::Ui, &ui);
    TaskThread background("Background");
    background.Start([&] { registry.Register(ThreadId::Background, &background.Loop()); },
                     [&] { registry.Unregister(ThreadId::Background); });

    constexpr int kRounds = 2000;
    int uiCount = 0, backgroundCount = 0;  // each touched by its own thread only
    bool sawWrongThread = false;
    std::function<void()> onUi, onBackground;
    onBackground = [&] {
        if (!registry.IsCurrent(ThreadId::Background))
            sawWrongThread = true;
        ++backgroundCount;
        registry.Post(ThreadId::Ui, onUi);
    };
    onUi = [&] {
        if (!registry.IsCurrent(ThreadId::Ui))
            sawWrongThread = true;
        if (++uiCount == kRounds) {
            ui.Quit();
            return;
        }
        registry.Post(ThreadId::Background, onBackground);
    };
    ui.PostTask(onUi);
    ui.Run();
    background.Stop();
    registry.Unregister(ThreadId::Ui);
    EXPECT_EQ(uiCount, kRounds);
    EXPECT_EQ(backgroundCount, kRounds - 1);
    EXPECT_FALSE(sawWrongThread);
    EXPECT_FALSE(registry.Post(ThreadId::Ui, [] {}));
    EXPECT_FALSE(registry.IsCurrent(ThreadId::Ui));
}

}  // namespace
}  // namespace vh::platform
