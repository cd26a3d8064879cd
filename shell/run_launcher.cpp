#include "shell/run_launcher.h"

#include <cstdio>

#include "app/console_window.h"
#include "app/instance_guard.h"
#include "app/launcher_context.h"
#include "app/startup.h"
#include "platform/files.h"
#include "platform/task_loop.h"
#include "shell/game_link.h"

namespace vh::app {

int RunLauncher(const LaunchOptions& options) {
    const std::string folder = platform::ModuleFolder();
    InstanceGuard guard;
    if (!guard.Acquire(folder)) {
        InstanceGuard::ShowRunningInstance(folder);
        return 0;
    }
    LauncherContext context(LauncherContext::Folders::ForProcess());
    context.SetLaunchOptions(options);
    // The bridge listens for as long as the launcher runs; a game started without it simply
    // runs without the launcher.
    GameLink gameLink(context, folder);
    gameLink.Start();
    LauncherPorts ports = context.Ports();
    ports.game = &gameLink;
    context.SetPorts(ports);
    guard.ForwardRequests(context);

    // Until the window exists, thread 0 is a plain task loop and the main window is the console
    // stand-in; the launcher then runs until it is ended from outside.
    platform::TaskLoop ui;
    ConsoleWindow window(stdout);
    MainThread mainThread(context, ui);
    mainThread.Initialize();
    context.SetMainWindow(&window);
    ui.Run();
    context.SetMainWindow(nullptr);
    mainThread.CleanUp();
    gameLink.Stop();
    return 0;
}

}  // namespace vh::app
