// What the download engine needs from the launcher around it: the background thread, the main
// window, the save folder, the speed-limit settings and telemetry. The launcher context
// implements it; tests and tools implement it with a plain loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "download/settings.h"

namespace vh::download {

class DownloadHost {
  public:
    virtual ~DownloadHost() = default;

    // Runs `task` later on the background thread, the one that pumps the engine.
    virtual void PostToBackground(std::function<void()> task) = 0;
    // Delivers a numbered message to the main window on the UI thread.
    virtual void PostToMainWindow(uint32_t message, int64_t firstValue, int64_t secondValue) = 0;
    // The folder of dltrace.log.
    virtual std::string SaveFolder() = 0;
    // The user's limit for the mode. Called by Initialize and by ApplySpeedLimit, on the
    // thread that calls them; the engine keeps its own copy for the transfers it starts.
    virtual SpeedLimit ReadSpeedLimit(int32_t mode) = 0;
    // The gate's "UseWebExtraParam": file requests carry "?t=<tick>" against stale caches.
    virtual bool UseWebExtraParam() = 0;

    // A file transfer or an in-memory request failed for good (every attempt on every address
    // used up): the path it was asked with (as its failure reports it), the address last asked
    // and the reason delivered with the failure, for a person reading what went wrong. Called
    // on the thread that delivers the failure, before it is delivered.
    virtual void ReportTransferFailure(const std::string& /*path*/, const std::string& /*address*/,
                                       const std::string& /*reason*/) {}
    // A file transfer gave up on one address after its retries and goes on with the next: the
    // path, the address it gave up on and the base address it tries next. Background thread.
    virtual void ReportFailOver(const std::string& /*path*/, const std::string& /*address*/,
                                const std::string& /*nextBase*/) {}

    // Telemetry events, called on the background thread.
    virtual void ReportLauncherStep(const std::string& printInfo, const std::string& speed,
                                    const std::string& size, const std::string& actionType,
                                    const std::string& step, bool immediate) = 0;
    virtual void ReportLauncherDetail(const std::string& actionId, const std::string& speed,
                                      const std::string& size, const std::string& downloadTime) = 0;
    virtual void ReportAttribution(const std::string& eventName, const std::string& value1,
                                   const std::string& value2, const std::string& value3) = 0;
};

}  // namespace vh::download
