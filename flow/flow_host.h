// Everything the update flow needs from the rest of the launcher: the launcher context's values
// and operations, the download engine, the patch appliers and telemetry. The flow sees the
// launcher only through this interface, so flow/ stays below app/; shell/ implements it over the
// launcher context (and tests over real files with a scripted engine).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flow/state.h"
#include "manifest/manifest.h"
#include "protocol/messages.h"

namespace vh::flow {

// The numbered messages the flow sends (to the main window, and MSG_PREDLC_STAGE to the game).
using app::MSG_CHECK_PROGRESS;
using app::MSG_DOWNLOAD_PROGRESS;
using app::MSG_HIDE_TO_TRAY;
using app::MSG_PREDLC_PAGE;
using app::MSG_PREDLC_STAGE;
using app::MSG_REFRESH_GAME_BUTTON;
using app::MSG_REFRESH_STATE;
using app::MSG_RELOAD_CONTENT;
using app::MSG_SHOW_WINDOW;

// The context's one-byte flags the flow reads and writes.
enum class Flag {
    flowStarted,
    startGameAfterFlow,
    launcherExePending,
    launcherPromptArmed,
    cefUpdatePending,
    fontUpdatePending,
    forceUpdateLauncher,
    preDlcCheck,
    useWebExtraParam,
    preDownloadRequested,
    preDownloadPaused,
    firstInstall,
    // The launcher run reads the gate's answer for the deployment's options and fetches no
    // launcher file (headless --no-launcher-update).
    skipLauncherFiles,
};

// The setting.json values the flow reads.
struct FlowSettings {
    std::string gateKey;
    bool qaGate = false;
    int64_t refreshInterval = 0;  // minutes; outside 1..99 means the default
    int64_t updateInterval = 0;
};

// The folders the flow works in (the game's folder is GamePath()).
struct FlowFolders {
    std::string launcher;  // the launcher's own files
    // The apply journal and the self-updater's lists; each target's downloads and resume
    // records in folders of their own inside it (util/folders.h).
    std::string update;
    std::string save;         // what the launcher keeps between runs
    std::string exception;    // error pages the gate answered with
    std::string preDownload;  // pre-downloaded versions, one folder each
};

class FlowHost {
  public:
    virtual ~FlowHost() = default;

    virtual FlowFolders Folders() = 0;
    // The launcher's tick in milliseconds (platform::TickMs); every interval of the flow is
    // measured with it.
    virtual int32_t NowMs() = 0;
    // When the idle state last asked the window to reload its content, on NowMs's scale; kept
    // across idle states.
    virtual int32_t LastContentRefreshMs() = 0;
    virtual void SetLastContentRefreshMs(int32_t stamp) = 0;
    // One line for the launcher log (save/launcher.log): what the run did, in words.
    virtual void Log(const std::string& text) = 0;

    // Launcher context values.
    virtual std::string GamePath() = 0;
    virtual std::string LauncherVersion() = 0;
    virtual std::string GameVersion() = 0;
    virtual std::string TargetGameVersion() = 0;
    virtual void SetTargetGameVersion(const std::string& version) = 0;
    virtual std::string PreDownloadVersion() = 0;
    virtual void SetPreDownloadVersion(const std::string& version) = 0;
    virtual void SetRemoteManifestVersion(const std::string& version) = 0;
    virtual void SetActivityAddr(const std::string& address) = 0;
    virtual int32_t PatchOption() = 0;
    virtual void SetPatchOption(int32_t value) = 0;
    virtual int32_t ResourcesChanged() = 0;
    virtual void SetResourcesChanged(int32_t value) = 0;
    virtual bool GetFlag(Flag flag) = 0;
    virtual void SetFlag(Flag flag, bool value) = 0;
    virtual std::vector<std::string> PreDownloadFolders() = 0;
    // Records a version whose pre-download is complete.
    virtual void AddPreDownloadFolder(const std::string& version) = 0;
    virtual void SetPreDownloadBytes(int64_t bytes) = 0;
    virtual FlowSettings Settings() = 0;
    virtual std::string MachineId() = 0;
    // A UI text in the current language, by its text id (the id itself when it has none).
    virtual std::string LanguageText(const std::string& id) = 0;
    // One of the twelve manifests of the version table.
    virtual manifest::VersionManifest& Manifest(const std::string& key) = 0;

    // Launcher context operations.
    virtual State* CurrentState() = 0;
    // Replaces the current state by flow::SwitchState's rule, which also logs the switch.
    virtual void SetState(std::unique_ptr<State> next) = 0;
    virtual State* PreDownloadState() = 0;
    // The running pre-download's step, or -1 when none runs.
    virtual int PreDownloadStep() = 0;
    // The pre-download tells its step, for readers on other threads.
    virtual void PublishPreDownloadStep(int step) = 0;
    virtual void StartPreDownload() = 0;
    virtual void StopPreDownload(bool immediately) = 0;
    virtual void RunGameFlow(bool startGame) = 0;
    virtual void RestartLauncherCheck() = 0;
    virtual void PostToMainWindow(int msg, int64_t wParam, int64_t lParam) = 0;
    virtual void PostToGameWindows(int msg, int64_t wParam, int64_t lParam) = 0;
    // A message box owned by the main window; keys are text ids, an empty cancel key shows no
    // cancel button; the callback (UI thread) receives 1 for confirm, 0 for cancel.
    virtual void ShowMessageBox(const std::string& titleKey, const std::string& textKey,
                                const std::string& cancelKey, const std::string& confirmKey,
                                std::function<void(int)> callback) = 0;
    // The update-error dialog with the composed error text as its detail.
    virtual void ShowUpdateErrorBox(const std::string& detail, const std::string& cancelKey,
                                    const std::string& confirmKey,
                                    std::function<void(bool confirmed)> callback) = 0;
    // Reloads the UI resources on the UI thread, then posts `continuation` back to the flow.
    virtual void ReloadResources(std::function<void()> continuation) = 0;
    virtual void ReadGameVersion() = 0;
    virtual void ReadLauncherVersion() = 0;
    virtual bool LoadLocalGameManifest() = 0;
    virtual int CheckPreDownloadComplete() = 0;
    virtual int PrunePreDownloadFolders() = 0;
    virtual void SaveDownloadLog() = 0;
    // Starts the game with its one argument.
    virtual void RunGame(const std::string& argument) = 0;
    // The player confirmed the launcher update (UI thread): close the launcher and replace it.
    // Empty when the self-updater started; otherwise why not, in words, and the launcher stays
    // open (the game can still be played).
    virtual std::string StartSelfUpdate() = 0;

    // Telemetry.
    virtual void ReportLauncherStep(const std::string& text) = 0;
    virtual void ReportSpeed(const std::string& action) = 0;
    virtual void ReportTransfer(const std::string& step, const std::string& event) = 0;
    // Lets one queued report leave (the idle tick); never waits for the network.
    virtual void SendQueuedReport() = 0;

    // Download engine. Requests are answered through RouteRequestFinished before DownloadMemory
    // returns; file results and progress come later through RouteFileDownloaded/RouteProgress.
    virtual void UseGateUrls() = 0;  // activeUrls := gateUrls
    virtual void SetCdnUrls(const std::vector<std::string>& urls) = 0;
    virtual void UseCdnUrls() = 0;  // activeUrls := cdnUrls
    virtual void DownloadMemory(const std::string& path, int tag) = 0;
    // The resume record goes to `recordPath`, out of reach of every server-given name.
    virtual void DownloadFile(const std::string& remotePath, const std::string& localPath,
                              const std::string& recordPath, const std::string& md5, int64_t size,
                              int tag) = 0;
    // Cancels every file task; mode 1 switches the engine to the pre-download limits.
    virtual void ResetDownloads(int mode) = 0;
    virtual void ResetStats() = 0;
    virtual void SetTotalBytes(int64_t bytes) = 0;
    virtual int64_t DoneBytes() = 0;
    virtual void AddSpeedSample(double bytes) = 0;
    // Lets the engine run its transfers and deliver their callbacks.
    virtual void PumpDownloads() = 0;

    // Patch appliers; 0 is success.
    virtual int ApplyPatchInMemory(const std::string& oldPath, const std::string& newPath,
                                   const std::string& patchPath) = 0;
    virtual int ApplyPatchFile(const std::string& oldPath, const std::string& newPath,
                               const std::string& patchPath, int& detail) = 0;
    virtual void ClearExitRequested() = 0;
};

}  // namespace vh::flow
