// The bodies of the launcher's usage reports: four kinds of JSON event for the tracking
// endpoint and the query of the attribution callback, built from a snapshot of the values they
// carry. Pure functions, so every rule about which key appears when is testable on its own.
#pragma once

#include <cstdint>
#include <string>

namespace vh::telemetry {

inline constexpr char kGameId[] = "10043";
inline constexpr char kAppId[] = "com.quorvane.kwx.pc.int";

// What the reports say about this machine; the same for the whole process.
struct MachineFacts {
    // "pc_id", "idfa" and "uuid" alike: util::MachineId, the launcher's keyed hash of the
    // machine id (never the raw id, never the host name).
    std::string machineId;
    std::string osVersion;      // "system_ver", "os_version"
    std::string osProductName;  // "system"
    std::string cpu;
    std::string localAddress;  // the first IPv4 address; empty when the machine has none

    static MachineFacts ForThisMachine();
};

// The launcher's values at the moment an event is built.
struct LauncherFacts {
    std::string language;    // the settings' language code
    std::string uiLanguage;  // the language the windows currently show
    std::string gid;         // the channel
    std::string gameVersion;
    std::string targetGameVersion;
    std::string remoteManifestVersion;
    std::string preDownloadVersion;
    std::string gamePath;
    std::string launcherFolder;  // absolute
    int32_t downloadSpeedSetting = 0;
    bool gameRunning = false;
    // The download engine's figures since its last statistics reset.
    int64_t lowestSpeed = 0;
    int64_t highestSpeed = 0;
    std::string lowestSpeedLocation;
    // Free bytes for this user where the game lives; negative when unknown.
    int64_t freeBytes = -1;
};

// UTC wall-clock time of an event.
struct EventTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;

    std::string Date() const;         // "YYYY-MM-DD"
    std::string DateAndTime() const;  // "YYYY-MM-DD HH:MM:SS"
    int64_t SecondsSinceEpoch() const;
};

struct ReportValues {
    MachineFacts machine;
    LauncherFacts launcher;
    EventTime time;
};

struct StepReport {
    std::string printInfo, speed, size, actionType, step;
};

// "qvrolepcstarteruiclick": the action is lower-cased, the ui type kept as it is.
std::string UiClickBody(const ReportValues& values, const std::string& uiType,
                        const std::string& action);
// "qvrolepclauncherdetail": speed, size and download time only for the action ids that
// describe a transfer ("15", "17", "22").
std::string LauncherDetailBody(const ReportValues& values, const std::string& actionId,
                               const std::string& speed, const std::string& size,
                               const std::string& downloadTime);
// "qvrolepclauncher": one step of the player's way through install, update and play.
std::string LauncherStepBody(const ReportValues& values, const StepReport& report);
// "qvrolepcstartersetting": an empty autostart or close text leaves its key out.
std::string SettingsBody(const ReportValues& values, const std::string& autostartText,
                         const std::string& closeText, int64_t installLimit,
                         int64_t preInstallLimit);
// The attribution callback's query; every value is percent-encoded.
std::string AttributionQuery(const ReportValues& values, const std::string& eventName,
                             const std::string& value1, const std::string& value2,
                             const std::string& value3);

// "if_install_play" of a "pre_install" step: "1" when a pre-downloaded version newer than the
// installed one waits and the game is starting or running, "0" when it waits otherwise, "-1"
// when there is none.
std::string IfInstallPlay(const LauncherFacts& launcher, bool gameStarting);

// Per byte, ASCII letters only (the C locale's rule); UTF-8 sequences pass unchanged.
std::string LowerAscii(const std::string& text);

}  // namespace vh::telemetry
