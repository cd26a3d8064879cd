// Thread 0 of the launcher as the Qt event loop: the core's TaskRunner interface on top of the
// thread that runs QApplication::exec(), so core code posts to the windows' thread as it posts to
// any other task loop.
#pragma once

#include <QObject>
#include <QPointer>
#include <mutex>

#include "platform/task_loop.h"

namespace vh::ui {

class QtTaskRunner final : public platform::TaskRunner {
  public:
    // Binds to the thread that creates it, which must own the running (or soon running) Qt
    // event loop.
    QtTaskRunner();
    // Tasks still waiting are destroyed without running; later posts are dropped.
    ~QtTaskRunner() override;
    QtTaskRunner(const QtTaskRunner&) = delete;
    QtTaskRunner& operator=(const QtTaskRunner&) = delete;

    void PostTask(platform::Task task) override;
    void PostDelayedTask(platform::Task task, platform::TaskDelay delay) override;
    bool BelongsToCurrentThread() const override;

  private:
    void Post(platform::Task task, platform::TaskDelay delay);

    mutable std::mutex mutex_;  // guards receiver_ against the destructor
    QObject* receiver_;         // lives on the loop's thread; owned, deleted in the destructor
};

}  // namespace vh::ui
