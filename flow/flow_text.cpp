/*
 * Text helpers of the flow states: log wording of sizes and address lists, patch paths on the
 * content servers, the update-error text and the version named by a manifest document.
 */
#include "flow/flow_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "util/json.h"

namespace vh::flow {

std::string SizeInWords(int64_t bytes) {
    // Below 1024 no unit is used. For 1536 the loop does not run and the result is "1.5 KiB (1536
    // bytes)".
    if (bytes < 1024)
        return std::to_string(bytes) + " bytes";
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = double(bytes) / 1024.0;
    size_t unit = 0;
    // The loop stops at TiB, so larger counts stay in TiB with a value above 1024.
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%.1f %s (%lld bytes)", value, units[unit],
                  static_cast<long long>(bytes));
    return text;
}

std::string JoinAddresses(const std::vector<std::string>& addresses) {
    std::string text;
    for (const auto& address : addresses) {
        if (!text.empty())
            text += ' ';
        text += address;
    }
    // An empty list, or one of empty strings only, gives "(none)".
    return text.empty() ? "(none)" : text;
}

std::string PatchPath(UpdateTarget target, const std::string& gameVersion,
                      const std::string& launcherVersion, const std::string& name) {
    std::string version = gameVersion;
    // For the launcher, "1.2.3" becomes "patchs/1_2_3/<name>"; a game version is used with its
    // dots.
    if (target == UpdateTarget::Launcher) {
        version = launcherVersion;
        std::replace(version.begin(), version.end(), '.', '_');
    }
    return "patchs/" + version + "/" + name;
}

std::string ComposeUpdateErrorText(int32_t code, const std::string& message,
                                   const std::string& detail) {
    std::string text = message;
    // Code 0 means no code line. Code 5, message "X" and detail "d" give "5\nX(d)".
    if (code != 0)
        text = std::to_string(code) + "\n" + text;
    if (!detail.empty())
        text += "(" + detail + ")";
    return text;
}

// Empty when the text does not parse or has no "version" member.
std::string ManifestTextVersion(const std::string& text) {
    Json::Value document, version;
    std::string error;
    if (!util::ParseJsonText(text, document, error) ||
        !util::FindMember(document, "version", version)) {
        return "";
    }
    if (version.isString())
        return version.asString();
    return util::JsonTextOr(version, "md5", "");
}

}  // namespace vh::flow
