/*
 * Adapts the launcher context and the download engine to the flow code's host interface, and most
 * methods pass straight through. Flags map to atomic fields of the context, except firstInstall,
 * which lives in the download log. SetState reports runs that reach the enter-game or exception
 * state. Download callbacks are routed by tag, either to the pre-download state or to the numbered
 * flow state. Hooks such as languageText, runGame, startSelfUpdate, onRunSettled,
 * onPreDownloadEnded, reporter and reportSender are checked before each use, so an unset hook
 * means a fallback or nothing.
 */
#include "shell/context_host.h"

#include "flow/predownload_state.h"
#include "flow/prepare_state.h"
#include "patch/apply.h"
#include "platform/clock.h"
#include "util/machine_id.h"
#include "util/path.h"

namespace vh::flow {

// Only references are held, and the callbacks below capture this, so the context and engine must
// outlive the host.
ContextFlowHost::ContextFlowHost(app::LauncherContext& context, download::DownloadManager& engine)
    : context_(context), engine_(engine) {}

// Each state receives the host itself, so states reach the context only through these methods.
std::unique_ptr<State> ContextFlowHost::MakePrepareState(UpdateTarget target) {
    return std::make_unique<PrepareState>(*this, target);
}

std::unique_ptr<State> ContextFlowHost::MakePreDownloadState() {
    return std::make_unique<flow::PreDownloadState>(*this);
}

FlowFolders ContextFlowHost::Folders() {
    // update and exception sit under the launcher root, while the save and pre-download folders
    // come from the context.
    const std::string root = context_.GetFolders().root;
    return {root, util::JoinPath(root, "update"), context_.SaveFolder(),
            util::JoinPath(root, "exception"), context_.PreDownloadFolder()};
}

int32_t ContextFlowHost::NowMs() {
    return platform::TickMs();
}

void ContextFlowHost::Log(const std::string& text) {
    context_.Log(text);
}

std::string ContextFlowHost::GamePath() {
    return context_.GamePath();
}
std::string ContextFlowHost::LauncherVersion() {
    return context_.Versions().launcherVersion;
}
std::string ContextFlowHost::GameVersion() {
    return context_.Versions().gameVersion;
}
std::string ContextFlowHost::TargetGameVersion() {
    return context_.Versions().targetGameVersion;
}
void ContextFlowHost::SetTargetGameVersion(const std::string& version) {
    context_.SetTargetGameVersion(version);
}
std::string ContextFlowHost::PreDownloadVersion() {
    return context_.PreDownloadVersion();
}
void ContextFlowHost::SetPreDownloadVersion(const std::string& version) {
    context_.SetPreDownloadVersion(version);
}
void ContextFlowHost::SetRemoteManifestVersion(const std::string& version) {
    context_.SetRemoteManifestVersion(version);
}
void ContextFlowHost::SetActivityAddr(const std::string& address) {
    context_.SetActivityAddr(address);
}
int32_t ContextFlowHost::PatchOption() {
    return context_.patchOption;
}
void ContextFlowHost::SetPatchOption(int32_t value) {
    context_.patchOption = value;
}
int32_t ContextFlowHost::ResourcesChanged() {
    return context_.resourcesChanged;
}
void ContextFlowHost::SetResourcesChanged(int32_t value) {
    context_.resourcesChanged = value;
}

// Returns the context's atomic for a flag, or nullptr for firstInstall, which is not an atomic.
// GetFlag and SetFlag handle firstInstall before calling here.
std::atomic<bool>* ContextFlowHost::FlagField(Flag flag) {
    switch (flag) {
        case Flag::flowStarted:
            return &context_.flowStarted;
        case Flag::startGameAfterFlow:
            return &context_.startGameAfterFlow;
        case Flag::launcherExePending:
            return &context_.launcherExePending;
        case Flag::launcherPromptArmed:
            return &context_.launcherPromptArmed;
        case Flag::cefUpdatePending:
            return &context_.cefUpdatePending;
        case Flag::fontUpdatePending:
            return &context_.fontUpdatePending;
        case Flag::forceUpdateLauncher:
            return &context_.forceUpdateLauncher;
        case Flag::preDlcCheck:
            return &context_.preDlcCheck;
        case Flag::useWebExtraParam:
            return &context_.useWebExtraParam;
        case Flag::preDownloadRequested:
            return &context_.preDownloadRequested;
        case Flag::preDownloadPaused:
            return &context_.preDownloadPaused;
        case Flag::skipLauncherFiles:
            return &context_.skipLauncherFiles;
        case Flag::firstInstall:
            return nullptr;  // kept in the download log
    }
    return nullptr;
}

bool ContextFlowHost::GetFlag(Flag flag) {
    if (flag == Flag::firstInstall)
        return context_.GetDownloadLog().firstInstall;
    // firstInstall has already returned above, so FlagField gives a field for each remaining named
    // flag.
    return FlagField(flag)->load();
}

void ContextFlowHost::SetFlag(Flag flag, bool value) {
    if (flag == Flag::firstInstall) {
        // Written through the context instead of FlagField, since firstInstall is kept in the
        // download log.
        context_.SetFirstInstall(value);
        return;
    }
    FlagField(flag)->store(value);
}

std::vector<std::string> ContextFlowHost::PreDownloadFolders() {
    return context_.PreDownloadFolders();
}
void ContextFlowHost::SetPreDownloadBytes(int64_t bytes) {
    context_.preDownloadBytes = static_cast<uint64_t>(bytes);
}

FlowSettings ContextFlowHost::Settings() {
    // Copies the gate settings and passes on only the four fields the flow reads.
    settings::GateSettings gate = context_.Gate();
    return {gate.gateKey, gate.qaGate, gate.refreshInterval, gate.updateInterval};
}

void ContextFlowHost::AddPreDownloadFolder(const std::string& version) {
    context_.AddPreDownloadFolder(version);
}
std::string ContextFlowHost::LanguageText(const std::string& id) {
    // Without a translator, the flow gets the id itself back as the text.
    return languageText ? languageText(id) : id;
}
std::string ContextFlowHost::MachineId() {
    return util::MachineId();
}

manifest::VersionManifest& ContextFlowHost::Manifest(const std::string& key) {
    return context_.Manifest(key);
}

State* ContextFlowHost::CurrentState() {
    return context_.CurrentState();
}

void ContextFlowHost::SetState(std::unique_ptr<State> next) {
    // The id is read before next is moved into the context. A null next gives -1, which never
    // triggers onRunSettled.
    const int id = next ? next->Id() : -1;
    State* current = context_.CurrentState();
    // The run's target comes from the state being left and is read before SetState replaces it; it
    // is Game when there is no state.
    const UpdateTarget runTarget = current ? current->target : UpdateTarget::Game;
    context_.SetState(std::move(next));
    // Only these two states count as a settled run, and the hook gets the new state's id together
    // with the run's target.
    if ((id == kEnterGameStateId || id == kExceptionStateId) && onRunSettled) {
        onRunSettled(id, runTarget);
    }
}

State* ContextFlowHost::PreDownloadState() {
    return context_.PreDownloadState();
}
int ContextFlowHost::PreDownloadStep() {
    // -1 stands for no pre-download state, and the context is then not asked for a step.
    return context_.PreDownloadState() ? context_.PreDownloadStep() : -1;
}
void ContextFlowHost::PublishPreDownloadStep(int step) {
    context_.PublishPreDownloadStep(step);
}
void ContextFlowHost::StartPreDownload() {
    context_.StartPreDownload();
}
void ContextFlowHost::StopPreDownload(bool immediately) {
    context_.StopPreDownload(immediately);
    if (!onPreDownloadEnded)
        return;
    // Queued behind a stop that is itself posted; a pre-download started again meanwhile has
    // not ended.
    context_.Threads().Post(platform::ThreadId::Background, [this] {
        if (context_.PreDownloadState() == nullptr && onPreDownloadEnded)
            onPreDownloadEnded();
    });
}
void ContextFlowHost::RunGameFlow(bool startGame) {
    context_.RunGameFlow(startGame);
}
void ContextFlowHost::RestartLauncherCheck() {
    context_.RestartLauncherCheck();
}

void ContextFlowHost::PostToMainWindow(int msg, int64_t wParam, int64_t lParam) {
    context_.PostToMainWindow(msg, wParam, lParam);
}
void ContextFlowHost::PostToGameWindows(int msg, int64_t wParam, int64_t lParam) {
    context_.PostToGameWindows(msg, wParam, lParam);
}

void ContextFlowHost::ShowMessageBox(const std::string& titleKey, const std::string& textKey,
                                     const std::string& cancelKey, const std::string& confirmKey,
                                     std::function<void(int)> callback) {
    context_.ShowMessageBox(0, titleKey, textKey, cancelKey, confirmKey, std::move(callback));
}

void ContextFlowHost::ShowUpdateErrorBox(const std::string& detail, const std::string& cancelKey,
                                         const std::string& confirmKey,
                                         std::function<void(bool)> callback) {
    app::MessageBoxRequest request;
    request.titleId = "STRING_ERROR_NOTICE";
    request.contentId = "STRING_ERROR_UPDATE";
    request.detailText = detail;
    request.cancelId = cancelKey;
    request.confirmId = confirmKey;
    // The callback gets true only for button 1. Without a callback, the request carries none.
    if (callback)
        request.callback = [callback](int button) { callback(button == 1); };
    context_.ShowMessageBox(std::move(request));
}

void ContextFlowHost::ReloadResources(std::function<void()> continuation) {
    context_.ReloadResources(std::move(continuation));
}
void ContextFlowHost::ReadGameVersion() {
    context_.ReadGameVersion();
}
void ContextFlowHost::ReadLauncherVersion() {
    context_.ReadLauncherVersion();
}
bool ContextFlowHost::LoadLocalGameManifest() {
    return context_.LoadLocalGameManifest();
}
int ContextFlowHost::CheckPreDownloadComplete() {
    return context_.CheckPreDownloadComplete();
}
int ContextFlowHost::PrunePreDownloadFolders() {
    return context_.PrunePreDownloadFolders();
}
void ContextFlowHost::SaveDownloadLog() {
    context_.SaveDownloadLog();
}

void ContextFlowHost::RunGame(const std::string& argument) {
    // With no runGame hook set, the call does nothing.
    if (runGame)
        runGame(argument);
}
std::string ContextFlowHost::StartSelfUpdate() {
    // With no self-update hook set, the result is an empty string.
    return startSelfUpdate ? startSelfUpdate() : std::string();
}

void ContextFlowHost::ReportLauncherStep(const std::string& text) {
    // Only the text varies; the other report fields are fixed, with the kind "exception".
    if (reporter != nullptr)
        reporter->ReportLauncherStep(text, "", "", "exception", "", true);
}
void ContextFlowHost::ReportSpeed(const std::string& action) {
    engine_.ReportSpeed(action);
}
void ContextFlowHost::ReportTransfer(const std::string& step, const std::string& event) {
    engine_.ReportTransfer(step, event);
}
void ContextFlowHost::SendQueuedReport() {
    if (reportSender != nullptr)
        reportSender->SendOneQueued();
}

void ContextFlowHost::UseGateUrls() {
    // Points the engine back at the gate addresses it already holds.
    engine_.SetActiveUrls(engine_.GateUrls());
}
void ContextFlowHost::SetCdnUrls(const std::vector<std::string>& urls) {
    engine_.SetCdnUrls(urls);
}
void ContextFlowHost::UseCdnUrls() {
    // Uses whatever list the last SetCdnUrls gave, so new CDN addresses must be set before this
    // call.
    engine_.SetActiveUrls(engine_.CdnUrls());
}

void ContextFlowHost::DownloadMemory(const std::string& path, int tag) {
    engine_.DownloadMemory(
        path, "",
        [this](int32_t answerTag, int32_t code, const std::string& url, const char* data,
               int64_t length, const std::string& message) {
            std::string_view body =
                data != nullptr && length > 0 ? std::string_view(data, size_t(length)) : "";
            // The tag picks the receiver: the pre-download state's id goes to the pre-download
            // routes, and any other tag goes to the flow state with that number.
            if (answerTag == kPreDownloadStateId) {
                RoutePreDownloadRequestFinished(*this, code, url, body, message);
            } else {
                RouteRequestFinished(*this, answerTag, code, url, body, message);
            }
        },
        tag);
}

void ContextFlowHost::DownloadFile(const std::string& remotePath, const std::string& localPath,
                                   const std::string& recordPath, const std::string& md5,
                                   int64_t size, int tag) {
    engine_.DownloadFile(
        remotePath, download::FilePlace{localPath, recordPath}, md5, size,
        [this](int32_t doneTag, int32_t code, const std::string& url, const std::string& message) {
            // Completion and progress are routed by the same tag rule as DownloadMemory.
            if (doneTag == kPreDownloadStateId) {
                RoutePreDownloadFileDownloaded(*this, code, url, message);
            } else {
                RouteFileDownloaded(*this, doneTag, code, url, message);
            }
        },
        [this](int32_t progressTag, double bytes) {
            if (progressTag == kPreDownloadStateId) {
                RoutePreDownloadProgress(*this, bytes);
            } else {
                RouteProgress(*this, progressTag, bytes);
            }
        },
        tag);
}

void ContextFlowHost::ResetDownloads(int mode) {
    engine_.Reset(mode);
}
void ContextFlowHost::ResetStats() {
    engine_.ResetStats();
}
void ContextFlowHost::SetTotalBytes(int64_t bytes) {
    engine_.SetTotalBytes(bytes);
}
int64_t ContextFlowHost::DoneBytes() {
    return engine_.DoneBytes();
}
void ContextFlowHost::AddSpeedSample(double bytes) {
    engine_.AddSpeedSample(bytes);
}
void ContextFlowHost::PumpDownloads() {
    engine_.Pump();
}

int ContextFlowHost::ApplyPatchInMemory(const std::string& oldPath, const std::string& newPath,
                                        const std::string& patchPath) {
    return patch::ApplyPatchInMemory(oldPath, newPath, patchPath, [this](std::string_view text) {
        // Each trace line gets the prefix "patch:" and a newline unless it already ends in one, so
        // "ok" becomes "patch:ok\n".
        engine_.AppendTrace("patch:" + std::string(text) + (text.ends_with('\n') ? "" : "\n"));
    });
}

int ContextFlowHost::ApplyPatchFile(const std::string& oldPath, const std::string& newPath,
                                    const std::string& patchPath, int& detail) {
    // detail is copied through an int32_t because the applier takes that type. It goes in as input
    // and comes back with the applier's value.
    int32_t applierDetail = detail;
    // exitRequested_ is passed by address, so the applier reads the member itself rather than a
    // snapshot.
    int32_t code =
        patch::ApplyPatchFile(oldPath, newPath, patchPath, applierDetail, &exitRequested_);
    detail = applierDetail;
    return code;
}

void ContextFlowHost::ClearExitRequested() {
    // Resets the flag that ApplyPatchFile hands to the applier, so a later patch starts without an
    // earlier exit request.
    exitRequested_ = false;
}

}  // namespace vh::flow
