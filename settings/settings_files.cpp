/*
 * Reads and writes the JSON files under save/ through jsoncpp and the util JSON helpers. Loaders
 * copy keys one at a time through the Take helpers, which assign only when the member has the
 * expected type. A bad key therefore leaves the caller's earlier value in place. EnvConfig.json
 * has a second path: when it no longer parses, SalvageEnvConfig parses each line alone as a
 * one-member object and applies what survives through the same helpers. Writers build a fresh
 * object of the stored keys and hand it to util::WriteJsonFile.
 */
#include "settings/settings_files.h"

#include <json/json.h>

#include <cctype>
#include <cstdlib>
#include <limits>
#include <optional>

#include "platform/files.h"
#include "util/file_io.h"
#include "util/json.h"
#include "util/path.h"

namespace vh::settings {
namespace {

// The parser's error text is dropped here. SalvageEnvConfig parses the file itself so it can keep
// that text.
bool ReadJsonFile(const std::string& path, Json::Value& root) {
    std::string text, error;
    return util::ReadWholeFile(path, text) && util::ParseJsonText(text, root, error);
}

// A value outside the int32 range is ignored, not truncated: 3000000000 leaves the field as it
// was.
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

// The names SalvageEnvConfig reports in keysFound, in this order. They must match the names
// TakeEnvConfigKeys and SaveEnvConfig use.
constexpr const char* kEnvConfigKeys[] = {"languageType",  "gamePath",      "closeToHide",
                                          "downloadLimit", "downloadSpeed", "predlcLimit",
                                          "predlcSpeed",   "automaticStart"};

void TakeEnvConfigKeys(const Json::Value& root, LauncherSettings& settings) {
    TakeInt32(root, "languageType", settings.languageType);
    TakeText(root, "gamePath", settings.gamePath);
    // This runs even when the key was absent or mistyped, so the kept value comes back canonical
    // too.
    settings.gamePath = util::NormalizeFolderPath(settings.gamePath);
    TakeBool(root, "closeToHide", settings.closeToHide);
    TakeBool(root, "downloadLimit", settings.downloadLimit);
    TakeInt32(root, "downloadSpeed", settings.downloadSpeed);
    TakeBool(root, "predlcLimit", settings.predlcLimit);
    TakeInt32(root, "predlcSpeed", settings.predlcSpeed);
    TakeBool(root, "automaticStart", settings.automaticStart);
}

// The line number a parse error names ("* Line 4, Column 2 ..."); 0 when it names none.
int ErrorLine(const std::string& error) {
    const std::string::size_type at = error.find("Line ");
    return at == std::string::npos ? 0 : std::atoi(error.c_str() + at + 5);
}

std::string LineAt(const std::string& text, int number) {
    std::string::size_type start = 0;
    for (int line = 1; line < number && start != std::string::npos; ++line) {
        start = text.find('\n', start);
        if (start != std::string::npos)
            ++start;
    }
    if (number < 1 || start == std::string::npos)
        return {};
    // On the last line find gives npos, and substr clamps the oversized count to the rest of the
    // text.
    return text.substr(start, text.find('\n', start) - start);
}

// The object's members that stand on lines of their own ("key" : value, with or without the
// comma after it, as SaveEnvConfig writes them), each line parsed alone.
Json::Value MembersLineByLine(const std::string& text) {
    Json::Value members(Json::objectValue);
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // After the last line, end + 1 reaches past text.size(), which ends the loop.
        start = end + 1;
        // Trailing whitespace, including a carriage return, goes first so that a comma in front of
        // it can be seen.
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        if (!line.empty() && line.back() == ',')
            line.pop_back();
        Json::Value one;
        std::string error;
        // Lines without a quote, such as the braces, are skipped without parsing. A line like
        // "gamePath" : "D:/x" becomes {"gamePath" : "D:/x"} and parses alone.
        if (line.find('"') == std::string::npos ||
            !util::ParseJsonText("{" + line + "}", one, error) || !one.isObject())
            continue;
        for (const std::string& name : one.getMemberNames())
            members[name] = one[name];
    }
    return members;
}

}  // namespace

bool LoadEnvConfig(const std::string& path, LauncherSettings& settings) {
    Json::Value root;
    // On failure the settings are left exactly as passed in.
    if (!ReadJsonFile(path, root))
        return false;
    TakeEnvConfigKeys(root, settings);
    return true;
}

std::optional<DamagedFile> SalvageEnvConfig(const std::string& path, LauncherSettings& settings) {
    std::string text;
    if (!util::ReadWholeFile(path, text))
        return std::nullopt;
    Json::Value root;
    DamagedFile damage;
    // A file that parses belongs to LoadEnvConfig, so nothing returned here tells the caller there
    // was no damage.
    if (util::ParseJsonText(text, root, damage.error))
        return std::nullopt;  // it parses: nothing to salvage
    damage.line = ErrorLine(damage.error);
    damage.lineText = LineAt(text, damage.line);
    const Json::Value members = MembersLineByLine(text);
    // The function works on a copy and assigns it at the end, so settings change only together
    // with a returned DamagedFile.
    LauncherSettings salvaged = settings;
    TakeEnvConfigKeys(members, salvaged);
    for (const char* key : kEnvConfigKeys) {
        // Lists every key present in the salvaged lines, even one whose value had the wrong type
        // and was not taken.
        if (members.isMember(key))
            damage.keysFound.push_back(key);
    }
    settings = std::move(salvaged);
    return damage;
}

bool SaveEnvConfig(const std::string& path, const LauncherSettings& settings) {
    Json::Value root(Json::objectValue);
    // Json::Int selects the integer constructor, so the value is written as a JSON number.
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
    // Unlike LoadEnvConfig, a root that is not an object also counts as failure.
    if (!ReadJsonFile(path, root) || !root.isObject())
        return false;
    auto text = [&](const char* key, std::string& field) {
        if (auto value = util::JsonText(util::JsonMember(root, key)))
            field = *value;
    };
    text("GateKey", gate.gateKey);
    text("ActivityURL", gate.activityUrl);
    // A present empty string becomes an engaged empty optional, which turns that report off. An
    // absent key leaves the optional as it was.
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
    // URLs are appended, not replaced, so addresses already in gateUrls stay ahead of the file's.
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
    // The save folder's copy wins whenever it can be read, even when it is empty.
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
