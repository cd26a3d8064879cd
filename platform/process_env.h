// Process environment: variables and the user's folders.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace vh::platform {

std::optional<std::string> GetEnv(const std::string& name);
// $HOME, or the password database's home folder (Windows: the user's profile folder).
std::string HomeFolder();
// $XDG_CONFIG_HOME or ~/.config (Windows: %APPDATA%, the roaming application data)
std::string ConfigHome();
// $XDG_DATA_HOME or ~/.local/share (Windows: %LOCALAPPDATA%)
std::string DataHome();
// True when `stream` is connected to a terminal, so progress may redraw one line in place.
bool IsTerminal(std::FILE* stream);

}  // namespace vh::platform
