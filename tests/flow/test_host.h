// A FlowHost for state tests: real files on disk, a content "server" that is a folder, the
// flow's transition function, a clock the test sets, and a record of every message, dialog,
// download and launcher-log line (also written to <launcher>/save/launcher.log).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "flow/flow.h"
#include "util/launcher_log.h"

namespace vh::flow::test {

struct Dialog {
    std::string titleKey, textKey, cancelKey, confirmKey, detail;
};

class TestHost : public FlowHost {
  public:
    // `serverRoot` holds what the content servers serve; the gate answer is `gateAnswer`. The
    // launcher's own folders (update/, save/, ...) are below `launcherFolder`.
    TestHost(std::string serverRoot, const std::string& launcherFolder);
    ~TestHost() override;

    // Runs posted tasks and ticks until `done` holds; false after `maxTicks`.
    bool RunUntil(const std::function<bool()>& done, int maxTicks = 10000);
    // Runs until the current state is the idle or the error state.
    bool RunToRest(int maxTicks = 10000);
    int CurrentId() { return current_ ? current_->Id() : -1; }
    std::vector<int> MessagesOf(int msg);

    // Scripted world.
    std::string serverRoot;
    std::string gateAnswer;                   // empty: the gate is down
    std::map<std::string, int> failRequests;  // path -> code, for in-memory requests
    int dialogAnswer = 1;                     // what the headless player presses
    bool answerDialogs = true;
    // Keeps resource reloads unfinished until ReleaseReloads, as a slow window would.
    bool holdReloads = false;
    void ReleaseReloads();
    size_t HeldReloads() const { return heldReloads_.size(); }

    // Observations.
    struct Message {
        int msg;
        int64_t w, l;
    };
    std::vector<Message> messages;
    std::vector<Dialog> dialogs;
    std::vector<std::string> requested;     // in-memory request paths
    std::vector<std::string> fetchedFiles;  // remote paths actually transferred
    // Runs after each file transferred, before its result is delivered.
    std::function<void(const std::string& remotePath)> onFetched;
    std::vector<std::string> gameStarts;  // RunGame arguments
    std::vector<std::string> logLines;    // what the flow wrote to the launcher log
    int reloads = 0;
    int preDownloadStarts = 0;
    // StartPreDownload only counts unless this is set; then the real pre-download runs in its
    // slot beside the current state, ticked after it.
    bool runPreDownloads = false;
    std::vector<std::string> preDownloadFolders;
    int64_t preDownloadBytes = 0;
    int preDownloadComplete = -1;  // what CheckPreDownloadComplete answers
    int selfUpdates = 0;
    std::string selfUpdateProblem;  // what StartSelfUpdate answers
    int gameFlowRuns = 0;

    FlowFolders folders;
    int32_t nowMs = 0;  // the clock: stands still unless the test moves it
    int32_t lastContentRefreshMs = 0;

    // Context values.
    std::string gamePath, launcherVersion = "1.0.0", gameVersion, targetGameVersion,
                          preDownloadVersion, remoteManifestVersion, activityAddr;
    int32_t patchOption = 2, resourcesChanged = 0;
    std::map<Flag, bool> flags;
    FlowSettings settings;
    std::vector<std::string> cdnUrls, activeUrls;

    FlowFolders Folders() override { return folders; }
    int32_t NowMs() override { return nowMs; }
    int32_t LastContentRefreshMs() override { return lastContentRefreshMs; }
    void SetLastContentRefreshMs(int32_t stamp) override { lastContentRefreshMs = stamp; }
    void Log(const std::string& text) override;
    std::string GamePath() override { return gamePath; }
    std::string LauncherVersion() override { return launcherVersion; }
    std::string GameVersion() override { return gameVersion; }
    std::string TargetGameVersion() override { return targetGameVersion; }
    void SetTargetGameVersion(const std::string& v) override { targetGameVersion = v; }
    std::string PreDownloadVersion() override { return preDownloadVersion; }
    void SetPreDownloadVersion(const std::string& v) override { preDownloadVersion = v; }
    void SetRemoteManifestVersion(const std::string& v) override { remoteManifestVersion = v; }
    void SetActivityAddr(const std::string& a) override { activityAddr = a; }
    int32_t PatchOption() override { return patchOption; }
    void SetPatchOption(int32_t v) override { patchOption = v; }
    int32_t ResourcesChanged() override { return resourcesChanged; }
    void SetResourcesChanged(int32_t v) override { resourcesChanged = v; }
    bool GetFlag(Flag f) override { return flags[f]; }
    void SetFlag(Flag f, bool v) override { flags[f] = v; }
    std::vector<std::string> PreDownloadFolders() override { return preDownloadFolders; }
    void AddPreDownloadFolder(const std::string& version) override {
        preDownloadFolders.push_back(version);
    }
    void SetPreDownloadBytes(int64_t bytes) override { preDownloadBytes = bytes; }
    FlowSettings Settings() override { return settings; }
    std::string MachineId() override { return "test-machine"; }
    std::string LanguageText(const std::string& id) override { return id; }
    manifest::VersionManifest& Manifest(const std::string& key) override { return table_[key]; }

    State* CurrentState() override { return current_.get(); }
    void SetState(std::unique_ptr<State> next) override;
    State* PreDownloadState() override { return preDownload_.get(); }
    int PreDownloadStep() override { return preDownload_ ? preDownloadStep_ : -1; }
    void PublishPreDownloadStep(int step) override { preDownloadStep_ = step; }
    void StartPreDownload() override;
    void StopPreDownload(bool immediately) override;
    void RunGameFlow(bool startGame) override;
    void RestartLauncherCheck() override;
    void PostToMainWindow(int msg, int64_t w, int64_t l) override {
        messages.push_back({msg, w, l});
    }
    void PostToGameWindows(int, int64_t, int64_t) override {}
    void ShowMessageBox(const std::string& titleKey, const std::string& textKey,
                        const std::string& cancelKey, const std::string& confirmKey,
                        std::function<void(int)> callback) override;
    void ShowUpdateErrorBox(const std::string& detail, const std::string& cancelKey,
                            const std::string& confirmKey,
                            std::function<void(bool)> callback) override;
    void ReloadResources(std::function<void()> continuation) override;
    void ReadGameVersion() override;
    void ReadLauncherVersion() override;
    bool LoadLocalGameManifest() override;
    int CheckPreDownloadComplete() override { return preDownloadComplete; }
    int PrunePreDownloadFolders() override { return 0; }
    void SaveDownloadLog() override {}
    void RunGame(const std::string& argument) override { gameStarts.push_back(argument); }
    std::string StartSelfUpdate() override {
        ++selfUpdates;
        return selfUpdateProblem;
    }
    void ReportLauncherStep(const std::string&) override {}
    void ReportSpeed(const std::string&) override {}
    void ReportTransfer(const std::string&, const std::string&) override {}
    void SendQueuedReport() override {}
    void UseGateUrls() override { activeUrls = {"gate"}; }
    void SetCdnUrls(const std::vector<std::string>& urls) override { cdnUrls = urls; }
    void UseCdnUrls() override { activeUrls = cdnUrls; }
    void DownloadMemory(const std::string& path, int tag) override;
    void DownloadFile(const std::string& remotePath, const std::string& localPath,
                      const std::string& recordPath, const std::string& md5, int64_t size,
                      int tag) override;
    void ResetDownloads(int) override { pendingFiles_.clear(); }
    void ResetStats() override { doneBytes_ = 0; }
    void SetTotalBytes(int64_t) override {}
    int64_t DoneBytes() override { return doneBytes_; }
    void AddSpeedSample(double) override {}
    void PumpDownloads() override;
    // The real appliers.
    int ApplyPatchInMemory(const std::string& oldPath, const std::string& newPath,
                           const std::string& patchPath) override;
    int ApplyPatchFile(const std::string& oldPath, const std::string& newPath,
                       const std::string& patchPath, int& detail) override;
    void ClearExitRequested() override {}

  private:
    // The folder that the first active address serves.
    std::string ServerFolder();
    void StopPreDownloadNow();
    // Results go to the pre-download for its tag, else to the current state.
    void RouteRequest(int tag, int code, const std::string& url, std::string_view body,
                      const std::string& message);
    void RouteFile(int tag, int code, const std::string& url, const std::string& message);
    struct PendingFile {
        int tag;
        std::string folder;  // what the first base address serves, as at queueing
        std::string remotePath, localPath, md5;
        bool present = false;  // already on disk: only its result is left to deliver
    };
    util::LauncherLog launcherLog_;
    std::map<std::string, manifest::VersionManifest> table_;
    std::unique_ptr<State> current_;
    std::unique_ptr<State> preDownload_;
    int preDownloadStep_ = -1;
    std::deque<std::function<void()>> posted_;
    std::vector<std::function<void()>> heldReloads_;
    std::deque<PendingFile> pendingFiles_;
    int64_t doneBytes_ = 0;
};

// A real patch from `oldContent` to `newContent`, made by the publisher's generator.
std::string MakePatch(const std::string& oldContent, const std::string& newContent);

}  // namespace vh::flow::test
