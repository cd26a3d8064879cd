/*
 * Validates a GateOptions and turns it into the JSON document the gate serves. Every address list
 * is checked with IsContentAddress, and any inline manifest is parsed and its names screened
 * before anything is written, so a false return leaves `document` untouched. The launcher options
 * go into a separate object. That object is written as a compact JSON string and stored under
 * "Others", so that member holds text, not a nested object.
 */
#include "tools/publish/gate_document.h"

#include <json/json.h>

#include "manifest/manifest.h"
#include "manifest/names.h"
#include "util/json.h"

namespace vh::publish {
namespace {

Json::Value AddressArray(const std::vector<std::string>& addresses) {
    Json::Value array(Json::arrayValue);
    for (const auto& address : addresses)
        array.append(address);
    return array;
}

bool CheckAddresses(const std::vector<std::string>& addresses, std::string& error) {
    for (const auto& address : addresses) {
        // Stops at the first bad address, so the message names only that one.
        if (!IsContentAddress(address)) {
            error = "\"" + address + "\" is not an http:// or https:// address";
            return false;
        }
    }
    return true;
}

bool CheckInlineManifest(const std::string& text, std::string& error) {
    manifest::VersionManifest files;
    std::string parseError;
    if (!manifest::ParseManifest(text, files, parseError)) {
        error = "the inline manifest is not a manifest: " + parseError;
        return false;
    }
    for (const auto& [name, entry] : files) {
        // The "version" entry is exempt from the file-name rule; every other name must pass the
        // same check that ListFolderFiles applies.
        if (name != "version" && !manifest::IsSafeRelativeName(name)) {
            error = "the inline manifest names a file the launcher refuses: " + name;
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsContentAddress(const std::string& address) {
    for (const char* scheme : {"http://", "https://"}) {
        std::string prefix = scheme;
        // Needs at least one character after the scheme and rejects a slash there, so a bare
        // scheme, or a scheme followed by another slash, fails.
        if (address.starts_with(prefix) && address.size() > prefix.size() &&
            address[prefix.size()] != '/') {
            return true;
        }
    }
    return false;
}

bool BuildGateDocument(const GateOptions& options, std::string& document, std::string& error) {
    if (options.dlcAddresses.empty()) {
        error = "the gate needs at least one game content address";
        return false;
    }
    // Checked in this order, so the message names a bad game address first, then a next-version
    // one, then a launcher one.
    if (!CheckAddresses(options.dlcAddresses, error) ||
        !CheckAddresses(options.preDlcAddresses, error) ||
        !CheckAddresses(options.launcherDlcAddresses, error)) {
        return false;
    }
    if (!options.inlineManifest.empty() && !CheckInlineManifest(options.inlineManifest, error)) {
        return false;
    }

    Json::Value others(Json::objectValue);
    if (!options.launcherDlcAddresses.empty()) {
        others["DlcAddr"] = AddressArray(options.launcherDlcAddresses);
    }
    if (!options.preDlcAddresses.empty()) {
        others["PreDlcAddr"] = AddressArray(options.preDlcAddresses);
    }
    // These three are always written, even at their defaults; the address lists and the activity
    // address are written only when non-empty.
    others["PatchOption"] = options.patchOption;
    others["UseWebExtraParam"] = options.useWebExtraParam;
    others["PreDlcCheck"] = options.preDlcCheck;
    if (!options.activityAddress.empty())
        others["ActivityAddr"] = options.activityAddress;
    if (options.forceUpdateLauncher)
        others["ForceUpdateLauncher"] = true;

    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    Json::Value root(Json::objectValue);
    root["DlcAddr"] = AddressArray(options.dlcAddresses);
    if (!options.inlineManifest.empty())
        root["CDN"] = options.inlineManifest;
    // A signature is written only alongside an inline manifest; given without one, it is dropped.
    if (!options.inlineManifest.empty() && !options.inlineSignature.empty())
        root["CDNSignature"] = options.inlineSignature;
    root["Others"] = Json::writeString(compact, others);
    document = util::SerializeJson(root);
    return true;
}

}  // namespace vh::publish
