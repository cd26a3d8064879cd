/*
 * Connects the launcher context and the download engine in both directions. Engine callbacks
 * (background tasks, main-window messages, save folder, speed limits) go to the context, and the
 * context's initialise, pump, shutdown, stop and limit calls go straight to the engine. Headless
 * overrides for gate addresses, CA file and limits win over the context's settings when they are
 * given. Telemetry goes to the reporter when one is set and is dropped otherwise. Final transfer
 * failures are logged, and the last address per path is kept under a mutex so any thread can read
 * it through FailedAddressOf.
 */
#include "shell/engine_port.h"

#include <limits>

#include "util/path.h"

namespace vh::app {

EnginePort::EnginePort(LauncherContext& context, download::DownloadManager& engine,
                       EngineOverrides overrides)
    : context_(context), engine_(engine), overrides_(std::move(overrides)) {}

void EnginePort::PostToBackground(std::function<void()> task) {
    context_.Threads().Post(platform::ThreadId::Background, std::move(task));
}

void EnginePort::PostToMainWindow(uint32_t message, int64_t firstValue, int64_t secondValue) {
    context_.PostToMainWindow(static_cast<int32_t>(message), firstValue, secondValue);
}

std::string EnginePort::SaveFolder() {
    return context_.SaveFolder();
}

// Mode 1 picks the pre-download limit and every other mode picks the download limit.
download::SpeedLimit EnginePort::ReadSpeedLimit(int32_t mode) {
    const std::optional<int64_t>& forced =
        mode == 1 ? overrides_.predownloadLimitKib : overrides_.limitKib;
    download::SpeedLimit limit;
    // A forced value replaces the settings. For example, 2048 gives an enabled limit of 2048
    // KiB/s, while 0 or a negative value gives a disabled limit of 0. Values above INT32_MAX are
    // clamped before the cast so they cannot wrap.
    if (forced) {
        limit.enabled = *forced > 0;
        limit.kibPerSecond =
            static_cast<int32_t>(std::min<int64_t>(*forced, std::numeric_limits<int32_t>::max()));
        if (!limit.enabled)
            limit.kibPerSecond = 0;
        return limit;
    }
    settings::LauncherSettings settings = context_.Settings();
    limit.enabled = mode == 1 ? settings.predlcLimit : settings.downloadLimit;
    limit.kibPerSecond = mode == 1 ? settings.predlcSpeed : settings.downloadSpeed;
    return limit;
}

bool EnginePort::UseWebExtraParam() {
    return context_.useWebExtraParam;
}

void EnginePort::Initialize(const settings::GateSettings& gate) {
    download::DownloadSettings settings;
    // An empty override list or CA file means none was given, so the gate settings' value is used.
    settings.gateUrls = overrides_.gateUrls.empty() ? gate.gateUrls : overrides_.gateUrls;
    settings.caFile = overrides_.caFile.empty() ? gate.caFile : overrides_.caFile;
    // A false result does not stop the run: only the CA file's extra certificates are dropped, and
    // the engine's reason is logged.
    if (!engine_.Initialize(*this, settings)) {
        context_.Log("the extra certificates of " + settings.caFile +
                     " are not used (only the system's are trusted): " + engine_.CaFileProblem());
    }
    // The sink gets the CA file in effect, which may be the override rather than the gate's.
    if (reportEndpoints_)
        reportEndpoints_(gate, settings.caFile);
}

void EnginePort::Pump() {
    engine_.Pump();
}
void EnginePort::MarkNotRunning() {
    engine_.BeginShutdown();
}
void EnginePort::Stop() {
    engine_.Stop();
}
void EnginePort::ApplySpeedLimit(int mode) {
    engine_.ApplySpeedLimit(mode);
}

void EnginePort::ReportLauncherStep(const std::string& printInfo, const std::string& speed,
                                    const std::string& size, const std::string& actionType,
                                    const std::string& step, bool immediate) {
    if (reporter_ != nullptr)
        reporter_->ReportLauncherStep(printInfo, speed, size, actionType, step, immediate);
}

void EnginePort::ReportLauncherDetail(const std::string& actionId, const std::string& speed,
                                      const std::string& size, const std::string& downloadTime) {
    if (reporter_ != nullptr)
        reporter_->ReportLauncherDetail(actionId, speed, size, downloadTime);
}

void EnginePort::ReportAttribution(const std::string& eventName, const std::string& value1,
                                   const std::string& value2, const std::string& value3) {
    if (reporter_ != nullptr)
        reporter_->ReportAttribution(eventName, value1, value2, value3);
}

void EnginePort::ReportTransferFailure(const std::string& path, const std::string& address,
                                       const std::string& reason) {
    context_.Log(path + " failed on every server; the last one asked: " + address + " (" + reason +
                 ")");
    // Only the latest failing address per path is kept, so a later failure for the same path
    // overwrites it.
    std::lock_guard lock(failureMutex_);
    failedAddresses_[path] = address;
}

void EnginePort::ReportFailOver(const std::string& /*path*/, const std::string& address,
                                const std::string& nextBase) {
    context_.Log("giving up on " + address + " after its retries; trying " + nextBase);
}

std::string EnginePort::FailedAddressOf(const std::string& path) const {
    std::lock_guard lock(failureMutex_);
    auto it = failedAddresses_.find(path);
    // The result is empty when the path never failed for good.
    return it != failedAddresses_.end() ? it->second : "";
}

}  // namespace vh::app
