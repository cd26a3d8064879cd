// Sends the launcher's usage reports to the tracking and the attribution endpoint. Every
// operation may be called from any thread: it copies its arguments into a task for the
// background thread, which takes the launcher's values at that moment, builds the body and
// hands it to the report sender, to be sent at once or queued for the idle flow; the sender's
// own thread does the network part. Nothing comes back to the caller, and a failed send is
// lost without a trace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "telemetry/events.h"
#include "telemetry/report_sender.h"

namespace vh::telemetry {

class Reporter {
  public:
    using PostTask = std::function<void(std::function<void()>)>;

    // `postToBackground` runs a task on the background thread; `launcherFacts` and `clock` are
    // asked there, once per event.
    Reporter(ReportSender& sender, PostTask postToBackground,
             std::function<LauncherFacts()> launcherFacts, MachineFacts machine,
             std::function<EventTime()> clock = CurrentEventTime);
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    // Queued.
    void ReportUiClick(const std::string& uiType, const std::string& action);
    // At once.
    void ReportLauncherDetail(const std::string& actionId, const std::string& speed,
                              const std::string& size, const std::string& downloadTime);
    void ReportLauncherStep(const std::string& printInfo, const std::string& speed,
                            const std::string& size, const std::string& actionType,
                            const std::string& step, bool immediate);
    // Queued.
    void ReportSettings(const std::string& autostartText, const std::string& closeText,
                        int64_t installLimit, int64_t preInstallLimit);
    // At once.
    void ReportAttribution(const std::string& eventName, const std::string& value1,
                           const std::string& value2, const std::string& value3);

    static EventTime CurrentEventTime();

  private:
    // On the background thread: the values every body is built from.
    ReportValues Snapshot() const;
    // Builds and submits on the background thread; an empty endpoint turns the kind off.
    void SendTracking(std::function<std::string(const ReportValues&)> build, bool immediate);

    ReportSender& sender_;
    const PostTask post_;
    const std::function<LauncherFacts()> launcherFacts_;
    const MachineFacts machine_;
    const std::function<EventTime()> clock_;
};

}  // namespace vh::telemetry
