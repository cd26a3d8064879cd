#include "app/startup.h"

#include "protocol/messages.h"
#include "settings/languages.h"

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
    const bool fonts = context_.fontUpdatePending;
    if (!launcherExe && !context_.cefUpdatePending && !fonts)
        return;
    GamePort* game = context_.Ports().game;
    if (game == nullptr)
        return;
    if (fonts)
        game->UninstallFonts();
    // Nothing is started afterwards: the player quit.
    game->LaunchSelfUpdater("", launcherExe);
}

}  // namespace vh::app
