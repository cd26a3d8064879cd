// Fuzzes the files under save/ with one text read as each of them: EnvConfig.json and Log.json
// (whose values come back unchanged from a save and a reload) and setting.json. A file that does
// not parse leaves the settings as they were.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/scratch_files.h"
#include "settings/records.h"
#include "settings/settings_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const vh::fuzz::ScratchFolder scratch;
    const std::string path = scratch.Write("settings.json", data, size);
    const std::string saved = scratch / "saved.json";

    vh::settings::LauncherSettings settings;
    if (vh::settings::LoadEnvConfig(path, settings)) {
        vh::settings::LauncherSettings reloaded;
        if (!vh::settings::SaveEnvConfig(saved, settings) ||
            !vh::settings::LoadEnvConfig(saved, reloaded) || !(reloaded == settings)) {
            std::fprintf(stderr, "EnvConfig reads back differently\n");
            abort();
        }
    } else if (!(settings == vh::settings::LauncherSettings{})) {
        abort();
    }

    vh::settings::DownloadLog log;
    if (vh::settings::LoadDownloadLog(path, log)) {
        vh::settings::DownloadLog reloaded;
        if (!vh::settings::SaveDownloadLog(saved, log) ||
            !vh::settings::LoadDownloadLog(saved, reloaded) || !(reloaded == log)) {
            std::fprintf(stderr, "Log.json reads back differently\n");
            abort();
        }
    } else if (!(log == vh::settings::DownloadLog{})) {
        abort();
    }

    vh::settings::GateSettings gate;
    gate.gateUrls = {"https://gate.example/"};
    if (!vh::settings::LoadSettingFile(path, gate) &&
        (gate.gateUrls.size() != 1 || !gate.gateKey.empty() || gate.trackUrl || gate.qaGate)) {
        abort();
    }
    if (gate.gateUrls.empty() || gate.gateUrls.front() != "https://gate.example/") {
        // Addresses from the file come after the ones already known.
        abort();
    }
    return 0;
}
