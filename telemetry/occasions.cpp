/*
 * Turns each launcher occasion into the fixed set of reports it produces. Launcher details and
 * attribution events go out at once, while UI clicks and the steps sent through ReportQueuedStep
 * wait in the sender's per-endpoint queues until the idle flow releases them. Every function here
 * only calls the Reporter and returns, so building and sending happen later on the Reporter's
 * background task and the sender's thread.
 */
#include "telemetry/occasions.h"

namespace vh::telemetry {

namespace {

// A click that is counted as a launcher detail and as an attribution event.
void ReportClick(Reporter& reporter, const char* actionId, const char* eventName) {
    reporter.ReportLauncherDetail(actionId, "", "", "");
    reporter.ReportAttribution(eventName, "", "", "");
}

void ReportQueuedStep(Reporter& reporter, const std::string& printInfo, const char* step) {
    // The final false queues the step instead of sending it at once, so it waits for the idle flow
    // alongside UI clicks and settings.
    reporter.ReportLauncherStep(printInfo, "", "", "", step, false);
}

}  // namespace

void ReportMainWindowCreated(Reporter& reporter) {
    // Unlike ReportClick, which passes empty strings, this occasion sends "0" for every value of
    // both reports.
    reporter.ReportLauncherDetail("13", "0", "0", "0");
    reporter.ReportAttribution("click_launch_start_open", "0", "0", "0");
}

void ReportGameButton(Reporter& reporter, GameButtonAction action) {
    switch (action) {
        case GameButtonAction::Install:
            // Install alone also records a UI click, so it produces four reports where the other
            // buttons produce three.
            ReportClick(reporter, "14", "click_launch_download_game");
            reporter.ReportUiClick("click_button", "install");
            ReportQueuedStep(reporter, "", "install");
            break;
        case GameButtonAction::Play:
            ReportClick(reporter, "18", "click_launch_play_game");
            ReportQueuedStep(reporter, "", "play");
            break;
        case GameButtonAction::Continue:
            ReportClick(reporter, "16", "click_launch_continue_download_game");
            ReportQueuedStep(reporter, "", "continue");
            break;
        case GameButtonAction::Update:
            ReportClick(reporter, "20", "click_launch_update_game");
            ReportQueuedStep(reporter, "", "update");
            break;
    }
}

void ReportSettingsGameUpdate(Reporter& reporter) {
    // Uses the same action id and event name as the game button's Update, but sends no queued
    // step.
    ReportClick(reporter, "20", "click_launch_update_game");
}

void ReportSettingsLauncherUpdate(Reporter& reporter) {
    ReportClick(reporter, "21", "click_launch_update_launcher");
}

void ReportPreDownloadAccepted(Reporter& reporter) {
    ReportQueuedStep(reporter, "", "pre_install");
}

void ReportGameStarted(Reporter& reporter) {
    // Sends the same step as ReportPreDownloadAccepted; only the print info "rungame" tells the
    // two apart.
    ReportQueuedStep(reporter, "rungame", "pre_install");
}

void ReportCommunityLink(Reporter& reporter, const std::string& linkId) {
    constexpr std::string_view kForumPrefix = "Forum_";
    // Only a leading prefix is removed: "Forum_news" becomes "news", while "forum_news" and
    // "news_Forum_" pass unchanged.
    const std::string action =
        linkId.starts_with(kForumPrefix) ? linkId.substr(kForumPrefix.size()) : linkId;
    reporter.ReportUiClick("community", action);
}

void ReportGamePathChanged(Reporter& reporter) {
    reporter.ReportUiClick("setting_button", "game_path");
}

void ReportRepairRequested(Reporter& reporter) {
    reporter.ReportUiClick("setting_button", "click_repair");
}

}  // namespace vh::telemetry
