/*
 * Holds the launcher's shared records behind one mutex and moves work between the UI and
 * background threads. The settings, gate, log, version and folder getters return copies taken
 * under the lock, and the setters replace fields under it. Window and dialog calls post to the Ui
 * thread, while flow calls post to Background, where FlowTick drives the current state, the
 * pre-download state and the download pump. ResetForFlow clears per-run flags and rereads versions
 * before a flow; Shutdown stops the download and ends both states.
 */
#include "app/launcher_context.h"

#include <algorithm>
#include <utility>

#include "flow/transition.h"
#include "platform/files.h"
#include "protocol/messages.h"
#include "util/file_io.h"
#include "util/folders.h"
#include "util/path.h"

namespace vh::app {

using platform::ThreadId;

LauncherContext::Folders LauncherContext::Folders::ForProcess() {
    // The root is the working folder ".", so the save and update folders resolve against wherever
    // the process is running.
    return Folders{".", platform::ModuleFolder(), util::DefaultInstallFolder()};
}

LauncherContext::LauncherContext(Folders folders)
    : folders_(std::move(folders)), launcherLog_(util::JoinPath(SaveFolder(), "launcher.log")) {}

LauncherContext::~LauncherContext() = default;

std::string LauncherContext::SaveFolder() const {
    return util::JoinPath(folders_.root, "save");
}

std::string LauncherContext::PreDownloadFolder() const {
    return util::JoinPath(folders_.root, "update/predownload");
}

std::string LauncherContext::GameFile(const std::string& name) const {
    // The game path is read under the lock on each call, so the next call after a path change
    // already uses the new folder.
    return util::NormalizePath(GamePath(), true) + name;
}

// ---- Shared records ------------------------------------------------------------------------

settings::LauncherSettings LauncherContext::Settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

std::string LauncherContext::GamePath() const {
    std::lock_guard lock(mutex_);
    return settings_.gamePath;
}

void LauncherContext::SetGamePath(const std::string& gamePath) {
    std::lock_guard lock(mutex_);
    settings_.gamePath = gamePath;
}

settings::GateSettings LauncherContext::Gate() const {
    std::lock_guard lock(mutex_);
    return gate_;
}

settings::DownloadLog LauncherContext::GetDownloadLog() const {
    std::lock_guard lock(mutex_);
    return downloadLog_;
}

void LauncherContext::SetFirstInstall(bool firstInstall) {
    std::lock_guard lock(mutex_);
    downloadLog_.firstInstall = firstInstall;
}

std::string LauncherContext::Gid() const {
    std::lock_guard lock(mutex_);
    return gid_;
}

settings::ChannelData LauncherContext::Channel() const {
    std::lock_guard lock(mutex_);
    return channel_;
}

void LauncherContext::SetChannel(settings::ChannelData channel) {
    std::lock_guard lock(mutex_);
    channel_ = std::move(channel);
}

VersionTexts LauncherContext::Versions() const {
    std::lock_guard lock(mutex_);
    return versions_;
}

void LauncherContext::SetRemoteManifestVersion(const std::string& version) {
    std::lock_guard lock(mutex_);
    versions_.remoteManifestVersion = version;
}

void LauncherContext::SetTargetGameVersion(const std::string& version) {
    std::lock_guard lock(mutex_);
    versions_.targetGameVersion = version;
}

std::vector<std::string> LauncherContext::PreDownloadFolders() const {
    std::lock_guard lock(mutex_);
    return preDownloadFolders_;
}

void LauncherContext::AddPreDownloadFolder(const std::string& version) {
    std::lock_guard lock(mutex_);
    // A version that is already listed is not added again.
    if (std::find(preDownloadFolders_.begin(), preDownloadFolders_.end(), version) ==
        preDownloadFolders_.end()) {
        preDownloadFolders_.push_back(version);
    }
}

std::string LauncherContext::PreDownloadVersion() const {
    std::lock_guard lock(mutex_);
    return preDownloadVersion_;
}

void LauncherContext::SetPreDownloadVersion(const std::string& version) {
    std::lock_guard lock(mutex_);
    preDownloadVersion_ = version;
}

std::string LauncherContext::ActivityAddr() const {
    std::lock_guard lock(mutex_);
    return activityAddr_;
}

void LauncherContext::SetActivityAddr(const std::string& address) {
    std::lock_guard lock(mutex_);
    activityAddr_ = address;
}

// ---- Main window, dialogs, game ------------------------------------------------------------

void LauncherContext::SetMainWindow(MessageSink* window) {
    // This is not locked; posted tasks read it on the Ui thread when they run.
    mainWindow_ = window;
}

void LauncherContext::PostToMainWindow(int32_t message, int64_t w, int64_t l) {
    // The window is checked at delivery, so a message posted while no main window is set is
    // dropped.
    threads_.Post(ThreadId::Ui, [this, message, w, l] {
        if (mainWindow_ != nullptr)
            mainWindow_->OnMessage(message, w, l);
    });
}

void LauncherContext::PostToGameWindows(int32_t message, int64_t w, int64_t l) {
    // Game-window messages go out from the background thread, not the UI thread.
    threads_.Post(ThreadId::Background, [this, message, w, l] {
        if (ports_.game != nullptr)
            ports_.game->SendToGameWindows(message, w, l);
    });
}

void LauncherContext::ShowMessageBox(WindowId owner, const std::string& titleId,
                                     const std::string& contentId, const std::string& cancelId,
                                     const std::string& confirmId,
                                     std::function<void(int)> callback, bool swapLooks) {
    MessageBoxRequest request;
    request.owner = owner;
    request.titleId = titleId;
    request.contentId = contentId;
    request.cancelId = cancelId;
    request.confirmId = confirmId;
    request.callback = std::move(callback);
    request.swapLooks = swapLooks;
    ShowMessageBox(std::move(request));
}

void LauncherContext::ShowMessageBox(MessageBoxRequest request) {
    threads_.Post(ThreadId::Ui, [this, request = std::move(request)] {
        // A box for owner 0 is dropped while no main window is set; other owners are shown
        // regardless.
        if (request.owner == 0 && mainWindow_ == nullptr)
            return;
        if (ports_.dialogs != nullptr)
            ports_.dialogs->ShowMessageBox(request);
    });
}

void LauncherContext::ShowOptionsBox(const std::string& contentId, const std::string& groupName,
                                     const std::vector<std::string>& optionIds,
                                     const std::string& buttonId,
                                     std::function<void(int)> callback) {
    OptionsBoxRequest request{contentId, groupName, optionIds, buttonId, std::move(callback)};
    threads_.Post(ThreadId::Ui, [this, request = std::move(request)] {
        if (mainWindow_ != nullptr && ports_.dialogs != nullptr)
            ports_.dialogs->ShowOptionsBox(request);
    });
}

// ---- Flow ----------------------------------------------------------------------------------

void LauncherContext::RestartLauncherCheck() {
    // The flag is set on the caller's thread before the state change is posted, so the new flow
    // already sees it.
    startGameAfterFlow = false;
    threads_.Post(ThreadId::Background, [this] {
        if (ports_.states != nullptr)
            SetState(ports_.states->MakePrepareState(flow::UpdateTarget::Launcher));
    });
}

void LauncherContext::RunGameFlow(bool startGame) {
    startGameAfterFlow = startGame;
    threads_.Post(ThreadId::Background, [this] {
        if (ports_.states != nullptr)
            SetState(ports_.states->MakePrepareState(flow::UpdateTarget::Game));
    });
}

void LauncherContext::SetState(std::unique_ptr<flow::State> next) {
    // SwitchState calls back to publish the new state's info and to log the transition.
    flow::SwitchState(
        currentState_, std::move(next),
        {[this] { PublishStateInfo(); }, [this](const std::string& line) { Log(line); }});
}

void LauncherContext::Log(std::string_view text) {
    launcherLog_.Write(text);
}

void LauncherContext::PublishStateInfo() {
    StateInfo info;
    // With no current state, a default StateInfo is published.
    if (currentState_) {
        info.id = currentState_->Id();
        info.target = currentState_->target;
    }
    stateInfo_.store(info);
}

void LauncherContext::StartPreDownload() {
    threads_.Post(ThreadId::Background, [this] {
        // Only one pre-download runs at a time; a call while one exists does nothing.
        if (preDownloadState_ || ports_.states == nullptr)
            return;
        preDownloadState_ = ports_.states->MakePreDownloadState();
        if (!preDownloadState_)
            return;
        // The pre-download's own slot, beside the current state: logged as a switch of it.
        Log(flow::DescribeTransition(nullptr, preDownloadState_.get()) + " (pre-download)");
        preDownloadState_->OnEnter(nullptr);
    });
}

void LauncherContext::StopPreDownload(bool immediately) {
    // The state belongs to thread 1: stopping it from another thread would race with its tick.
    if (immediately && threads_.IsCurrent(ThreadId::Background)) {
        StopPreDownloadNow();
        return;
    }
    // Otherwise the stop waits its turn on the background thread.
    threads_.Post(ThreadId::Background, [this] { StopPreDownloadNow(); });
}

void LauncherContext::StopPreDownloadNow() {
    // Taken out of the field first, so that an exit that stops the pre-download again finds
    // nothing left to stop.
    std::unique_ptr<flow::State> state = std::move(preDownloadState_);
    if (!state)
        return;
    Log(flow::DescribeTransition(state.get(), nullptr));
    state->OnExit(nullptr);
    state.reset();
    // A step of -1 marks that no pre-download is running.
    preDownloadStep_.store(-1);
}

void LauncherContext::FlowTick() {
    // Because exchange returns the old value, only the first tick starts the launcher's prepare
    // state.
    if (!flowStarted.exchange(true) && ports_.states != nullptr)
        SetState(ports_.states->MakePrepareState(flow::UpdateTarget::Launcher));
    if (currentState_)
        currentState_->OnUpdate();
    if (preDownloadState_)
        preDownloadState_->OnUpdate();
    if (ports_.download != nullptr)
        ports_.download->Pump();
}

void LauncherContext::ReloadResources(platform::Task continuation) {
    // The UI resources are reloaded on the Ui thread. The continuation goes back to Background
    // only after the reload and the channel check.
    threads_.Post(ThreadId::Ui, [this, continuation = std::move(continuation)] {
        ToolkitPort* toolkit = ports_.toolkit;
        if (toolkit != nullptr) {
            toolkit->LoadUiResources();
            toolkit->ReloadSkin();
        }
        resourcesChanged = 0;
        if (toolkit != nullptr && toolkit->LoadChannelConfig())
            PostToMainWindow(MSG_RELOAD_ALL, 0, 0);
        if (continuation)
            threads_.Post(ThreadId::Background, continuation);
    });
}

void LauncherContext::ResetForFlow() {
    // The downloader is initialised with the current gate before the per-run flags are reset.
    if (ports_.download != nullptr)
        ports_.download->Initialize(Gate());
    launcherExePending = false;
    launcherPromptArmed = true;
    cefUpdatePending = false;
    fontUpdatePending = false;
    resourcesChanged = 0;
    languageChanged = false;
    startGameAfterFlow = false;
    // Each known manifest is emptied but its key is kept, while Shutdown erases the keys.
    for (const char* key : kVersionTableKeys)
        versionTable_[key].clear();
    std::vector<std::string> folders;
    // The folder list is reread from disk, replacing any list left by an earlier prune.
    util::ListSubdirectories(PreDownloadFolder(), folders);
    {
        std::lock_guard lock(mutex_);
        preDownloadFolders_ = std::move(folders);
    }
    // The versions are read last, so the target game version is reset to the installed one.
    ReadLauncherVersion();
    ReadGameVersion();
}

void LauncherContext::Shutdown() {
    if (ports_.download != nullptr)
        ports_.download->Stop();
    SetState(nullptr);          // the current state exits with no successor
    preDownloadState_.reset();  // not exited: its work simply ends with the process
    preDownloadStep_.store(-1);
    for (const char* key : kVersionTableKeys)
        versionTable_.erase(key);
}

// ---- Version table -------------------------------------------------------------------------

manifest::VersionManifest& LauncherContext::Manifest(const std::string& key) {
    // operator[] creates an empty manifest for an unknown key, so the caller always gets a usable
    // reference.
    return versionTable_[key];
}

void LauncherContext::ClearManifest(const std::string& key) {
    versionTable_[key].clear();
}

std::vector<std::string> LauncherContext::ManifestKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, manifest] : versionTable_)
        keys.push_back(key);
    return keys;
}

}  // namespace vh::app
