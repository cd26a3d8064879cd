// The launcher's framework threads: task loops with posted, delayed and repeating tasks, the
// registry that maps the two framework thread ids to their loops, and the background thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vh::platform {

using Task = std::function<void()>;
using TaskDelay = std::chrono::steady_clock::duration;

// Something that runs posted tasks one after another on one thread. Thread 0 is the window
// toolkit's event loop in the GUI and a plain TaskLoop in headless mode and in tests.
class TaskRunner {
  public:
    virtual ~TaskRunner() = default;
    // Callable from any thread. Tasks posted to a runner that has quit are dropped.
    virtual void PostTask(Task task) = 0;
    virtual void PostDelayedTask(Task task, TaskDelay delay) = 0;
    virtual bool BelongsToCurrentThread() const = 0;
};

// A task loop run by whichever thread calls Run().
class TaskLoop final : public TaskRunner {
  public:
    TaskLoop();
    ~TaskLoop() override;
    TaskLoop(const TaskLoop&) = delete;
    TaskLoop& operator=(const TaskLoop&) = delete;

    void PostTask(Task task) override;
    void PostDelayedTask(Task task, TaskDelay delay) override;
    bool BelongsToCurrentThread() const override;

    // Makes the calling thread the loop's thread (Run does this too).
    void BindToCurrentThread();
    // Runs tasks until Quit. Tasks still waiting when the loop quits are destroyed on this
    // thread without running. Returns at once when Quit came first.
    void Run();
    // Runs the tasks that are due, including those they post, until none is left; then
    // returns without quitting. For tests that drive a loop step by step.
    void RunUntilIdle();
    // Callable from any thread: Run returns after the task in progress.
    void Quit();

  private:
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        uint64_t sequence;  // keeps tasks with the same due time in posting order
        Task task;
    };

    static bool Later(const Delayed& a, const Delayed& b);
    // Moves due delayed tasks to the ready queue and runs the first ready task, unlocking
    // around it; false when none was ready.
    bool RunOneTask(std::unique_lock<std::mutex>& lock);
    void DropPendingTasks();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> ready_;
    std::vector<Delayed> delayed_;  // a min-heap on (due, sequence)
    uint64_t nextSequence_ = 0;
    bool quit_ = false;
    std::atomic<std::thread::id> owner_;
};

// A task that runs every `period` on a runner until it is cancelled or the handle goes away,
// which binds it to the lifetime of whatever owns the handle. Cancel on the runner's own
// thread to be sure the task is not running at that moment.
class RepeatingTask {
  public:
    RepeatingTask() = default;
    RepeatingTask(RepeatingTask&&) noexcept = default;
    RepeatingTask& operator=(RepeatingTask&& other) noexcept;
    RepeatingTask(const RepeatingTask&) = delete;
    RepeatingTask& operator=(const RepeatingTask&) = delete;
    ~RepeatingTask();

    // The first run comes one period after the start; runs are a period apart, start to start.
    // A run that comes late is not caught up: the next one is due one period after the late
    // run started, and at once when the run took longer than that.
    static RepeatingTask Start(TaskRunner& runner, TaskDelay period, Task task);
    void Cancel();
    bool IsActive() const { return state_ != nullptr; }

  private:
    struct State;
    static void Schedule(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

// The two framework threads.
enum class ThreadId : int { Ui = 0, Background = 1 };

// Maps framework thread ids to their runners, so that code anywhere can post to "thread 0" or
// "thread 1" without holding a runner. Posting to an id with no runner drops the task.
class ThreadRegistry {
  public:
    void Register(ThreadId id, TaskRunner* runner);
    // After Unregister returns no post reaches the runner any more, so it may be destroyed.
    void Unregister(ThreadId id);

    bool Post(ThreadId id, Task task);
    bool PostDelayed(ThreadId id, Task task, TaskDelay delay);
    // False when no runner is registered for the id.
    bool IsCurrent(ThreadId id) const;

  private:
    mutable std::mutex mutex_;
    TaskRunner* runners_[2] = {nullptr, nullptr};
};

// A thread of its own running a TaskLoop, with hooks that run on it before the loop starts and
// after it ends.
class TaskThread {
  public:
    explicit TaskThread(std::string name);
    ~TaskThread();
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;

    // Starts a new thread with a new loop (stopping an earlier one), runs `initialize` on it,
    // and returns once `initialize` has returned, before the loop runs its first task.
    // `cleanup` runs on the thread after the loop ends.
    void Start(Task initialize, Task cleanup);
    // Quits the loop and waits until the thread, including `cleanup`, has ended.
    void Stop();
    bool IsRunning() const { return thread_.joinable(); }
    // The loop of the running thread; valid from Start (also inside `initialize`) until Stop.
    TaskLoop& Loop() { return *loop_; }

  private:
    std::string name_;
    std::unique_ptr<TaskLoop> loop_;
    std::thread thread_;
};

}  // namespace vh::platform
