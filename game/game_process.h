// Starting the game, telling whether it is installed or running, and the repair action.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vh::game {

inline constexpr const char* kGameExecutableName = "TALO.exe";
// The name the running game holds (as an abstract local socket) for as long as it runs.
inline constexpr const char* kGameInstanceName = "_Talo_Instance_";
// The argument the game receives when there is no digest to give it.
inline constexpr const char* kEmptyGameArgument = "empty";

// gamePath + "/" + name, whatever separators gamePath ends with.
std::string GameFilePath(const std::string& gamePath, const std::string& name);

// Starts a program from an argument vector (argv[0] the program's path, used as it stands),
// without a shell and without waiting; `workingFolder` empty keeps the current one.
// `environment` is set on top of the inherited one. False when argv is empty or the program
// could not be executed (callers are free to ignore it).
bool RunProgram(const std::vector<std::string>& argv, const std::string& workingFolder = "",
                const std::vector<std::pair<std::string, std::string>>& environment = {});

// Starts <gamePath>/TALO.exe with exactly one argument, `argument` or "empty" when it is empty,
// in the working folder gamePath. `bridgeName` (when not empty) tells the game where the
// launcher's bridge listens. The executable is made executable first (downloads are 0644). The
// game's standard input, output and error are /dev/null.
bool RunGame(const std::string& gamePath, const std::string& argument,
             const std::string& bridgeName);

// Whether TALO.exe exists and can be opened for reading in `folder`, or in gamePath when
// `folder` is empty.
bool IsGameInstalled(const std::string& folder, const std::string& gamePath);

// Whether a game holds its instance name. The probe holds the name for an instant only.
bool IsGameRunning(const std::string& instanceName = kGameInstanceName);

// Deletes <gamePath>/TALO_Data/Resources/unity default resources and <gamePath>/version_map.txt
// (missing ones are skipped; nothing is deleted when gamePath is empty), then calls `runGameFlow`,
// which starts a game run that no longer finds an installed manifest and so checks every file.
void RepairGame(const std::string& gamePath, const std::function<void()>& runGameFlow);

}  // namespace vh::game
