/*
 * Implements the launcher's dialog service. Each window opened here comes from a form's Create on
 * the toolkit, is recorded by Track and is shown over the main window or a named owner. Track
 * keeps opened_ as weak pointers, each with a destroyed-signal connection that posts
 * MSG_BECAME_LAST_WINDOW while a main window is set. WindowById resolves message-box owners from
 * that same list. The settings window lives in settings_ and settingsForm_, and the pre-download
 * popup in popup_; each is raised or replaced rather than opened twice.
 */
#include "ui/dialogs/dialogs.h"

#include "game/game_process.h"
#include "protocol/messages.h"
#include "telemetry/occasions.h"
#include "ui/dialogs/install_forms.h"
#include "ui/dialogs/message_boxes.h"
#include "ui/dialogs/setting_form.h"
#include "ui/kit/channel_config.h"

namespace vh::ui {

void UseReporter(DialogHooks& hooks, telemetry::Reporter& reporter) {
    hooks.reportGamePathChanged = [&reporter] { telemetry::ReportGamePathChanged(reporter); };
    hooks.reportRepairRequested = [&reporter] { telemetry::ReportRepairRequested(reporter); };
    hooks.reportGameUpdate = [&reporter] { telemetry::ReportSettingsGameUpdate(reporter); };
    hooks.reportLauncherUpdate = [&reporter] { telemetry::ReportSettingsLauncherUpdate(reporter); };
}

app::WindowId WindowIdOf(const QWidget* window) {
    // A window's handle is its address; WindowById treats 0 as the main window.
    return reinterpret_cast<app::WindowId>(window);
}

Dialogs::Dialogs(app::LauncherContext& context, Toolkit& toolkit, DialogHooks hooks)
    : context_(context), toolkit_(toolkit), hooks_(std::move(hooks)) {
    // With no probe supplied, the game side's own check answers.
    if (!hooks_.isGameRunning)
        hooks_.isGameRunning = [] { return game::IsGameRunning(); };
}

Dialogs::~Dialogs() {
    // The windows outlive nothing they point to: close what is still open, without results.
    if (popup_)
        delete popup_.data();
    for (Opened& opened : opened_) {
        // Cutting the notice first keeps the destroyed lambda, which uses `this`, from running
        // while the dialogs are being torn down.
        QObject::disconnect(opened.notice);
        delete opened.window.data();
    }
}

void Dialogs::SetMainWindow(QWidget* mainWindow) {
    mainWindow_ = mainWindow;
}

QWidget* Dialogs::WindowById(app::WindowId id) const {
    // With no main window, id 0 resolves to null and ShowMessageBox drops the request.
    if (id == 0 || (mainWindow_ && id == WindowIdOf(mainWindow_)))
        return mainWindow_;
    for (const Opened& opened : opened_) {
        if (opened.window && WindowIdOf(opened.window) == id)
            return opened.window;
    }
    return nullptr;
}

void Dialogs::Track(QWidget* window) {
    // Dropping entries whose window is already gone on each Track keeps the list from growing with
    // closed dialogs.
    std::erase_if(opened_, [](const Opened& opened) { return opened.window.isNull(); });
    // The owner becomes the front window again: a language switch that waited for this window
    // to go happens now.
    QMetaObject::Connection notice = QObject::connect(window, &QObject::destroyed, [this] {
        // Posts only while a main window exists, so windows closing after SetMainWindow(nullptr)
        // notify nobody.
        if (mainWindow_)
            context_.PostToMainWindow(app::MSG_BECAME_LAST_WINDOW, 0, 0);
    });
    opened_.push_back({window, notice});
}

void Dialogs::ShowMessageBox(const app::MessageBoxRequest& request) {
    QWidget* owner = WindowById(request.owner);
    // The named owner is gone (or there is no main window): nothing to show the box over.
    if (!owner)
        return;
    if (MessageBoxWindow* box = MessageBoxWindow::Create(toolkit_, request)) {
        Track(box->Window());
        box->Show(owner);
    }
}

void Dialogs::ShowOptionsBox(const app::OptionsBoxRequest& request) {
    if (!mainWindow_)
        return;
    if (OptionsBoxWindow* box = OptionsBoxWindow::Create(toolkit_, request)) {
        Track(box->Window());
        box->Show(mainWindow_);
    }
}

void Dialogs::OpenSettings(std::function<void(int)> done) {
    // settingsForm_ is dereferenced only behind settings_, which is null once the window is
    // deleted. A finished but still-alive form counts as closed, so a fresh one is created.
    if (settings_ && !settingsForm_->Finished()) {
        settings_->raise();
        settings_->activateWindow();
        return;
    }
    if (SettingForm* form = SettingForm::Create(*this, std::move(done))) {
        settings_ = form->Window();
        settingsForm_ = form;
        Track(form->Window());
        form->Show(mainWindow_);
    }
}

QWidget* Dialogs::SettingsWindow() const {
    return settings_ && !settingsForm_->Finished() ? settings_.data() : nullptr;
}

void Dialogs::CloseSettings() {
    if (settings_ && !settingsForm_->Finished())
        settings_->close();  // the system close: a cancel
}

void Dialogs::RefreshSettings() {
    if (settings_ && !settingsForm_->Finished())
        settingsForm_->Refresh();
}

void Dialogs::ChooseInstallFolder(
    uint64_t neededBytes, std::function<void(bool install, const std::string& folder)> done) {
    // Runs as a posted task, perhaps after the dialogs are gone: it holds only the context.
    auto answer = [&context = context_, done = std::move(done)](int result) {
        if (done)
            done(result == 1, context.GamePath());
    };
    if (SetupPathForm* form = SetupPathForm::Create(*this, neededBytes, std::move(answer))) {
        Track(form->Window());
        form->Show(mainWindow_);
    }
}

void Dialogs::OpenPreDownload(std::function<void(int)> done) {
    if (PreDlcForm* form = PreDlcForm::Create(*this, std::move(done))) {
        Track(form->Window());
        form->Show(mainWindow_);
    }
}

void Dialogs::ShowPreDownloadPopup(const QRect& anchor, const QString& sizes, const QString& time,
                                   const QString& speed) {
    // Only one popup exists: any previous one is closed before the new one takes popup_.
    ClosePreDownloadPopup();
    popup_ = PreDlcPopupForm::Create(*this, anchor);
    PreDlcPopupForm::SetTexts(popup_, &sizes, &time, &speed);
}

void Dialogs::UpdatePreDownloadPopup(const QString& time, const QString& speed) {
    PreDlcPopupForm::SetTexts(popup_, nullptr, &time, &speed);
}

void Dialogs::SetPreDownloadPopupSizes(const QString& sizes) {
    PreDlcPopupForm::SetTexts(popup_, &sizes, nullptr, nullptr);
}

void Dialogs::ClosePreDownloadPopup() {
    if (popup_)
        popup_->close();
    // Cleared even when close does not delete the widget, so PreDownloadPopupOpen reports false at
    // once.
    popup_ = nullptr;
}

void Dialogs::OpenLink(const std::string& text, bool isKey) {
    if (!mainWindow_)
        return;
    // Refused links are written to the launcher log through the context.
    ui::OpenLink(context_.Channel().links, text, isKey,
                 [this](const std::string& line) { context_.Log(line); });
}

}  // namespace vh::ui
