#include "shell/telemetry_link.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

#include "game/game_process.h"
#include "platform/clock.h"
#include "util/path.h"
#include "util/system_info.h"

namespace vh::app {

TelemetryLink::TelemetryLink(LauncherContext& context, download::DownloadManager& engine)
    : context_(context),
      engine_(engine),
      reporter_(
          sender_,
          [&context](std::function<void()> task) {
              context.Threads().Post(platform::ThreadId::Background, std::move(task));
          },
          [this] { return CurrentFacts(); }, telemetry::MachineFacts::ForThisMachine()) {}

void TelemetryLink::ReportSettings(const std::string& autostartText, const std::string& closeText,
                                   int32_t downloadLimit, int32_t predlcLimit) {
    reporter_.ReportSettings(autostartText, closeText, downloadLimit, predlcLimit);
}

void TelemetryLink::ConfigureEndpoints(const settings::GateSettings& gate,
                                       const std::string& caFile) {
    sender_.Configure({gate.trackUrl.value_or(telemetry::DefaultTrackUrl()),
                       gate.attributionUrl.value_or(telemetry::DefaultAttributionUrl()), caFile});
}

void TelemetryLink::FinishReports() {
    const int64_t deadline = platform::MonotonicMs() + telemetry::ReportSender::kExitBoundMs;
    // Signals when the task is gone, whether it ran or its loop dropped it.
    struct Signal {
        std::promise<void> done;
        ~Signal() { done.set_value(); }
    };
    auto signal = std::make_shared<Signal>();
    std::future<void> built = signal->done.get_future();
    // Tasks run in order, so the reports posted before this are submitted by the time it runs;
    // a background thread busy with a long request gets no more than the bound.
    context_.Threads().Post(platform::ThreadId::Background, [signal] {});
    signal.reset();
    built.wait_for(
        std::chrono::milliseconds(std::max<int64_t>(0, deadline - platform::MonotonicMs())));
    if (const size_t dropped = sender_.Finish(deadline); dropped > 0)
        context_.Log(std::to_string(dropped) +
                     " reports dropped at exit: their endpoints did not "
                     "take them in time");
}

telemetry::LauncherFacts TelemetryLink::CurrentFacts() {
    const settings::LauncherSettings settings = context_.Settings();
    const VersionTexts versions = context_.Versions();
    telemetry::LauncherFacts facts;
    facts.language = settings.languageCode;
    // The windows show the settings' language; a switch takes effect when they are rebuilt.
    facts.uiLanguage = settings.languageCode;
    facts.gid = context_.Gid();
    facts.gameVersion = versions.gameVersion;
    facts.targetGameVersion = versions.targetGameVersion;
    facts.remoteManifestVersion = versions.remoteManifestVersion;
    facts.preDownloadVersion = context_.PreDownloadVersion();
    facts.gamePath = settings.gamePath;
    // Written as the game folder is, without a trailing separator.
    facts.launcherFolder = util::NormalizeFolderPath(context_.GetFolders().launcherFolder);
    facts.downloadSpeedSetting = settings.downloadSpeed;
    facts.gameRunning = game::IsGameRunning();
    facts.lowestSpeed = engine_.LowestSpeed();
    facts.highestSpeed = engine_.HighestSpeed();
    facts.lowestSpeedLocation = engine_.LowestSpeedLocation();
    uint64_t total = 0, free = 0;
    if (!settings.gamePath.empty() && util::GetDiskSpace(settings.gamePath, total, free))
        facts.freeBytes = static_cast<int64_t>(free);
    return facts;
}

}  // namespace vh::app
