// Start-up and shut-down of the launcher's two framework threads. Thread 0 is whatever runner
// the caller runs on its own thread (the toolkit's event loop in the GUI, a TaskLoop in headless
// mode and in tests); MainThread starts and stops thread 1 around it.
#pragma once

#include <chrono>
#include <string>

#include "app/launcher_context.h"
#include "platform/task_loop.h"

namespace vh::app {

inline constexpr std::chrono::milliseconds kFlowTickPeriod{2};
inline constexpr std::chrono::milliseconds kUiTickPeriod{500};

class MainThread {
  public:
    MainThread(LauncherContext& context, platform::TaskRunner& ui);
    // Cleans up when Initialize ran and CleanUp did not.
    ~MainThread();
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    // On thread 0, before its loop runs: the settings (with the fonts), thread 1 (started and
    // initialised before this goes on), the UI resources, the toolkit, the channel
    // configuration, the 500 ms UI tick, and the main window.
    void Initialize();
    // On thread 0, once the main window is gone: the toolkit goes, transfers stop, thread 1
    // stops (ending the flow), and files waiting in update/ go to the self-updater.
    void CleanUp();
    // After CleanUp: why the waiting files could not go to the self-updater (also in the
    // launcher log); empty when they went, or when nothing waited.
    const std::string& SelfUpdateProblem() const { return selfUpdateProblem_; }

  private:
    void InitializeMiscThread();  // on thread 1
    void CleanUpMiscThread();     // on thread 1
    void HandOverPendingFiles();

    LauncherContext& context_;
    platform::TaskRunner& ui_;
    platform::TaskThread miscThread_{"MiscThread"};
    platform::RepeatingTask uiTick_;    // bound to this object, runs on thread 0
    platform::RepeatingTask flowTick_;  // bound to the background thread's life, runs on it
    bool initialized_ = false;
    std::string selfUpdateProblem_;
};

}  // namespace vh::app
