// Reading and writing the files under save/: EnvConfig.json, Log.json, setting.json, gid.txt.
// Keys are taken one by one: a key of the wrong type keeps its current value and never costs
// the other keys.
#pragma once

#include <string>

#include "settings/records.h"

namespace vh::settings {

// False when the file cannot be read or parsed (the settings are then untouched). Integer keys
// are taken when they fit 32 bits (an integral floating value counts), boolean keys only for
// true or false, text keys only for text. "gamePath" comes back in its canonical form
// (util::NormalizeFolderPath), however it was written.
bool LoadEnvConfig(const std::string& path, LauncherSettings& settings);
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
