// The gate's answer to "get/urls": the content roots of the game, of its next version and of
// the launcher package, the launcher's options, and optionally the game manifest inline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vh::publish {

struct GateOptions {
    std::vector<std::string> dlcAddresses;          // game content roots: "DlcAddr"
    std::vector<std::string> preDlcAddresses;       // next game version: "Others" "PreDlcAddr"
    std::vector<std::string> launcherDlcAddresses;  // launcher package: "Others" "DlcAddr"
    int32_t patchOption = 0;  // 0 whole files, 1 patches applied in memory, 2 patches from disk
    bool useWebExtraParam = false;
    bool preDlcCheck = false;
    std::string activityAddress;  // "ActivityAddr"; empty leaves it out
    // The launcher forces its update whenever "ForceUpdateLauncher" is present at all, whatever
    // its value, so the member is written only when this is set.
    bool forceUpdateLauncher = false;
    std::string inlineManifest;  // a version_map.txt handed out under "CDN"; empty leaves it out
    // Its signature file, handed out under "CDNSignature"; empty leaves it out.
    std::string inlineSignature;
};

// True for an http:// or https:// address with a host part.
bool IsContentAddress(const std::string& address);

// Builds the document. False, with a message, without a game address, for an address that is
// not http(s), or for an inline manifest the launcher could not use.
bool BuildGateDocument(const GateOptions& options, std::string& document, std::string& error);

}  // namespace vh::publish
