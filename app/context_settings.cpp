// LauncherContext: the settings load at start, the settings window's apply-and-save, and the
// fonts and text rendering of the windows.
#include <algorithm>

#include "app/fonts.h"
#include "app/launcher_context.h"
#include "platform/autostart.h"
#include "platform/files.h"
#include "settings/languages.h"
#include "settings/settings_files.h"
#include "util/file_io.h"
#include "util/path.h"

namespace vh::app {
namespace {

// The autostart entry: $XDG_CONFIG_HOME/autostart/KWXLauncher.desktop.
constexpr const char* kAutostartName = "KWXLauncher";
// Layout controls tagged with a channel show only for this one.
constexpr const char* kToolkitChannel = "AppStore";

}  // namespace

// The steps run in a fixed order: EnvConfig.json (or fresh defaults), Log.json, the gid, the
// command-line language override, the start-time corrections, setting.json, and finally the fonts.
// The return value reports only whether the fonts installed.
bool LauncherContext::LoadSettings(const std::string& localeName) {
    const std::string save = SaveFolder();
    // The save folder is created first so that the saves below have somewhere to write.
    if (!util::IsDirectory(save))
        util::MakeDirectories(save);
    // Both flags start false and are set only on the fresh-defaults path.
    firstRun = false;
    askCloseBehaviour = false;
    if (!LoadEnvConfig()) {
        // In the fresh defaults, the game folder is the launcher's own folder when the game
        // executable sits beside it, and the default install folder otherwise. The language comes
        // from the locale.
        const bool gameBesideLauncher =
            platform::IsRegularFile(util::JoinPath(folders_.launcherFolder, kGameExecutableName));
        settings::LauncherSettings fresh = Settings();
        fresh.languageType = settings::LanguageForLocale(localeName);
        fresh.gamePath = gameBesideLauncher ? util::NormalizePath(folders_.launcherFolder, false)
                                            : folders_.defaultInstallFolder;
        // A damaged file is no first start: what can still be read of it stays.
        const std::vector<std::string> kept = SalvageEnvConfig(fresh);
        // firstRun holds only when nothing was salvaged, which includes an absent file. The close
        // question is asked unless closeToHide was among the salvaged keys.
        firstRun = kept.empty();
        askCloseBehaviour = std::find(kept.begin(), kept.end(), "closeToHide") == kept.end();
        {
            std::lock_guard lock(mutex_);
            settings_ = std::move(fresh);
        }
        // The merged settings are written at once, so the next start finds a readable file.
        SaveEnvConfig();
    }
    if (!LoadDownloadLog()) {
        {
            std::lock_guard lock(mutex_);
            downloadLog_ = settings::DownloadLog();
        }
        SaveDownloadLog();
    }
    // LoadGid reads the game path, so it runs after the settings are in place.
    LoadGid();
    if (launchOptions_.hasLanguageOverride) {
        // An unknown code gives an index below 0 and leaves the loaded language in place.
        const int32_t index = settings::FindLanguageCode(launchOptions_.languageOverride);
        if (index >= 0) {
            std::lock_guard lock(mutex_);
            settings_.languageType = index;
        }
    }
    if (ports_.toolkit != nullptr)
        ports_.toolkit->SetChannelName(kToolkitChannel);
    {
        std::lock_guard lock(mutex_);
        if (settings_.gamePath.empty())
            settings_.gamePath = folders_.defaultInstallFolder;
        // Japanese is never chosen at start, not even by the override; the saved file keeps
        // whatever index it had.
        if (settings_.languageType == settings::kJapaneseLanguage)
            settings_.languageType = 0;
        // The code is derived from the final index, after the override and the correction above,
        // so the two agree once loading ends.
        settings_.languageCode = settings::LanguageCodeAt(settings_.languageType);
    }
    // If setting.json fails to load, the current gate record is kept unchanged.
    LoadSettingFile();
    return InstallFonts();
}

bool LauncherContext::LoadEnvConfig() {
    settings::LauncherSettings loaded = Settings();
    if (!settings::LoadEnvConfig(util::JoinPath(SaveFolder(), "EnvConfig.json"), loaded))
        return false;
    std::lock_guard lock(mutex_);
    settings_ = std::move(loaded);
    return true;
}

// Writes whatever keys could still be read from a damaged file into settings and returns their
// names. It returns an empty list when the salvage reports no damage.
std::vector<std::string> LauncherContext::SalvageEnvConfig(settings::LauncherSettings& settings) {
    const std::string path = util::JoinPath(SaveFolder(), "EnvConfig.json");
    const std::optional<settings::DamagedFile> damage = settings::SalvageEnvConfig(path, settings);
    if (!damage)
        return {};
    // One copy of the player's file for whoever mends it; the next damage replaces it.
    const bool copied = util::CopyFileReplacing(path, path + ".bad");
    std::string line = "save/EnvConfig.json does not parse";
    if (damage->line > 0)
        line += " at line " + std::to_string(damage->line) + " (" + damage->lineText + ")";
    line += "; kept as EnvConfig.json.bad" + std::string(copied ? "" : " (the copy failed)") +
            "; settings read from it: " + std::to_string(damage->keysFound.size());
    for (const std::string& key : damage->keysFound)
        line += " " + key;
    Log(line);
    return damage->keysFound;
}

void LauncherContext::SaveEnvConfig() {
    settings::SaveEnvConfig(util::JoinPath(SaveFolder(), "EnvConfig.json"), Settings());
}

bool LauncherContext::LoadDownloadLog() {
    settings::DownloadLog loaded = GetDownloadLog();
    if (!settings::LoadDownloadLog(util::JoinPath(SaveFolder(), "Log.json"), loaded))
        return false;
    std::lock_guard lock(mutex_);
    downloadLog_ = std::move(loaded);
    return true;
}

void LauncherContext::SaveDownloadLog() {
    settings::SaveDownloadLog(util::JoinPath(SaveFolder(), "Log.json"), GetDownloadLog());
}

void LauncherContext::LoadSettingFile() {
    settings::GateSettings loaded = Gate();
    if (!settings::LoadSettingFile(util::JoinPath(SaveFolder(), "setting.json"), loaded))
        return;
    std::lock_guard lock(mutex_);
    gate_ = std::move(loaded);
}

void LauncherContext::LoadGid() {
    std::string gid = settings::LoadGid(SaveFolder(), GamePath());
    std::lock_guard lock(mutex_);
    gid_ = std::move(gid);
}

// Copies each edited field that differs into a copy of the current settings and notes which groups
// changed. It then stores the copy under the lock, and saves and notifies only for what changed.
void LauncherContext::ApplySettings(const settings::LauncherSettings& edited) {
    bool changed = false;
    bool languageSwitched = false;
    bool downloadLimitChanged = false;
    bool predlcLimitChanged = false;
    std::string autostartText, closeText;
    settings::LauncherSettings current = Settings();

    if (edited.languageType != current.languageType) {
        current.languageType = edited.languageType;
        current.languageCode = settings::LanguageCodeAt(edited.languageType);
        changed = languageSwitched = true;
    }
    // The edited path is compared in normalised form, so spellings that normalise alike do not
    // count as a change.
    const std::string editedGamePath = util::NormalizeFolderPath(edited.gamePath);
    if (editedGamePath != current.gamePath) {
        current.gamePath = editedGamePath;
        changed = true;
    }
    if (edited.closeToHide != current.closeToHide) {
        current.closeToHide = edited.closeToHide;
        // The telemetry text is "1" for hide-on-close and "2" otherwise; it stays empty when the
        // setting did not change.
        closeText.assign(1, current.closeToHide ? '1' : '2');
        changed = true;
    }
    if (edited.downloadSpeed != current.downloadSpeed ||
        edited.downloadLimit != current.downloadLimit) {
        current.downloadSpeed = edited.downloadSpeed;
        current.downloadLimit = edited.downloadLimit;
        changed = downloadLimitChanged = true;
    }
    if (edited.predlcSpeed != current.predlcSpeed || edited.predlcLimit != current.predlcLimit) {
        current.predlcSpeed = edited.predlcSpeed;
        current.predlcLimit = edited.predlcLimit;
        changed = predlcLimitChanged = true;
    }
    if (edited.automaticStart != current.automaticStart) {
        if (edited.automaticStart) {
            // A failed write leaves autostart off, and it is saved off.
            current.automaticStart =
                platform::WriteAutostartEntry(kAutostartName, platform::ModulePath()) >= 0;
        } else {
            platform::RemoveAutostartEntry(kAutostartName);
            current.automaticStart = false;
        }
        // The text follows the outcome, not the request, so a failed enable reports "0".
        autostartText.assign(1, current.automaticStart ? '1' : '0');
        changed = true;
    }
    {
        std::lock_guard lock(mutex_);
        settings_ = current;
    }
    if (changed)
        SaveEnvConfig();

    // The hooks read the settings back through the context, so they run after the update.
    if (ports_.download != nullptr) {
        // Slot 0 goes with the downloadSpeed pair and slot 1 with the predlcSpeed pair.
        if (downloadLimitChanged)
            ports_.download->ApplySpeedLimit(0);
        if (predlcLimitChanged)
            ports_.download->ApplySpeedLimit(1);
    }
    if (languageSwitched)
        languageChanged = true;
    // A speed whose limit is off is reported as 0. For example, downloadLimit false with
    // downloadSpeed 500 sends 0.
    if (changed && ports_.telemetry != nullptr) {
        ports_.telemetry->ReportSettings(autostartText, closeText,
                                         current.downloadLimit ? current.downloadSpeed : 0,
                                         current.predlcLimit ? current.predlcSpeed : 0);
    }
}

// Returns true only when a toolkit exists and all four fonts load. The first font that fails stops
// everything: pending fonts are not applied and no face sets are chosen.
bool LauncherContext::InstallFonts() {
    ToolkitPort* toolkit = ports_.toolkit;
    if (toolkit == nullptr) {
        // No windows to load fonts for; the fonts a launcher update left are installed anyway.
        if (ports_.game != nullptr)
            ports_.game->ApplyPendingFonts();
        return false;
    }
    for (const LauncherFont& font : kLauncherFonts) {
        if (!toolkit->LoadApplicationFont(font.fileName))
            return false;
    }
    if (ports_.game != nullptr)
        ports_.game->ApplyPendingFonts();
    const FontFaceSet faces{kRegularFace, kBoldFace, kRegularFace};
    toolkit->SetFaceSet("system", faces);
    toolkit->SetFaceSet("button", faces);
    // Anti-aliasing is on unless a render option was given. In that case only "text_anti_alias" or
    // "taa" keep it on, so a value such as "none" turns it off.
    bool antiAlias = true;
    if (launchOptions_.hasTextRenderOption) {
        antiAlias = launchOptions_.textRenderOption == "text_anti_alias" ||
                    launchOptions_.textRenderOption == "taa";
    }
    toolkit->SetTextAntiAlias(antiAlias);
    return true;
}

}  // namespace vh::app
