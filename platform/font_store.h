// The user's font folder ($XDG_DATA_HOME/fonts; on Windows %LOCALAPPDATA%\Microsoft\Windows\Fonts
// with a value per font under the user's Fonts registry key): font files that arrive with a
// launcher update are installed there, so that every program of the session, the game included,
// can use them. The fonts the launcher's own windows use are loaded by the window toolkit from
// memory.
#pragma once

#include <string>
#include <string_view>

namespace vh::platform {

std::string UserFontFolder();

// Writes `bytes` as the bare file name `fileName` into the folder (created when missing),
// replacing an earlier file whole. False for a name with a "/" or NUL, "." or "..", or when
// the file cannot be written.
bool InstallUserFont(const std::string& fileName, std::string_view bytes);
// True when no such file is left.
bool RemoveUserFont(const std::string& fileName);
bool IsUserFontInstalled(const std::string& fileName);

// Makes a font file placed in the folder by other means known to the session and to later ones:
// on Windows the registry value and the session's font table; elsewhere the desktop scans the
// folder by itself and this only checks the name. False for a name InstallUserFont refuses.
bool RegisterUserFont(const std::string& fileName);
// Undoes RegisterUserFont (on Windows it also lets go of the file, which a loaded font locks);
// true when nothing of it is left.
bool UnregisterUserFont(const std::string& fileName);

}  // namespace vh::platform
