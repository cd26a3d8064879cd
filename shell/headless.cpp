#include "shell/headless.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>

#include "app/command_line.h"
#include "app/instance_guard.h"
#include "app/launcher_context.h"
#include "app/startup.h"
#include "game/font_installer.h"
#include "game/game_process.h"
#include "platform/files.h"
#include "platform/task_loop.h"
#include "protocol/messages.h"
#include "shell/context_host.h"
#include "shell/engine_port.h"
#include "shell/failure_text.h"
#include "shell/game_link.h"
#include "shell/headless_options.h"
#include "shell/headless_presenter.h"
#include "shell/launcher_core.h"
#include "shell/predownload_page.h"
#include "shell/telemetry_link.h"
#include "telemetry/occasions.h"
#include "util/text.h"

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
    {"STRING_ERROR_DLC_LAST", "Your game is up-to-date."},
    {"STRING_ERROR_DLC_OUTDATED", "Pre-download version is too old."},
    {"STRING_ERROR_DLC_FIRST", "Please update the game before commencing pre-download."},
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

// How long `--play` keeps the launcher after the game started, waiting for the game to
// register over the bridge. A game that never connects (an old build) only delays the exit.
constexpr std::chrono::seconds kGameRegistrationWait{30};

// The main window of the headless mode: prints every message, and answers the game's
// questions from what the pre-download panel would show.
class PresenterSink final : public MessageSink {
  public:
    PresenterSink(HeadlessPresenter& presenter, LauncherContext& context,
                  const download::DownloadManager& engine)
        : presenter_(presenter), context_(context), engine_(engine) {}
    // Thread 0, when a game window registered.
    std::function<void()> onGameRegistered;

    void OnMessage(int32_t message, int64_t w, int64_t l) override {
        presenter_.OnMessage(message, w, l);
        page_.OnMessage(message, w, l, context_.PreDownloadStep() == 4);
        switch (message) {
            case MSG_GAME_REGISTER:
                if (onGameRegistered)
                    onGameRegistered();
                break;
            case MSG_GAME_QUERY_PREDLC_STAGE:
                context_.PostToGameWindows(MSG_PREDLC_STAGE, 0, Stage());
                break;
            case MSG_GAME_QUERY_PREDLC_SIZE: {
                const PreDownloadPage::Figures size = page_.Size();
                context_.PostToGameWindows(MSG_PREDLC_SIZE, size.w, size.l);
                break;
            }
            case MSG_GAME_QUERY_PREDLC_RATE: {
                const PreDownloadPage::Figures rate = page_.Rate(FlowBusy(), engine_.IsPaused());
                context_.PostToGameWindows(MSG_PREDLC_RATE, rate.w, rate.l);
                break;
            }
            default:
                break;
        }
    }
    int64_t Stage() const { return page_.Stage(FlowBusy(), engine_.IsPaused()); }

  private:
    // An update run in its checking, downloading or applying steps.
    bool FlowBusy() const {
        const StateInfo info = context_.CurrentStateInfo();
        return (info.id >= flow::kPrepareStateId && info.id <= flow::kCheckVersionStateId) ||
               info.id == flow::kDownloadFilesStateId || info.id == flow::kApplyUpdateStateId;
    }

    HeadlessPresenter& presenter_;
    LauncherContext& context_;
    const download::DownloadManager& engine_;
    PreDownloadPage page_;
};

// Answers every box as a player who confirms would and prints it. The update-error dialog is the
// end of a failed game run: it is printed and left open (its retry would start the run again),
// and its text becomes the run's error.
class HeadlessDialogs final : public DialogService {
  public:
    explicit HeadlessDialogs(HeadlessPresenter& presenter) : presenter_(presenter) {}
    std::string lastError;
    std::string lastText;  // the text of the last box shown
    // The pre-download's error: its update-error dialog has a single button, which closes it.
    std::string preDownloadError;

    void ShowMessageBox(const MessageBoxRequest& request) override {
        const bool updateError = request.contentId == "STRING_ERROR_UPDATE";
        const bool singleButton = request.cancelId.empty() && request.cancelText.empty();
        const std::string confirm = Text(request.confirmId, request.confirmText);
        lastText = Text(request.contentId, request.contentText);
        presenter_.ShowDialog(Text(request.titleId, request.titleText), lastText,
                              request.detailText, updateError && !singleButton ? "" : confirm);
        if (updateError && singleButton) {
            preDownloadError = request.detailText;
        } else if (updateError) {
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

}  // namespace

int RunHeadless(const std::vector<std::string>& arguments, const std::string& startFolder) {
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
    auto resolve = [&startFolder](const std::string& path) {
        return path.empty() ? path : ResolveCommandLinePath(startFolder, path);
    };
    if (startFolder.empty() &&
        ((options.gamePath && !platform::IsAbsolutePath(*options.gamePath)) ||
         (!options.caFile.empty() && !platform::IsAbsolutePath(options.caFile)))) {
        std::fprintf(stderr,
                     "launcher headless: the working folder is gone; give absolute "
                     "paths\n");
        return kExitUsage;
    }

    const std::string folder = platform::ModuleFolder();
    InstanceGuard guard;
    if (!guard.Acquire(folder)) {
        std::fprintf(stderr, "launcher headless: another launcher runs from %s\n", folder.c_str());
        return kExitOtherInstance;
    }

    HeadlessPresenter presenter(HeadlessPresenter::ChooseStyle(options.json, stdout), stdout,
                                stderr);
    EngineOverrides overrides{options.gates, resolve(options.caFile), options.limitKib,
                              options.predownloadLimitKib};
    LauncherCore core(LauncherContext::Folders::ForProcess(), folder, std::move(overrides));
    LauncherContext& context = core.context;
    flow::ContextFlowHost& flowHost = core.flowHost;
    GameLink& gameLink = core.gameLink;
    TelemetryLink& telemetryLink = core.telemetryLink;
    PresenterSink sink(presenter, context, core.engine);
    HeadlessDialogs dialogs(presenter);
    // Without the bridge the game still runs, only without hearing from the launcher.
    if (!core.StartGameLink())
        presenter.ShowStatus("game: the bridge to the game could not be opened");
    flowHost.languageText = [](const std::string& id) { return Text(id, ""); };

    platform::TaskLoop ui;
    int exitStatus = kExitOk;
    std::string exitError;
    auto startGameRun = [&] {
        presenter.ShowStatus("game: " + context.GamePath());
        // The run stands for the player's press of the game button, and is reported as one.
        telemetry::ReportGameButton(telemetryLink.Reporter(),
                                    !game::IsGameInstalled("", context.GamePath())
                                        ? telemetry::GameButtonAction::Install
                                    : options.play ? telemetry::GameButtonAction::Play
                                                   : telemetry::GameButtonAction::Update);
        if (options.repair) {
            // Without the installed manifest the run checks every file again.
            game::RepairGame(context.GamePath(), [] {});
        }
        context.Threads().Post(platform::ThreadId::Background,
                               [&context] { context.ReadGameVersion(); });
        context.RunGameFlow(options.play);
    };
    bool gameRunStarted = false;
    // Written on thread 1 when the game is started; read on thread 0 once the run settled,
    // which thread 1 posts after the start.
    std::atomic<bool> gameStarted{false};
    std::string gameStartError;
    bool gameRegistered = false;
    bool waitingForGame = false;
    bool preDownloadStarted = false;
    // The end of a headless run, once the game run and any pre-download are over: with `--play`
    // the game gets the time to connect and hear the stage before the launcher goes.
    auto finishRun = [&] {
        if (exitStatus != kExitGameRunFailed && options.play && gameStarted && !gameRegistered) {
            waitingForGame = true;
            ui.PostDelayedTask(
                [&] {
                    presenter.ShowStatus("game: started, but it did not connect to the launcher");
                    ui.Quit();
                },
                kGameRegistrationWait);
            return;
        }
        ui.Quit();
    };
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
        } else if (options.play && !gameStarted) {
            exitStatus = kExitGameRunFailed;
            exitError = "the game was not started";
            std::string reason = gameStartError.empty() ? dialogs.lastText : gameStartError;
            if (!reason.empty())
                exitError += ": " + reason;
        } else if (options.predownload) {
            if (preDownloadStarted)
                return;  // a later rest of the idle state: the pre-download runs on
            // As the player's press of the pre-download button: requested, then started.
            preDownloadStarted = true;
            presenter.ShowStatus("pre-download: looking for the next version");
            context.preDownloadRequested = true;
            context.StartPreDownload();
            return;  // finishRun follows when it ends
        }
        finishRun();
    };
    flowHost.onPreDownloadEnded = [&] {
        context.Threads().Post(platform::ThreadId::Ui, [&] {
            if (!preDownloadStarted)
                return;
            if (!dialogs.preDownloadError.empty()) {
                exitStatus = kExitPreDownloadFailed;
                exitError = dialogs.preDownloadError;
            } else {
                presenter.ShowStatus(sink.Stage() == 4 ? "pre-download: complete"
                                                       : "pre-download: nothing to fetch");
            }
            finishRun();
        });
    };
    sink.onGameRegistered = [&] {
        gameRegistered = true;
        // The game hears the stage at once, as it would have in answer to its question: a
        // launcher that is about to go leaves no pre-download behind (stage 0).
        gameLink.SendToGameWindows(MSG_PREDLC_STAGE, 0, waitingForGame ? 0 : sink.Stage());
        if (waitingForGame)
            ui.Quit();
    };
    // Settling is seen on the background thread, which owns the error state and reads what it
    // holds; the decision is taken on thread 0.
    RunFailure failure;
    flowHost.onRunSettled = [&](int stateId, flow::UpdateTarget runTarget) {
        RunFailure found;
        flow::State* state = context.CurrentState();
        if (stateId == flow::kExceptionStateId && state != nullptr &&
            state->Id() == flow::kExceptionStateId) {
            found.category = state->errorCategory;
            found.code = state->errorCode;
            found.message = state->errorMessage;
            found.detail = state->errorDetail;
            found.transferAddress = core.enginePort.FailedAddressOf(found.detail);
        }
        context.Threads().Post(platform::ThreadId::Ui, [&, found, stateId, runTarget] {
            if (stateId == flow::kExceptionStateId)
                failure = found;
            settled(stateId, runTarget);
        });
    };
    flowHost.runGame = [&](const std::string& argument) {
        if (core.RunGame(argument)) {
            gameStarted = true;
        } else {
            gameStartError = "could not run " +
                             game::GameFilePath(context.GamePath(), game::kGameExecutableName);
        }
    };
    flowHost.startSelfUpdate = [&presenter] {
        presenter.ShowStatus("launcher: the new files go to the self-updater at exit");
        return std::string();
    };

    core.WirePorts(&dialogs, nullptr);
    guard.ForwardRequests(context);

    // Without launcher updates the launcher run still reads the deployment's options from the
    // gate; it only fetches no launcher file.
    context.skipLauncherFiles = !options.launcherUpdate;
    MainThread mainThread(context, ui);
    mainThread.Initialize();
    context.SetMainWindow(&sink);
    if (options.gamePath) {
        context.SetGamePath(resolve(*options.gamePath));
        context.SaveEnvConfig();
    }
    presenter.ShowStatus(options.launcherUpdate
                             ? "launcher: checking for a new launcher"
                             : "launcher: reading the deployment's options (no launcher update)");
    ui.Run();
    context.SetMainWindow(nullptr);
    // A headless run rarely idles long enough to send what it queued.
    core.PrepareExit();
    mainThread.CleanUp();
    gameLink.Stop();
    // The game is not affected: only the launcher stays as it was.
    if (const std::string& problem = mainThread.SelfUpdateProblem(); !problem.empty()) {
        std::fprintf(stderr, "launcher: the launcher did not update itself: %s\n",
                     util::PrintableText(problem, true).c_str());
    }
    // Error texts carry names and addresses a server chose: printed with control bytes escaped.
    if (exitStatus == kExitPreDownloadFailed)
        std::fprintf(stderr, "%s\n", util::PrintableText(exitError, true).c_str());
    if (exitStatus == kExitGameRunFailed) {
        std::fprintf(stderr, "%s\n", util::PrintableText(exitError, true).c_str());
        // Under the dialog's text, which says little to a person reading a log.
        if (std::string words = ExplainRunFailure(failure); !words.empty())
            std::fprintf(stderr, "%s\n", util::PrintableText(words, true).c_str());
    }
    presenter.Finish(exitStatus, exitError);
    return exitStatus;
}

}  // namespace vh::app
