// The launcher replacing its own files: the new executable, the cef runtime files and the fonts
// an update left in update/launcher/, moved into place by a copy of the launcher (launcher_temp)
// started in replace mode once the launcher has ended.
#pragma once

#include <string>
#include <vector>

#include "game/font_installer.h"

namespace vh::game {

// How long replace mode waits for the launcher that started it to end.
inline constexpr int kReplaceWaitMs = 4000;
// Shortens that wait (milliseconds, at most kReplaceWaitMs); for tests.
inline constexpr const char* kReplaceWaitVariable = "VARNHOLT_REPLACE_WAIT_MS";

// Files the launcher's own update left waiting in update/launcher/.
struct PendingLauncherFiles {
    bool launcherExe = false;  // update/launcher/<launcher executable>
    bool cef = false;          // listed in update/cef_update.txt
    bool fonts = false;        // listed in update/font_update.txt
};

// A JSON array of texts, appended to `out` in order. False when the file is missing or is not
// an array. Elements that are not texts or numbers become empty texts (which no name check
// passes).
bool ReadFileList(const std::string& path, std::vector<std::string>& out);

// Moves every file listed in <launcherFolder>/update/cef_update.txt from update/launcher/ to the
// same relative place in the launcher folder (creating folders), then deletes the list. A file that
// cannot be moved stays in update/launcher/. A list with a name that is not a safe relative name
// under cef/ is refused as a whole: nothing is copied or deleted. Copies keep the file's mode.
void ApplyPendingCefFiles(const std::string& launcherFolder);

// Installs every font listed in <launcherFolder>/update/font_update.txt and copies it into the
// launcher folder; the source is deleted once both copies are made. The list is deleted only
// when every font could be installed, so the next start retries the rest. A list with a name
// that is not a bare safe font file name (.ttf, .otf, .ttc) is refused as a whole.
void ApplyPendingFonts(const std::string& launcherFolder, FontInstaller& fonts);

// Removes the launcher's four UI fonts from the installed fonts.
void UninstallFonts(FontInstaller& fonts);

// Copies <launcherFolder>/launcher to <launcherFolder>/launcher_temp (0755; when that fails the
// existing copy is used) and starts it as
//   launcher_temp replace SOURCE TARGET PROGRAM
// with SOURCE, TARGET = update/launcher/launcher and launcher (absolute) when `replaceLauncher`,
// both empty otherwise, and PROGRAM as given (may be empty). False when it could not be started.
bool LaunchSelfUpdater(const std::string& launcherFolder, const std::string& program,
                       bool replaceLauncher);

// The launcher's exit: with anything pending, uninstalls the fonts (when fonts wait) and starts
// the self-updater with no program to restart. False when nothing was started.
bool HandOverPendingFiles(const std::string& launcherFolder, const PendingLauncherFiles& pending,
                          FontInstaller& fonts);

// The launcher-update prompt: starts the self-updater so that it restarts the launcher
// afterwards (the caller then closes the launcher).
bool LaunchSelfUpdaterAndRestart(const std::string& launcherFolder, bool replaceLauncher);

// Replace mode without the wait and the exit: copies `source` over `target` when both are
// given, applies the pending cef files and fonts, and starts `program` when given (no
// arguments, the working folder kept). Relative paths are taken against `launcherFolder`.
void ReplaceLauncherFiles(const std::string& launcherFolder, const std::string& source,
                          const std::string& target, const std::string& program,
                          FontInstaller& fonts);

// Deletes the own executable when it is the self-updater copy (launcher_temp) and ends the
// process with status 0; a launcher started in replace mode under its own name never deletes
// itself.
[[noreturn]] void DeleteSelfAndExit();

// "launcher replace SOURCE TARGET PROGRAM": waits for the launcher to end, replaces its files,
// restarts it when asked, and ends by deleting itself.
[[noreturn]] void RunReplaceMode(const std::string& source, const std::string& target,
                                 const std::string& program);

}  // namespace vh::game
