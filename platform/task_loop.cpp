#include "platform/task_loop.h"

#include <pthread.h>

#include <algorithm>
#include <future>
#include <utility>

namespace vh::platform {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// std::push_heap builds a max-heap; ordering by "later" puts the earliest task on top.
bool TaskLoop::Later(const Delayed& a, const Delayed& b) {
    return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
}

TaskLoop::TaskLoop() : owner_(std::this_thread::get_id()) {}

TaskLoop::~TaskLoop() = default;

void TaskLoop::PostTask(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (quit_)
            return;
        ready_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void TaskLoop::PostDelayedTask(Task task, TaskDelay delay) {
    if (delay <= TaskDelay::zero()) {
        PostTask(std::move(task));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (quit_)
            return;
        delayed_.push_back({Clock::now() + delay, nextSequence_++, std::move(task)});
        std::push_heap(delayed_.begin(), delayed_.end(), Later);
    }
    wake_.notify_one();
}

bool TaskLoop::BelongsToCurrentThread() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void TaskLoop::BindToCurrentThread() {
    owner_.store(std::this_thread::get_id());
}

bool TaskLoop::RunOneTask(std::unique_lock<std::mutex>& lock) {
    const auto now = Clock::now();
    while (!delayed_.empty() && delayed_.front().due <= now) {
        std::pop_heap(delayed_.begin(), delayed_.end(), Later);
        ready_.push_back(std::move(delayed_.back().task));
        delayed_.pop_back();
    }
    if (ready_.empty())
        return false;
    Task task = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // whatever it captured goes away before the next task runs
    lock.lock();
    return true;
}

void TaskLoop::Run() {
    BindToCurrentThread();
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (RunOneTask(lock))
            continue;
        if (!delayed_.empty()) {
            wake_.wait_until(lock, delayed_.front().due);
        } else {
            wake_.wait(lock);
        }
    }
    lock.unlock();
    DropPendingTasks();
}

void TaskLoop::RunUntilIdle() {
    BindToCurrentThread();
    std::unique_lock lock(mutex_);
    while (!quit_ && RunOneTask(lock)) {
    }
}

void TaskLoop::Quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
}

void TaskLoop::DropPendingTasks() {
    std::deque<Task> ready;
    std::vector<Delayed> delayed;
    {
        std::lock_guard lock(mutex_);
        ready.swap(ready_);
        delayed.swap(delayed_);
    }
    // Destroyed here, outside the lock: a captured object's destructor may post again.
}

struct RepeatingTask::State {
    TaskRunner* runner;
    TaskDelay period;
    Task task;
    Clock::time_point due;
    std::atomic<bool> cancelled{false};
};

RepeatingTask& RepeatingTask::operator=(RepeatingTask&& other) noexcept {
    if (this != &other) {
        Cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

RepeatingTask::~RepeatingTask() {
    Cancel();
}

RepeatingTask RepeatingTask::Start(TaskRunner& runner, TaskDelay period, Task task) {
    RepeatingTask handle;
    handle.state_ = std::make_shared<State>();
    handle.state_->runner = &runner;
    handle.state_->period = period;
    handle.state_->task = std::move(task);
    handle.state_->due = Clock::now() + period;
    Schedule(handle.state_);
    return handle;
}

void RepeatingTask::Schedule(const std::shared_ptr<State>& state) {
    auto delay = state->due - Clock::now();
    state->runner->PostDelayedTask(
        [state] {
            if (state->cancelled.load())
                return;
            const auto started = Clock::now();
            state->task();
            if (state->cancelled.load())
                return;
            // Start to start: a run that took longer than the period is followed by the next
            // one at once (behind the tasks already waiting), not by a further period of sleep,
            // which left a thread with work to do idle for a sixth of its time at 2 ms ticks
            // and 10 ms runs. A late run is never caught up with a burst of runs.
            state->due = std::max(state->due + state->period, started + state->period);
            Schedule(state);
        },
        delay);
}

void RepeatingTask::Cancel() {
    if (state_) {
        state_->cancelled.store(true);
        state_.reset();
    }
}

void ThreadRegistry::Register(ThreadId id, TaskRunner* runner) {
    std::lock_guard lock(mutex_);
    runners_[static_cast<int>(id)] = runner;
}

void ThreadRegistry::Unregister(ThreadId id) {
    Register(id, nullptr);
}

bool ThreadRegistry::Post(ThreadId id, Task task) {
    std::lock_guard lock(mutex_);
    TaskRunner* runner = runners_[static_cast<int>(id)];
    if (runner == nullptr)
        return false;
    runner->PostTask(std::move(task));
    return true;
}

bool ThreadRegistry::PostDelayed(ThreadId id, Task task, TaskDelay delay) {
    std::lock_guard lock(mutex_);
    TaskRunner* runner = runners_[static_cast<int>(id)];
    if (runner == nullptr)
        return false;
    runner->PostDelayedTask(std::move(task), delay);
    return true;
}

bool ThreadRegistry::IsCurrent(ThreadId id) const {
    std::lock_guard lock(mutex_);
    TaskRunner* runner = runners_[static_cast<int>(id)];
    return runner != nullptr && runner->BelongsToCurrentThread();
}

TaskThread::TaskThread(std::string name) : name_(std::move(name)) {}

TaskThread::~TaskThread() {
    Stop();
}

void TaskThread::Start(Task initialize, Task cleanup) {
    Stop();
    loop_ = std::make_unique<TaskLoop>();
    // The promise lives in the thread and the future here, sharing one reference-counted
    // state, so neither side can outlive what the other still touches.
    std::promise<void> initialized;
    std::future<void> done = initialized.get_future();
    thread_ = std::thread([this, initialize = std::move(initialize), cleanup = std::move(cleanup),
                           initialized = std::move(initialized)]() mutable {
        // Linux limits thread names to 15 characters.
        pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
        loop_->BindToCurrentThread();
        if (initialize)
            initialize();
        initialized.set_value();
        loop_->Run();
        if (cleanup)
            cleanup();
    });
    done.wait();
}

void TaskThread::Stop() {
    if (!thread_.joinable())
        return;
    loop_->Quit();
    thread_.join();
}

}  // namespace vh::platform
