// The flow's host in the launcher: the launcher context, the process's download engine and the
// patch appliers. Also the state factory the context uses to start runs.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "app/launcher_context.h"
#include "download/download_manager.h"
#include "flow/flow_host.h"
#include "telemetry/reporter.h"

namespace vh::flow {

class ContextFlowHost : public FlowHost, public StateFactory {
  public:
    ContextFlowHost(app::LauncherContext& context, download::DownloadManager& engine);

    // Starts the game (set by whoever can: the game side), and the player's confirmation of
    // the launcher update (closes the launcher and starts the self-updater).
    std::function<void(const std::string& argument)> runGame;
    std::function<std::string()> startSelfUpdate;
    // Called on the background thread each time a run comes to rest in the idle or the error
    // state, with that state's id and the target of the run that ended there.
    std::function<void(int stateId, UpdateTarget runTarget)> onRunSettled;
    // Called on the background thread after the pre-download has ended, whatever ended it.
    std::function<void()> onPreDownloadEnded;
    // The current language's text of a text id (whoever shows texts sets it); without it the
    // id itself.
    std::function<std::string(const std::string& id)> languageText;
    // Where the flow's own telemetry (the update error) goes; none drops it.
    telemetry::Reporter* reporter = nullptr;
    // What the idle state's tick lets go of the queued reports; none leaves them waiting.
    telemetry::ReportSender* reportSender = nullptr;

    // Any thread, at exit: a patch being applied stops at its next check.
    void RequestExit() { exitRequested_ = true; }

    // StateFactory
    std::unique_ptr<State> MakePrepareState(UpdateTarget target) override;
    std::unique_ptr<State> MakePreDownloadState() override;

    // FlowHost
    FlowFolders Folders() override;
    int32_t NowMs() override;
    int32_t LastContentRefreshMs() override { return lastContentRefreshMs_; }
    void SetLastContentRefreshMs(int32_t stamp) override { lastContentRefreshMs_ = stamp; }
    void Log(const std::string& text) override;
    std::string GamePath() override;
    std::string LauncherVersion() override;
    std::string GameVersion() override;
    std::string TargetGameVersion() override;
    void SetTargetGameVersion(const std::string& version) override;
    std::string PreDownloadVersion() override;
    void SetPreDownloadVersion(const std::string& version) override;
    void SetRemoteManifestVersion(const std::string& version) override;
    void SetActivityAddr(const std::string& address) override;
    int32_t PatchOption() override;
    void SetPatchOption(int32_t value) override;
    int32_t ResourcesChanged() override;
    void SetResourcesChanged(int32_t value) override;
    bool GetFlag(Flag flag) override;
    void SetFlag(Flag flag, bool value) override;
    std::vector<std::string> PreDownloadFolders() override;
    void AddPreDownloadFolder(const std::string& version) override;
    void SetPreDownloadBytes(int64_t bytes) override;
    FlowSettings Settings() override;
    std::string MachineId() override;
    std::string LanguageText(const std::string& id) override;
    manifest::VersionManifest& Manifest(const std::string& key) override;
    State* CurrentState() override;
    void SetState(std::unique_ptr<State> next) override;
    State* PreDownloadState() override;
    int PreDownloadStep() override;
    void PublishPreDownloadStep(int step) override;
    void StartPreDownload() override;
    void StopPreDownload(bool immediately) override;
    void RunGameFlow(bool startGame) override;
    void RestartLauncherCheck() override;
    void PostToMainWindow(int msg, int64_t wParam, int64_t lParam) override;
    void PostToGameWindows(int msg, int64_t wParam, int64_t lParam) override;
    void ShowMessageBox(const std::string& titleKey, const std::string& textKey,
                        const std::string& cancelKey, const std::string& confirmKey,
                        std::function<void(int)> callback) override;
    void ShowUpdateErrorBox(const std::string& detail, const std::string& cancelKey,
                            const std::string& confirmKey,
                            std::function<void(bool confirmed)> callback) override;
    void ReloadResources(std::function<void()> continuation) override;
    void ReadGameVersion() override;
    void ReadLauncherVersion() override;
    bool LoadLocalGameManifest() override;
    int CheckPreDownloadComplete() override;
    int PrunePreDownloadFolders() override;
    void SaveDownloadLog() override;
    void RunGame(const std::string& argument) override;
    std::string StartSelfUpdate() override;
    void ReportLauncherStep(const std::string& text) override;
    void ReportSpeed(const std::string& action) override;
    void ReportTransfer(const std::string& step, const std::string& event) override;
    void SendQueuedReport() override;
    void UseGateUrls() override;
    void SetCdnUrls(const std::vector<std::string>& urls) override;
    void UseCdnUrls() override;
    void DownloadMemory(const std::string& path, int tag) override;
    void DownloadFile(const std::string& remotePath, const std::string& localPath,
                      const std::string& recordPath, const std::string& md5, int64_t size,
                      int tag) override;
    void ResetDownloads(int mode) override;
    void ResetStats() override;
    void SetTotalBytes(int64_t bytes) override;
    int64_t DoneBytes() override;
    void AddSpeedSample(double bytes) override;
    void PumpDownloads() override;
    int ApplyPatchInMemory(const std::string& oldPath, const std::string& newPath,
                           const std::string& patchPath) override;
    int ApplyPatchFile(const std::string& oldPath, const std::string& newPath,
                       const std::string& patchPath, int& detail) override;
    void ClearExitRequested() override;

  private:
    std::atomic<bool>* FlagField(Flag flag);

    app::LauncherContext& context_;
    download::DownloadManager& engine_;
    int32_t lastContentRefreshMs_ = 0;  // thread 1
    std::atomic<bool> exitRequested_{false};
};

}  // namespace vh::flow
