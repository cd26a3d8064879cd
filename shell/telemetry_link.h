// Joins telemetry to the launcher: a reporter that sends through the process's download engine
// on the background thread and reads the launcher's values from the context, and the context's
// telemetry port (the settings report). The engine's host, the flow's host and the game start
// hand their events to Reporter().
#pragma once

#include "app/launcher_context.h"
#include "download/download_manager.h"
#include "telemetry/reporter.h"

namespace vh::app {

class TelemetryLink final : public TelemetryPort {
  public:
    TelemetryLink(LauncherContext& context, download::DownloadManager& engine);

    telemetry::Reporter& Reporter() { return reporter_; }

    // Thread 0, before the background thread stops: gives every report queued so far one
    // attempt (none while its endpoint rests) and returns when that is done. Reports posted
    // but not yet built are sent first.
    void SendQueuedReportsNow();

    // TelemetryPort
    void ReportSettings(const std::string& autostartText, const std::string& closeText,
                        int32_t downloadLimit, int32_t predlcLimit) override;

  private:
    // Background thread, once per event.
    telemetry::LauncherFacts CurrentFacts();

    LauncherContext& context_;
    download::DownloadManager& engine_;
    telemetry::Reporter reporter_;
};

}  // namespace vh::app
