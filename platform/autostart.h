// Starting the launcher with the desktop session: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/<name>.desktop) that runs the launcher's executable; on Windows the
// value <name> under the user's Run key (HKCU\Software\Microsoft\Windows\CurrentVersion\Run),
// holding the quoted path.
#pragma once

#include <string>

namespace vh::platform {

// Path of the entry for `name` (on Windows the registry value's full name).
std::string AutostartEntryPath(const std::string& name);

// Makes the entry for `name` run `executable` (an absolute path, quoted in the entry; on Windows
// one with a drive letter, and a quote in it cannot be carried).
// Returns 1 when the entry was written, 0 when an equal entry was already there (nothing is
// written), -1 on failure (also for a path that an entry cannot carry, such as one with a line
// break).
int WriteAutostartEntry(const std::string& name, const std::string& executable);

// Removes the entry; true when no entry is left.
bool RemoveAutostartEntry(const std::string& name);

}  // namespace vh::platform
