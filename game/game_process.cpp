/*
 * Starts and inspects the game: builds paths inside the game folder, launches the game or another
 * program detached, probes whether the game is installed or already running, and removes two files
 * before a repair run. RunGame hands the bridge name to the game through kBridgeVariable in its
 * environment.
 */
#include "game/game_process.h"

#include "game/bridge_protocol.h"
#include "platform/files.h"
#include "platform/local_socket.h"
#include "platform/process.h"
#include "util/path.h"

namespace vh::game {

std::string GameFilePath(const std::string& gamePath, const std::string& name) {
    // name is appended directly to the normalized folder; no separator is added here.
    return util::NormalizePath(gamePath, true) + name;
}

bool RunProgram(const std::vector<std::string>& argv, const std::string& workingFolder,
                const std::vector<std::pair<std::string, std::string>>& environment) {
    // An empty argv or an empty program name fails without starting anything.
    if (argv.empty() || argv.front().empty())
        return false;
    return platform::StartDetached(platform::ProcessSpec{argv, workingFolder, environment});
}

bool RunGame(const std::string& gamePath, const std::string& argument,
             const std::string& bridgeName) {
    if (gamePath.empty())
        return false;
    std::string executable = GameFilePath(gamePath, kGameExecutableName);
    // The result of setting the executable bit is not checked before the start.
    platform::SetExecutable(executable, true);
    std::vector<std::pair<std::string, std::string>> environment;
    if (!bridgeName.empty())
        environment.emplace_back(kBridgeVariable, bridgeName);
    // An empty argument is replaced by kEmptyGameArgument, so argv always holds two entries; the
    // game runs with its own folder as working folder.
    platform::ProcessSpec spec{
        {executable, argument.empty() ? kEmptyGameArgument : argument}, gamePath, environment};
    // The game writes nothing into the launcher's output (a --json stream, a pipe read to its
    // end) and reads nothing of its input.
    spec.nullStandardStreams = true;
    return platform::StartDetached(spec);
}

bool IsGameInstalled(const std::string& folder, const std::string& gamePath) {
    // A non-empty folder takes the place of gamePath; a file that exists but cannot be opened for
    // reading counts as not installed.
    std::string path = GameFilePath(folder.empty() ? gamePath : folder, kGameExecutableName);
    return platform::IsRegularFile(path) && platform::File::OpenForRead(path).IsOpen();
}

bool IsGameRunning(const std::string& instanceName) {
    platform::LocalListener probe;
    // Only InUse counts as running: a probe that binds, or fails for another reason, reports not
    // running.
    return probe.Listen(instanceName) == platform::BindResult::InUse;
}

void RepairGame(const std::string& gamePath, const std::function<void()>& runGameFlow) {
    // Without a game folder the targets would resolve against the file system's root.
    if (!gamePath.empty()) {
        for (const char* name :
             {"TALO_Data/Resources/unity default resources", "version_map.txt"}) {
            std::string path = GameFilePath(gamePath, name);
            if (platform::PathExists(path))
                platform::RemoveFile(path);
        }
    }
    // The flow runs even when gamePath is empty and nothing was removed.
    if (runGameFlow)
        runGameFlow();
}

}  // namespace vh::game
