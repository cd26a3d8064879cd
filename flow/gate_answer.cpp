/*
 * Reads the gate server's answers for launcher and game runs, builds the gate query and checks
 * content addresses. A launcher answer nests its options as JSON text inside "Others"; a game
 * answer carries the addresses at its top level and may embed the manifest. Failures of a game
 * answer come back as an error text with a detail that is either the offending address or the
 * body, and BodyAsErrorDetail turns a long body into a saved file.
 */
#include "flow/gate_answer.h"

#include <limits>

#include "util/file_io.h"
#include "util/json.h"
#include "util/path.h"

namespace vh::flow {

bool IsWebAddress(const std::string& address) {
    std::string scheme;
    for (char c : address.substr(0, 8))
        scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    return (scheme.rfind("http://", 0) == 0 && address.size() > 7) ||
           (scheme == "https://" && address.size() > 8);
}

std::string BuildGateQuery(const GateQueryInputs& inputs) {
    // Without a gate key the key is "WIN10_" followed by the game version.
    std::string query = !inputs.gateKey.empty() ? "get/urls?key=" + inputs.gateKey
                                                : "get/urls?key=WIN10_" + inputs.gameVersion;
    query += "&udid=" + inputs.machineId;
    if (inputs.qaGate)
        query += "&is_qa=true";
    std::string compact;
    // Whitespace is removed from the whole query, inside the key and machine id too: a key "a b"
    // is sent as "ab".
    for (char c : query) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') {
            compact += c;
        }
    }
    return compact;
}

// Empty when the member is missing or is neither an array nor a text. Non-text array elements are
// skipped, so an array of numbers gives an empty list, not nullopt.
std::optional<std::vector<std::string>> ReadDlcAddr(const Json::Value& document) {
    Json::Value member;
    if (!util::FindMember(document, "DlcAddr", member))
        return std::nullopt;
    std::vector<std::string> addresses;
    if (member.isArray()) {
        for (const auto& element : member) {
            if (auto text = util::JsonText(element))
                addresses.push_back(*text);
        }
    } else if (auto text = util::JsonText(member)) {
        addresses.push_back(*text);
    } else {
        return std::nullopt;
    }
    return addresses;
}

namespace {

// A value outside the int32 range gives nullopt, so patchOption stays unset instead of being cut
// down.
std::optional<int32_t> ReadInt32(const Json::Value& value) {
    auto number = util::JsonInt64(value);
    if (!number || *number < std::numeric_limits<int32_t>::min() ||
        *number > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(*number);
}

}  // namespace

LauncherGateAnswer ReadLauncherGateAnswer(const std::string& body) {
    LauncherGateAnswer answer;
    Json::Value root, others, nested;
    std::string error;
    // readable becomes true only once "Others" is a text that itself parses as JSON; every field
    // after that is optional.
    if (!util::ParseJsonText(body, root, error))
        return answer;
    if (!util::FindMember(root, "Others", others))
        return answer;
    auto othersText = util::JsonText(others);
    if (!othersText || !util::ParseJsonText(*othersText, nested, error))
        return answer;
    answer.readable = true;

    Json::Value member;
    if (util::FindMember(nested, "PatchOption", member))
        answer.patchOption = ReadInt32(member);
    // A non-boolean value leaves the option unset.
    if (util::FindMember(nested, "UseWebExtraParam", member) && member.isBool()) {
        answer.useWebExtraParam = member.asBool();
    }
    if (util::FindMember(nested, "PreDlcCheck", member) && member.isBool()) {
        answer.preDlcCheck = member.asBool();
    }
    if (util::FindMember(nested, "TransToGame", member))
        answer.transToGame = member;

    answer.cdnUrls = ReadDlcAddr(nested);
    // Without DlcAddr the answer returns here, so ActivityAddr and ForceUpdateLauncher are not
    // read.
    if (!answer.cdnUrls)
        return answer;
    if (util::FindMember(nested, "ActivityAddr", member)) {
        if (auto text = util::JsonText(member))
            answer.activityAddr = *text;
    }
    if (util::FindMember(nested, "ForceUpdateLauncher", member)) {
        auto text = util::JsonText(member);
        // Any non-empty text forces the update; an empty text or a non-text value does not.
        answer.forceUpdateLauncher = text && !text->empty();
    }
    return answer;
}

GameGateAnswer ReadGameGateAnswer(const std::string& body) {
    GameGateAnswer answer;
    Json::Value root;
    std::string error;
    if (!util::ParseJsonText(body, root, error)) {
        answer.error = "Parse Failed:" + error;
        // errorDetailIsBody tells the caller the detail is the response body, which is not copied
        // into the answer.
        answer.errorDetailIsBody = true;
        return answer;
    }
    auto addresses = ReadDlcAddr(root);
    if (!addresses) {
        answer.error = "Invalid DlcAddr";
        answer.errorDetailIsBody = true;
        return answer;
    }
    // One non-web address rejects the whole list, with that address as the detail. An empty list
    // passes.
    for (const auto& address : *addresses) {
        if (!IsWebAddress(address)) {
            answer.error = "Invalid DlcAddr: only http and https addresses are used";
            answer.errorDetail = address;
            return answer;
        }
    }
    answer.cdnUrls = std::move(*addresses);

    Json::Value cdn;
    // The inline manifest is optional: a CDN value that is not text or does not parse is ignored
    // without an error, and the signature is kept only with a parsed manifest and only when it is
    // a string.
    if (util::FindMember(root, "CDN", cdn)) {
        if (auto text = util::JsonText(cdn)) {
            manifest::VersionManifest parsed;
            if (manifest::ParseManifest(*text, parsed, error)) {
                answer.inlineManifest = std::move(parsed);
                answer.inlineManifestText = std::move(*text);
                Json::Value signature;
                if (util::FindMember(root, "CDNSignature", signature) && signature.isString())
                    answer.inlineSignature = signature.asString();
            }
        }
    }
    return answer;
}

std::string BodyAsErrorDetail(const std::string& body, const std::string& exceptionFolder) {
    // Bodies of up to 128 characters are shown as they are; longer ones go to response.txt in the
    // exception folder.
    if (body.size() <= 128)
        return body;
    util::MakeDirectories(exceptionFolder);
    // Unsaved, the body itself is the detail: the text must not point at a file that is not there.
    if (!util::WriteFileAtomically(util::JoinPath(exceptionFolder, "response.txt"), body))
        return body;
    return "The information has been saved to file:exception/response.txt";
}

}  // namespace vh::flow
