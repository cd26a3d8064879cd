/*
 * Builds telemetry payloads: JSON bodies for UI clicks, launcher details, launcher steps and
 * settings, and a URL query for attribution. Each takes a ReportValues holding the machine facts,
 * the launcher facts and the event time. ForThisMachine gathers the machine side; EventTime gives
 * the date fields of the bodies and the epoch seconds of the query. Actions and steps are
 * lowercased with LowerAscii, and every JSON body goes through the same compact serializer.
 */
#include "telemetry/events.h"

#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "download/text.h"
#include "manifest/version.h"
#include "util/machine_id.h"
#include "util/system_info.h"

namespace vh::telemetry {

namespace {

// Compact, non-ASCII letters as raw UTF-8; JsonCpp writes an object's keys in ascending order.
std::string Serialize(const Json::Value& body) {
    Json::StreamWriterBuilder builder;
    builder["emitUTF8"] = true;
    builder["indentation"] = "";
    return Json::writeString(builder, body);
}

void SetTime(Json::Value& body, const EventTime& time) {
    body["event_date"] = time.Date();
    body["event_time"] = time.DateAndTime();
}

}  // namespace

MachineFacts MachineFacts::ForThisMachine() {
    MachineFacts facts;
    facts.machineId = util::MachineId();
    facts.osVersion = util::OsVersionString();
    facts.osProductName = util::OsProductName();
    facts.cpu = util::CpuName();
    std::vector<std::string> addresses;
    // Only the first address found is kept; when none is found localAddress stays empty and the
    // bodies and query leave out their ip fields.
    if (util::LocalIpv4Addresses(addresses))
        facts.localAddress = addresses.front();
    return facts;
}

std::string EventTime::Date() const {
    char buffer[32];
    // Year padded to four places, month and day to two with zeros, joined by dashes; the buffer
    // bounds the text.
    std::snprintf(buffer, sizeof buffer, "%4d-%02d-%02d", year, month, day);
    return buffer;
}

std::string EventTime::DateAndTime() const {
    char buffer[32];
    // The leading space separates the date from the time, giving date, space,
    // hours:minutes:seconds.
    std::snprintf(buffer, sizeof buffer, " %02d:%02d:%02d", hour, minute, second);
    return Date() + buffer;
}

int64_t EventTime::SecondsSinceEpoch() const {
    using namespace std::chrono;
    // sys_days counts days from the Unix epoch, so days times 86400 plus the time of day gives
    // seconds, with no zone offset applied: one day after the epoch at 01:00:00 gives 90000.
    const sys_days days{
        year_month_day{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)}};
    return days.time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 + second;
}

std::string LowerAscii(const std::string& text) {
    std::string lower = text;
    // Only A to Z change; every other byte, including those of UTF-8 letters, stays as it is.
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string IfInstallPlay(const LauncherFacts& launcher, bool gameStarting) {
    // "-1" when no pre-download version is known or CompareVersions does not return 1; otherwise
    // "1" while the game is starting or running and "0" when it is not.
    if (launcher.preDownloadVersion.empty())
        return "-1";
    if (manifest::CompareVersions(launcher.preDownloadVersion, launcher.gameVersion,
                                  launcher.targetGameVersion) == 1) {
        return gameStarting || launcher.gameRunning ? "1" : "0";
    }
    return "-1";
}

std::string UiClickBody(const ReportValues& values, const std::string& uiType,
                        const std::string& action) {
    Json::Value body(Json::objectValue);
    body["log_type"] = "qvrolepcstarteruiclick";
    body["game_id"] = kGameId;
    body["pc_id"] = values.machine.machineId;
    body["uitype"] = uiType;
    body["action"] = LowerAscii(action);
    SetTime(body, values.time);
    return Serialize(body);
}

std::string LauncherDetailBody(const ReportValues& values, const std::string& actionId,
                               const std::string& speed, const std::string& size,
                               const std::string& downloadTime) {
    const LauncherFacts& launcher = values.launcher;
    Json::Value body(Json::objectValue);
    body["log_type"] = "qvrolepclauncherdetail";
    body["game_id"] = kGameId;
    body["idfa"] = values.machine.machineId;
    body["channel"] = launcher.gid;
    body["game_version"] = launcher.gameVersion;
    body["download_game_version"] = launcher.targetGameVersion;
    body["language"] = launcher.language;
    body["cpu"] = values.machine.cpu;
    // system_type is sent as win whatever operating system the machine facts name.
    body["system_type"] = "win";
    body["system_ver"] = values.machine.osVersion;
    body["action_id"] = actionId;
    // Only these three action ids carry speed, size and download time; other actions leave those
    // keys out.
    if (actionId == "15" || actionId == "17" || actionId == "22") {
        body["speed"] = speed;
        body["size"] = size;
        body["download_time"] = downloadTime;
    }
    SetTime(body, values.time);
    return Serialize(body);
}

std::string LauncherStepBody(const ReportValues& values, const StepReport& report) {
    const LauncherFacts& launcher = values.launcher;
    const std::string step = LowerAscii(report.step);
    // A printInfo of rungame marks the game as starting, which feeds if_install_play and blanks
    // print_info below.
    const bool gameStarting = report.printInfo == "rungame";
    Json::Value body(Json::objectValue);
    body["log_type"] = "qvrolepclauncher";
    body["game_id"] = kGameId;
    body["pc_id"] = values.machine.machineId;
    body["action_type"] = LowerAscii(report.actionType);
    body["step"] = step;
    SetTime(body, values.time);
    body["language"] = launcher.language;
    body["install_game_path"] = launcher.gamePath;
    body["install_launcher_path"] = launcher.launcherFolder;
    body["speed"] = report.speed;
    body["limit_speed"] = std::to_string(launcher.downloadSpeedSetting);
    body["size"] = report.size;
    if (!values.machine.localAddress.empty())
        body["ip"] = values.machine.localAddress;
    body["system_language"] = launcher.uiLanguage;
    body["system"] = values.machine.osProductName;
    body["lowest_speed"] = download::FormatSize(launcher.lowestSpeed);
    body["highest_speed"] = download::FormatSize(launcher.highestSpeed);
    body["lowest_speed_location"] = launcher.lowestSpeedLocation;
    body["game_version"] = launcher.gameVersion;
    body["download_game_version"] = launcher.remoteManifestVersion;
    // A negative freeBytes sends an empty left_capacity instead of a formatted size.
    body["left_capacity"] = launcher.freeBytes >= 0 ? download::FormatSize(launcher.freeBytes) : "";
    // The step was lowercased above, so a step given as PRE_INSTALL also gets if_install_play.
    if (step == "pre_install")
        body["if_install_play"] = IfInstallPlay(launcher, gameStarting);
    body["print_info"] = gameStarting ? "" : report.printInfo;
    return Serialize(body);
}

std::string SettingsBody(const ReportValues& values, const std::string& autostartText,
                         const std::string& closeText, int64_t installLimit,
                         int64_t preInstallLimit) {
    Json::Value body(Json::objectValue);
    body["log_type"] = "qvrolepcstartersetting";
    body["game_id"] = kGameId;
    body["pc_id"] = values.machine.machineId;
    body["language"] = values.launcher.language;
    // Empty texts leave their keys out, while both limits are always sent as decimal text.
    if (!autostartText.empty())
        body["if_autostart"] = autostartText;
    if (!closeText.empty())
        body["close_set"] = closeText;
    body["install_speed_limit"] = std::to_string(installLimit);
    body["pre_install_speed_limit"] = std::to_string(preInstallLimit);
    SetTime(body, values.time);
    return Serialize(body);
}

std::string AttributionQuery(const ReportValues& values, const std::string& eventName,
                             const std::string& value1, const std::string& value2,
                             const std::string& value3) {
    const MachineFacts& machine = values.machine;
    const LauncherFacts& launcher = values.launcher;
    // Each part appends the name, the URL-encoded value and an ampersand; fixed parts such as
    // store=pc go in unencoded.
    std::string query = "activity_kind=pc_starter&";
    auto part = [&query](const char* name, const std::string& value) {
        query += name;
        query += download::EncodeUrlComponent(value);
        query += '&';
    };
    part("uuid=", machine.machineId);
    part("gid=", launcher.gid);
    part("app_version=", launcher.gameVersion);
    part("app_id=", kAppId);
    part("app_name=", kAppId);
    part("package_name=", kAppId);
    part("created_at=", std::to_string(values.time.SecondsSinceEpoch()));
    query += "store=pc&";
    part("game_id=", kGameId);
    if (!machine.localAddress.empty())
        part("ip_address=", machine.localAddress);
    part("language=", launcher.language);
    part("os_version=", machine.osVersion);
    part("event_name=", eventName);
    // Only these three events carry event_value1 to event_value3; for others the values passed in
    // are ignored.
    if (eventName == "click_launch_pause_game" || eventName == "download_game_finish" ||
        eventName == "update_game_finish") {
        part("event_value1=", value1);
        part("event_value2=", value2);
        part("event_value3=", value3);
    }
    // cpu_type comes last and adds no ampersand, so the query does not end in one.
    query += "cpu_type=" + download::EncodeUrlComponent(machine.cpu);
    return query;
}

}  // namespace vh::telemetry
