#include "app/startup.h"

#include "platform/files.h"
#include "protocol/messages.h"
#include "settings/languages.h"
#include "util/path.h"

namespace vh::app {

using platform::ThreadId;

MainThread::MainThread(LauncherContext& context, platform::TaskRunner& ui)
    : context_(context), ui_(ui) {}

MainThread::~MainThread() {
    if (initialized_)
        CleanUp();
}

void MainThread::Initialize() {
    context_.LoadSettings(settings::UserLocaleName());
    context_.Threads().Register(ThreadId::Ui, &ui_);
    // Everything the flow reads from the settings is in place before thread 1 exists.
    miscThread_.Start([this] { InitializeMiscThread(); }, [this] { CleanUpMiscThread(); });
    initialized_ = true;
    ToolkitPort* toolkit = context_.Ports().toolkit;
    if (toolkit != nullptr) {
        toolkit->LoadUiResources();
        toolkit->Start(context_.Settings().languageCode);
        toolkit->LoadChannelConfig();
    }
    uiTick_ = platform::RepeatingTask::Start(
        ui_, kUiTickPeriod, [this] { context_.PostToMainWindow(MSG_PREDLC_TICK, 0, 0); });
    if (toolkit != nullptr)
        toolkit->CreateMainWindow();
}

void MainThread::InitializeMiscThread() {
    context_.Threads().Register(ThreadId::Background, &miscThread_.Loop());
    context_.ResetForFlow();
    context_.flowStarted = false;
    flowTick_ = platform::RepeatingTask::Start(miscThread_.Loop(), kFlowTickPeriod,
                                               [this] { context_.FlowTick(); });
}

void MainThread::CleanUpMiscThread() {
    flowTick_.Cancel();
    context_.Shutdown();
    context_.Threads().Unregister(ThreadId::Background);
}

void MainThread::CleanUp() {
    if (!initialized_)
        return;
    initialized_ = false;
    const LauncherPorts& ports = context_.Ports();
    if (ports.toolkit != nullptr)
        ports.toolkit->Shutdown();
    if (ports.download != nullptr)
        ports.download->MarkNotRunning();
    // Transfers end before the self-updater starts, so nothing writes into update/ any more.
    miscThread_.Stop();
    uiTick_.Cancel();
    context_.Threads().Unregister(ThreadId::Ui);
    HandOverPendingFiles();
}

void MainThread::HandOverPendingFiles() {
    const bool launcherExe = context_.launcherExePending;
    // Lists an earlier self-updater did not get to (it was killed, or the launcher before it
    // started) still wait: without them the runtime files and fonts would stay old for good,
    // since the launcher's version map already names their new digests.
    const std::string update = util::JoinPath(context_.GetFolders().launcherFolder, "update");
    const bool cef =
        context_.cefUpdatePending || platform::PathExists(util::JoinPath(update, "cef_update.txt"));
    const bool fonts = context_.fontUpdatePending ||
                       platform::PathExists(util::JoinPath(update, "font_update.txt"));
    if (!launcherExe && !cef && !fonts)
        return;
    GamePort* game = context_.Ports().game;
    if (game == nullptr)
        return;
    if (fonts)
        game->UninstallFonts();
    // Nothing is started afterwards: the player quit.
    selfUpdateProblem_ = game->LaunchSelfUpdater("", launcherExe);
    if (!selfUpdateProblem_.empty())
        context_.Log("the launcher did not update itself: " + selfUpdateProblem_);
}

}  // namespace vh::app
