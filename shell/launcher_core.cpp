/*
 * Builds the launcher's long-lived parts around one shared context and engine and connects them.
 * The engine port reports through the telemetry link, whose endpoints follow each gate it
 * configures. The flow host gets the telemetry sender and reporter, plus callbacks that start the
 * game and the self-updater. WirePorts hands the caller's dialog and toolkit ports, together with
 * the core's own links, to the context. PrepareExit finishes the reports before it asks the flow
 * to exit.
 */
#include "shell/launcher_core.h"

#include "game/self_update.h"
#include "protocol/messages.h"
#include "telemetry/occasions.h"

namespace vh::app {

LauncherCore::LauncherCore(LauncherContext::Folders folders, std::string folder,
                           EngineOverrides overrides)
    : launcherFolder(std::move(folder)),
      context(std::move(folders)),
      enginePort(context, engine, std::move(overrides)),
      gameLink(context, launcherFolder),
      flowHost(context, engine),
      telemetryLink(context, engine) {
    enginePort.SetReporter(&telemetryLink.Reporter());
    enginePort.SetReportEndpoints(
        [this](const settings::GateSettings& gate, const std::string& caFile) {
            telemetryLink.ConfigureEndpoints(gate, caFile);
        });
    flowHost.reportSender = &telemetryLink.Sender();
    flowHost.reporter = &telemetryLink.Reporter();
    flowHost.runGame = [this](const std::string& argument) { RunGame(argument); };
    flowHost.startSelfUpdate = [this] { return StartSelfUpdateAndRestart(); };
}

LauncherCore::~LauncherCore() {
    gameLink.Stop();
}

void LauncherCore::WirePorts(DialogService* dialogs, ToolkitPort* toolkit) {
    LauncherPorts ports;
    ports.toolkit = toolkit;
    ports.dialogs = dialogs;
    ports.game = &gameLink;
    ports.download = &enginePort;
    ports.states = &flowHost;
    ports.telemetry = &telemetryLink;
    context.SetPorts(ports);
}

bool LauncherCore::RunGame(const std::string& argument) {
    // The game-started report is sent only when the game link says the game started.
    if (!gameLink.RunGame(argument))
        return false;
    telemetry::ReportGameStarted(telemetryLink.Reporter());
    return true;
}

std::string LauncherCore::StartSelfUpdateAndRestart() {
    // The restarted launcher takes the new executable; the exit's own hand-over then only moves
    // what else waits (browser runtime, fonts).
    const bool replaceLauncher = context.launcherExePending.exchange(false);
    game::SelfUpdaterStart start =
        game::LaunchSelfUpdaterAndRestart(launcherFolder, replaceLauncher);
    if (!start.started) {
        // On failure the flag is restored, so the pending executable is still handed over at the
        // normal exit, and the problem is returned to the caller.
        context.launcherExePending = replaceLauncher;
        context.Log("the launcher did not update itself: " + start.problem);
        return start.problem;
    }
    // The launcher closes; the self-updater waits for it before it replaces anything.
    context.PostToMainWindow(MSG_EXIT_LAUNCHER, 0, 0);
    return {};
}

void LauncherCore::PrepareExit() {
    telemetryLink.FinishReports();
    flowHost.RequestExit();
}

}  // namespace vh::app
