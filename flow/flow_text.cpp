#include "flow/flow_text.h"

#include <algorithm>

#include "util/json.h"

namespace vh::flow {

std::string PatchPath(UpdateTarget target, const std::string& gameVersion,
                      const std::string& launcherVersion, const std::string& name) {
    std::string version = gameVersion;
    if (target == UpdateTarget::Launcher) {
        version = launcherVersion;
        std::replace(version.begin(), version.end(), '.', '_');
    }
    return "patchs/" + version + "/" + name;
}

std::string ComposeUpdateErrorText(int32_t code, const std::string& message,
                                   const std::string& detail) {
    std::string text = message;
    if (code != 0)
        text = std::to_string(code) + "\n" + text;
    if (!detail.empty())
        text += "(" + detail + ")";
    return text;
}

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
