// The launcher replacing its own files: the new executable, the cef runtime files and the fonts
// an update left in update/launcher/, moved into place by a fresh copy of the launcher
// (launcher_temp.<token>) started in replace mode, which waits for the launcher to end.
#pragma once

#include <string>
#include <vector>

#include "game/font_installer.h"

namespace vh::game {

// How long replace mode waits for the launcher that started it to end, at most.
inline constexpr int kLauncherExitWaitMs = 30000;
// The fixed wait of replace mode when the command line names no launcher process (it comes
// from an older launcher).
inline constexpr int kReplaceWaitMs = 4000;
// Shortens either wait (milliseconds); for tests whose "launcher" is the test process itself,
// which does not end.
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

// Whether the self-updater runs, and when it could not be started, why in words.
struct SelfUpdaterStart {
    bool started = false;
    std::string problem;  // empty when started, or when there was nothing to start
};

// Writes a new copy of <launcherFolder>/launcher under a name of its own,
// launcher_temp.<random token> (manifest::SelfUpdaterCopyName; created exclusively, never
// through a link, mode 0700), reads it back and compares it byte for byte with the launcher,
// and starts exactly that file as
//   launcher_temp.<token> replace SOURCE TARGET PROGRAM PID
// with SOURCE, TARGET = update/launcher/launcher and launcher (absolute) when `replaceLauncher`,
// both empty otherwise, PROGRAM as given (may be empty), and PID this process, which the
// self-updater waits for. Nothing is started when the launcher folder or the launcher can be
// changed by another user, or when the copy cannot be made or checked; the problem says so.
// Copies that earlier self-updaters left behind are removed first.
SelfUpdaterStart LaunchSelfUpdater(const std::string& launcherFolder, const std::string& program,
                                   bool replaceLauncher);

// The launcher's exit: with anything pending, uninstalls the fonts (when fonts wait) and starts
// the self-updater with no program to restart. Not started, with no problem, when nothing
// waits.
SelfUpdaterStart HandOverPendingFiles(const std::string& launcherFolder,
                                      const PendingLauncherFiles& pending, FontInstaller& fonts);

// The launcher-update prompt: starts the self-updater so that it restarts the launcher
// afterwards (the caller then closes the launcher, and only when it started).
SelfUpdaterStart LaunchSelfUpdaterAndRestart(const std::string& launcherFolder,
                                             bool replaceLauncher);

// Replace mode without the wait and the exit: copies `source` over `target` when both are
// given, applies the pending cef files and fonts, and starts `program` when given (no
// arguments, the working folder kept). Relative paths are taken against `launcherFolder`.
void ReplaceLauncherFiles(const std::string& launcherFolder, const std::string& source,
                          const std::string& target, const std::string& program,
                          FontInstaller& fonts);

// Deletes the own executable when it is a self-updater copy (launcher_temp or
// launcher_temp.<token>) and ends the process with status 0; a launcher started in replace mode
// under its own name never deletes itself.
[[noreturn]] void DeleteSelfAndExit();

// "launcher replace SOURCE TARGET PROGRAM [PID]": waits for the launcher process PID to end (at
// most kLauncherExitWaitMs; without PID, as older launchers start it, a fixed kReplaceWaitMs),
// replaces its files, restarts it when asked, and ends by deleting itself.
[[noreturn]] void RunReplaceMode(const std::string& source, const std::string& target,
                                 const std::string& program, const std::string& launcherProcess);

}  // namespace vh::game
