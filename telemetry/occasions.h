// The occasions the launcher reports, each as the reports it sends: the windows call these
// hooks for the player's clicks, and the flow and the game side for what happens on their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "telemetry/reporter.h"

namespace vh::telemetry {

// What the main window's game button showed when it was pressed.
enum class GameButtonAction { Install, Play, Continue, Update };

// The main window was created.
void ReportMainWindowCreated(Reporter& reporter);
// The game button was pressed (Install also for the install control of the main window's
// components, once the player confirmed the folder).
void ReportGameButton(Reporter& reporter, GameButtonAction action);
// The settings window's update buttons.
void ReportSettingsGameUpdate(Reporter& reporter);
void ReportSettingsLauncherUpdate(Reporter& reporter);
// The player accepted the pre-download.
void ReportPreDownloadAccepted(Reporter& reporter);
// The game was started.
void ReportGameStarted(Reporter& reporter);
// A community or social link button was clicked; `linkId` is its channel configuration id.
void ReportCommunityLink(Reporter& reporter, const std::string& linkId);
// The settings window accepted a new game folder, or the player asked for a repair.
void ReportGamePathChanged(Reporter& reporter);
void ReportRepairRequested(Reporter& reporter);

}  // namespace vh::telemetry
