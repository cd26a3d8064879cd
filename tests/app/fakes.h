// Recording stand-ins for what plugs into the launcher context: the toolkit, the dialogs, the
// game side, the download engine, telemetry, flow states and the main window. Each appends
// what it was asked to do to one shared, thread-safe event log.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/launcher_context.h"

namespace vh::app::test {

// Every access locks mutex_, so fakes called from several threads can append at once. Events
// returns a copy, so tests can compare it while other threads keep adding.
class EventLog {
  public:
    void Add(const std::string& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    std::vector<std::string> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Position of the first event equal to `event`, or -1.
    int IndexOf(const std::string& event) const {
        std::lock_guard lock(mutex_);
        // Linear search from the front, so duplicates report their earliest position.
        auto it = std::find(events_.begin(), events_.end(), event);
        return it == events_.end() ? -1 : static_cast<int>(it - events_.begin());
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

  private:
    // Mutable so that the const readers can lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Every call appends a "toolkit.<call>" event before doing anything else.
class RecordingToolkit : public ToolkitPort {
  public:
    explicit RecordingToolkit(EventLog& log) : log_(log) {}
    // Font file names that LoadApplicationFont logs and then reports as failed.
    std::set<std::string> missingFonts;
    // The value LoadChannelConfig returns.
    bool channelConfigFound = true;
    std::function<void()> onCreateMainWindow;  // where the real window registers itself

    bool LoadApplicationFont(const std::string& fileName) override {
        log_.Add("toolkit.font " + fileName);
        // Fails only for names in missingFonts; every other name loads.
        return missingFonts.count(fileName) == 0;
    }
    void SetFaceSet(const std::string& name, const FontFaceSet& faces) override {
        log_.Add("toolkit.faces " + name + " " + faces.regular + "/" + faces.bold + "/" +
                 faces.italic);
    }
    void SetTextAntiAlias(bool on) override {
        log_.Add(std::string("toolkit.antialias ") + (on ? "on" : "off"));
    }
    void SetChannelName(const std::string& channel) override {
        log_.Add("toolkit.channel " + channel);
    }
    void LoadUiResources() override { log_.Add("toolkit.resources"); }
    void Start(const std::string& languageCode) override {
        log_.Add("toolkit.start " + languageCode);
    }
    bool LoadChannelConfig() override {
        log_.Add("toolkit.channelconfig");
        return channelConfigFound;
    }
    void ReloadSkin() override { log_.Add("toolkit.reloadskin"); }
    // Logs before running the hook, so "toolkit.mainwindow" comes before anything the hook itself
    // logs.
    void CreateMainWindow() override {
        log_.Add("toolkit.mainwindow");
        if (onCreateMainWindow)
            onCreateMainWindow();
    }
    void Shutdown() override { log_.Add("toolkit.shutdown"); }

  private:
    EventLog& log_;
};

// Answers every box at once, inside the Show call: a message box gets 1 and an options box gets 0.
// The main window test's expected answers {1, 1, 0} come from this.
class RecordingDialogs : public DialogService {
  public:
    explicit RecordingDialogs(EventLog& log) : log_(log) {}
    void ShowMessageBox(const MessageBoxRequest& request) override {
        log_.Add("dialog.message " + request.titleId + " " + request.contentId);
        if (request.callback)
            request.callback(1);
    }
    void ShowOptionsBox(const OptionsBoxRequest& request) override {
        log_.Add("dialog.options " + request.contentId);
        if (request.callback)
            request.callback(0);
    }

  private:
    EventLog& log_;
};

class RecordingGame : public GamePort {
  public:
    explicit RecordingGame(EventLog& log) : log_(log) {}
    void SendToGameWindows(int32_t message, int64_t w, int64_t l) override {
        log_.Add("game.send " + std::to_string(message) + " " + std::to_string(w) + " " +
                 std::to_string(l));
    }
    void ApplyPendingFonts() override { log_.Add("game.applyfonts"); }
    void UninstallFonts() override { log_.Add("game.uninstallfonts"); }
    // Logs the program in quotes plus replace or keep, and returns an empty string.
    std::string LaunchSelfUpdater(const std::string& program, bool replaceLauncher) override {
        log_.Add("game.selfupdater '" + program + "' " + (replaceLauncher ? "replace" : "keep"));
        return {};
    }

  private:
    EventLog& log_;
};

class RecordingDownload : public DownloadPort {
  public:
    explicit RecordingDownload(EventLog& log) : log_(log) {}
    void Initialize(const settings::GateSettings& gate) override {
        // Logs only the number of gate URLs, not the URLs themselves.
        log_.Add("download.initialize " + std::to_string(gate.gateUrls.size()));
    }
    void Pump() override {}  // every tick: not logged
    void MarkNotRunning() override { log_.Add("download.notrunning"); }
    void Stop() override { log_.Add("download.stop"); }
    // The mode is logged as a number: ApplySettings sends 0 for the download limit and 1 for the
    // pre-download limit.
    void ApplySpeedLimit(int mode) override { log_.Add("download.limit " + std::to_string(mode)); }

  private:
    EventLog& log_;
};

class RecordingTelemetry : public TelemetryPort {
  public:
    explicit RecordingTelemetry(EventLog& log) : log_(log) {}
    void ReportSettings(const std::string& autostartText, const std::string& closeText,
                        int32_t downloadLimit, int32_t predlcLimit) override {
        // The texts are quoted, so an unchanged (empty) value still shows as ''.
        log_.Add("telemetry.settings '" + autostartText + "' '" + closeText + "' " +
                 std::to_string(downloadLimit) + " " + std::to_string(predlcLimit));
    }

  private:
    EventLog& log_;
};

// A flow state that logs its life as "<name>.enter(<previous>)", "<name>.exit(<next>)",
// "<name>.gone", and runs an optional hook on every update.
class TestState : public flow::State {
  public:
    // The target is forwarded to the State base.
    TestState(EventLog& log, std::string name, int id, flow::UpdateTarget target)
        : State(target), log_(log), name_(std::move(name)), id_(id) {}
    // Logging from the destructor lets tests see exactly when the context releases a state, apart
    // from its exit.
    ~TestState() override { log_.Add(name_ + ".gone"); }

    int Id() const override { return id_; }
    // Logs before running the hook, so a state that hands over while entering shows its enter
    // before the next state's events.
    void OnEnter(State* previous) override {
        log_.Add(name_ + ".enter(" + NameOf(previous) + ")");
        if (onEnter)
            onEnter();
    }
    void OnUpdate() override {
        if (onUpdate)
            onUpdate();
    }
    void OnExit(State* next) override { log_.Add(name_ + ".exit(" + NameOf(next) + ")"); }

    const std::string& Name() const { return name_; }
    std::function<void()> onEnter;
    std::function<void()> onUpdate;

  private:
    // Gives "null" both for nullptr and for a state that is not a TestState.
    static std::string NameOf(State* state) {
        auto* test = dynamic_cast<TestState*>(state);
        return test ? test->name_ : "null";
    }
    EventLog& log_;
    std::string name_;
    int id_;
};

// Makes TestStates named "prepare-launcher-<n>", "prepare-game-<n>" and "predownload-<n>".
class TestStateFactory : public flow::StateFactory {
  public:
    explicit TestStateFactory(EventLog& log) : log_(log) {}
    // Runs on each new state before it is handed over (thread 1).
    std::function<void(TestState&)> customize;

    // Launcher and game prepare states share kPrepareStateId and differ only by target and name
    // prefix.
    std::unique_ptr<flow::State> MakePrepareState(flow::UpdateTarget target) override {
        const bool game = target == flow::UpdateTarget::Game;
        auto state = std::make_unique<TestState>(
            log_,
            std::string(game ? "prepare-game-" : "prepare-launcher-") + std::to_string(++made_),
            flow::kPrepareStateId, target);
        if (customize)
            customize(*state);
        return state;
    }
    std::unique_ptr<flow::State> MakePreDownloadState() override {
        auto state =
            std::make_unique<TestState>(log_, "predownload-" + std::to_string(++made_),
                                        flow::kPreDownloadStateId, flow::UpdateTarget::Game);
        if (customize)
            customize(*state);
        return state;
    }

  private:
    EventLog& log_;
    // Not locked, so only one thread may create states.
    int made_ = 0;  // thread 1 only
};

// The main window of a test: logs every message it receives (on thread 0) and lets the test
// react to it there.
class RecordingSink : public MessageSink {
  public:
    explicit RecordingSink(EventLog& log) : log_(log) {}
    std::function<void(int32_t, int64_t, int64_t)> onMessage;

    // Logs before the hook, so whatever the hook adds follows the "window" line.
    void OnMessage(int32_t message, int64_t w, int64_t l) override {
        log_.Add("window " + std::to_string(message) + " " + std::to_string(w) + " " +
                 std::to_string(l));
        if (onMessage)
            onMessage(message, w, l);
    }

  private:
    EventLog& log_;
};

// Every fake at once, plugged into a context.
struct Fakes {
    // Declared first so that it is built before the fakes that keep a reference to it. Members are
    // constructed in declaration order.
    EventLog log;
    RecordingToolkit toolkit{log};
    RecordingDialogs dialogs{log};
    RecordingGame game{log};
    RecordingDownload download{log};
    RecordingTelemetry telemetry{log};
    TestStateFactory states{log};

    // Hands out raw pointers to members, so the Fakes must outlive every context they are plugged
    // into. The field order is toolkit, dialogs, game, download, telemetry, states.
    LauncherPorts Ports() { return {&toolkit, &dialogs, &game, &download, &telemetry, &states}; }
};

}  // namespace vh::app::test
