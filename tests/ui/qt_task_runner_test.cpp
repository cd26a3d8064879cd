// Thread 0 as the Qt event loop: posts from any thread run in order on the loop's thread,
// delayed and repeating tasks, and nothing runs after the runner is gone.
#include "ui/kit/qt_task_runner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace vh::ui {
namespace {

using namespace std::chrono_literals;

class QtTaskRunnerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "ui_task_runner_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    // Runs the event loop until `done` or a generous safety limit (a hang, not a timing check).
    static void RunUntil(const std::function<bool()>& done) {
        QTimer guard;
        guard.setSingleShot(true);
        guard.start(30s);
        while (!done() && guard.isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
};

TEST_F(QtTaskRunnerTest, TasksFromOtherThreadsRunInPostingOrderOnTheLoopThread) {
    QtTaskRunner runner;
    EXPECT_TRUE(runner.BelongsToCurrentThread());
    std::vector<int> order;
    std::atomic<bool> otherThreadBelongs{true};
    bool allOnLoopThread = true;
    const QThread* loopThread = QThread::currentThread();
    std::thread poster([&] {
        otherThreadBelongs = runner.BelongsToCurrentThread();
        for (int i = 0; i < 100; ++i)
            runner.PostTask([&, i] {
                allOnLoopThread &= QThread::currentThread() == loopThread;
                order.push_back(i);
            });
    });
    poster.join();
    RunUntil([&] { return order.size() == 100; });
    EXPECT_FALSE(otherThreadBelongs);
    EXPECT_TRUE(allOnLoopThread);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST_F(QtTaskRunnerTest, DelayedTasksRunAfterTheirDelayInDueOrder) {
    QtTaskRunner runner;
    std::vector<std::string> order;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration waited{};
    runner.PostDelayedTask(
        [&] {
            waited = std::chrono::steady_clock::now() - start;
            order.push_back("late");
        },
        120ms);
    runner.PostDelayedTask([&] { order.push_back("early"); }, 40ms);
    runner.PostTask([&] { order.push_back("now"); });
    RunUntil([&] { return order.size() == 3; });
    EXPECT_EQ(order, (std::vector<std::string>{"now", "early", "late"}));
    EXPECT_GE(waited, 120ms);  // a lower bound only: the task never runs early
}

TEST_F(QtTaskRunnerTest, RepeatingTaskRunsUntilCancelled) {
    QtTaskRunner runner;
    int runs = 0;
    platform::RepeatingTask repeating;
    repeating = platform::RepeatingTask::Start(runner, 10ms, [&] {
        if (++runs == 3)
            repeating.Cancel();
    });
    RunUntil([&] { return !repeating.IsActive(); });
    // Later timers of a cancelled task must not run it again.
    bool later = false;
    runner.PostDelayedTask([&] { later = true; }, 60ms);
    RunUntil([&] { return later; });
    EXPECT_EQ(runs, 3);
}

TEST_F(QtTaskRunnerTest, PendingTasksAreDroppedWithTheRunner) {
    auto runner = std::make_unique<QtTaskRunner>();
    auto token = std::make_shared<int>(0);
    bool ran = false;
    runner->PostTask([&ran, token] { ran = true; });
    runner->PostDelayedTask([&ran, token] { ran = true; }, 1ms);
    runner.reset();
    // Both tasks (and what they hold) are gone without running.
    EXPECT_EQ(token.use_count(), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vh::ui
