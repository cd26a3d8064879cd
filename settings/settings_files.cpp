#include "settings/settings_files.h"

#include <json/json.h>

#include <limits>
#include <optional>

#include "platform/files.h"
#include "util/file_io.h"
#include "util/json.h"
#include "util/path.h"

namespace vh::settings {
namespace {

bool ReadJsonFile(const std::string& path, Json::Value& root) {
    std::string text, error;
    return util::ReadWholeFile(path, text) && util::ParseJsonText(text, root, error);
}

void TakeInt32(const Json::Value& root, const char* key, int32_t& field) {
    auto value = util::JsonInt64(util::JsonMember(root, key));
    if (value && *value >= std::numeric_limits<int32_t>::min() &&
        *value <= std::numeric_limits<int32_t>::max()) {
        field = static_cast<int32_t>(*value);
    }
}

void TakeUInt64(const Json::Value& root, const char* key, uint64_t& field) {
    if (auto value = util::JsonUInt64(util::JsonMember(root, key)))
        field = *value;
}

void TakeBool(const Json::Value& root, const char* key, bool& field) {
    const Json::Value& value = util::JsonMember(root, key);
    if (value.isBool())
        field = value.asBool();
}

void TakeText(const Json::Value& root, const char* key, std::string& field) {
    const Json::Value& value = util::JsonMember(root, key);
    if (value.isString())
        field = value.asString();
}

}  // namespace

bool LoadEnvConfig(const std::string& path, LauncherSettings& settings) {
    Json::Value root;
    if (!ReadJsonFile(path, root))
        return false;
    TakeInt32(root, "languageType", settings.languageType);
    TakeText(root, "gamePath", settings.gamePath);
    settings.gamePath = util::NormalizeFolderPath(settings.gamePath);
    TakeBool(root, "closeToHide", settings.closeToHide);
    TakeBool(root, "downloadLimit", settings.downloadLimit);
    TakeInt32(root, "downloadSpeed", settings.downloadSpeed);
    TakeBool(root, "predlcLimit", settings.predlcLimit);
    TakeInt32(root, "predlcSpeed", settings.predlcSpeed);
    TakeBool(root, "automaticStart", settings.automaticStart);
    return true;
}

bool SaveEnvConfig(const std::string& path, const LauncherSettings& settings) {
    Json::Value root(Json::objectValue);
    root["languageType"] = Json::Int(settings.languageType);
    root["gamePath"] = settings.gamePath;
    root["closeToHide"] = settings.closeToHide;
    root["downloadLimit"] = settings.downloadLimit;
    root["downloadSpeed"] = Json::Int(settings.downloadSpeed);
    root["predlcLimit"] = settings.predlcLimit;
    root["predlcSpeed"] = Json::Int(settings.predlcSpeed);
    root["automaticStart"] = settings.automaticStart;
    return util::WriteJsonFile(path, root);
}

bool LoadDownloadLog(const std::string& path, DownloadLog& log) {
    Json::Value root;
    if (!ReadJsonFile(path, root))
        return false;
    TakeBool(root, "firstInstall", log.firstInstall);
    TakeUInt64(root, "downloadSize", log.downloadSize);
    TakeUInt64(root, "downloadSpeed", log.downloadSpeed);
    TakeUInt64(root, "downloadTime", log.downloadTime);
    TakeText(root, "downloadVersion", log.downloadVersion);
    return true;
}

bool SaveDownloadLog(const std::string& path, const DownloadLog& log) {
    Json::Value root(Json::objectValue);
    root["firstInstall"] = log.firstInstall;
    root["downloadSize"] = Json::UInt64(log.downloadSize);
    root["downloadSpeed"] = Json::UInt64(log.downloadSpeed);
    root["downloadTime"] = Json::UInt64(log.downloadTime);
    root["downloadVersion"] = log.downloadVersion;
    return util::WriteJsonFile(path, root);
}

bool LoadSettingFile(const std::string& path, GateSettings& gate) {
    Json::Value root;
    if (!ReadJsonFile(path, root) || !root.isObject())
        return false;
    auto text = [&](const char* key, std::string& field) {
        if (auto value = util::JsonText(util::JsonMember(root, key)))
            field = *value;
    };
    text("GateKey", gate.gateKey);
    text("ActivityURL", gate.activityUrl);
    auto optionalText = [&](const char* key, std::optional<std::string>& field) {
        if (auto value = util::JsonText(util::JsonMember(root, key)))
            field = *value;
    };
    optionalText("TrackURL", gate.trackUrl);
    optionalText("AttributionURL", gate.attributionUrl);
    text("CaFile", gate.caFile);
    if (auto value = util::JsonBool(util::JsonMember(root, "QaGate")))
        gate.qaGate = *value;
    TakeInt32(root, "RefreshInterval", gate.refreshInterval);
    TakeInt32(root, "UpdateInterval", gate.updateInterval);
    const Json::Value& urls = util::JsonMember(root, "GateURLs");
    if (urls.isArray()) {
        for (const Json::Value& element : urls) {
            if (auto url = util::JsonText(element))
                gate.gateUrls.push_back(*url);
        }
    } else if (auto url = util::JsonText(urls)) {
        gate.gateUrls.push_back(*url);
    }
    return true;
}

std::string LoadGid(const std::string& saveFolder, const std::string& gamePath) {
    std::string gid;
    if (util::ReadWholeFile(util::JoinPath(saveFolder, "gid.txt"), gid))
        return gid;
    // An empty game path names no folder (it would otherwise point at the file system root).
    if (!gamePath.empty() &&
        util::ReadWholeFile(util::NormalizePath(gamePath, true) + "save/gid.txt", gid)) {
        return gid;
    }
    return {};
}

}  // namespace vh::settings
