// The gate request's query and the two ways its answer is read: a launcher run reads the launcher
// options from the JSON text nested under "Others", a game run reads the download addresses at
// the top level and may receive the remote game manifest inline under "CDN".
#pragma once

#include <json/json.h>

#include <optional>
#include <string>
#include <vector>

#include "manifest/manifest.h"

namespace vh::flow {

struct GateQueryInputs {
    std::string gateKey;      // "GateKey" of setting.json
    std::string gameVersion;  // installed game version, empty when not installed
    std::string machineId;
    bool qaGate = false;  // "QaGate" of setting.json
};

// An address the launcher fetches from: "http://" or "https://" (any case) and more.
bool IsWebAddress(const std::string& address);

// "get/urls?key=..." relative to each gate base address, with every blank removed.
std::string BuildGateQuery(const GateQueryInputs& inputs);

// The download addresses of "DlcAddr": one text, or an array of texts in order. Members that
// have no text form (objects, nested arrays) count as absent.
std::optional<std::vector<std::string>> ReadDlcAddr(const Json::Value& document);

// What a launcher run takes from the gate. Options are applied whenever the nested document
// could be read; the run goes on only when `cdnUrls` is present.
struct LauncherGateAnswer {
    bool readable = false;  // the body and its "Others" text parsed
    std::optional<int32_t> patchOption;
    std::optional<bool> useWebExtraParam;
    std::optional<bool> preDlcCheck;
    std::optional<Json::Value> transToGame;
    std::optional<std::vector<std::string>> cdnUrls;
    std::optional<std::string> activityAddr;
    bool forceUpdateLauncher = false;
};
LauncherGateAnswer ReadLauncherGateAnswer(const std::string& body);

// What a game run takes from the gate; `error` is empty on success.
struct GameGateAnswer {
    std::string error;  // "Parse Failed:...", "Invalid DlcAddr" or "Invalid DlcAddr:..."
    bool errorDetailIsBody = false;  // the body belongs in the error detail
    std::string errorDetail;         // otherwise the detail
    std::vector<std::string> cdnUrls;
    // The inline remote manifest, when "CDN" held one that parses.
    std::optional<manifest::VersionManifest> inlineManifest;
    std::string inlineManifestText;
    // "CDNSignature": the signature file of the inline manifest, when the gate carries one.
    std::optional<std::string> inlineSignature;
};
GameGateAnswer ReadGameGateAnswer(const std::string& body);

// A response body as error detail: the body itself up to 128 bytes; a longer body is written
// to "response.txt" in `exceptionFolder` and the detail points there.
std::string BodyAsErrorDetail(const std::string& body, const std::string& exceptionFolder);

}  // namespace vh::flow
