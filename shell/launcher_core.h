// The one composition root of the launcher's core: the context with the download engine, the
// flow's host, the game side and telemetry wired into its ports. The windowed start and the
// headless mode both build their run on it and add only what they show (a window or a
// terminal) and how they answer dialogs.
#pragma once

#include <string>

#include "app/launcher_context.h"
#include "download/download_manager.h"
#include "shell/context_host.h"
#include "shell/engine_port.h"
#include "shell/game_link.h"
#include "shell/telemetry_link.h"

namespace vh::app {

class LauncherCore {
  public:
    // `launcherFolder` is the absolute launcher folder (the bridge's and the self-updater's);
    // `overrides` put a run's own gates, CA file or limits over the settings.
    LauncherCore(LauncherContext::Folders folders, std::string launcherFolder,
                 EngineOverrides overrides = {});
    ~LauncherCore();
    LauncherCore(const LauncherCore&) = delete;
    LauncherCore& operator=(const LauncherCore&) = delete;

    // Starts the game bridge; false when its address cannot be taken (the game then runs
    // without hearing from the launcher).
    bool StartGameLink() { return gameLink.Start(); }
    // Hands the context every port: the core's own and the front end's dialogs and toolkit
    // (either may be null). Before the background thread starts.
    void WirePorts(DialogService* dialogs, ToolkitPort* toolkit);
    // Starts the game from the game folder and reports it; false when it could not be started.
    bool RunGame(const std::string& argument);
    // The launcher-update prompt was accepted: the self-updater, which restarts the launcher
    // once this process has ended, is started and the main window is asked to exit. When it
    // cannot be started the launcher stays open with its new files still waiting; the result
    // then says why (empty when it started).
    std::string StartSelfUpdateAndRestart();
    // At exit, after the main window is gone: waiting reports get their attempt within a short
    // bound, a patch being applied stops. Before MainThread::CleanUp.
    void PrepareExit();

    const std::string launcherFolder;
    LauncherContext context;
    download::DownloadManager engine;
    EnginePort enginePort;
    GameLink gameLink;
    flow::ContextFlowHost flowHost;
    TelemetryLink telemetryLink;
};

}  // namespace vh::app
