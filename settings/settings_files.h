// Reading and writing the files under save/: EnvConfig.json, Log.json, setting.json, gid.txt.
// Keys are taken one by one: a key of the wrong type keeps its current value and never costs
// the other keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/records.h"

namespace vh::settings {

// False when the file cannot be read or parsed (the settings are then untouched). Integer keys
// are taken when they fit 32 bits (an integral floating value counts), boolean keys only for
// true or false, text keys only for text. "gamePath" comes back in its canonical form
// (util::NormalizeFolderPath), however it was written.
bool LoadEnvConfig(const std::string& path, LauncherSettings& settings);
// What a settings file that exists but does not parse still gave.
struct DamagedFile {
    std::string error;                   // the parser's message
    int line = 0;                        // the line it names (1-based), 0 when none
    std::string lineText;                // that line of the file
    std::vector<std::string> keysFound;  // the keys read from the lines that still parse
};
// For an EnvConfig.json that LoadEnvConfig cannot parse: takes every key of the flat object that
// stands on a line of its own and parses alone ("key" : value, as SaveEnvConfig writes them),
// by the rules of LoadEnvConfig. Nothing (and the settings untouched) when the file is missing,
// unreadable or parses.
std::optional<DamagedFile> SalvageEnvConfig(const std::string& path, LauncherSettings& settings);
// Writes the eight stored keys, tab-indented, replacing the file atomically.
bool SaveEnvConfig(const std::string& path, const LauncherSettings& settings);

// As LoadEnvConfig; the counters are taken when they are integers from 0 to 2^64-1.
bool LoadDownloadLog(const std::string& path, DownloadLog& log);
bool SaveDownloadLog(const std::string& path, const DownloadLog& log);

// Takes every key that is present, not null and convertible to its field's type; anything else
// leaves the field as it is. "GateURLs" (an array, or one value) is appended to gateUrls.
// False when the file cannot be read or parsed.
bool LoadSettingFile(const std::string& path, GateSettings& gate);

// The content of saveFolder/gid.txt, else of gamePath/save/gid.txt, else empty.
std::string LoadGid(const std::string& saveFolder, const std::string& gamePath);

}  // namespace vh::settings
