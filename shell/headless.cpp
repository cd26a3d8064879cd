#include "shell/headless.h"

#include <cstdio>
#include <map>

#include "app/instance_guard.h"
#include "app/launcher_context.h"
#include "app/startup.h"
#include "game/font_installer.h"
#include "game/game_process.h"
#include "game/self_update.h"
#include "platform/files.h"
#include "platform/process_env.h"
#include "platform/task_loop.h"
#include "shell/context_host.h"
#include "shell/engine_port.h"
#include "shell/headless_options.h"
#include "shell/headless_presenter.h"

namespace vh::app {

namespace {

// English texts of the dialog keys the flow uses, for the terminal.
const std::map<std::string, std::string> kEnglishTexts = {
    {"STRING_ERROR_NOTICE", "ERROR"},
    {"STRING_ERROR_UPDATE", "Update error. Please try again."},
    {"STRING_UPDATE_NOTICE", "UPDATE NOTICE"},
    {"STRING_UPDATE_LAUNCHER",
     "A new version of the Launcher has been downloaded. Reset and update?"},
    {"STRING_ERROR_CHECK_GAME_FAILED", "File check failed, please try again."},
    {"STRING_ERROR_DLC_CLOSE", "Pre-downloads disabled"},
    {"STRING_CONFIRM", "Confirm"},
    {"STRING_CANCEL", "Cancel"},
    {"STRING_ERROR_RETRY", "Retry"},
};

std::string Text(const std::string& id, const std::string& literal) {
    if (id.empty())
        return literal;
    auto it = kEnglishTexts.find(id);
    return it != kEnglishTexts.end() ? it->second : id;
}

// Paths on the command line are meant against the shell's folder, not the launcher's (which the
// entry point made the working directory).
std::string AbsoluteFromShell(const std::string& path) {
    if (path.empty() || path[0] == '/')
        return path;
    auto shell = platform::GetEnv("PWD");
    if (shell && !shell->empty() && (*shell)[0] == '/')
        return *shell + "/" + path;
    return platform::MakeAbsolute(path);
}

class PresenterSink final : public MessageSink {
  public:
    explicit PresenterSink(HeadlessPresenter& presenter) : presenter_(presenter) {}
    void OnMessage(int32_t message, int64_t w, int64_t l) override {
        presenter_.OnMessage(message, w, l);
    }

  private:
    HeadlessPresenter& presenter_;
};

// Answers every box as a player who confirms would and prints it. The update-error dialog is the
// end of a failed game run: it is printed and left open (its retry would start the run again),
// and its text becomes the run's error.
class HeadlessDialogs final : public DialogService {
  public:
    explicit HeadlessDialogs(HeadlessPresenter& presenter) : presenter_(presenter) {}
    std::string lastError;

    void ShowMessageBox(const MessageBoxRequest& request) override {
        const bool updateError = request.contentId == "STRING_ERROR_UPDATE";
        const std::string confirm = Text(request.confirmId, request.confirmText);
        presenter_.ShowDialog(Text(request.titleId, request.titleText),
                              Text(request.contentId, request.contentText), request.detailText,
                              updateError ? "" : confirm);
        if (updateError) {
            lastError = request.detailText;
            return;
        }
        if (request.callback)
            request.callback(1);
    }
    void ShowOptionsBox(const OptionsBoxRequest& request) override {
        presenter_.ShowDialog("", Text(request.contentId, ""), "", "first choice");
        if (request.callback)
            request.callback(0);
    }

  private:
    HeadlessPresenter& presenter_;
};

// The game side without a game bridge: the self-updater and the pending fonts.
class HeadlessGamePort final : public GamePort {
  public:
    explicit HeadlessGamePort(std::string launcherFolder) : folder_(std::move(launcherFolder)) {}
    void SendToGameWindows(int32_t, int64_t, int64_t) override {}
    void ApplyPendingFonts() override { game::ApplyPendingFonts(folder_, fonts_); }
    void UninstallFonts() override { game::UninstallFonts(fonts_); }
    void LaunchSelfUpdater(const std::string& program, bool replaceLauncher) override {
        game::LaunchSelfUpdater(folder_, program, replaceLauncher);
    }

  private:
    std::string folder_;
    game::UserFontFolder fonts_;
};

}  // namespace

int RunHeadless(const std::vector<std::string>& arguments) {
    HeadlessParseResult parsed = ParseHeadlessOptions(arguments);
    if (!parsed.ok) {
        std::fprintf(stderr, "launcher headless: %s\n%s", parsed.error.c_str(),
                     HeadlessUsage().c_str());
        return kExitUsage;
    }
    const HeadlessOptions& options = parsed.options;
    if (options.help) {
        std::fputs(HeadlessUsage().c_str(), stdout);
        return kExitOk;
    }

    const std::string folder = platform::ModuleFolder();
    InstanceGuard guard;
    if (!guard.Acquire(folder)) {
        std::fprintf(stderr, "launcher headless: another launcher runs from %s\n", folder.c_str());
        return kExitOtherInstance;
    }

    HeadlessPresenter presenter(HeadlessPresenter::ChooseStyle(options.json, stdout), stdout,
                                stderr);
    PresenterSink sink(presenter);
    HeadlessDialogs dialogs(presenter);
    LauncherContext& context = LauncherContext::Instance();
    download::DownloadManager& engine = download::DownloadManager::Instance();
    EngineOverrides overrides{options.gates, AbsoluteFromShell(options.caFile), options.limitKib,
                              options.predownloadLimitKib};
    EnginePort enginePort(context, engine, overrides);
    HeadlessGamePort gamePort(folder);
    flow::ContextFlowHost flowHost(context, engine);

    platform::TaskLoop ui;
    int exitStatus = kExitOk;
    std::string exitError;
    auto startGameRun = [&] {
        presenter.ShowStatus("game: " + context.GamePath());
        if (options.repair) {
            // Without the installed manifest the run checks every file again.
            game::RepairGame(context.GamePath(), [] {});
        }
        context.Threads().Post(platform::ThreadId::Background,
                               [&context] { context.ReadGameVersion(); });
        context.RunGameFlow(options.play);
    };
    bool gameRunStarted = false;
    auto settled = [&](int stateId, flow::UpdateTarget runTarget) {
        if (runTarget == flow::UpdateTarget::Launcher) {
            if (!gameRunStarted) {
                gameRunStarted = true;
                startGameRun();
            }
            return;
        }
        if (stateId == flow::kExceptionStateId) {
            exitStatus = kExitGameRunFailed;
            exitError = dialogs.lastError;
        } else if (options.predownload) {
            exitStatus = kExitPreDownloadFailed;
            exitError = "pre-download is not part of this build";
        }
        ui.Quit();
    };
    // Settling is seen on the background thread; the decision is taken on thread 0.
    flowHost.onRunSettled = [&context, &settled](int stateId, flow::UpdateTarget runTarget) {
        context.Threads().Post(platform::ThreadId::Ui,
                               [&settled, stateId, runTarget] { settled(stateId, runTarget); });
    };
    flowHost.runGame = [&context](const std::string& argument) {
        game::RunGame(context.GamePath(), argument, "");
    };
    flowHost.startSelfUpdate = [&presenter] {
        presenter.ShowStatus("launcher: the new files go to the self-updater at exit");
    };

    LauncherPorts ports;
    ports.dialogs = &dialogs;
    ports.game = &gamePort;
    ports.download = &enginePort;
    ports.states = &flowHost;
    context.SetPorts(ports);
    guard.ForwardRequests(context);

    MainThread mainThread(context, ui);
    if (!options.launcherUpdate)
        mainThread.SkipLauncherRun();
    mainThread.Initialize();
    context.SetMainWindow(&sink);
    if (options.gamePath) {
        context.SetGamePath(AbsoluteFromShell(*options.gamePath));
        context.SaveEnvConfig();
    }
    if (options.launcherUpdate) {
        presenter.ShowStatus("launcher: checking for a new launcher");
    } else {
        // No launcher run: the flow starts with the game run.
        gameRunStarted = true;
        startGameRun();
    }
    ui.Run();
    context.SetMainWindow(nullptr);
    mainThread.CleanUp();
    if (exitStatus == kExitGameRunFailed)
        std::fprintf(stderr, "%s\n", exitError.c_str());
    presenter.Finish(exitStatus, exitError);
    return exitStatus;
}

}  // namespace vh::app
