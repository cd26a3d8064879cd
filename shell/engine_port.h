// Joins the download engine and the launcher context: the engine's host (background thread,
// main window, save folder, speed limits) and the context's download port (initialise, pump,
// stop, limits). The headless mode can put its own gate addresses, CA file and limits on top
// for one run.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/launcher_context.h"
#include "download/download_manager.h"
#include "download/host.h"
#include "telemetry/reporter.h"

namespace vh::app {

struct EngineOverrides {
    std::vector<std::string> gateUrls;  // in place of "GateURLs" when not empty
    std::string caFile;                 // in place of "CaFile" when not empty
    std::optional<int64_t> limitKib;    // downloads; 0 means no limit
    std::optional<int64_t> predownloadLimitKib;
};

class EnginePort final : public download::DownloadHost, public DownloadPort {
  public:
    EnginePort(LauncherContext& context, download::DownloadManager& engine,
               EngineOverrides overrides = {});

    // DownloadHost
    void PostToBackground(std::function<void()> task) override;
    void PostToMainWindow(uint32_t message, int64_t firstValue, int64_t secondValue) override;
    std::string SaveFolder() override;
    download::SpeedLimit ReadSpeedLimit(int32_t mode) override;
    bool UseWebExtraParam() override;
    // The engine's telemetry (pause, resume, a finished download set) goes to `reporter`;
    // without one it is dropped. Set before the background thread starts.
    void SetReporter(telemetry::Reporter* reporter) { reporter_ = reporter; }
    // Initialize hands the report endpoints of the settings and the run's CA file here. Set
    // before the background thread starts.
    using ReportEndpointsSink =
        std::function<void(const settings::GateSettings& gate, const std::string& caFile)>;
    void SetReportEndpoints(ReportEndpointsSink sink) { reportEndpoints_ = std::move(sink); }
    void ReportLauncherStep(const std::string& printInfo, const std::string& speed,
                            const std::string& size, const std::string& actionType,
                            const std::string& step, bool immediate) override;
    void ReportLauncherDetail(const std::string& actionId, const std::string& speed,
                              const std::string& size, const std::string& downloadTime) override;
    void ReportAttribution(const std::string& eventName, const std::string& value1,
                           const std::string& value2, const std::string& value3) override;

    void ReportTransferFailure(const std::string& path, const std::string& address,
                               const std::string& reason) override;
    void ReportFailOver(const std::string& path, const std::string& address,
                        const std::string& nextBase) override;

    // The address last asked for `path` when its transfer or request failed for good; empty
    // when it did not. Any thread.
    std::string FailedAddressOf(const std::string& path) const;

    // DownloadPort
    void Initialize(const settings::GateSettings& gate) override;
    void Pump() override;
    void MarkNotRunning() override;
    void Stop() override;
    void ApplySpeedLimit(int mode) override;

  private:
    LauncherContext& context_;
    download::DownloadManager& engine_;
    EngineOverrides overrides_;
    telemetry::Reporter* reporter_ = nullptr;
    ReportEndpointsSink reportEndpoints_;
    mutable std::mutex failureMutex_;
    std::map<std::string, std::string> failedAddresses_;  // by path; guarded by failureMutex_
};

}  // namespace vh::app
