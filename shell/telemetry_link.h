// Joins telemetry to the launcher: a reporter that builds its reports on the background thread
// from the context's values and the engine's figures, the sender that takes them to the
// endpoints on its own thread, and the context's telemetry port (the settings report). The
// engine's host, the flow's host and the game start hand their events to Reporter().
#pragma once

#include "app/launcher_context.h"
#include "download/download_manager.h"
#include "settings/records.h"
#include "telemetry/report_sender.h"
#include "telemetry/reporter.h"

namespace vh::app {

class TelemetryLink final : public TelemetryPort {
  public:
    TelemetryLink(LauncherContext& context, download::DownloadManager& engine);

    telemetry::Reporter& Reporter() { return reporter_; }
    telemetry::ReportSender& Sender() { return sender_; }

    // The endpoints of the deployment ("TrackURL", "AttributionURL", absent: the built-in ones)
    // and the certificates trusted besides the system store. Any thread.
    void ConfigureEndpoints(const settings::GateSettings& gate, const std::string& caFile);

    // Thread 0, at exit, before the background thread stops: the reports posted so far are
    // built and get their attempt, all within ReportSender::kExitBoundMs; what is left then is
    // dropped, and the launcher log says how many. Later reports are dropped.
    void FinishReports();

    // TelemetryPort
    void ReportSettings(const std::string& autostartText, const std::string& closeText,
                        int32_t downloadLimit, int32_t predlcLimit) override;

  private:
    // Background thread, once per event.
    telemetry::LauncherFacts CurrentFacts();

    LauncherContext& context_;
    download::DownloadManager& engine_;
    telemetry::ReportSender sender_;
    telemetry::Reporter reporter_;
};

}  // namespace vh::app
