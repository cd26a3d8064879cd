// The seams through which the launcher core reaches what is built on top of it: the main window
// and its dialogs, the window toolkit, the game side, the download engine, telemetry and the
// flow's states. Each is an interface here, implemented elsewhere (or by a fake in a test), and
// called on the thread its comment names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "flow/state.h"
#include "settings/records.h"

namespace vh::app {

// The main window as the core sees it: whatever registers with SetMainWindow (the Qt window,
// the headless presenter, a test recorder). Called on thread 0 only.
class MessageSink {
  public:
    virtual ~MessageSink() = default;
    virtual void OnMessage(int32_t message, int64_t w, int64_t l) = 0;
};

// The toolkit's handle of a window that owns a dialog; 0 means the main window.
using WindowId = std::uintptr_t;

// A message box. For each text an id (looked up in the current language) wins over the literal
// text when it is not empty; the buttons take their ids when either button id is set.
struct MessageBoxRequest {
    WindowId owner = 0;
    std::string titleId, titleText;
    std::string contentId, contentText;
    std::string detailText;
    std::string cancelId, cancelText;  // no cancel text at all: no cancel button
    std::string confirmId, confirmText;
    std::function<void(int)> callback;  // 1 confirm, 0 cancel; on thread 0; may be empty
    bool swapLooks = false;             // the cancel button carries the primary look
};

// A box with one group of radio choices and one button; the first choice is preselected.
struct OptionsBoxRequest {
    std::string contentId;
    std::string groupName;
    std::vector<std::string> optionIds;
    std::string buttonId;
    std::function<void(int)> callback;  // the chosen index; on thread 0
};

// Shows dialogs; thread 0 only. The context has already checked that an owner exists.
class DialogService {
  public:
    virtual ~DialogService() = default;
    virtual void ShowMessageBox(const MessageBoxRequest& request) = 0;
    virtual void ShowOptionsBox(const OptionsBoxRequest& request) = 0;
};

// A face set of the toolkit (regular, bold, italic face names).
struct FontFaceSet {
    std::string regular, bold, italic;
};

// The window toolkit's part of start-up, resource reloads and shut-down; thread 0 only.
class ToolkitPort {
  public:
    virtual ~ToolkitPort() = default;
    // Loads one of the launcher's own fonts (built into the executable) for the windows;
    // false when it is not there.
    virtual bool LoadApplicationFont(const std::string& fileName) = 0;
    // `name` is "system" or "button", the face names the layouts use.
    virtual void SetFaceSet(const std::string& name, const FontFaceSet& faces) = 0;
    virtual void SetTextAntiAlias(bool on) = 0;
    // Layout controls with a "channel" attribute are shown only for this channel.
    virtual void SetChannelName(const std::string& channel) = 0;
    // Opens the UI resource package: resources.zip when present, else the built-in one.
    virtual void LoadUiResources() = 0;
    virtual void Start(const std::string& languageCode) = 0;
    // Fills the context's channel data from the package; true when a document was read.
    virtual bool LoadChannelConfig() = 0;
    // Reloads images, fonts and language strings after the package changed.
    virtual void ReloadSkin() = 0;
    // Creates, centres and shows the main window (which registers with SetMainWindow).
    virtual void CreateMainWindow() = 0;
    virtual void Shutdown() = 0;
};

// The game side: the bridge to the running game and the self-updater.
class GamePort {
  public:
    virtual ~GamePort() = default;
    // Thread 1: to every registered game connection still open, else to the running game.
    virtual void SendToGameWindows(int32_t message, int64_t w, int64_t l) = 0;
    // Thread 0, at start: installs font files that a launcher update left in update/.
    virtual void ApplyPendingFonts() = 0;
    // Thread 0, at exit, when font files wait: removes the installed launcher fonts.
    virtual void UninstallFonts() = 0;
    // Thread 0: starts the self-updater copy, which replaces the launcher when asked, moves
    // waiting files into place and then starts `program` (empty: nothing). Empty when it
    // started; otherwise why not, in words (the launcher is then left as it is).
    virtual std::string LaunchSelfUpdater(const std::string& program, bool replaceLauncher) = 0;
};

// The download engine's lifecycle and speed limits.
class DownloadPort {
  public:
    virtual ~DownloadPort() = default;
    // Thread 1, when the background thread starts; the engine keeps its own copy.
    virtual void Initialize(const settings::GateSettings& gate) = 0;
    // Thread 1, every flow tick: runs transfers and delivers their callbacks.
    virtual void Pump() = 0;
    // Thread 0, at exit: pending callbacks return at once from now on.
    virtual void MarkNotRunning() = 0;
    // Thread 1, when the background thread ends: cancels every task and frees the transfers.
    virtual void Stop() = 0;
    // Thread 0: the limits in the settings changed; mode 0 downloads, 1 pre-downloads.
    virtual void ApplySpeedLimit(int mode) = 0;
};

// Usage reports; thread 0.
class TelemetryPort {
  public:
    virtual ~TelemetryPort() = default;
    // After settings were applied with a change. Texts are empty when that setting did not
    // change; limits are KiB/s, 0 when off.
    virtual void ReportSettings(const std::string& autostartText, const std::string& closeText,
                                int32_t downloadLimit, int32_t predlcLimit) = 0;
};

// Everything the context calls out through. Set once, before the background thread starts;
// a missing port makes the calls that need it do nothing.
struct LauncherPorts {
    ToolkitPort* toolkit = nullptr;
    DialogService* dialogs = nullptr;
    GamePort* game = nullptr;
    DownloadPort* download = nullptr;
    TelemetryPort* telemetry = nullptr;
    flow::StateFactory* states = nullptr;
};

}  // namespace vh::app
