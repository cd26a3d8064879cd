#include "shell/run_windowed.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/instance_guard.h"
#include "app/startup.h"
#include "platform/files.h"
#include "platform/termination_signals.h"
#include "protocol/messages.h"
#include "shell/launcher_core.h"
#include "shell/window_dialogs.h"
#include "shell/window_services.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/desktop.h"
#include "ui/kit/qt_task_runner.h"
#include "ui/kit/resource_package.h"
#include "ui/kit/web_view.h"
#include "ui/main/main_form.h"
#include "ui/main/toolkit_port.h"
#include "util/path.h"

namespace vh::app {

namespace {

bool EnvironmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

bool HasDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && std::string(platform).rfind("offscreen", 0) == 0)
        return true;
    return EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY");
}

int RunWindowed(const LaunchOptions& options, int argc, char** argv) {
    // A second start needs no display: it only asks the running launcher to show itself.
    const std::string folder = platform::ModuleFolder();
    InstanceGuard guard;
    if (!guard.Acquire(folder)) {
        InstanceGuard::ShowRunningInstance(folder);
        return 0;
    }
    if (!HasDisplay()) {
        std::fputs(
            "launcher: no display to open the window on; run `launcher headless` to "
            "install, update and start the game without one\n",
            stderr);
        return 2;
    }

    ui::PrepareWebEngineEnvironment();
    QApplication application(argc, argv);
    // The window hides to the tray; only the exit ends the loop.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName("Varnholt Launcher");
    // Every window and the tray take it from here.
    QApplication::setWindowIcon(ui::EmbeddedWindowIcon());

    LauncherCore core(LauncherContext::Folders::ForProcess(), folder);
    LauncherContext& context = core.context;
    context.SetLaunchOptions(options);
    // Without the bridge the game still runs, only without hearing from the launcher.
    static_cast<void>(core.StartGameLink());

    ui::QtTaskRunner uiRunner;
    ui::Toolkit toolkit(QString::fromStdString(util::JoinPath(folder, "save/ui_cache")));
    ui::QtToolkitPort toolkitPort(toolkit, context.GetFolders().root);
    toolkitPort.log = [&context](const std::string& line) { context.Log(line); };
    WindowServices services(core);
    ui::Dialogs dialogs(context, toolkit, DialogHooksFor(core));
    WindowDialogs windowDialogs(dialogs,
                                [&context] { return KnownGameDownloadBytes(context.GamePath()); });
    ReadChannelConfigInto(toolkitPort, toolkit, context);
    std::unique_ptr<ui::MainForm> mainForm;
    bool quitting = false;
    int exitCode = 0;
    auto quit = [&quitting] {
        if (!quitting) {
            quitting = true;
            QApplication::quit();
        }
    };
    toolkitPort.createMainWindow = [&] {
        mainForm = std::make_unique<ui::MainForm>(context, toolkit, services, &windowDialogs,
                                                  &core.telemetryLink.Reporter());
        QString error;
        if (!mainForm->Create(&error)) {
            std::fprintf(stderr, "launcher: the main window cannot be built: %s\n",
                         error.toUtf8().constData());
            context.Log("the main window cannot be built: " + error.toStdString());
            exitCode = 1;
            quit();
            return;
        }
        mainForm->onDestroyed = quit;
        dialogs.SetMainWindow(mainForm->Window());
        // bench/window.sh asks for the time of the first picture on the screen.
        if (const char* file = std::getenv("VH_FIRST_PAINT_FILE"))
            ui::RecordFirstPaint(mainForm->Window(), QString::fromLocal8Bit(file));
        mainForm->CentreAndShow();
        // The window layer's first word to a new window: a pending language switch applies.
        context.PostToMainWindow(MSG_BECAME_LAST_WINDOW, 0, 0);
    };
    core.WirePorts(&dialogs, &toolkitPort);
    guard.ForwardRequests(context);

    // SIGTERM and SIGINT end the launcher as its exit does.
    platform::TerminationSignals endFromOutside;
    endFromOutside.Start([&](int) {
        // Straight to the UI loop: the context's thread registry may not know thread 0 yet (a
        // signal during the settings load), and a post there would be dropped.
        uiRunner.PostTask([&] {
            if (mainForm && !mainForm->Destroyed())
                mainForm->OnMessage(MSG_EXIT_LAUNCHER, 0, 0);
            quit();
        });
    });

    MainThread mainThread(context, uiRunner);
    mainThread.Initialize();
    if (!quitting)
        QApplication::exec();
    endFromOutside.Stop();
    // The dialogs close before the window they are owned by.
    dialogs.SetMainWindow(nullptr);
    mainForm.reset();
    context.SetMainWindow(nullptr);
    core.PrepareExit();
    mainThread.CleanUp();
    core.gameLink.Stop();
    return exitCode;
}

}  // namespace vh::app
