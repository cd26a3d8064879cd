/*
 * Turns each report call into a task posted to the background thread. The task reads the endpoint
 * from the sender, takes a Snapshot of the machine, launcher and clock values at that moment,
 * builds the body with the pure functions of events.h and submits it. Whether a kind goes out at
 * once or is queued is fixed here for each kind, except for steps, where the caller decides.
 */
#include "telemetry/reporter.h"

#include "platform/clock.h"

namespace vh::telemetry {

Reporter::Reporter(ReportSender& sender, PostTask postToBackground,
                   std::function<LauncherFacts()> launcherFacts, MachineFacts machine,
                   std::function<EventTime()> clock)
    : sender_(sender),
      post_(std::move(postToBackground)),
      launcherFacts_(std::move(launcherFacts)),
      machine_(std::move(machine)),
      clock_(std::move(clock)) {}

EventTime Reporter::CurrentEventTime() {
    const platform::UtcDateTime now = platform::CurrentUtc();
    // Copies the platform's UTC fields one to one, in EventTime's declaration order.
    return {now.year, now.month, now.day, now.hour, now.minute, now.second};
}

ReportValues Reporter::Snapshot() const {
    // Without a launcherFacts function the body is built from defaults: empty strings, zero speeds
    // and a freeBytes of -1.
    return {machine_, launcherFacts_ ? launcherFacts_() : LauncherFacts{}, clock_()};
}

void Reporter::SendTracking(std::function<std::string(const ReportValues&)> build, bool immediate) {
    // The caller's strings were captured by value into build, so nothing in the task refers to the
    // caller's stack when it runs later.
    post_([this, build = std::move(build), immediate] {
        // The URL is read when the task runs, not when it is posted, so a Configure in between
        // decides where the report goes, or whether it goes at all.
        const std::string url = sender_.TrackUrl();
        if (url.empty())
            return;
        sender_.Submit(build(Snapshot()), url, immediate);
    });
}

void Reporter::ReportUiClick(const std::string& uiType, const std::string& action) {
    SendTracking([=](const ReportValues& values) { return UiClickBody(values, uiType, action); },
                 false);
}

void Reporter::ReportLauncherDetail(const std::string& actionId, const std::string& speed,
                                    const std::string& size, const std::string& downloadTime) {
    SendTracking(
        [=](const ReportValues& values) {
            return LauncherDetailBody(values, actionId, speed, size, downloadTime);
        },
        true);
}

void Reporter::ReportLauncherStep(const std::string& printInfo, const std::string& speed,
                                  const std::string& size, const std::string& actionType,
                                  const std::string& step, bool immediate) {
    StepReport report{printInfo, speed, size, actionType, step};
    SendTracking([report = std::move(report)](
                     const ReportValues& values) { return LauncherStepBody(values, report); },
                 immediate);
}

void Reporter::ReportSettings(const std::string& autostartText, const std::string& closeText,
                              int64_t installLimit, int64_t preInstallLimit) {
    SendTracking(
        [=](const ReportValues& values) {
            return SettingsBody(values, autostartText, closeText, installLimit, preInstallLimit);
        },
        false);
}

void Reporter::ReportAttribution(const std::string& eventName, const std::string& value1,
                                 const std::string& value2, const std::string& value3) {
    post_([=, this] {
        const std::string url = sender_.AttributionUrl();
        if (url.empty())
            return;
        // Attribution is always immediate, so while its endpoint rests these events are dropped
        // rather than queued.
        sender_.Submit(AttributionQuery(Snapshot(), eventName, value1, value2, value3), url, true);
    });
}

}  // namespace vh::telemetry
