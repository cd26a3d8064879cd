// What the download engine is configured with: the gate addresses and the extra certificates
// it trusts. The launcher fills it from setting.json and the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vh::download {

struct DownloadSettings {
    // "GateURLs"; empty means the built-in default list.
    std::vector<std::string> gateUrls;
    // "CaFile" or --ca-file: PEM certificates trusted in addition to the system store.
    std::string caFile;
    // A transfer that receives nothing for this many seconds is stalled and fails its attempt
    // (also a blocking request, which besides never takes longer than 60 s).
    long stallSeconds = 60;
};

// A user's speed-limit setting for one download mode (0 normal, 1 pre-download).
struct SpeedLimit {
    bool enabled = false;
    int32_t kibPerSecond = 4096;
};

// The built-in gate. It names a host under the reserved ".invalid" domain until a deployment
// configures real ones, so an unconfigured launcher never reaches anybody's server.
std::vector<std::string> DefaultGateUrls();  // two identical entries

}  // namespace vh::download
