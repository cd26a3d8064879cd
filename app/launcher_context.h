// The launcher context, one per process (main builds it and hands it down): the settings
// records, the version table, the update flow's current and pre-download states, the versions and
// flags the flow leaves for the windows and the shut-down, and the operations that cross between
// the two framework threads.
//
// Threads. Thread 0 (UI) writes the settings and the channel data; thread 1 (background) runs
// the flow and writes the versions, the version table and the states. Text fields that the
// other thread reads sit behind a lock and are handed out as copies; flags are atomics; the
// version table and the states belong to thread 1 alone, and thread 0 sees the current state
// only through CurrentStateInfo() and PreDownloadStep().
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/ports.h"
#include "flow/state.h"
#include "manifest/manifest.h"
#include "platform/task_loop.h"
#include "settings/records.h"
#include "util/launcher_log.h"

namespace vh::app {

// The twelve keys of the version table, in their fixed order.
inline constexpr const char* kVersionTableKeys[] = {
    "_local_launcher_version_",     "_remote_launcher_version_",    "_update_launcher_version_",
    "_launcher_patch_version_",     "_local_game_version_",         "_remote_game_version_",
    "_update_game_version_",        "_game_patch_version_",         "_local_predownload_version_",
    "_remote_predownload_version_", "_update_predownload_version_", "_predownload_patch_version_",
};

// The game's executable inside gamePath.
inline constexpr const char* kGameExecutableName = "TALO.exe";
// The launcher version assumed when launcher_version_map.txt cannot be read.
inline constexpr const char* kDefaultLauncherVersion = "1.0.0";

// What the windows may know about the flow's current state.
struct StateInfo {
    int32_t id = -1;  // -1: no current state
    flow::UpdateTarget target = flow::UpdateTarget::Game;
};

struct VersionTexts {
    std::string launcherVersion = kDefaultLauncherVersion;
    std::string gameVersion;
    std::string remoteManifestVersion;  // "version" of the last remote manifest fetched
    std::string displayVersion;         // gameVersion in display form
    std::string targetGameVersion;      // the version the flow brings the game to
};

class LauncherContext {
  public:
    struct Folders {
        // The launcher folder as relative paths see it; "." in the launcher, whose working
        // directory it is.
        std::string root = ".";
        // The same folder, absolute: the game may be installed right in it.
        std::string launcherFolder;
        // Where the game goes when the player has not chosen a folder.
        std::string defaultInstallFolder;

        static Folders ForProcess();
    };

    explicit LauncherContext(Folders folders);
    ~LauncherContext();
    LauncherContext(const LauncherContext&) = delete;
    LauncherContext& operator=(const LauncherContext&) = delete;

    // ---- Wiring: done once, before the background thread starts ----------------------------
    void SetPorts(const LauncherPorts& ports) { ports_ = ports; }
    const LauncherPorts& Ports() const { return ports_; }
    void SetLaunchOptions(const LaunchOptions& options) { launchOptions_ = options; }
    const LaunchOptions& GetLaunchOptions() const { return launchOptions_; }
    platform::ThreadRegistry& Threads() { return threads_; }
    const Folders& GetFolders() const { return folders_; }
    std::string SaveFolder() const;         // <root>/save
    std::string PreDownloadFolder() const;  // <root>/update/predownload

    // ---- Settings (thread 0) -----------------------------------------------------------------
    // Loads every settings file, chooses the language (`localeName` gives the first start's
    // default) and ends with InstallFonts, whose result it returns.
    bool LoadSettings(const std::string& localeName);
    bool LoadEnvConfig();
    void SaveEnvConfig();
    bool LoadDownloadLog();
    void SaveDownloadLog();  // also from the flow on thread 1
    void LoadSettingFile();
    void LoadGid();
    // Takes what the settings window changed, saves it, and tells the parts that care.
    void ApplySettings(const settings::LauncherSettings& edited);
    // Loads the launcher's fonts for the windows and sets the text rendering; false when a
    // font is missing, which skips the rest.
    bool InstallFonts();

    settings::LauncherSettings Settings() const;
    std::string GamePath() const;
    // The install dialog and the settings window set the folder directly (then SaveEnvConfig).
    void SetGamePath(const std::string& gamePath);
    settings::GateSettings Gate() const;
    settings::DownloadLog GetDownloadLog() const;
    void SetFirstInstall(bool firstInstall);
    std::string Gid() const;
    settings::ChannelData Channel() const;
    void SetChannel(settings::ChannelData channel);

    // ---- Main window, dialogs, game ----------------------------------------------------------
    // Thread 0. The window that receives PostToMainWindow's messages; nullptr forgets it.
    void SetMainWindow(MessageSink* window);
    // Any thread: sends the message to the main window on thread 0; dropped when there is none
    // at that moment.
    void PostToMainWindow(int32_t message, int64_t w, int64_t l);
    // Any thread: sends the message to the game on thread 1.
    void PostToGameWindows(int32_t message, int64_t w, int64_t l);
    // Any thread: shows the box on thread 0, owned by `owner` or else the main window; with
    // neither, no box is shown and the callback never runs.
    void ShowMessageBox(WindowId owner, const std::string& titleId, const std::string& contentId,
                        const std::string& cancelId, const std::string& confirmId,
                        std::function<void(int)> callback, bool swapLooks = false);
    void ShowMessageBox(MessageBoxRequest request);
    void ShowOptionsBox(const std::string& contentId, const std::string& groupName,
                        const std::vector<std::string>& optionIds, const std::string& buttonId,
                        std::function<void(int)> callback);

    // ---- Flow ---------------------------------------------------------------------------------
    // Any thread: a new launcher run (without starting the game afterwards).
    void RestartLauncherCheck();
    // Any thread: a new game run; the game starts at its end when `startGame`.
    void RunGameFlow(bool startGame);
    // Thread 1. Replaces the current state by the flow's one transition rule
    // (flow::SwitchState) and writes the switch to the launcher log.
    void SetState(std::unique_ptr<flow::State> next);
    // Appends a line to the launcher log, save/launcher.log (any thread).
    void Log(std::string_view text);
    flow::State* CurrentState() { return currentState_.get(); }  // thread 1
    // Any thread.
    StateInfo CurrentStateInfo() const { return stateInfo_.load(); }
    // Any thread: creates and enters the pre-download state on thread 1 unless one exists.
    void StartPreDownload();
    // Exits and destroys the pre-download state: right away when `immediately` and called on
    // thread 1, otherwise in a task posted to thread 1.
    void StopPreDownload(bool immediately);
    flow::State* PreDownloadState() { return preDownloadState_.get(); }  // thread 1
    // The pre-download state publishes its step for the windows; -1 when there is none.
    void PublishPreDownloadStep(int32_t step) { preDownloadStep_.store(step); }
    int32_t PreDownloadStep() const { return preDownloadStep_.load(); }
    // Thread 1, every 2 ms: starts the first launcher run, then lets the current state, the
    // pre-download state and the download engine do their periodic work.
    void FlowTick();
    // Thread 1: reloads the UI resources and the channel configuration on thread 0, then runs
    // `continuation` on thread 1.
    void ReloadResources(platform::Task continuation);

    // Thread 1, when the background thread starts and ends.
    void ResetForFlow();
    void Shutdown();

    // ---- Version table (thread 1) ------------------------------------------------------------
    // The entry for `key`, created empty when missing. References stay valid until the entry is
    // removed by Shutdown.
    manifest::VersionManifest& Manifest(const std::string& key);
    void ClearManifest(const std::string& key);
    std::vector<std::string> ManifestKeys() const;

    // ---- Versions ----------------------------------------------------------------------------
    void ReadLauncherVersion();
    void ReadGameVersion();  // also on thread 0 after the game folder changed
    bool IsGameUpdateAvailable() const;
    bool LoadLocalGameManifest();
    bool HasUnfinishedGameUpdate() const;
    // -1 no pre-download version, 0 its folder holds the finished manifest of that version,
    // 1 otherwise.
    int CheckPreDownloadComplete();
    // Deletes the pre-download folders that are not newer than the installed game and keeps
    // the newer ones; names that are no version are dropped from the list and left on disk.
    // The count kept; 0 with no folders, -1 with no game version, -2 when it is no version.
    int PrunePreDownloadFolders();
    bool HasPendingPreDownloadManifest() const;

    VersionTexts Versions() const;
    void SetRemoteManifestVersion(const std::string& version);
    void SetTargetGameVersion(const std::string& version);
    std::vector<std::string> PreDownloadFolders() const;
    // Adds a version whose pre-download completed, when it is not listed yet.
    void AddPreDownloadFolder(const std::string& version);
    std::string PreDownloadVersion() const;
    void SetPreDownloadVersion(const std::string& version);
    std::string ActivityAddr() const;
    void SetActivityAddr(const std::string& address);

    // ---- Flags, shared by both threads -------------------------------------------------------
    std::atomic<bool> flowStarted{false};
    std::atomic<bool> firstRun{false};           // EnvConfig.json was missing at start
    std::atomic<bool> askCloseBehaviour{false};  // the close question is still to be asked
    std::atomic<bool> launcherExePending{false};
    std::atomic<bool> launcherPromptArmed{true};
    std::atomic<bool> cefUpdatePending{false};
    std::atomic<bool> fontUpdatePending{false};
    std::atomic<bool> forceUpdateLauncher{false};
    // 0 unchanged; 1 a new resources.zip was put in place; -1 the old one was deleted.
    std::atomic<int32_t> resourcesChanged{0};
    std::atomic<bool> languageChanged{false};
    std::atomic<bool> startGameAfterFlow{false};
    std::atomic<uint64_t> preDownloadBytes{0};
    std::atomic<bool> preDownloadRequested{false};
    std::atomic<bool> preDownloadPaused{false};
    std::atomic<bool> preDlcCheck{false};
    std::atomic<int32_t> patchOption{2};
    std::atomic<bool> useWebExtraParam{false};
    // Launcher runs take the gate's options but fetch no launcher file (set before start-up).
    std::atomic<bool> skipLauncherFiles{false};

  private:
    // For an EnvConfig.json that exists but does not parse: keeps it as EnvConfig.json.bad,
    // writes the failing line to the launcher log and fills `settings` with what can still be
    // read. The keys it read; none when there was no such file.
    std::vector<std::string> SalvageEnvConfig(settings::LauncherSettings& settings);

    void PublishStateInfo();
    void StopPreDownloadNow();
    std::string GameFile(const std::string& name) const;

    const Folders folders_;
    util::LauncherLog launcherLog_;
    LauncherPorts ports_;
    LaunchOptions launchOptions_;
    platform::ThreadRegistry threads_;

    // Thread 0 only.
    MessageSink* mainWindow_ = nullptr;

    // Thread 1 only.
    std::map<std::string, manifest::VersionManifest> versionTable_;
    std::unique_ptr<flow::State> currentState_;
    std::unique_ptr<flow::State> preDownloadState_;

    std::atomic<StateInfo> stateInfo_{StateInfo{}};
    std::atomic<int32_t> preDownloadStep_{-1};

    // Guards every field below.
    mutable std::mutex mutex_;
    settings::LauncherSettings settings_;
    settings::GateSettings gate_;
    settings::DownloadLog downloadLog_;
    std::string gid_;
    settings::ChannelData channel_;
    VersionTexts versions_;
    std::vector<std::string> preDownloadFolders_;
    std::string preDownloadVersion_;
    std::string activityAddr_;
};

}  // namespace vh::app
