// The records the launcher keeps between runs and the channel data shown by the main window.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vh::settings {

// save/setting.json: where the gate is and how the launcher reports. Read once at start.
struct GateSettings {
    std::string gateKey;                // "GateKey"
    std::vector<std::string> gateUrls;  // "GateURLs": gate base addresses, in order
    bool qaGate = false;                // "QaGate"
    std::string activityUrl;            // "ActivityURL"
    int32_t refreshInterval = 0;        // "RefreshInterval"
    int32_t updateInterval = 0;         // "UpdateInterval"
    // "TrackURL", "AttributionURL": absent means the built-in endpoint, empty turns that kind of
    // report off.
    std::optional<std::string> trackUrl;
    std::optional<std::string> attributionUrl;
    // "CaFile": extra CA certificates trusted besides the system's (TLS verification stays on).
    // A relative path is relative to the launcher folder.
    std::string caFile;
};

// save/EnvConfig.json: the player's settings, edited by the settings window.
struct LauncherSettings {
    int32_t languageType = 0;  // index into the language list
    std::string gamePath;      // the game's folder, no trailing separator
    bool closeToHide = false;  // closing the main window hides it to the tray
    bool downloadLimit = false;
    int32_t downloadSpeed = 4096;  // KiB/s
    bool predlcLimit = false;
    int32_t predlcSpeed = 4096;  // KiB/s
    bool automaticStart = false;
    std::string languageCode = "en";  // the code at languageType; not stored in the file

    bool operator==(const LauncherSettings&) const = default;
};

// save/Log.json. Only firstInstall is acted upon; the rest is carried as it was read.
struct DownloadLog {
    bool firstInstall = true;
    uint64_t downloadSize = 0;
    uint64_t downloadSpeed = 0;
    uint64_t downloadTime = 0;
    std::string downloadVersion;

    bool operator==(const DownloadLog&) const = default;
};

// One link button of the main window; `id` is the key of its address in ChannelData::links.
struct LinkButton {
    std::string normalImage;
    std::string hotImage;
    std::string tooltip;
    std::string id;

    bool operator==(const LinkButton&) const = default;
};

// What the channel configuration gives the main window.
struct ChannelData {
    std::map<std::string, std::string> titles;  // "title_main", "title_sub"
    std::map<std::string, std::string> links;   // link name -> address
    std::vector<LinkButton> linkButtons;

    bool operator==(const ChannelData&) const = default;
};

}  // namespace vh::settings
