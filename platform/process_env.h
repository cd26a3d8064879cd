// Process environment: variables and the user's folders.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace vh::platform {

std::optional<std::string> GetEnv(const std::string& name);

// Keeps a copy of the environment as it is now. Called first thing in main, before anything
// sets a variable for the process itself (the browser's flags): from then on every program
// started through process.h inherits this copy instead of the current environment. Without the
// call, started programs inherit the current environment.
void CaptureStartEnvironment();
// The copy CaptureStartEnvironment kept ("NAME=value" texts); null before it ran.
const std::vector<std::string>* StartEnvironment();
// $HOME, or the password database's home folder (Windows: the user's profile folder).
std::string HomeFolder();
// $XDG_CONFIG_HOME or ~/.config (Windows: %APPDATA%, the roaming application data)
std::string ConfigHome();
// $XDG_DATA_HOME or ~/.local/share (Windows: %LOCALAPPDATA%)
std::string DataHome();
// True when `stream` is connected to a terminal, so progress may redraw one line in place.
bool IsTerminal(std::FILE* stream);

}  // namespace vh::platform
