/*
 * Adapts ui::Dialogs to the main window's dialog interface. WindowDialogs forwards the settings
 * calls and turns the install-folder and pre-download results into a yes/no callback. Its popup
 * opens on its first texts and closes when destroyed. Free helpers give the dialogs their
 * telemetry and game-window hooks, give the toolkit port its channel loader, and size the game
 * download from the manifest kept beside the game.
 */
#include "shell/window_dialogs.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <optional>

#include "manifest/manifest.h"
#include "ui/kit/channel_config.h"
#include "util/path.h"

namespace vh::app {

namespace {

// The popup window opens with the first texts, as the panel hands them over only then.
class DialogsPopup final : public ui::PreDownloadPopup {
  public:
    DialogsPopup(ui::Dialogs& dialogs, QWidget* panel) : dialogs_(dialogs), panel_(panel) {}
    // Closes the popup only if this object opened it, so a popup that never received texts leaves
    // the dialogs alone.
    ~DialogsPopup() override {
        if (shown_)
            dialogs_.ClosePreDownloadPopup();
    }

    void SetTexts(const QString& sizes, const QString& timeLeft, const QString& speed) override {
        // Later texts update the open popup; if it was closed meanwhile, the code below opens it
        // again at the panel.
        if (shown_ && dialogs_.PreDownloadPopupOpen()) {
            dialogs_.SetPreDownloadPopupSizes(sizes);
            dialogs_.UpdatePreDownloadPopup(timeLeft, speed);
            return;
        }
        // QPointer turns null once the panel widget is destroyed, so nothing opens for a panel
        // that is gone.
        if (!panel_)
            return;
        // The popup is placed in the main window's coordinates.
        const QRect anchor(panel_->mapTo(panel_->window(), QPoint(0, 0)), panel_->size());
        dialogs_.ShowPreDownloadPopup(anchor, sizes, timeLeft, speed);
        shown_ = true;
    }

  private:
    ui::Dialogs& dialogs_;
    QPointer<QWidget> panel_;
    bool shown_ = false;
};

}  // namespace

ui::DialogHooks DialogHooksFor(LauncherCore& core) {
    ui::DialogHooks hooks;
    ui::UseReporter(hooks, core.telemetryLink.Reporter());
    // Captures the core by reference, so the core must outlive the dialogs holding these hooks.
    hooks.activateGameWindow = [&core] { return core.gameLink.ActivateGameWindow(); };
    return hooks;
}

void ReadChannelConfigInto(ui::QtToolkitPort& port, ui::Toolkit& toolkit,
                           LauncherContext& context) {
    port.loadChannelConfig = [&toolkit, &context] {
        std::optional<ui::ChannelConfig> channel =
            ui::LoadChannelConfig(toolkit, context.Settings().languageCode);
        // When no configuration loads for the settings' language, the context keeps its current
        // channel and the port gets false.
        if (!channel)
            return false;
        context.SetChannel(std::move(channel->data));
        return true;
    };
}

uint64_t KnownGameDownloadBytes(const std::string& gamePath) {
    manifest::VersionManifest remote;
    std::string error;
    if (gamePath.empty() ||
        !manifest::ReadManifestFile(util::JoinPath(gamePath, "tmp_version_map.txt"), remote, error))
        return 0;
    uint64_t total = 0;
    // For example entries version, a of size 100 and b of size 0 total 100; entries of zero or
    // negative size add nothing.
    for (const auto& [name, entry] : remote) {
        // A flat document's "version" entry names the version, not a file.
        if (name != "version" && entry.size > 0)
            total += static_cast<uint64_t>(entry.size);
    }
    return total;
}

WindowDialogs::WindowDialogs(ui::Dialogs& dialogs, std::function<uint64_t()> neededBytes)
    : dialogs_(dialogs), neededBytes_(std::move(neededBytes)) {}

void WindowDialogs::OpenSettings() {
    // The main window hears of the close through the dialogs' front-window notice.
    dialogs_.OpenSettings();
}

void WindowDialogs::CloseSettings() {
    dialogs_.CloseSettings();
}

void WindowDialogs::RefreshSettings() {
    dialogs_.RefreshSettings();
}

void WindowDialogs::ChooseInstallFolder(std::function<void(bool confirmed)> done) {
    // Asked each time the window opens, so a manifest fetched since the start counts; with no
    // function the space is 0, not known.
    const uint64_t needed = neededBytes_ ? neededBytes_() : 0;
    dialogs_.ChooseInstallFolder(needed,
                                 [done = std::move(done)](bool install, const std::string&) {
                                     if (done)
                                         done(install);
                                 });
}

void WindowDialogs::OpenPreDownload(std::function<void(bool confirmed)> done) {
    dialogs_.OpenPreDownload([done = std::move(done)](int result) {
        // Only result 1 counts as confirmed; any other result, such as 0, reports false.
        if (done)
            done(result == 1);
    });
}

std::unique_ptr<ui::PreDownloadPopup> WindowDialogs::OpenPreDownloadPopup(QWidget* panel) {
    // Without a main window to place it in or a panel to anchor it to, callers get null and no
    // popup.
    if (!dialogs_.MainWindow() || !panel)
        return nullptr;
    return std::make_unique<DialogsPopup>(dialogs_, panel);
}

}  // namespace vh::app
