#include "ui/kit/qt_task_runner.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>

namespace vh::ui {

QtTaskRunner::QtTaskRunner() : receiver_(new QObject) {}

QtTaskRunner::~QtTaskRunner() {
    QObject* receiver = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        receiver = receiver_;
        receiver_ = nullptr;
    }
    // Deleting the receiver removes its queued calls and stops its timers; the tasks they hold
    // are destroyed without running.
    delete receiver;
}

void QtTaskRunner::PostTask(platform::Task task) {
    Post(std::move(task), platform::TaskDelay::zero());
}

void QtTaskRunner::PostDelayedTask(platform::Task task, platform::TaskDelay delay) {
    Post(std::move(task), delay);
}

void QtTaskRunner::Post(platform::Task task, platform::TaskDelay delay) {
    if (!task)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!receiver_)
        return;
    // std::function must be copyable for Qt's functor slots; share the task so it is destroyed
    // once, on whichever side drops it last.
    auto shared = std::make_shared<platform::Task>(std::move(task));
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
    QObject* receiver = receiver_;
    if (ms <= 0) {
        QMetaObject::invokeMethod(
            receiver, [shared] { (*shared)(); }, Qt::QueuedConnection);
        return;
    }
    // A timer must be started on its own thread: queue the start, then let it fire there, at
    // the time due from the post, not from the start.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    QMetaObject::invokeMethod(
        receiver,
        [receiver, shared, due] {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                due - std::chrono::steady_clock::now());
            QTimer::singleShot(std::max(left, std::chrono::milliseconds(0)), Qt::PreciseTimer,
                               receiver, [shared] { (*shared)(); });
        },
        Qt::QueuedConnection);
}

bool QtTaskRunner::BelongsToCurrentThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return receiver_ && receiver_->thread() == QThread::currentThread();
}

}  // namespace vh::ui
