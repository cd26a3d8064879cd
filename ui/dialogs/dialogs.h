// The launcher's secondary windows as the main window and the context reach them: message and
// option boxes (the context's dialog service), the settings window, the install-path window, the
// pre-download confirmation and its details popup. Every window loads its layout from the
// resource package through the toolkit, follows the modal pattern over its owner and reports its
// result through a callback posted to thread 0. Thread 0 only.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/launcher_context.h"
#include "ui/kit/toolkit.h"

namespace vh::telemetry {
class Reporter;
}

namespace vh::ui {

class SettingForm;

// What the windows ask of the parts beside them; an empty hook does nothing (or answers false).
struct DialogHooks {
    // The telemetry occasions of the settings window.
    std::function<void()> reportGamePathChanged;
    std::function<void()> reportRepairRequested;
    std::function<void()> reportGameUpdate;
    std::function<void()> reportLauncherUpdate;
    // Brings the running game's window to the front; false when there is none.
    std::function<bool()> activateGameWindow;
    // Whether a game is running (holds its instance name); the game side's probe by default.
    std::function<bool()> isGameRunning;
};

// The four telemetry hooks over a reporter (which must outlive the hooks).
void UseReporter(DialogHooks& hooks, telemetry::Reporter& reporter);

// The handle the context's message boxes name an owner by.
app::WindowId WindowIdOf(const QWidget* window);

class Dialogs final : public app::DialogService {
  public:
    Dialogs(app::LauncherContext& context, Toolkit& toolkit, DialogHooks hooks = {});
    ~Dialogs() override;
    Dialogs(const Dialogs&) = delete;
    Dialogs& operator=(const Dialogs&) = delete;

    // The owner of every window that names none; nullptr forgets it.
    void SetMainWindow(QWidget* mainWindow);
    QWidget* MainWindow() const { return mainWindow_; }

    // DialogService
    void ShowMessageBox(const app::MessageBoxRequest& request) override;
    void ShowOptionsBox(const app::OptionsBoxRequest& request) override;

    // The settings window (one at a time); `done` gets 1 for confirm, 0 for cancel.
    void OpenSettings(std::function<void(int)> done = {});
    // Closes an open settings window as a cancel (before the main window hides).
    void CloseSettings();
    // The game folder or the flow changed (message 2126): the settings pages show it.
    void RefreshSettings();
    // The open settings window; nullptr when there is none or it is closing.
    QWidget* SettingsWindow() const;

    // The install-path window for gamePath. `neededBytes` is what the game's remote manifest
    // needs (0 while it is not known: the window then shows the usual 8 GiB). A folder the
    // player picks becomes <folder>/Varnholt Game and the game path at once. `done` gets true
    // when the player confirms (install now) or false on cancel, with the game folder then.
    void ChooseInstallFolder(uint64_t neededBytes,
                             std::function<void(bool install, const std::string& folder)> done);

    // The pre-download confirmation with preDownloadBytes and the launcher drive's free space.
    void OpenPreDownload(std::function<void(int)> done);

    // The pre-download details popup above `anchor` (the pre-download panel, in the main
    // window's coordinates). Nothing without a main window.
    void ShowPreDownloadPopup(const QRect& anchor, const QString& sizes, const QString& time,
                              const QString& speed);
    void UpdatePreDownloadPopup(const QString& time, const QString& speed);
    void SetPreDownloadPopupSizes(const QString& sizes);
    void ClosePreDownloadPopup();
    bool PreDownloadPopupOpen() const { return !popup_.isNull(); }

    // Opens an address, or with `isKey` the channel's link of that name (http, https and mailto
    // only; anything else is refused and written to the launcher log).
    void OpenLink(const std::string& text, bool isKey);

    app::LauncherContext& Context() { return context_; }
    Toolkit& Kit() { return toolkit_; }
    const DialogHooks& Hooks() const { return hooks_; }
    // A window the dialogs opened (or the main window) by its handle; nullptr when it is gone.
    QWidget* WindowById(app::WindowId id) const;

  private:
    // Remembers a window the dialogs opened, for owner lookups and the front-window notice.
    void Track(QWidget* window);

    app::LauncherContext& context_;
    Toolkit& toolkit_;
    DialogHooks hooks_;
    QPointer<QWidget> mainWindow_;
    QPointer<QWidget> settings_;
    SettingForm* settingsForm_ = nullptr;  // valid while settings_ is
    QPointer<QWidget> popup_;
    struct Opened {
        QPointer<QWidget> window;
        QMetaObject::Connection notice;  // the front-window notice when it goes
    };
    std::vector<Opened> opened_;
};

}  // namespace vh::ui
